/*
 * Decides whether two records are duplicates, how they compare for ordering, and which tracks stay
 * out of the search. The functions keep no state of their own: each answer follows from the
 * criteria and records passed in. StripNotesForMatching is the one step that changes records, so
 * it has to run before anything sorts or compares them. Its result must be kept until the results
 * are shown, since only AsInLibrary can then give back the replaced texts.
 */
#include "search/MatchingRules.h"

#include "search/StringComparison.h"
#include "search/VersionNotes.h"
#include "util/TextCase.h"

bool IsFuzzySearch(const TSearchCriteria& criteria) {
    return (criteria.CompareArtist && criteria.ArtistThreshold < 1.0) ||
           (criteria.CompareName && criteria.NameThreshold < 1.0) ||
           (criteria.CompareAlbum && criteria.AlbumThreshold < 1.0);
}

int CompareByName(const TTextCollator& collator, const TNodeTagRec& a, const TNodeTagRec& b) {
    return collator.Compare(a.Name, b.Name);
}

int CompareByKeys(const TSearchCriteria& criteria, const TTextCollator& collator,
                  const TNodeTagRec& a, const TNodeTagRec& b) {
    // Stays 0 until a key differs, so each later key only breaks ties; with no key compared, all
    // records tie.
    int result = 0;
    if (criteria.CompareName)
        result = collator.Compare(a.Name, b.Name);
    if (result == 0 && criteria.CompareArtist)
        result = collator.Compare(a.Artist, b.Artist);
    if (result == 0 && criteria.CompareAlbum)
        result = collator.Compare(a.Album, b.Album);
    // Subtracting the two comparisons gives -1, 0 or 1 without the overflow a plain difference
    // could have: 180 against 200 gives 0 - 1 = -1.
    if (result == 0 && criteria.SameTime)
        result = (a.Duration > b.Duration) - (a.Duration < b.Duration);
    return result;
}

bool IsSameField(double threshold, const QString& a, const QString& b) {
    if (threshold == 1.0)
        return SameTextIgnoringCase(a, b);
    return StringSimilarity(WordCharsOnly(a), WordCharsOnly(b)) >= threshold;
}

TLibraryTexts StripNotesForMatching(TTrackList& list, const TSearchCriteria& criteria) {
    TLibraryTexts library;
    if (!criteria.IgnoreVersionNotes)
        return library;
    for (const auto& track : list) {
        QString name = StripVersionNotes(track->Name);
        QString artist = StripFeaturedArtists(track->Artist);
        // Most names hold no note: only the changed records keep their texts aside.
        if (IsSharedText(name, track->Name) && IsSharedText(artist, track->Artist))
            continue;
        // Keyed by the record's address, which survives a sort because only the owning pointers
        // move. The texts must be copied here, before the assignments below overwrite them.
        library.texts_.try_emplace(track.get(), track->Name, track->Artist);
        track->Name = std::move(name);
        track->Artist = std::move(artist);
    }
    return library;
}

const TNodeTagRec& TLibraryTexts::AsInLibrary(const TNodeTagRec& track, TNodeTagRec& copy) const {
    // Finds the record by address, so a copy of a changed record would come back with its stripped
    // texts.
    const auto found = texts_.find(&track);
    if (found == texts_.end())
        return track;
    copy = track;
    copy.Name = found->second.first;
    copy.Artist = found->second.second;
    return copy;
}

bool IsSameDuration(const TSearchCriteria& criteria, int a, int b) {
    // Widened first, as the difference of two ints can exceed an int.
    const qint64 difference = qint64{a} - qint64{b};
    return difference <= criteria.TimeTolerance && -difference <= criteria.TimeTolerance;
}

bool IsSameTag(const TSearchCriteria& criteria, const TNodeTagRec& a, const TNodeTagRec& b) {
    if (criteria.CompareArtist && !IsSameField(criteria.ArtistThreshold, a.Artist, b.Artist))
        return false;
    if (criteria.CompareName && !IsSameField(criteria.NameThreshold, a.Name, b.Name))
        return false;
    if (criteria.CompareAlbum && !IsSameField(criteria.AlbumThreshold, a.Album, b.Album))
        return false;
    if (criteria.SameTime)
        return IsSameDuration(criteria, a.Duration, b.Duration);
    // With nothing compared, any two records match.
    return true;
}

bool IsLeftOutForEmptyField(const TSearchCriteria& criteria, const QString& artist,
                            const QString& name, const QString& album) {
    if (!criteria.EmptyFieldsDiffer)
        return false;
    return (criteria.CompareArtist && artist.isEmpty()) ||
           (criteria.CompareName && name.isEmpty()) || (criteria.CompareAlbum && album.isEmpty());
}

bool IsLeftOutAsDead(const TSearchCriteria& criteria, bool fileMissing) {
    return criteria.IgnoreDeadTracks && fileMissing;
}
