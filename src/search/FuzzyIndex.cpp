#include "search/FuzzyIndex.h"

#include "search/StringComparison.h"
#include "util/Numbering.h"
#include "util/RunParallel.h"
#include "util/TextCase.h"
#include "util/WorkWhilePumping.h"

#include <QChar>
#include <QHashFunctions>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <new>
#include <numeric>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/mman.h>
#include <unistd.h>

std::size_t FuzzyPages::PageSize() {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* FuzzyPages::Map(std::size_t bytes) {
    void* pages = mmap(nullptr, std::max<std::size_t>(bytes, 1), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return pages;
}

void FuzzyPages::Unmap(void* pages, std::size_t bytes) {
    munmap(pages, std::max<std::size_t>(bytes, 1));
}

void FuzzyPages::Drop(void* pages, std::size_t bytes) {
    const std::size_t whole = bytes / PageSize() * PageSize();
    if (whole > 0)
        madvise(pages, whole, MADV_DONTNEED);
}

namespace {

std::uint32_t ToIndex(std::size_t value) {
    return static_cast<std::uint32_t>(value);
}

/// Marks a block key whose value is an equality class rather than a token.
constexpr std::uint32_t kClassKey = 0x80000000u;

/// Fills the end of a block's entries once consumed ones have left.
constexpr std::uint32_t kNoKey = std::numeric_limits<std::uint32_t>::max();

/// The bit of a key value in a block's summary of its keys (0 to 255).
std::uint32_t KeyBit(std::uint32_t value) {
    return (value * 0x9E3779B1u) >> 24;
}

/// Hands back the whole pages of a list of pages of its own (FuzzyPages) after its
/// first `used` values.
template <typename TList> void HandBackAfter(TList& list, std::size_t used) {
    using TValue = typename TList::value_type;
    const std::size_t page = FuzzyPages::PageSize();
    const std::size_t from = (used * sizeof(TValue) + page - 1) / page * page;
    const std::size_t bytes = list.size() * sizeof(TValue);
    if (bytes > from)
        FuzzyPages::Drop(reinterpret_cast<char*>(list.data()) + from, bytes - from);
}

/// Lets a list's room go (`list = {}` would empty it and keep the room).
template <typename TList> void LetGo(TList& list) {
    TList().swap(list);
}

std::uint64_t BlockKey(std::uint32_t block, std::uint32_t value) {
    return (std::uint64_t{block} << 32) | value;
}

std::uint32_t UpperUnit(char16_t unit) {
    if (unit < 0x80)
        return unit >= u'a' && unit <= u'z' ? unit - 0x20u : unit;
    return static_cast<std::uint32_t>(QChar::toUpper(unit));
}

/// Calls visit with the first unit of each letter pair LetterPairs gives: trimmed
/// ends, words split at single spaces, each word trimmed.
template <typename TVisit> void ForEachPair(const QString& text, const TVisit& visit) {
    const QChar* units = text.constData();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && units[begin].unicode() <= 32)
        ++begin;
    while (end > begin && units[end - 1].unicode() <= 32)
        --end;
    for (qsizetype start = begin; start < end;) {
        qsizetype stop = start;
        while (stop < end && units[stop] != u' ')
            ++stop;
        qsizetype wordBegin = start;
        qsizetype wordEnd = stop;
        while (wordBegin < wordEnd && units[wordBegin].unicode() <= 32)
            ++wordBegin;
        while (wordEnd > wordBegin && units[wordEnd - 1].unicode() <= 32)
            --wordEnd;
        for (qsizetype i = wordBegin; i + 1 < wordEnd; ++i)
            visit(units + i);
        start = stop + 1;
    }
}

/// The letter pairs LetterPairs gives for the upper-cased text, each pair packed
/// into one number.
void AppendUpperPairs(const QString& text, std::vector<std::uint32_t>& pairs) {
    ForEachPair(text, [&](const QChar* pair) {
        pairs.push_back((UpperUnit(pair[0].unicode()) << 16) | UpperUnit(pair[1].unicode()));
    });
}

/// Texts are hashed with a seed, which lets Qt use its faster hash.
constexpr std::size_t kTextHashSeed = 0x9E3779B97F4A7C15u;

/// How many of a text's rarest tokens must be indexed so that any text reaching
/// the threshold with it shares at least one of them: a Dice score of t needs
/// t*n/(2-t) shared tokens out of n. Rounded down a little so that a score that
/// reaches t only through rounding still finds its partner.
std::uint32_t PrefixLength(std::uint32_t tokenCount, double threshold) {
    if (tokenCount == 0)
        return 0;
    const double needed = threshold * tokenCount / (2.0 - threshold) - 1e-7;
    const double overlap = std::max(1.0, std::ceil(needed));
    if (overlap > tokenCount)
        return 1;
    return tokenCount - static_cast<std::uint32_t>(overlap) + 1;
}

/// Whether two ascending token lists share at least `needed` tokens. Most pairs do
/// not: the walk stops once either list has passed over too many for it.
bool SharesAtLeast(const std::uint32_t* a, const std::uint32_t* aEnd, const std::uint32_t* b,
                   const std::uint32_t* bEnd, std::uint32_t needed) {
    if (needed == 0)
        return true;
    std::ptrdiff_t spareA = (aEnd - a) - std::ptrdiff_t{needed};
    std::ptrdiff_t spareB = (bEnd - b) - std::ptrdiff_t{needed};
    if (spareA < 0 || spareB < 0)
        return false;
    std::uint32_t shared = 0;
    while (a != aEnd && b != bEnd) {
        if (*a < *b) {
            ++a;
            if (--spareA < 0)
                return false;
        } else if (*b < *a) {
            ++b;
            if (--spareB < 0)
                return false;
        } else {
            if (++shared == needed)
                return true;
            ++a;
            ++b;
        }
    }
    return false;
}

/// The fewest shared tokens out of total whose Dice score, worked out as
/// StringSimilarity does, reaches the threshold (0 < threshold < 1).
std::uint32_t NeededShared(std::uint32_t total, double threshold) {
    const auto reaches = [&](std::uint32_t shared) {
        return 2.0 * static_cast<double>(shared) / static_cast<double>(total) >= threshold;
    };
    auto needed = static_cast<std::uint32_t>(std::ceil(threshold * total / 2.0));
    while (needed > 0 && reaches(needed - 1))
        --needed;
    while (!reaches(needed))
        ++needed;
    return needed;
}

std::uint32_t TokenCount(const std::vector<std::uint32_t>& tokenStart, std::uint32_t text) {
    return tokenStart[text + 1] - tokenStart[text];
}

/// Lists, for every item, the items paired with it, from start[item] to
/// start[item + 1] of `lists`: pairs[i] holds the items paired with ownerOf(i) (the
/// item itself at most once), and each pair is listed for both of its items.
template <typename TOwnerOf>
void ListPairsForBoth(std::vector<std::vector<std::uint32_t>>& pairs, const TOwnerOf& ownerOf,
                      std::vector<std::uint32_t>& start, std::vector<std::uint32_t>& lists) {
    const std::size_t items = pairs.size();
    start.assign(items + 1, 0);
    for (std::size_t i = 0; i < items; ++i) {
        const std::uint32_t owner = ownerOf(i);
        for (const std::uint32_t other : pairs[i]) {
            ++start[owner + 1];
            if (other != owner)
                ++start[other + 1];
        }
    }
    for (std::size_t item = 0; item < items; ++item)
        start[item + 1] += start[item];
    lists.assign(start.back(), 0);
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < items; ++i) {
        const std::uint32_t owner = ownerOf(i);
        for (const std::uint32_t other : pairs[i]) {
            lists[next[owner]++] = other;
            if (other != owner)
                lists[next[other]++] = owner;
        }
        LetGo(pairs[i]);
    }
}

/// Whether two texts, both with tokens, that share `hits` of their indexed prefix
/// tokens can still reach the threshold. Tokens are ascending, so every shared token
/// up to the lower of the two prefixes' last tokens lies in both prefixes, and the
/// shared tokens after it are among the rest of that text: at most its tokens
/// beyond its prefix.
/// `needed` is NeededShared of their token counts together.
/// The same holds for any prefixes of the two: b's is its first `prefixB` tokens.
template <typename TField>
bool PrefixHitsReach(const TField& field, std::uint32_t a, std::uint32_t b, std::uint32_t prefixB,
                     std::uint32_t hits, std::uint32_t needed) {
    const std::uint32_t lastA = field.Tokens[field.TokenStart[a] + field.PrefixOf[a] - 1];
    const std::uint32_t lastB = field.Tokens[field.TokenStart[b] + prefixB - 1];
    const std::uint32_t rest = lastA <= lastB ? TokenCount(field.TokenStart, a) - field.PrefixOf[a]
                                              : TokenCount(field.TokenStart, b) - prefixB;
    return hits + rest >= needed;
}
template <typename TField>
bool PrefixHitsReach(const TField& field, std::uint32_t a, std::uint32_t b, std::uint32_t hits,
                     std::uint32_t needed) {
    return PrefixHitsReach(field, a, b, field.PrefixOf[b], hits, needed);
}

/// Whether two texts of countA and countB tokens whose first shared token (in the
/// order of their ascending tokens) is at placeA and placeB can share `needed`:
/// every token of a prefix before one in it lies in the prefix too, so a token
/// shared before those would have been met first in the prefixes; only that one
/// and the tokens after it in both can be shared.
bool FirstSharedCanReach(std::uint32_t countA, std::uint32_t placeA, std::uint32_t countB,
                         std::uint32_t placeB, std::uint32_t needed) {
    return 1 + std::min(countA - 1 - placeA, countB - 1 - placeB) >= needed;
}

/// Whether texts of a and b tokens can reach the threshold at all: the Dice score is
/// at most 2 min(a, b) / (a + b), worked out as TextsMatch does.
bool CountsCanMatch(std::uint32_t a, std::uint32_t b, double threshold) {
    const std::uint32_t total = a + b;
    return total != 0 && 2.0 * static_cast<double>(std::min(a, b)) / total >= threshold;
}

/// The fewest and the most tokens a text can have to reach the threshold (0 < t < 1)
/// with a text of `count` tokens (at least one): a window around count.
std::pair<std::uint32_t, std::uint32_t> CountWindow(std::uint32_t count, double threshold) {
    // The bound rises with b up to count and falls after it: start from the real
    // solutions and step to the exact integer edges.
    auto low = static_cast<std::uint32_t>(
        std::min<double>(count, std::floor(count * threshold / (2.0 - threshold))));
    while (low > 0 && CountsCanMatch(count, low - 1, threshold))
        --low;
    while (low < count && !CountsCanMatch(count, low, threshold))
        ++low;
    const double most = std::min(std::ceil(count * (2.0 - threshold) / threshold), 2e9);
    auto high = std::max(count, static_cast<std::uint32_t>(most));
    while (high > count && !CountsCanMatch(count, high, threshold))
        --high;
    while (high < 4000000000u && CountsCanMatch(count, high + 1, threshold))
        ++high;
    return {low, high};
}

/// Calls visit for each entry, of a list sorted by token count, whose count lies
/// between low and high.
template <typename TCountOf, typename TVisit>
void VisitCountWindow(std::span<const std::uint32_t> entries, std::uint32_t low, std::uint32_t high,
                      const TCountOf& countOf, const TVisit& visit) {
    auto at = std::partition_point(entries.begin(), entries.end(),
                                   [&](std::uint32_t entry) { return countOf(entry) < low; });
    for (; at != entries.end() && countOf(*at) <= high; ++at)
        visit(*at);
}

/// The group a token falls into when a text is split into `groups` groups: the same
/// for every text, and spread evenly.
std::uint32_t GroupOfToken(std::uint32_t token, std::uint32_t groups) {
    return static_cast<std::uint32_t>(((std::uint64_t{token} * 0x9E3779B97F4A7C15u) >> 32) %
                                      groups);
}

std::uint64_t MixHash(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9E3779B97F4A7C15u + (hash << 6) + (hash >> 2);
    return hash * 0xFF51AFD7ED558CCDu;
}

/// Splits the ascending tokens into `groups` groups by GroupOfToken and gives, for
/// each group, a hash of the group count, its number and its tokens; `filled`
/// counts the tokens of each group.
void GroupSignatures(const std::uint32_t* tokens, const std::uint32_t* end, std::uint32_t groups,
                     std::vector<std::uint64_t>& hashes, std::vector<std::uint32_t>& filled) {
    hashes.resize(groups);
    filled.assign(groups, 0);
    for (std::uint32_t g = 0; g < groups; ++g)
        hashes[g] = MixHash(MixHash(0, groups), g);
    for (; tokens != end; ++tokens) {
        const std::uint32_t g = GroupOfToken(*tokens, groups);
        hashes[g] = MixHash(hashes[g], *tokens);
        ++filled[g];
    }
}

/// A group's signature: half its hash is as good as all of it, since a text that
/// shares a signature only by chance fails its check.
std::uint32_t SignatureOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
}

