#pragma once

#include <span>

// Word lists for generated libraries, as UTF-8 text compiled into the program so
// that the generator works from any folder.

using TWordList = std::span<const char* const>;

namespace WordLists {
TWordList Nouns();       ///< title and band words: "Heart", "River"
TWordList PluralNouns(); ///< band words: "Wolves", "Strangers"
TWordList Adjectives();  ///< "Broken", "Golden"
TWordList Verbs();       ///< "-ing" forms: "Running", "Falling"
TWordList Phrases();     ///< whole titles: "Don't Let Me Go"
TWordList Places();      ///< cities and regions, some not in ASCII
TWordList Specials();    ///< titles with characters worth escaping: & % # [ ] < > "
TWordList FirstNames();
TWordList LastNames();
TWordList BandNames();     ///< whole band names, some not in ASCII or with & and /
TWordList AlbumPatterns(); ///< "%1" stands for a generated phrase
TWordList Genres();
TWordList CommonWords(); ///< the 200 words of the stress vocabulary
} // namespace WordLists