/// The slots a text's tokens are counted in (see BuildSlotCounts), and the most
/// tokens of two texts whose counts are compared: no count can then pass one byte.
constexpr std::size_t kTokenSlots = 32;
constexpr std::uint32_t kCountedTokens = 255;

/// The most tokens two texts with these slot counts can share: in each slot, the
/// fewer of its two counts.
std::uint32_t SharedAtMost(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
    // Sixteen slots at a time: the fewer of each two counts, summed.
    static_assert(kTokenSlots == 32);
    const __m128i zero = _mm_setzero_si128();
    const auto half = [&](std::size_t at) {
        return _mm_sad_epu8(_mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at))),
                            zero);
    };
    const __m128i sums = _mm_add_epi64(half(0), half(16));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
    std::uint32_t shared = 0;
    for (std::size_t slot = 0; slot < kTokenSlots; ++slot)
        shared += std::min(a[slot], b[slot]);
    return shared;
#endif
}

} // namespace

TFuzzyIndex::TFuzzyIndex(const TTrackList& list, const TSearchCriteria& criteria,
                         unsigned threads) {
    const std::size_t count = list.size();
    alive_.assign(count, 1);
    nextAlive_.resize(count + 1);
    for (std::size_t i = 0; i <= count; ++i)
        nextAlive_[i] = ToIndex(i);

    // The fields are prepared side by side, each from the records' texts of its own:
    // the artist and the album, which have few texts, beside the name.
    const bool compared[3] = {criteria.CompareArtist, criteria.CompareName, criteria.CompareAlbum};
    const double thresholds[3] = {criteria.ArtistThreshold, criteria.NameThreshold,
                                  criteria.AlbumThreshold};
    QString TNodeTagRec::*const texts[3] = {&TNodeTagRec::Artist, &TNodeTagRec::Name,
                                            &TNodeTagRec::Album};
    const auto buildField = [&](std::size_t f) {
        BuildField(fields_[f], list, compared[f], thresholds[f], texts[f]);
    };
    std::future<void> building[3];
    for (const std::size_t f : {std::size_t{0}, std::size_t{2}}) {
        if (threads <= 1 || !compared[f])
            continue;
        try {
            building[f] = std::async(std::launch::async, buildField, f);
        } catch (const std::system_error&) {
            // No thread to be had: it is prepared here.
        }
    }
    for (std::size_t f = 0; f < 3; ++f)
        if (building[f].valid())
            building[f].get();
        else
            buildField(f);
    for (const TFieldIndex& field : fields_)
        if (field.Rule == TFieldRule::Never)
            neverMatches_ = true;

    // What the fields were prepared with goes back before the largest lists are made.
    ReleaseFreedMemory();
    if (!neverMatches_)
        BuildBlocks(threads);

    sameTime_ = criteria.SameTime;
    timeTolerance_ = std::max(criteria.TimeTolerance, 0);
    if (sameTime_) {
        durationClassOf_.resize(count);
        durations_.resize(count);
        for (std::size_t r = 0; r < count; ++r) {
            const auto [it, added] =
                durationClasses_.try_emplace(list[r]->Duration, ToIndex(durationClasses_.size()));
            durationClassOf_[r] = it->second;
            durations_[r] = list[r]->Duration;
        }
    }

    // Blocks are searched through their own lists: the buckets and postings serve
    // only a search without them.
    if (neverMatches_ || blocks_.BlockField != nullptr)
        return;
    for (TFieldIndex& field : fields_) {
        if (field.Rule != TFieldRule::Equal && field.Rule != TFieldRule::Similar)
            continue;
        BuildBuckets(field.ClassOf, field.Members);
        if (field.Rule == TFieldRule::Similar)
            BuildPostings(field);
        if (field.Rule == TFieldRule::Similar && field.Threshold >= 0.8)
            BuildSignatures(field);
    }
    if (sameTime_)
        BuildBuckets(durationClassOf_, durationMembers_);
}

template <typename TAddLists>
void TFuzzyIndex::TRecordLists::Build(std::size_t lists, std::size_t records,
                                      const TAddLists& addLists) {
    Start.assign(lists + 1, 0);
    for (std::size_t r = 0; r < records; ++r)
        addLists(ToIndex(r), [&](std::uint32_t list) { ++Start[list + 1]; });
    for (std::size_t list = 0; list < lists; ++list)
        Start[list + 1] += Start[list];
    Records.resize(Start.back());
    Length.assign(lists, 0);
    for (std::size_t r = 0; r < records; ++r)
        addLists(ToIndex(r),
                 [&](std::uint32_t list) { Records[Start[list] + Length[list]++] = ToIndex(r); });
    Dead.assign(lists, 0);
}

void TFuzzyIndex::BuildBuckets(const TRecordValues& classOf, TRecordLists& members) {
    std::uint32_t classes = 0;
    for (const std::uint32_t c : classOf)
        classes = std::max(classes, c + 1);
    members.Build(classes, classOf.size(),
                  [&](std::uint32_t r, const auto& add) { add(classOf[r]); });
}

void TFuzzyIndex::BuildField(TFieldIndex& field, const TTrackList& list, bool compared,
                             double threshold, QString TNodeTagRec::*text) {
    if (!compared)
        return;
    field.Threshold = threshold;
    if (threshold == 1.0)
        field.Rule = TFieldRule::Equal;
    else if (threshold <= 0.0)
        field.Rule = TFieldRule::Always;
    else if (threshold < 1.0)
        field.Rule = TFieldRule::Similar;
    else
        field.Rule = TFieldRule::Never;
    if (field.Rule != TFieldRule::Equal && field.Rule != TFieldRule::Similar)
        return;
    const bool similar = field.Rule == TFieldRule::Similar;

    // Many records share an artist or an album: prepare each distinct text once.
    // Texts are numbered, not copied: a distinct text is known by its first record,
    // a class by its first distinct text.
    const std::size_t count = list.size();
    const auto valueOf = [&](std::uint32_t record) -> const QString& {
        return (*list[record]).*text;
    };
    const auto basisOf = [&](const QString& value) {
        return similar ? WordCharsOnly(value) : value;
    };
    TNumbering distinctNumbers;
    TNumbering classNumbers;
    std::vector<std::uint32_t> recordOfText;
    std::vector<std::uint8_t> keptWhole; ///< similar: the text is its own basis
    std::vector<std::uint32_t> classOfText;
    std::vector<std::uint32_t> textOfClass;
    std::vector<std::uint32_t> pairs;
    std::size_t tokenTotal = 0;
    field.TextOf.resize(count);
    field.ClassOf.resize(count);
    for (std::size_t r = 0; r < count; ++r) {
        const QString& value = valueOf(ToIndex(r));
        // Neighbours often hold one shared text (a reading makes a repeated text once).
        if (r > 0 && IsSharedText(value, valueOf(ToIndex(r - 1)))) {
            field.TextOf[r] = field.TextOf[r - 1];
            field.ClassOf[r] = field.ClassOf[r - 1];
            continue;
        }
        const std::uint32_t distinct =
            distinctNumbers.NumberOf(qHash(value, kTextHashSeed), [&](std::uint32_t known) {
                return valueOf(recordOfText[known]) == value;
            });
        if (distinct == recordOfText.size()) {
            recordOfText.push_back(ToIndex(r));
            const QString basis = basisOf(value);
            const QString lower = LowerText(basis);
            const std::uint32_t lowerClass =
                classNumbers.NumberOf(qHash(lower, kTextHashSeed), [&](std::uint32_t known) {
                    return LowerText(basisOf(valueOf(recordOfText[textOfClass[known]]))) == lower;
                });
            if (lowerClass == textOfClass.size())
                textOfClass.emplace_back(distinct);
            classOfText.emplace_back(lowerClass);
            if (similar) {
                ForEachPair(basis, [&](const QChar*) { ++tokenTotal; });
                keptWhole.push_back(IsSharedText(basis, value) ? 1 : 0);
            }
        }
        field.TextOf[r] = distinct;
        field.ClassOf[r] = classOfText[distinct];
    }
    field.ClassCount = ToIndex(textOfClass.size());
    if (!similar) {
        LetGo(field.TextOf);
        return;
    }
    // Each text's letter pairs, ascending, taken again now that their number is
    // known, so that the list is made at its size.
    field.TextClass = std::move(classOfText);
    field.TokenStart.reserve(recordOfText.size() + 1);
    field.TokenStart.push_back(0);
    field.Tokens.reserve(tokenTotal);
    for (std::size_t d = 0; d < recordOfText.size(); ++d) {
        pairs.clear();
        const QString& value = valueOf(recordOfText[d]);
        AppendUpperPairs(keptWhole[d] != 0 ? value : WordCharsOnly(value), pairs);
        std::sort(pairs.begin(), pairs.end());
        field.Tokens.insert(field.Tokens.end(), pairs.begin(), pairs.end());
        field.TokenStart.push_back(ToIndex(field.Tokens.size()));
    }
    BuildSimilarTokens(field);
    // Pairs of texts are compared by the million: the shares they need are looked up.
    field.NeededForTotal.assign(std::size_t{kCountedTokens} + 1, 0);
    for (std::uint32_t total = 1; total < field.NeededForTotal.size(); ++total)
        field.NeededForTotal[total] = NeededShared(total, field.Threshold);
}

void TFuzzyIndex::BuildBlocks(unsigned threads) {
    const auto blockCount = [](const TFieldIndex& field) {
        return field.Rule == TFieldRule::Similar ? field.TextClass.size() : field.ClassCount;
    };
    std::vector<TFieldIndex*> indexed;
    for (TFieldIndex& field : fields_)
        if (field.Rule == TFieldRule::Equal || field.Rule == TFieldRule::Similar)
            indexed.push_back(&field);
    if (indexed.size() < 2)
        return;
    // Block by the field with the fewest distinct texts (the artist, as a rule), and
    // index within blocks by the one with the most.
    std::sort(indexed.begin(), indexed.end(), [&](const TFieldIndex* a, const TFieldIndex* b) {
        return blockCount(*a) < blockCount(*b);
    });
    TBlockIndex& blocks = blocks_;
    const TFieldIndex& blockField = *indexed.front();
    const TFieldIndex& subField = *indexed.back();
    blocks.BlockField = indexed.front();
    blocks.SubField = indexed.back();
    const auto unitsOf = [](const TFieldIndex& field) -> const TRecordValues& {
        return field.Rule == TFieldRule::Similar ? field.TextOf : field.ClassOf;
    };
    // With two fields a record's block is its block field unit, which that field
    // then no longer needs.
    if (indexed.size() == 3)
        blocks.BlockOf = unitsOf(blockField);
    else if (blockField.Rule == TFieldRule::Similar)
        blocks.BlockOf = std::move(indexed.front()->TextOf);
    else
        blocks.BlockOf = std::move(indexed.front()->ClassOf);
    std::size_t blockTotal = blockCount(blockField);
    if (indexed.size() == 3) {
        // An artist's similar artists grow with the library, but few of their albums
        // pass the album too: a block per (artist, album) keeps the others unvisited.
        blocks.PairField = indexed[1];
        const TRecordValues& pairUnits = unitsOf(*blocks.PairField);
        FuzzyPages::TList<std::uint64_t> pairs(blocks.BlockOf.size());
        for (std::size_t r = 0; r < pairs.size(); ++r)
            pairs[r] = BlockKey(blocks.BlockOf[r], pairUnits[r]);
        FuzzyPages::TList<std::uint64_t> distinct = pairs;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        blocks.UnitOfBlock.resize(distinct.size());
        blocks.PairUnitOfBlock.resize(distinct.size());
        blocks.BlocksOfUnit.assign(blockTotal + 1, 0);
        for (std::size_t block = 0; block < distinct.size(); ++block) {
            blocks.UnitOfBlock[block] = static_cast<std::uint32_t>(distinct[block] >> 32);
            blocks.PairUnitOfBlock[block] = static_cast<std::uint32_t>(distinct[block]);
            ++blocks.BlocksOfUnit[blocks.UnitOfBlock[block] + 1];
        }
        for (std::size_t unit = 0; unit < blockTotal; ++unit)
            blocks.BlocksOfUnit[unit + 1] += blocks.BlocksOfUnit[unit];
        for (std::size_t r = 0; r < pairs.size(); ++r)
            blocks.BlockOf[r] = ToIndex(static_cast<std::size_t>(
                std::lower_bound(distinct.begin(), distinct.end(), pairs[r]) - distinct.begin()));
        blockTotal = distinct.size();
    }

    // Which blocks match each other follows from their units alone, and takes a
    // good part of a second at a million records: it is worked out beside the
    // entries, which need only the sub field. (Should no thread be had, the first
    // search works it out.)
    std::future<void> preparing;
    if (threads > 1 && NeedsPreparedBlocks()) {
        try {
            preparing = std::async(std::launch::async, [this, threads] { PrepareBlocks(threads); });
        } catch (const std::system_error&) {
        }
    }

    // A candidate comes from a block that passed the block's own fields, which are
    // not compared record by record again (FindBlockMatches): their classes and
    // texts are done, and a record's block stands for them (BeginSearch). They go
    // before the entries are made, the most the blocks need at once.
    for (TFieldIndex* field : {blocks.BlockField, blocks.PairField})
        if (field != nullptr) {
            LetGo(field->ClassOf);
            LetGo(field->TextOf);
        }

    // Records are placed by block in one counting pass, then each block's (key,
    // record) entries are made and sorted on their own: many small sorts of packed
    // numbers.
    const bool similarSub = subField.Rule == TFieldRule::Similar;
    const std::size_t recordTotal = blocks.BlockOf.size();
    std::vector<std::uint32_t> blockStart(blockTotal + 1, 0);
    std::size_t entryTotal = 0;
    for (std::size_t r = 0; r < recordTotal; ++r) {
        ++blockStart[blocks.BlockOf[r] + 1];
        entryTotal += 1 + (similarSub ? subField.PrefixOf[subField.TextOf[r]] : 0);
    }
    for (std::size_t block = 0; block < blockTotal; ++block)
        blockStart[block + 1] += blockStart[block];
    TRecordValues recordsByBlock(recordTotal);
    {
        std::vector<std::uint32_t> next(blockStart.begin(), blockStart.end() - 1);
        for (std::size_t r = 0; r < recordTotal; ++r)
            recordsByBlock[next[blocks.BlockOf[r]]++] = ToIndex(r);
    }
    blocks.Records.resize(entryTotal);
    blocks.Keys.resize(entryTotal);
    // Below 80 % a prefix holds more than a third of a text's tokens, and few records
    // share their first token with the anchor late enough to be ruled out by it: the
    // places would take more memory than they save time.
    const bool placed = similarSub && subField.Threshold >= 0.8;
    if (placed)
        blocks.Places.resize(entryTotal);
    std::vector<std::uint64_t> entries;
    std::uint32_t at = 0;
    for (std::size_t block = 0; block < blockTotal; ++block) {
        entries.clear();
        for (std::uint32_t i = blockStart[block]; i < blockStart[block + 1]; ++i) {
            const std::uint32_t r = recordsByBlock[i];
            entries.push_back(BlockKey(kClassKey | subField.ClassOf[r], r));
            if (!similarSub)
                continue;
            const std::uint32_t text = subField.TextOf[r];
            for (std::uint32_t t = 0; t < subField.PrefixOf[text]; ++t)
                entries.push_back(BlockKey(subField.Tokens[subField.TokenStart[text] + t], r));
        }
        std::sort(entries.begin(), entries.end());
        // From here on a block's start is that of its entries.
        blockStart[block] = at;
        for (const std::uint64_t entry : entries) {
            const auto r = static_cast<std::uint32_t>(entry);
            const auto key = static_cast<std::uint32_t>(entry >> 32);
            if (placed && (key & kClassKey) == 0) {
                const std::uint32_t text = subField.TextOf[r];
                const std::uint32_t* tokens = subField.Tokens.data() + subField.TokenStart[text];
                const auto place = static_cast<std::uint32_t>(
                    std::lower_bound(tokens, tokens + subField.PrefixOf[text], key) - tokens);
                blocks.Places[at] = static_cast<std::uint16_t>(
                    std::min(TokenCount(subField.TokenStart, text), kUnknownPlace) |
                    std::min(place, kUnknownPlace) << 8);
            }
            blocks.Records[at] = r;
            blocks.Keys[at++] = key;
        }
    }
    blockStart[blockTotal] = at;
    LetGo(recordsByBlock);
    LetGo(entries);
    blocks.BlockEntries.resize(blockTotal);
    for (std::size_t block = 0; block < blockTotal; ++block)
        blocks.BlockEntries[block] = blockStart[block + 1] - blockStart[block];
    blocks.BlockDead.assign(blockTotal, 0);

    blocks.KeyBits.assign(blockTotal * kKeyBitWords, 0);
    for (std::size_t block = 0; block < blockTotal; ++block)
        for (std::uint32_t e = blockStart[block]; e < blockStart[block + 1]; ++e) {
            const std::uint32_t bit = KeyBit(blocks.Keys[e]);
            blocks.KeyBits[block * kKeyBitWords + bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    blocks.EntriesOfBlock = std::move(blockStart);
    for (std::size_t f = 0; f < 3; ++f) {
        const TFieldIndex& field = fields_[f];
        if (field.Rule != TFieldRule::Similar || &field == blocks.BlockField ||
            &field == blocks.PairField)
            continue;
        std::vector<std::uint32_t>& range = blocks.CountRange[f];
        range.assign(2 * blockTotal, 0);
        for (std::size_t block = 0; block < blockTotal; ++block)
            range[2 * block] = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t r = 0; r < blocks.BlockOf.size(); ++r) {
            const std::uint32_t count = TokenCount(field.TokenStart, field.TextOf[r]);
            std::uint32_t* blockRange = range.data() + 2 * std::size_t{blocks.BlockOf[r]};
            blockRange[0] = std::min(blockRange[0], count);
            blockRange[1] = std::max(blockRange[1], count);
        }
    }
    if (preparing.valid())
        preparing.get();
}

void TFuzzyIndex::BuildSimilarTokens(TFieldIndex& field) {
    // Tokens: the k-th occurrence of a pair in a text is a token of its own. The
    // distinct pairs are numbered in a flat table as they are met, and a pair's
    // tokens numbered from its number: a text's pairs are ascending, so its k-th
    // occurrence of a pair is k places after the first.
    TNumbering pairNumbers;
    std::vector<std::uint32_t> distinctPairs;
    // First each token's pair's number, and the tokens each pair needs (its most
    // occurrences in one text); then each token's number: the first token of its
    // pair, plus its occurrence. Ties of rarity below go to the token met first, as
    // they did when tokens were numbered in that order.
    const std::size_t distinctCount = field.TokenStart.size() - 1;
    const auto forEachOccurrence = [&](const auto& visit) {
        for (std::size_t d = 0; d < distinctCount; ++d) {
            std::uint32_t occurrence = 0;
            std::uint32_t previous = 0;
            for (std::uint32_t i = field.TokenStart[d]; i < field.TokenStart[d + 1]; ++i) {
                const std::uint32_t value = field.Tokens[i];
                occurrence = i > field.TokenStart[d] && value == previous ? occurrence + 1 : 0;
                previous = value;
                visit(i, occurrence);
            }
        }
    };
    std::vector<std::uint32_t> occurrencesOfPair;
    // Most pairs are of two ASCII characters: their numbers are kept at hand too.
    constexpr std::uint32_t kAscii = 128;
    std::vector<std::uint32_t> asciiNumber(kAscii * kAscii, 0); // number plus one
    const auto numberOf = [&](std::uint32_t pair) {
        const std::uint32_t high = pair >> 16;
        const std::uint32_t low = pair & 0xFFFFu;
        std::uint32_t* atHand =
            high < kAscii && low < kAscii ? &asciiNumber[high * kAscii + low] : nullptr;
        if (atHand != nullptr && *atHand != 0)
            return *atHand - 1;
        const std::uint32_t number =
            pairNumbers.NumberOf((std::uint64_t{pair} * 0x9E3779B97F4A7C15u) >> 32,
                                 [&](std::uint32_t known) { return distinctPairs[known] == pair; });
        if (number == distinctPairs.size()) {
            distinctPairs.emplace_back(pair);
            occurrencesOfPair.push_back(0);
        }
        if (atHand != nullptr)
            *atHand = number + 1;
        return number;
    };
    forEachOccurrence([&](std::uint32_t i, std::uint32_t occurrence) {
        const std::uint32_t number = numberOf(field.Tokens[i]);
        field.Tokens[i] = number;
        occurrencesOfPair[number] = std::max(occurrencesOfPair[number], occurrence + 1);
    });
    std::vector<std::uint32_t> firstTokenOfPair(distinctPairs.size() + 1, 0);
    for (std::size_t number = 0; number < distinctPairs.size(); ++number)
        firstTokenOfPair[number + 1] = firstTokenOfPair[number] + occurrencesOfPair[number];
    const std::uint32_t tokenKinds = firstTokenOfPair.back();
    std::vector<std::uint32_t> firstMet(tokenKinds, std::numeric_limits<std::uint32_t>::max());
    forEachOccurrence([&](std::uint32_t i, std::uint32_t occurrence) {
        const std::uint32_t token = firstTokenOfPair[field.Tokens[i]] + occurrence;
        field.Tokens[i] = token;
        firstMet[token] = std::min(firstMet[token], i);
    });

    // Rank tokens by how many records hold them, rarest first, so that each text's
    // first tokens are the most telling ones.
    std::vector<std::uint32_t> recordsOfText(distinctCount, 0);
    for (const std::uint32_t distinct : field.TextOf)
        ++recordsOfText[distinct];
    std::vector<std::uint64_t> frequency(tokenKinds, 0);
    for (std::size_t d = 0; d < distinctCount; ++d)
        for (std::uint32_t i = field.TokenStart[d]; i < field.TokenStart[d + 1]; ++i)
            frequency[field.Tokens[i]] += recordsOfText[d];
    std::vector<std::uint32_t> byRarity(tokenKinds);
    for (std::size_t i = 0; i < byRarity.size(); ++i)
        byRarity[i] = ToIndex(i);
    std::sort(byRarity.begin(), byRarity.end(), [&](std::uint32_t a, std::uint32_t b) {
        return frequency[a] != frequency[b] ? frequency[a] < frequency[b]
                                            : firstMet[a] < firstMet[b];
    });
    std::vector<std::uint32_t> rankOf(byRarity.size());
    for (std::size_t rank = 0; rank < byRarity.size(); ++rank)
        rankOf[byRarity[rank]] = ToIndex(rank);
    for (std::uint32_t& token : field.Tokens)
        token = rankOf[token];

    field.PrefixOf.resize(distinctCount);
    for (std::size_t d = 0; d < distinctCount; ++d) {
        auto* first = field.Tokens.data() + field.TokenStart[d];
        auto* last = field.Tokens.data() + field.TokenStart[d + 1];
        std::sort(first, last);
        field.PrefixOf[d] =
            PrefixLength(ToIndex(static_cast<std::size_t>(last - first)), field.Threshold);
    }
    field.TokenKinds = ToIndex(byRarity.size());
}

void TFuzzyIndex::BuildPostings(TFieldIndex& field) {
    field.Postings.Build(field.TokenKinds, field.TextOf.size(),
                         [&](std::uint32_t r, const auto& add) {
                             const std::uint32_t d = field.TextOf[r];
                             for (std::uint32_t i = 0; i < field.PrefixOf[d]; ++i)
                                 add(field.Tokens[field.TokenStart[d] + i]);
                         });
    auto& records = field.Postings.Records;
    for (std::uint32_t token = 0; token < field.TokenKinds; ++token)
        std::stable_sort(records.begin() + field.Postings.Start[token],
                         records.begin() + field.Postings.Start[token + 1],
                         [&](std::uint32_t a, std::uint32_t b) {
                             return TokenCount(field.TokenStart, field.TextOf[a]) <
                                    TokenCount(field.TokenStart, field.TextOf[b]);
                         });
}

void TFuzzyIndex::BuildSignatures(TFieldIndex& field) {
    // Letter pairs are few, so even a text's rarest pair is held by a fixed share of
    // all texts, and the postings of every anchor grow with the library. A
    // combination of pairs is rare. A match of texts of a and b tokens differs in at
    // most d = (a + b) - 2 * shared tokens; split both into d + 1 groups the same way
    // and some group holds no difference: its tokens are the same in both texts.
    // Each text is signed by a hash of each of its groups, and an anchor whose
    // groups all hold tokens finds every match among the texts sharing one.
    // The group count follows from the shorter text's token count L, for which the
    // longer one has at most hi(L) tokens. Only the token counts that some text has
    // are provided for: fewer groups are larger, and so rarer (names all of one
    // length need only the groups that a pair of that length calls for). L is at
    // most the longest anchor's count: a longer pair is found through the postings.
    constexpr std::uint32_t kLongestAnchor = 64;
    const double threshold = field.Threshold;
    field.AnchorCount = kLongestAnchor;
    field.SignedCount = CountWindow(kLongestAnchor, threshold).second;
    const std::size_t texts = field.TextClass.size();
    std::vector<std::uint8_t> present(field.SignedCount + 1, 0);
    for (std::uint32_t text = 0; text < texts; ++text) {
        const std::uint32_t count = TokenCount(field.TokenStart, text);
        if (count <= field.SignedCount)
            present[count] = 1;
    }
    // 0: no pair has that as its shorter count.
    field.GroupsForShortest.assign(field.SignedCount + 1, 0);
    for (std::uint32_t shortest = 1; shortest <= field.AnchorCount; ++shortest) {
        if (present[shortest] == 0)
            continue;
        std::uint32_t differences = 0;
        const std::uint32_t longest = CountWindow(shortest, threshold).second;
        for (std::uint32_t other = shortest; other <= longest; ++other) {
            const std::uint32_t total = shortest + other;
            if (present[other] != 0)
                differences = std::max(differences, total - 2 * NeededShared(total, threshold));
        }
        field.GroupsForShortest[shortest] = differences + 1;
    }

    std::vector<std::uint64_t>& signatures = field.Signatures;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint32_t> filled;
    for (std::uint32_t text = 0; text < texts; ++text) {
        const std::uint32_t count = TokenCount(field.TokenStart, text);
        if (count == 0 || count > field.SignedCount)
            continue;
        const std::uint32_t* tokens = field.Tokens.data() + field.TokenStart[text];
        // The shorter text of a pair with this one has between lo(count) and count
        // tokens; one signing per group count they call for.
        std::uint32_t lastGroups = 0;
        for (std::uint32_t shortest = CountWindow(count, threshold).first;
             shortest <= std::min(count, field.AnchorCount); ++shortest) {
            const std::uint32_t groups = field.GroupsForShortest[shortest];
            if (groups == 0 || groups == lastGroups)
                continue;
            lastGroups = groups;
            GroupSignatures(tokens, tokens + count, groups, hashes, filled);
            for (std::uint32_t g = 0; g < groups; ++g)
                if (filled[g] > 0)
                    signatures.push_back(std::uint64_t{SignatureOf(hashes[g])} << 32 | text);
        }
    }
    std::sort(signatures.begin(), signatures.end());
    signatures.erase(std::unique(signatures.begin(), signatures.end()), signatures.end());
    signatures.shrink_to_fit();

    BuildSlotCounts(field);

    field.RecordStart.assign(texts + 1, 0);
    for (const std::uint32_t text : field.TextOf)
        ++field.RecordStart[text + 1];
    for (std::size_t text = 0; text < texts; ++text)
        field.RecordStart[text + 1] += field.RecordStart[text];
    field.RecordsOfText.resize(field.TextOf.size());
    std::vector<std::uint32_t> next(field.RecordStart.begin(), field.RecordStart.end() - 1);
    for (std::size_t r = 0; r < field.TextOf.size(); ++r)
        field.RecordsOfText[next[field.TextOf[r]]++] = ToIndex(r);
}

void TFuzzyIndex::BuildSlotCounts(TFieldIndex& field) {
    // Tokens fall in slots by rank, in turn, so that every slot holds its share of
    // the common ones.
    const std::size_t texts = field.TextClass.size();
    field.SlotCounts.assign(texts * kTokenSlots, 0);
    for (std::size_t text = 0; text < texts; ++text) {
        if (TokenCount(field.TokenStart, ToIndex(text)) > kCountedTokens)
            continue;
        std::uint8_t* counts = field.SlotCounts.data() + text * kTokenSlots;
        for (std::uint32_t i = field.TokenStart[text]; i < field.TokenStart[text + 1]; ++i)
            ++counts[field.Tokens[i] % kTokenSlots];
    }
}

template <typename TVisit>
bool TFuzzyIndex::ScanSignatures(const TFieldIndex& field, std::uint32_t anchor, TScratch& scratch,
                                 TVisit& visit) const {
    const std::uint32_t text = field.TextOf[anchor];
    const std::uint32_t count = TokenCount(field.TokenStart, text);
    if (field.Signatures.empty() || count == 0 || count > field.AnchorCount)
        return false;
    const std::uint32_t* tokens = field.Tokens.data() + field.TokenStart[text];
    // First make sure that every group of every group count holds a token.
    std::uint32_t groupCounts[kMaxGroupCounts];
    std::size_t used = 0;
    for (std::uint32_t shortest = CountWindow(count, field.Threshold).first; shortest <= count;
         ++shortest) {
        const std::uint32_t groups = field.GroupsForShortest[shortest];
        if (groups == 0 || (used > 0 && groupCounts[used - 1] == groups))
            continue;
        if (used == kMaxGroupCounts || groups > count)
            return false;
        groupCounts[used++] = groups;
    }
    scratch.Signatures.clear();
    for (std::size_t i = 0; i < used; ++i) {
        GroupSignatures(tokens, tokens + count, groupCounts[i], scratch.Hashes, scratch.Filled);
        for (std::uint32_t g = 0; g < groupCounts[i]; ++g) {
            if (scratch.Filled[g] == 0)
                return false;
            scratch.Signatures.push_back(SignatureOf(scratch.Hashes[g]));
        }
    }
    std::vector<std::uint16_t>& textSeen = scratch.TextSeen[FieldNo(field)];
    const std::uint16_t stamp = ShortStamp(scratch);
    for (const std::uint32_t signature : scratch.Signatures) {
        for (auto at = std::lower_bound(field.Signatures.begin(), field.Signatures.end(),
                                        std::uint64_t{signature} << 32);
             at != field.Signatures.end() && *at >> 32 == signature; ++at) {
            const auto other = static_cast<std::uint32_t>(*at);
            if (textSeen[other] == stamp)
                continue;
            textSeen[other] = stamp;
            // Many records share a text: it is checked once for them all.
            if (!TextsMatch(field, text, other, scratch))
                continue;
            for (std::uint32_t i = field.RecordStart[other]; i < field.RecordStart[other + 1];
                 ++i) {
                const std::uint32_t record = field.RecordsOfText[i];
                if (record > anchor && alive_[record] != 0)
                    visit(record);
            }
        }
    }
    return true;
}

std::size_t TFuzzyIndex::NextAlive(std::size_t index) {
    std::uint32_t root = ToIndex(index);
    while (nextAlive_[root] != root)
        root = nextAlive_[root];
    std::uint32_t at = ToIndex(index);
    while (nextAlive_[at] != root) {
        const std::uint32_t next = nextAlive_[at];
        nextAlive_[at] = root;
        at = next;
    }
    return root;
}

namespace {

/// Takes the consumed records out of a list of `length` records, keeping the order
/// of the others, and returns how many are left. Lists are cleared so only once the
/// consumed are half of them: searches read the lists without changing them, so that
/// they can run side by side.
std::uint32_t KeepLive(std::uint32_t* records, std::uint32_t length,
                       const FuzzyPages::TList<std::uint8_t>& alive) {
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        if (alive[records[i]] != 0)
            records[kept++] = records[i];
    return kept;
}

} // namespace

void TFuzzyIndex::TRecordLists::NoteConsumed(std::uint32_t list,
                                             const FuzzyPages::TList<std::uint8_t>& alive) {
    if (2 * std::size_t{++Dead[list]} <= Length[list])
        return;
    Length[list] = KeepLive(Records.data() + Start[list], Length[list], alive);
    Dead[list] = 0;
}

void TFuzzyIndex::TRecordLists::NoteGone(std::size_t places,
                                         const FuzzyPages::TList<std::uint8_t>& alive) {
    Gone += places;
    if (4 * Gone <= Start.back())
        return;
    std::uint32_t kept = 0;
    for (std::size_t list = 0; list < Length.size(); ++list) {
        const std::uint32_t first = Start[list];
        Start[list] = kept;
        for (std::uint32_t i = first; i < first + Length[list]; ++i)
            if (alive[Records[i]] != 0)
                Records[kept++] = Records[i];
        Length[list] = kept - Start[list];
        Dead[list] = 0;
    }
    Start.back() = kept;
    Gone = 0;
    HandBackAfter(Records, kept);
}

void TFuzzyIndex::Consume(std::size_t index) {
    nextAlive_[index] = ToIndex(index + 1);
    consumed_.push_back(ToIndex(index));
}

void TFuzzyIndex::TidyConsumed(unsigned threads) {
    for (const std::uint32_t index : consumed_)
        alive_[index] = 0;
    // A few records are tidied sooner than threads are started.
    constexpr std::size_t kShardedRecords = 256;
    const std::size_t shards = consumed_.size() < kShardedRecords ? 1 : std::clamp(threads, 1u, 4u);
    RunParallel(shards, shards, 1, [&](std::size_t shard, std::size_t) {
        for (const std::uint32_t index : consumed_)
            NoteConsumedIn(index, shard, shards);
    });
    for (TFieldIndex& field : fields_) {
        if (!field.Members.Empty())
            field.Members.NoteGone(consumed_.size(), alive_);
        if (field.Postings.Empty())
            continue;
        std::size_t places = 0;
        for (const std::uint32_t index : consumed_)
            places += field.PrefixOf[field.TextOf[index]];
        field.Postings.NoteGone(places, alive_);
    }
    if (!durationMembers_.Empty())
        durationMembers_.NoteGone(consumed_.size(), alive_);
    if (blocks_.BlockField != nullptr) {
        for (const std::uint32_t index : consumed_)
            blocks_.GoneEntries += BlockEntriesOf(index);
        if (4 * blocks_.GoneEntries > blocks_.EntriesOfBlock.back())
            CloseUpBlocks();
    }
    consumed_.clear();
}

std::uint32_t TFuzzyIndex::BlockEntriesOf(std::uint32_t index) const {
    const TFieldIndex& subField = *blocks_.SubField;
    return 1 +
           (subField.Rule == TFieldRule::Similar ? subField.PrefixOf[subField.TextOf[index]] : 0);
}

std::uint32_t TFuzzyIndex::KeepLiveEntries(std::uint32_t from, std::uint32_t end,
                                           std::uint32_t to) {
    std::uint32_t* keys = blocks_.Keys.data();
    std::uint32_t* records = blocks_.Records.data();
    std::uint16_t* places = blocks_.Places.data();
    const auto keep = [&]<bool kPlaced>() {
        for (std::uint32_t e = from; e < end && keys[e] != kNoKey; ++e)
            if (alive_[records[e]] != 0) {
                keys[to] = keys[e];
                records[to] = records[e];
                if constexpr (kPlaced)
                    places[to] = places[e];
                ++to;
            }
    };
    if (blocks_.Places.empty())
        keep.template operator()<false>();
    else
        keep.template operator()<true>();
    return to;
}

void TFuzzyIndex::CloseUpBlocks() {
    std::uint32_t kept = 0;
    const std::size_t blockTotal = blocks_.EntriesOfBlock.size() - 1;
    for (std::size_t block = 0; block < blockTotal; ++block) {
        const std::uint32_t first = blocks_.EntriesOfBlock[block];
        const std::uint32_t end = blocks_.EntriesOfBlock[block + 1];
        blocks_.EntriesOfBlock[block] = kept;
        kept = KeepLiveEntries(first, end, kept);
        blocks_.BlockEntries[block] = kept - blocks_.EntriesOfBlock[block];
        blocks_.BlockDead[block] = 0;
    }
    blocks_.EntriesOfBlock[blockTotal] = kept;
    blocks_.GoneEntries = 0;
    HandBackAfter(blocks_.Keys, kept);
    HandBackAfter(blocks_.Records, kept);
    HandBackAfter(blocks_.Places, kept);
}

void TFuzzyIndex::NoteConsumedIn(std::uint32_t index, std::size_t shard, std::size_t shards) {
    const auto mine = [&](std::uint32_t list) { return list % shards == shard; };
    for (TFieldIndex& field : fields_) {
        if (!field.Members.Empty() && mine(field.ClassOf[index]))
            field.Members.NoteConsumed(field.ClassOf[index], alive_);
        if (field.Postings.Empty())
            continue;
        const std::uint32_t text = field.TextOf[index];
        for (std::uint32_t i = 0; i < field.PrefixOf[text]; ++i) {
            const std::uint32_t token = field.Tokens[field.TokenStart[text] + i];
            if (mine(token))
                field.Postings.NoteConsumed(token, alive_);
        }
    }
    if (!durationMembers_.Empty() && mine(durationClassOf_[index]))
        durationMembers_.NoteConsumed(durationClassOf_[index], alive_);
    if (blocks_.BlockField == nullptr || !mine(blocks_.BlockOf[index]))
        return;
    // The entries the record is filed under in its block, as BuildBlocks filed it. A
    // block's entries are cleared all at once, so they need not be looked for.
    const std::uint32_t block = blocks_.BlockOf[index];
    std::uint32_t& dead = blocks_.BlockDead[block];
    dead += BlockEntriesOf(index);
    std::uint32_t& entries = blocks_.BlockEntries[block];
    if (2 * std::size_t{dead} <= entries)
        return;
    std::uint32_t* keys = blocks_.Keys.data();
    const std::uint32_t first = blocks_.EntriesOfBlock[block];
    std::uint32_t e = first;
    while (e < blocks_.EntriesOfBlock[block + 1] && keys[e] != kNoKey)
        ++e;
    const std::uint32_t kept = KeepLiveEntries(first, e, first);
    std::fill(keys + kept, keys + e, kNoKey);
    // Records consumed in the same batch but not yet noted have just left too: the
    // entries are counted by notes, so that their notes to come cannot clear the
    // block again each time.
    entries -= dead;
    dead = 0;
}

bool TFuzzyIndex::FieldMatches(const TFieldIndex& field, std::uint32_t a, std::uint32_t b,
                               const TScratch& scratch) const {
    switch (field.Rule) {
    case TFieldRule::Ignored:
    case TFieldRule::Always:
        return true;
    case TFieldRule::Never:
        return false;
    case TFieldRule::Equal:
        return field.ClassOf[a] == field.ClassOf[b];
    case TFieldRule::Similar:
        break;
    }
    return TextsMatch(field, field.TextOf[a], field.TextOf[b], scratch);
}

bool TFuzzyIndex::TextsMatch(const TFieldIndex& field, std::uint32_t textA, std::uint32_t textB,
                             const TScratch& scratch) const {
    // Texts equal apart from case score 1.0 even without any letter pair.
    if (field.TextClass[textA] == field.TextClass[textB])
        return true;
    const std::uint32_t countA = field.TokenStart[textA + 1] - field.TokenStart[textA];
    const std::uint32_t countB = field.TokenStart[textB + 1] - field.TokenStart[textB];
    const std::uint32_t total = countA + countB;
    if (total == 0)
        return false;
    // The same arithmetic as StringSimilarity, so that borderline scores agree.
    const double best = 2.0 * static_cast<double>(std::min(countA, countB)) / total;
    if (best < field.Threshold)
        return false;
    std::uint32_t needed = 0;
    if (total < field.NeededForTotal.size()) {
        // Both texts have slot counts, if the field keeps them. Most candidates that
        // come through a signature, or from blocks of similar texts, fail here,
        // before their tokens are read.
        needed = field.NeededForTotal[total];
        if (!field.SlotCounts.empty() &&
            SharedAtMost(field.SlotCounts.data() + std::size_t{textA} * kTokenSlots,
                         field.SlotCounts.data() + std::size_t{textB} * kTokenSlots) < needed)
            return false;
    } else {
        needed = NeededShared(total, field.Threshold);
    }
    // A match shares one of its rarest tokens with the anchor's rarest ones.
    const std::vector<std::uint16_t>& anchorStamp = scratch.AnchorStamp[FieldNo(field)];
    const std::uint16_t stamp = ShortStamp(scratch);
    const std::uint32_t* tokens = field.Tokens.data();
    const std::uint32_t* prefix = tokens + field.TokenStart[textB];
    const std::uint32_t* prefixEnd = prefix + field.PrefixOf[textB];
    while (prefix != prefixEnd && anchorStamp[*prefix] != stamp)
        ++prefix;
    if (prefix == prefixEnd)
        return false;
    return SharesAtLeast(tokens + field.TokenStart[textA], tokens + field.TokenStart[textA + 1],
                         tokens + field.TokenStart[textB], tokens + field.TokenStart[textB + 1],
                         needed);
}

bool TFuzzyIndex::ComparesAlike(std::uint32_t a, std::uint32_t b) const {
    if (sameTime_ && durations_[a] != durations_[b])
        return false;
    // The block's own fields have let their classes go: their units make the block.
    if (blocks_.BlockField != nullptr && blocks_.BlockOf[a] != blocks_.BlockOf[b])
        return false;
    for (const TFieldIndex& field : fields_) {
        if (field.Rule == TFieldRule::Equal && !field.ClassOf.empty() &&
            field.ClassOf[a] != field.ClassOf[b])
            return false;
        if (field.Rule == TFieldRule::Similar && !field.TextOf.empty() &&
            field.TextOf[a] != field.TextOf[b])
            return false;
    }
    return true;
}

bool TFuzzyIndex::SameDuration(std::uint32_t a, std::uint32_t b) const {
    if (timeTolerance_ == 0)
        return durationClassOf_[a] == durationClassOf_[b];
    const std::int64_t difference = std::int64_t{durations_[a]} - durations_[b];
    return difference <= timeTolerance_ && -difference <= timeTolerance_;
}

template <typename TVisit>
void TFuzzyIndex::ForEachDurationClass(std::uint32_t anchor, TVisit&& visit) const {
    if (timeTolerance_ == 0) {
        visit(durationClassOf_[anchor]);
        return;
    }
    // The durations within the tolerance, each a bucket of its own.
    const std::int64_t duration = durations_[anchor];
    for (std::int64_t d = duration - timeTolerance_; d <= duration + timeTolerance_; ++d) {
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            continue;
        const auto found = durationClasses_.find(static_cast<int>(d));
        if (found != durationClasses_.end())
            visit(found->second);
    }
}

bool TFuzzyIndex::Matches(std::uint32_t a, std::uint32_t b, const TScratch& scratch,
                          const TFieldIndex* proven, const TFieldIndex* alsoProven) const {
    if (sameTime_ && !SameDuration(a, b))
        return false;
    for (const TFieldIndex& field : fields_)
        if (&field != proven && &field != alsoProven && !FieldMatches(field, a, b, scratch))
            return false;
    return true;
}

std::size_t TFuzzyIndex::SourceCost(const TFieldIndex& field, std::uint32_t anchor) const {
    std::size_t cost = field.Members.Length[field.ClassOf[anchor]];
    if (field.Rule == TFieldRule::Similar) {
        const std::uint32_t text = field.TextOf[anchor];
        for (std::uint32_t i = 0; i < field.PrefixOf[text]; ++i)
            cost += field.Postings.Length[field.Tokens[field.TokenStart[text] + i]];
    }
    return cost;
}

template <typename TVisit>
void TFuzzyIndex::ScanList(std::span<const std::uint32_t> records, std::uint32_t anchor,
                           TVisit& visit) const {
    for (const std::uint32_t record : records)
        if (record > anchor && alive_[record] != 0)
            visit(record);
}

template <typename TVisit>
bool TFuzzyIndex::ScanSource(const TSource& source, std::uint32_t anchor, TScratch& scratch,
                             TVisit&& visit) const {
    if (source.Field == nullptr) {
        ForEachDurationClass(
            anchor, [&](std::uint32_t c) { ScanList(durationMembers_.Of(c), anchor, visit); });
        return false;
    }
    const TFieldIndex& field = *source.Field;
    // The anchor's class passes the field.
    ScanList(field.Members.Of(field.ClassOf[anchor]), anchor, visit);
    if (field.Rule != TFieldRule::Similar)
        return true;
    if (ScanSignatures(field, anchor, scratch, visit))
        return true;
    const std::uint32_t text = field.TextOf[anchor];
    if (field.PrefixOf[text] == 0)
        return true;
    const auto [low, high] = CountWindow(TokenCount(field.TokenStart, text), field.Threshold);
    for (std::uint32_t i = 0; i < field.PrefixOf[text]; ++i)
        ScanPostings(field, field.Tokens[field.TokenStart[text] + i], low, high, anchor, visit);
    return false;
}

template <typename TVisit>
void TFuzzyIndex::ScanPostings(const TFieldIndex& field, std::uint32_t token, std::uint32_t low,
                               std::uint32_t high, std::uint32_t anchor, TVisit& visit) const {
    const auto countOf = [&](std::uint32_t record) {
        return TokenCount(field.TokenStart, field.TextOf[record]);
    };
    VisitCountWindow(field.Postings.Of(token), low, high, countOf, [&](std::uint32_t record) {
        if (record > anchor && alive_[record] != 0)
            visit(record);
    });
}

bool TFuzzyIndex::FirstSharedCanMatch(std::uint16_t entryPlace, std::uint32_t place,
                                      TScratch& scratch) const {
    const std::uint32_t count = entryPlace & 0xFFu;
    const std::uint32_t at = entryPlace >> 8;
    if (count == kUnknownPlace || at == kUnknownPlace)
        return true;
    std::uint32_t& needed = scratch.Needed[count - scratch.Low];
    if (needed == 0) // no text reaches a threshold above 0 with none shared
        needed = NeededShared(scratch.AnchorCount + count, blocks_.SubField->Threshold);
    return FirstSharedCanReach(scratch.AnchorCount, place, count, at, needed);
}

template <bool kPlaced>
const std::uint32_t* TFuzzyIndex::ScanBlockKey(std::uint32_t block, std::uint32_t key,
                                               [[maybe_unused]] std::uint32_t place,
                                               const std::uint32_t* from, std::uint32_t anchor,
                                               TScratch& scratch) const {
    // Only the block's own entries are searched, from the last key found on.
    const std::uint32_t* keys = blocks_.Keys.data();
    const std::uint32_t* last = keys + blocks_.EntriesOfBlock[block + 1];
    auto at = std::lower_bound(from, last, key);
    const bool classKey = (key & kClassKey) != 0;
    const std::uint32_t mark = SeenMark(scratch);
    const std::uint32_t* records = blocks_.Records.data();
    const std::uint16_t* places = kPlaced && !classKey ? blocks_.Places.data() : nullptr;
    for (; at != last && *at == key; ++at) {
        const auto entry = static_cast<std::size_t>(at - keys);
        const std::uint32_t record = records[entry];
        if (record <= anchor)
            continue;
        // A count outside the anchor's window fails whatever else it shares, so the
        // record is passed over before its marks are read.
        if (kPlaced && places != nullptr) {
            const std::uint32_t count = places[entry] & 0xFFu;
            if (count != kUnknownPlace && (count < scratch.Low || count > scratch.High))
                continue;
        }
        if (alive_[record] == 0)
            continue;
        std::uint16_t& seen = scratch.Seen[record];
        if ((seen & ~kHitsMask) != mark) {
            seen = static_cast<std::uint16_t>(mark);
            // Passed over, it stays marked with no hits: later tokens leave it be,
            // its class does not (a class key has no place).
            if (kPlaced && places != nullptr && !FirstSharedCanMatch(places[entry], place, scratch))
                continue;
            scratch.Candidates.push_back(record);
        } else if (kPlaced && (seen & kHitsMask) == 0) {
            if (!classKey)
                continue;
            scratch.Candidates.push_back(record);
        }
        // The same class passes whatever the tokens.
        if (classKey)
            seen = static_cast<std::uint16_t>(mark | kClassHits);
        else if ((seen & kHitsMask) < kMostTokenHits)
            ++seen;
    }
    return at;
}

void TFuzzyIndex::StampText(const TFieldIndex& field, std::uint32_t text, TScratch& scratch) const {
    const std::uint32_t* prefix = field.Tokens.data() + field.TokenStart[text];
    std::vector<std::uint16_t>& stamps = scratch.AnchorStamp[FieldNo(field)];
    for (std::uint32_t i = 0; i < field.PrefixOf[text]; ++i)
        stamps[prefix[i]] = ShortStamp(scratch);
}

void TFuzzyIndex::NewStamp(TScratch& scratch) {
    ++scratch.Stamp;
    if (SeenMark(scratch) != 0)
        return;
    // Cleared in place, not handed back: a page handed back reads as the shared zero
    // page until the search writes its first mark there, and that write then stops
    // every other thread of the process to flush the old mapping from its cores.
    std::fill(scratch.Seen.begin(), scratch.Seen.end(), 0);
    // The short stamps come round with every 32nd clearing of the marks.
    if (ShortStamp(scratch) == 0)
        for (std::size_t f = 0; f < 3; ++f) {
            std::fill(scratch.AnchorStamp[f].begin(), scratch.AnchorStamp[f].end(), 0);
            std::fill(scratch.TextSeen[f].begin(), scratch.TextSeen[f].end(), 0);
        }
    ++scratch.Stamp;
}

void TFuzzyIndex::LetGoBelow(std::size_t first) {
    // The first page stays: record 0 would read as alive (see IsAlive). Pages already
    // handed back are not asked for again.
    const std::size_t page = FuzzyPages::PageSize();
    const auto handBack = [&](auto& list) {
        using TValue = typename std::remove_reference_t<decltype(list)>::value_type;
        const std::size_t from = std::max(page, handedBackBelow_ * sizeof(TValue) / page * page);
        const std::size_t bytes = std::min(first, list.size()) * sizeof(TValue);
        if (bytes > from)
            FuzzyPages::Drop(reinterpret_cast<char*>(list.data()) + from, bytes - from);
    };
    handBack(alive_);
    handBack(nextAlive_);
    for (TScratch& scratch : scratches_)
        handBack(scratch.Seen);
    // A search reads the classes, and the durations, of the anchor and of records
    // after it; and so the texts, with blocks (the postings of a search without
    // them are read by the texts' token counts, consumed records and all).
    for (TFieldIndex& field : fields_) {
        handBack(field.ClassOf);
        if (blocks_.BlockField != nullptr)
            handBack(field.TextOf);
    }
    handBack(blocks_.BlockOf);
    handBack(durationClassOf_);
    handBack(durations_);
    handedBackBelow_ = std::max(handedBackBelow_, first);
}

void TFuzzyIndex::BeginSearch(TScratch& scratch, std::uint32_t anchor) const {
    NewStamp(scratch);
    for (const TFieldIndex& field : fields_)
        if (field.Rule == TFieldRule::Similar && !field.TextOf.empty())
            StampText(field, field.TextOf[anchor], scratch);
    // A block field's texts are looked at only to choose blocks: the pair field's,
    // when the blocks that pass both fields are worked out by each search.
    const TFieldIndex* pairField = blocks_.PairField;
    if (pairField != nullptr && pairField->Rule == TFieldRule::Similar)
        StampText(*pairField, blocks_.PairUnitOfBlock[blocks_.BlockOf[anchor]], scratch);
}

void TFuzzyIndex::PrepareBlocks(unsigned threads) {
    blocks_.MatchingKnown = true;
    // Every text of the block's own fields is compared here with every one of a
    // similar text's (the artist's albums with those of every similar artist): their
    // slot counts rule most pairs out at once. The fields have few texts.
    if (blocks_.BlockField->Rule == TFieldRule::Similar) {
        BuildSlotCounts(*blocks_.BlockField);
        FindMatchingTexts(threads);
        LetGo(blocks_.BlockField->SlotCounts);
    }
    if (blocks_.PairField != nullptr) {
        if (blocks_.PairField->Rule == TFieldRule::Similar)
            BuildSlotCounts(*blocks_.PairField);
        FindMatchingBlocks(threads);
    }
    // Searches compare these fields' texts no more, but for the pair field's when
    // the matching blocks were too many to keep (AppendMatchingBlocks).
    if (blocks_.PairField != nullptr && !blocks_.MatchingBlockStart.empty())
        LetGo(blocks_.PairField->SlotCounts);
    // The lists made on the way go back before the searches' own.
    ReleaseFreedMemory();
}

void TFuzzyIndex::FindMatchingTexts(unsigned threads) {
    // Texts never leave, so which block texts match is worked out once for all.
    // Each text is compared only with the texts before it in order of token count,
    // from the fewest tokens the threshold allows: every pair is tried once, and
    // kept for both of its texts.
    const TFieldIndex& field = *blocks_.BlockField;
    const std::size_t texts = field.TextClass.size();
    std::vector<std::uint32_t> order(texts);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return TokenCount(field.TokenStart, a) < TokenCount(field.TokenStart, b);
    });
    // A text is looked for only by texts of as many tokens or more, which need more
    // shared with it than a text of its own count does: a shorter prefix of it shares
    // a token with the other's whole prefix whenever the two match.
    std::vector<std::uint32_t> shortPrefix(texts, 0);
    for (std::uint32_t text = 0; text < texts; ++text)
        if (const std::uint32_t count = TokenCount(field.TokenStart, text); count > 0)
            shortPrefix[text] = std::min(field.PrefixOf[text],
                                         count + 1 - NeededShared(2 * count, field.Threshold));
    // Per token: the places in that order of the texts whose short prefix holds it,
    // above the token's place among the text's tokens.
    std::vector<std::vector<std::uint64_t>> postings(field.TokenKinds);
    for (std::size_t at = 0; at < texts; ++at)
        for (std::uint32_t i = 0; i < shortPrefix[order[at]]; ++i)
            postings[field.Tokens[field.TokenStart[order[at]] + i]].push_back(
                std::uint64_t{ToIndex(at)} << 32 | i);
    std::vector<std::vector<std::uint32_t>> earlier(texts);
    RunOnThreads(texts, threads, [&](std::size_t at, TScratch& scratch) {
        const std::uint32_t text = order[at];
        const std::uint32_t count = TokenCount(field.TokenStart, text);
        if (count == 0)
            return; // it matches only the texts of its class
        NewStamp(scratch);
        StampText(field, text, scratch);
        const std::uint32_t* prefix = field.Tokens.data() + field.TokenStart[text];
        const std::uint32_t low = CountWindow(count, field.Threshold).first;
        // The texts before it have no more tokens than it: the shares needed with
        // each count from the fewest on, worked out as they are first asked for.
        std::vector<std::uint32_t>& needed = scratch.Needed;
        needed.assign(std::size_t{count - low} + 1, 0);
        const auto neededWith = [&](std::uint32_t otherText) {
            const std::uint32_t otherCount = TokenCount(field.TokenStart, otherText);
            std::uint32_t& share = needed[otherCount - low];
            if (share == 0)
                share = NeededShared(count + otherCount, field.Threshold);
            return share;
        };
        // First how many prefix tokens each candidate shares, for PrefixHitsReach; a
        // text whose first shared token comes too late is no candidate.
        std::vector<std::uint32_t>& candidates = scratch.Candidates;
        candidates.clear();
        for (std::uint32_t i = 0; i < field.PrefixOf[text]; ++i) {
            const std::vector<std::uint64_t>& list = postings[prefix[i]];
            auto other = std::partition_point(list.begin(), list.end(), [&](std::uint64_t entry) {
                return TokenCount(field.TokenStart, order[entry >> 32]) < low;
            });
            for (; other != list.end() && (*other >> 32) < at; ++other) {
                const std::uint32_t otherText = order[*other >> 32];
                if (scratch.TextStamp[otherText] == scratch.Stamp) {
                    ++scratch.TextHits[otherText];
                    continue;
                }
                scratch.TextStamp[otherText] = scratch.Stamp;
                scratch.TextHits[otherText] = 1;
                // Texts of one class are paired below.
                if (field.TextClass[otherText] != field.TextClass[text] &&
                    FirstSharedCanReach(count, i, TokenCount(field.TokenStart, otherText),
                                        static_cast<std::uint32_t>(*other), neededWith(otherText)))
                    candidates.push_back(otherText);
            }
        }
        for (const std::uint32_t otherText : candidates)
            if (PrefixHitsReach(field, text, otherText, shortPrefix[otherText],
                                scratch.TextHits[otherText], neededWith(otherText)) &&
                TextsMatch(field, text, otherText, scratch))
                earlier[at].push_back(otherText);
    });

    // Texts equal apart from case match each other (and themselves) without a pair:
    // each text is paired with those of its class up to itself.
    std::vector<std::uint32_t> classStart(std::size_t{field.ClassCount} + 1, 0);
    for (const std::uint32_t c : field.TextClass)
        ++classStart[c + 1];
    for (std::size_t c = 0; c < field.ClassCount; ++c)
        classStart[c + 1] += classStart[c];
    std::vector<std::uint32_t> ofClass(texts);
    {
        std::vector<std::uint32_t> next(classStart.begin(), classStart.end() - 1);
        for (std::size_t text = 0; text < texts; ++text)
            ofClass[next[field.TextClass[text]]++] = ToIndex(text);
    }
    for (std::size_t at = 0; at < texts; ++at) {
        const std::uint32_t text = order[at];
        const std::uint32_t c = field.TextClass[text];
        for (std::uint32_t i = classStart[c]; i < classStart[c + 1] && ofClass[i] <= text; ++i)
            earlier[at].push_back(ofClass[i]);
    }
    ListPairsForBoth(
        earlier, [&](std::size_t at) { return order[at]; }, blocks_.MatchingStart,
        blocks_.MatchingTexts);
}

std::span<const std::uint32_t> TFuzzyIndex::MatchingUnits(const std::uint32_t& unit) const {
    if (blocks_.BlockField->Rule != TFieldRule::Similar)
        return {&unit, 1}; // an equality class passes only against itself
    return {blocks_.MatchingTexts.data() + blocks_.MatchingStart[unit],
            blocks_.MatchingTexts.data() + blocks_.MatchingStart[unit + 1]};
}

void TFuzzyIndex::AppendMatchingBlocks(std::uint32_t block, const TScratch& scratch,
                                       std::vector<std::uint32_t>& blocks,
                                       std::uint32_t last) const {
    const TFieldIndex& pairField = *blocks_.PairField;
    const bool similar = pairField.Rule == TFieldRule::Similar;
    const std::uint32_t pairUnit = blocks_.PairUnitOfBlock[block];
    for (const std::uint32_t unit : MatchingUnits(blocks_.UnitOfBlock[block]))
        for (std::uint32_t other = blocks_.BlocksOfUnit[unit],
                           end = std::min(blocks_.BlocksOfUnit[unit + 1] - 1, last) + 1;
             other < end; ++other) {
            const std::uint32_t otherPair = blocks_.PairUnitOfBlock[other];
            if (similar ? TextsMatch(pairField, pairUnit, otherPair, scratch)
                        : otherPair == pairUnit)
                blocks.push_back(other);
        }
}

void TFuzzyIndex::FindMatchingBlocks(unsigned threads) {
    // Each block is paired with itself and the blocks before it, and every pair kept
    // for both. They are kept only while they stay few beside the records; past
    // that each search works out its own, which costs time, not memory.
    const std::size_t blockTotal = blocks_.UnitOfBlock.size();
    const std::size_t most = 4 * blocks_.BlockOf.size();
    std::vector<std::vector<std::uint32_t>> earlier(blockTotal);
    std::atomic<std::size_t> kept{0};
    const TFieldIndex& pairField = *blocks_.PairField;
    RunOnThreads(blockTotal, threads, [&](std::size_t block, TScratch& scratch) {
        if (kept.load(std::memory_order_relaxed) > most)
            return;
        NewStamp(scratch);
        if (pairField.Rule == TFieldRule::Similar)
            StampText(pairField, blocks_.PairUnitOfBlock[block], scratch);
        AppendMatchingBlocks(ToIndex(block), scratch, earlier[block], ToIndex(block));
        kept.fetch_add(2 * earlier[block].size() - 1, std::memory_order_relaxed);
    });
    if (kept.load() > most)
        return;
    ListPairsForBoth(
        earlier, [](std::size_t block) { return ToIndex(block); }, blocks_.MatchingBlockStart,
        blocks_.MatchingBlocks);
}

bool TFuzzyIndex::NeedsPreparedBlocks() const {
    return blocks_.BlockField != nullptr &&
           (blocks_.BlockField->Rule == TFieldRule::Similar || blocks_.PairField != nullptr) &&
           !blocks_.MatchingKnown;
}

void TFuzzyIndex::FindBlockMatches(std::uint32_t anchor, TScratch& scratch,
                                   std::vector<std::uint32_t>& matches) const {
    const std::uint32_t anchorBlock = blocks_.BlockOf[anchor];
    std::span<const std::uint32_t> matchingBlocks;
    if (blocks_.PairField == nullptr) {
        matchingBlocks = MatchingUnits(anchorBlock);
    } else if (!blocks_.MatchingBlockStart.empty()) {
        matchingBlocks = {blocks_.MatchingBlocks.data() + blocks_.MatchingBlockStart[anchorBlock],
                          blocks_.MatchingBlocks.data() +
                              blocks_.MatchingBlockStart[anchorBlock + 1]};
    } else {
        // The anchor's own pair text carries the stamp already.
        scratch.Blocks.clear();
        AppendMatchingBlocks(anchorBlock, scratch, scratch.Blocks);
        matchingBlocks = scratch.Blocks;
    }
    const TFieldIndex& subField = *blocks_.SubField;
    // The anchor's key values in ascending order (its rarest tokens, then its class,
    // whose keys sort after every token), and their bits in a block's summary.
    std::vector<std::uint32_t>& values = scratch.KeyValues;
    values.clear();
    if (subField.Rule == TFieldRule::Similar) {
        const std::uint32_t text = subField.TextOf[anchor];
        const std::uint32_t* tokens = subField.Tokens.data() + subField.TokenStart[text];
        values.assign(tokens, tokens + subField.PrefixOf[text]);
    }
    values.push_back(kClassKey | subField.ClassOf[anchor]);
    std::uint64_t anchorBits[kKeyBitWords] = {};
    for (const std::uint32_t value : values)
        anchorBits[KeyBit(value) / 64] |= std::uint64_t{1} << (KeyBit(value) % 64);
    // A match's token count lies in the anchor's window in every similarity field.
    std::uint32_t window[3][2] = {};
    for (std::size_t f = 0; f < 3; ++f) {
        if (blocks_.CountRange[f].empty())
            continue;
        const TFieldIndex& field = fields_[f];
        const std::uint32_t count = TokenCount(field.TokenStart, field.TextOf[anchor]);
        const auto [low, high] = count == 0 ? std::pair<std::uint32_t, std::uint32_t>{0, 0}
                                            : CountWindow(count, field.Threshold);
        window[f][0] = low;
        window[f][1] = high;
    }
    const auto mayHold = [&](std::uint32_t block) {
        const std::uint64_t* bits = blocks_.KeyBits.data() + std::size_t{block} * kKeyBitWords;
        std::uint64_t shared = 0;
        for (std::size_t w = 0; w < kKeyBitWords; ++w)
            shared |= bits[w] & anchorBits[w];
        if (shared == 0)
            return false;
        for (std::size_t f = 0; f < 3; ++f) {
            if (blocks_.CountRange[f].empty())
                continue;
            const std::uint32_t* range = blocks_.CountRange[f].data() + 2 * std::size_t{block};
            if (range[1] < window[f][0] || range[0] > window[f][1])
                return false;
        }
        return true;
    };
    const bool similarSub = subField.Rule == TFieldRule::Similar;
    const std::uint32_t anchorText = similarSub ? subField.TextOf[anchor] : 0;
    // A candidate found through a token (not the class) shares a token with the
    // anchor, which then has some; it can match only within the anchor's count window,
    // and the shares needed there are worked out once for each count.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    const std::uint32_t anchorCount = similarSub ? TokenCount(subField.TokenStart, anchorText) : 0;
    if (anchorCount > 0)
        std::tie(low, high) = CountWindow(anchorCount, subField.Threshold);
    std::vector<std::uint32_t>& needed = scratch.Needed;
    needed.assign(std::size_t{high - low} + 1, 0);
    scratch.AnchorCount = anchorCount;
    scratch.Low = low;
    scratch.High = high;
    scratch.Candidates.clear();
    const auto scanBlocks = [&]<bool kPlaced>() {
        for (const std::uint32_t block : matchingBlocks) {
            if (!mayHold(block))
                continue;
            const std::uint64_t* bits = blocks_.KeyBits.data() + std::size_t{block} * kKeyBitWords;
            const std::uint32_t* from = blocks_.Keys.data() + blocks_.EntriesOfBlock[block];
            for (std::uint32_t place = 0; place < values.size(); ++place) {
                const std::uint32_t value = values[place];
                if ((bits[KeyBit(value) / 64] >> (KeyBit(value) % 64) & 1) != 0)
                    from = ScanBlockKey<kPlaced>(block, value, place, from, anchor, scratch);
            }
        }
    };
    if (blocks_.Places.empty())
        scanBlocks.template operator()<false>();
    else
        scanBlocks.template operator()<true>();
    for (const std::uint32_t record : scratch.Candidates) {
        const std::uint32_t hits = scratch.Seen[record] & kHitsMask;
        if (similarSub && hits != kClassHits) {
            const std::uint32_t text = subField.TextOf[record];
            const std::uint32_t count = TokenCount(subField.TokenStart, text);
            if (count < low || count > high)
                continue;
            std::uint32_t& share = needed[count - low];
            if (share == 0) // no text reaches a threshold above 0 with none shared
                share = NeededShared(anchorCount + count, subField.Threshold);
            // A count that stopped rising may be short of the true one.
            if (hits < kMostTokenHits && !PrefixHitsReach(subField, anchorText, text, hits, share))
                continue;
        }
        // The block's own fields passed when the block was chosen.
        if (Matches(anchor, record, scratch, blocks_.BlockField, blocks_.PairField))
            matches.push_back(record);
    }
}

void TFuzzyIndex::FindMatches(std::size_t anchorIndex, std::vector<std::uint32_t>& matches) {
    const std::uint32_t anchor = ToIndex(anchorIndex);
    TidyConsumed(1);
    if (!neverMatches_ && NeedsPreparedBlocks())
        PrepareBlocks(1);
    SearchMatches(anchor, Scratch(0), matches);
}

void TFuzzyIndex::SearchMatches(std::uint32_t anchor, TScratch& scratch,
                                std::vector<std::uint32_t>& matches) const {
    if (neverMatches_)
        return;
    BeginSearch(scratch, anchor);
    if (blocks_.BlockField != nullptr) {
        FindBlockMatches(anchor, scratch, matches);
        return;
    }

    // Every match must pass each compared field, so each field's candidates hold
    // them all: start from the field with the fewest and keep those that the next
    // fields give too, as long as scanning a field is cheap beside checking.
    const std::uint32_t mark = SeenMark(scratch);
    std::vector<TSource>& sources = scratch.Sources;
    sources.clear();
    for (const TFieldIndex& field : fields_)
        if (field.Rule == TFieldRule::Equal || field.Rule == TFieldRule::Similar)
            sources.push_back({&field, SourceCost(field, anchor)});
    if (sameTime_) {
        std::size_t cost = 0;
        ForEachDurationClass(anchor, [&](std::uint32_t c) { cost += durationMembers_.Length[c]; });
        sources.push_back({nullptr, cost});
    }
    if (sources.empty()) {
        // Nothing narrows the search: every live record is a candidate.
        for (std::uint32_t r = anchor + 1; r < Size(); ++r)
            if (alive_[r] != 0 && Matches(anchor, r, scratch))
                matches.push_back(r);
        return;
    }
    std::sort(sources.begin(), sources.end(),
              [](const TSource& a, const TSource& b) { return a.Cost < b.Cost; });

    std::vector<std::uint32_t>& candidates = scratch.Candidates;
    candidates.clear();
    const bool firstProven = ScanSource(sources[0], anchor, scratch, [&](std::uint32_t record) {
        std::uint16_t& seen = scratch.Seen[record];
        if ((seen & ~kHitsMask) == mark)
            return;
        seen = static_cast<std::uint16_t>(mark | 1);
        candidates.push_back(record);
    });
    std::uint32_t level = 1;
    std::size_t survivors = candidates.size();
    for (std::size_t s = 1; s < sources.size() && survivors > 0; ++s) {
        // Scanning an entry costs a small fraction of checking a candidate.
        if (sources[s].Cost > 16 * survivors)
            break;
        survivors = 0;
        ScanSource(sources[s], anchor, scratch, [&](std::uint32_t record) {
            std::uint16_t& seen = scratch.Seen[record];
            if (seen == (mark | level)) {
                seen = static_cast<std::uint16_t>(mark | (level + 1));
                ++survivors;
            }
        });
        ++level;
    }
    const TFieldIndex* proven = firstProven ? sources[0].Field : nullptr;
    for (const std::uint32_t record : candidates)
        if (scratch.Seen[record] == (mark | level) && Matches(anchor, record, scratch, proven))
            matches.push_back(record);
}

TFuzzyIndex::TScratch& TFuzzyIndex::Scratch(std::size_t worker) {
    while (scratches_.size() <= worker)
        scratches_.emplace_back();
    TScratch& scratch = scratches_[worker];
    if (scratch.Seen.empty() && Size() > 0) {
        scratch.Seen.resize(Size()); // zeros, and pages only where candidates are marked
        for (std::size_t f = 0; f < 3; ++f) {
            scratch.AnchorStamp[f].assign(fields_[f].TokenKinds, 0);
            if (!fields_[f].Signatures.empty())
                scratch.TextSeen[f].assign(fields_[f].TextClass.size(), 0);
        }
        if (blocks_.BlockField != nullptr && blocks_.BlockField->Rule == TFieldRule::Similar) {
            scratch.TextStamp.assign(blocks_.BlockField->TextClass.size(), 0);
            scratch.TextHits.assign(blocks_.BlockField->TextClass.size(), 0);
        }
    }
    return scratch;
}

template <typename TWork>
void TFuzzyIndex::RunOnThreads(std::size_t count, unsigned threads, const TWork& work) {
    const std::size_t workers = std::min<std::size_t>(std::max(1u, threads), (count + 63) / 64);
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            work(i, Scratch(0));
        return;
    }
    for (std::size_t w = 0; w < workers; ++w)
        Scratch(w);
    RunParallel(count, workers, 16, [&](std::size_t i, std::size_t w) { work(i, scratches_[w]); });
}

void TFuzzyIndex::FindMatchesAhead(const std::vector<std::uint32_t>& anchors,
                                   std::vector<std::vector<std::uint32_t>>& matches,
                                   unsigned threads) {
    matches.resize(anchors.size());
    for (std::vector<std::uint32_t>& list : matches)
        list.clear();
    if (neverMatches_)
        return;
    if (NeedsPreparedBlocks())
        PrepareBlocks(threads);
    RunOnThreads(anchors.size(), threads, [&](std::size_t i, TScratch& scratch) {
        // An anchor that compares like the one before it is a match of whatever
        // group takes that one, so it is never searched for in its turn (the list
        // is sorted, so such records stand together).
        if (i > 0 && ComparesAlike(anchors[i - 1], anchors[i]))
            return;
        SearchMatches(anchors[i], scratch, matches[i]);
        std::sort(matches[i].begin(), matches[i].end(), std::greater<>());
    });
}
