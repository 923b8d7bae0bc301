#include "search/Grouping.h"

#include "search/FuzzyIndex.h"
#include "search/MatchingRules.h"
#include "util/Numbering.h"
#include "util/RunParallel.h"
#include "util/TextCase.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace {

/// The order of two texts by their lower-cased code units, without lower-cased copies.
bool LowerTextLess(const QString& a, const QString& b) {
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t la = LowerUnit(pa[i].unicode());
        const char16_t lb = LowerUnit(pb[i].unicode());
        if (la != lb)
            return la < lb;
    }
    return a.size() < b.size();
}

std::uint32_t HashOfLowerText(const QString& text) {
    std::uint64_t hash = 0xcbf29ce484222325u ^ static_cast<std::uint64_t>(text.size());
    for (const QChar unit : text)
        hash = (hash ^ LowerUnit(unit.unicode())) * 0x100000001b3u;
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

/// The texts of one field that differ after lower-casing, each named by the first
/// record holding it: no text is copied, so that a sort of a large library keeps
/// little beside its records.
class TDistinctLowerTexts {
public:
    TDistinctLowerTexts(const TTrackList& list, QString TNodeTagRec::*text)
        : list_(list), text_(text) {}

    /// The number of the text of record r, which is added if it is new.
    std::uint32_t Add(std::uint32_t r) {
        const QString& value = Text(r);
        const std::uint32_t number =
            numbering_.NumberOf(HashOfLowerText(value), [&](std::uint32_t known) {
                return SameTextIgnoringCase(TextOf(known), value);
            });
        if (number == first_.size()) {
            first_.push_back(r);
            units_ += static_cast<std::size_t>(value.size());
        }
        return number;
    }

    std::size_t Size() const { return first_.size(); }
    /// The code units of all the distinct texts together.
    std::size_t Units() const { return units_; }
    const QString& TextOf(std::uint32_t number) const { return Text(first_[number]); }
    /// The table is not needed once every record has its number.
    void DropTable() { numbering_ = TNumbering(); }

private:
    const QString& Text(std::uint32_t r) const { return (*list_[r]).*text_; }

    const TTrackList& list_;
    QString TNodeTagRec::*text_;
    TNumbering numbering_;
    std::vector<std::uint32_t> first_;
    std::size_t units_ = 0;
};

/// The sort keys of the distinct texts, one after another in one buffer; keyAt
/// takes where each begins.
std::vector<char> SortKeys(const TDistinctLowerTexts& distinct, const TTextCollator& collator,
                           std::vector<std::uint32_t>& keyAt) {
    const std::size_t count = distinct.Size();
    std::vector<char> keys;
    std::u16string lower;
    // The first keys tell how long the others will be (a few bytes each, and about
    // one a code unit), so that the buffer is seldom moved: a move holds the old
    // and the new room at once.
    constexpr std::size_t perText = 4;
    const std::size_t sample = std::min<std::size_t>(count, 512);
    std::size_t sampleUnits = 0;
    for (std::uint32_t number = 0; number < count; ++number) {
        if (number == sample && sample < count) {
            const double perWeight = static_cast<double>(keys.size()) /
                                     static_cast<double>(sampleUnits + perText * sample);
            keys.reserve(static_cast<std::size_t>(
                perWeight * static_cast<double>(distinct.Units() + perText * count) * 1.125 + 64));
        }
        const QString& value = distinct.TextOf(number);
        if (number < sample)
            sampleUnits += static_cast<std::size_t>(value.size());
        lower.resize(static_cast<std::size_t>(value.size()));
        std::transform(value.cbegin(), value.cend(), lower.begin(),
                       [](QChar unit) { return LowerUnit(unit.unicode()); });
        if (keys.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("the sort keys of one field exceed 4 GiB");
        keyAt[number] = static_cast<std::uint32_t>(keys.size());
        collator.AppendSortKeyOfLowerText(lower.data(), value.size(), keys);
    }
    return keys;
}

/// Each record's rank by one key, and how many ranks there are.
struct TRanks {
    std::vector<std::uint32_t> OfRecord;
    std::size_t Count = 0;
};

/// For each record, the rank of its lower-cased text in collation order. Texts
/// that collate equal without being equal (composed and decomposed accents, a soft
/// hyphen) are ordered by their lower-cased code units, so that equal texts always
/// stand together and exact grouping finds them as neighbours. Each distinct text
/// gets one sort key, and all keys lie in one buffer.
TRanks CollationRanks(const TTrackList& list, QString TNodeTagRec::*text,
                      const TTextCollator& collator) {
    std::vector<std::uint32_t> ranks(list.size());
    TDistinctLowerTexts distinct(list, text);
    for (std::size_t r = 0; r < list.size(); ++r) {
        // Neighbours often hold one shared text (a reading makes a repeated text once).
        if (r > 0 && IsSharedText((*list[r]).*text, (*list[r - 1]).*text))
            ranks[r] = ranks[r - 1];
        else
            ranks[r] = distinct.Add(static_cast<std::uint32_t>(r));
    }
    distinct.DropTable();

    const std::size_t count = distinct.Size();
    std::vector<std::uint32_t> keyAt(count);
    std::vector<char> keys = SortKeys(distinct, collator, keyAt);

    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int byKey =
            TTextCollator::CompareSortKeys(keys.data() + keyAt[a], keys.data() + keyAt[b]);
        return byKey != 0 ? byKey < 0 : LowerTextLess(distinct.TextOf(a), distinct.TextOf(b));
    });
    keys = std::vector<char>();
    // The offsets are done with: their room takes each text's rank.
    std::vector<std::uint32_t>& rankOf = keyAt;
    for (std::size_t i = 0; i < count; ++i)
        rankOf[order[i]] = static_cast<std::uint32_t>(i);
    for (std::uint32_t& rank : ranks)
        rank = rankOf[rank];
    return {std::move(ranks), count};
}

/// For each record, the rank of its duration among the list's durations.
TRanks DurationRanks(const TTrackList& list) {
    std::vector<int> durations(list.size());
    for (std::size_t r = 0; r < list.size(); ++r)
        durations[r] = list[r]->Duration;
    std::sort(durations.begin(), durations.end());
    durations.erase(std::unique(durations.begin(), durations.end()), durations.end());
    durations.shrink_to_fit();
    std::vector<std::uint32_t> ranks(list.size());
    for (std::size_t r = 0; r < list.size(); ++r)
        ranks[r] = static_cast<std::uint32_t>(
            std::lower_bound(durations.begin(), durations.end(), list[r]->Duration) -
            durations.begin());
    return {std::move(ranks), durations.size()};
}

/// Orders the list by the ranks of its records, keeping the order of records of
/// equal rank (a counting sort): one pass per key, from the last key to the first,
/// orders by all keys together. The records move along the permutation's cycles,
/// so that the ranks' own room is all the pass needs beside a count per rank.
void OrderByRanks(TTrackList& list, TRanks ranks) {
    std::vector<std::uint32_t> placeOf(ranks.Count + 1, 0);
    for (const std::uint32_t rank : ranks.OfRecord)
        ++placeOf[rank + 1];
    for (std::size_t rank = 1; rank <= ranks.Count; ++rank)
        placeOf[rank] += placeOf[rank - 1];
    // Each record's rank gives way to the place it goes to.
    std::vector<std::uint32_t>& placeOfRecord = ranks.OfRecord;
    for (std::uint32_t& place : placeOfRecord)
        place = placeOf[place]++;
    placeOf = std::vector<std::uint32_t>();
    // A record put in its place marks it with its own place.
    for (std::size_t start = 0; start < list.size(); ++start) {
        while (placeOfRecord[start] != start) {
            const std::uint32_t to = placeOfRecord[start];
            std::swap(list[start], list[to]);
            std::swap(placeOfRecord[start], placeOfRecord[to]);
        }
    }
}

/// Puts the consumed (freed) records out of the list, keeping the others' order.
class TDropConsumed {
public:
    explicit TDropConsumed(TTrackList& list) : list_(list) {}
    TDropConsumed(const TDropConsumed&) = delete;
    TDropConsumed& operator=(const TDropConsumed&) = delete;
    ~TDropConsumed() { list_.erase(std::remove(list_.begin(), list_.end(), nullptr), list_.end()); }

private:
    TTrackList& list_;
};

/// True when the rules match records whose compared fields are equal, ignoring
/// case: matching is then an equivalence, and each group is one class of it.
bool MatchesEqualRecords(const TSearchCriteria& criteria) {
    const auto equal = [](bool compared, double threshold) {
        return !compared || threshold == 1.0;
    };
    return !criteria.SameTime && equal(criteria.CompareName, criteria.NameThreshold) &&
           equal(criteria.CompareArtist, criteria.ArtistThreshold) &&
           equal(criteria.CompareAlbum, criteria.AlbumThreshold);
}

/// The hash of the fields the rules compare, after lower-casing: equal records have
/// equal hashes.
class TComparedFieldsHash {
public:
    explicit TComparedFieldsHash(const TSearchCriteria& criteria) : criteria_(criteria) {}

    /// Call for the records of a list in order, from its first.
    std::uint32_t Of(const TNodeTagRec& track) {
        // Neighbours often hold one shared text (a reading makes a repeated text once).
        if (last_ == nullptr || !Shares(track, *last_)) {
            std::uint64_t hash = 0;
            const auto add = [&](bool compared, const QString& text) {
                if (compared)
                    hash = hash * 0x9e3779b97f4a7c15u + HashOfLowerText(text);
            };
            add(criteria_.CompareName, track.Name);
            add(criteria_.CompareArtist, track.Artist);
            add(criteria_.CompareAlbum, track.Album);
            hash_ = static_cast<std::uint32_t>(hash ^ (hash >> 32));
        }
        last_ = &track;
        return hash_;
    }

private:
    bool Shares(const TNodeTagRec& a, const TNodeTagRec& b) const {
        return (!criteria_.CompareName || IsSharedText(a.Name, b.Name)) &&
               (!criteria_.CompareArtist || IsSharedText(a.Artist, b.Artist)) &&
               (!criteria_.CompareAlbum || IsSharedText(a.Album, b.Album));
    }

    const TSearchCriteria& criteria_;
    const TNodeTagRec* last_ = nullptr;
    std::uint32_t hash_ = 0;
};

/// Moves the records that surely equal no other under such rules behind the others,
/// whose order it keeps; returns how many others there are. A record whose hash no
/// other record has is one of those; a few others that share a hash by chance stay
/// in front, which only costs their sort. Two bits a hash value, about 16 values a
/// record, instead of a table of the records.
std::size_t PutUnmatchedLast(TTrackList& list, const TSearchCriteria& criteria) {
    std::size_t bits = std::size_t{1} << 12;
    while (bits < 16 * list.size() && bits < (std::size_t{1} << 26))
        bits *= 2;
    const std::size_t mask = bits - 1;
    std::vector<std::uint64_t> once(bits / 64);
    std::vector<std::uint64_t> again(bits / 64);
    {
        TComparedFieldsHash hashes(criteria);
        for (const auto& track : list) {
            const std::size_t bit = hashes.Of(*track) & mask;
            const std::uint64_t flag = std::uint64_t{1} << (bit % 64);
            again[bit / 64] |= once[bit / 64] & flag;
            once[bit / 64] |= flag;
        }
    }
    once = std::vector<std::uint64_t>();
    TComparedFieldsHash hashes(criteria);
    std::size_t matched = 0;
    for (std::size_t r = 0; r < list.size(); ++r) {
        const std::size_t bit = hashes.Of(*list[r]) & mask;
        if ((again[bit / 64] >> (bit % 64)) & 1u)
            std::swap(list[matched++], list[r]);
    }
    return matched;
}

/// The groups of a fuzzy grouping, as record numbers, until their rows are made: a
/// row stood beside the fuzzy index would raise the search's peak by its size.
class TGroupsToCome {
public:
    /// A group opens with its first record.
    void Open(std::uint32_t record) { records_.push_back(record | kOpensAGroup); }
    void Add(std::uint32_t record) { records_.push_back(record); }

    /// Hands each record to addNode with its group number, in the order given, and
    /// frees it. pump: the window's events are pumped meanwhile at a large library,
    /// but nothing is cancelled, as these groups have been found.
    void MakeRows(TTrackList& list, TRunControl& run, const TGroupNodeFn& addNode, bool pump) {
        // Fewer rows take milliseconds: a small run pumps exactly as it always did.
        pump = pump && records_.size() >= kPumpedRows;
        QElapsedTimer sincePump;
        sincePump.start();
        int groupNo = 0;
        std::size_t made = 0;
        for (const std::uint32_t entry : records_) {
            if ((entry & kOpensAGroup) != 0)
                ++groupNo;
            std::unique_ptr<TNodeTagRec>& record = list[entry & ~kOpensAGroup];
            addNode(*record, groupNo);
            record.reset();
            if (pump && (++made & 1023u) == 0 && sincePump.elapsed() >= kPumpMs) {
                run.View().PumpEvents();
                sincePump.restart();
            }
        }
        records_ = {};
    }

private:
    static constexpr std::uint32_t kOpensAGroup = 0x80000000u;
    /// How often making the rows pumps the window's events, at most.
    static constexpr int kPumpMs = 10;
    /// Rows from which making them may take tens of milliseconds.
    static constexpr std::size_t kPumpedRows = 20000;
    std::vector<std::uint32_t> records_;
};

} // namespace

void SortForGrouping(TTrackList& list, const TSearchCriteria& criteria,
                     const TTextCollator& collator) {
    if (!MatchesEqualRecords(criteria)) {
        SortTrackList(list, criteria, collator);
        return;
    }
    // A record that joins no group only has to stay out of the groups' way: behind
    // them, it is the neighbour of none of them, nor of another such record. The
    // others sort among themselves as they do among all, so the groups and their
    // order are those of the whole sort.
    const std::size_t matched = PutUnmatchedLast(list, criteria);
    TTrackList part(std::make_move_iterator(list.begin()),
                    std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(matched)));
    SortTrackList(part, criteria, collator);
    std::move(part.begin(), part.end(), list.begin());
}

void SortTrackList(TTrackList& list, const TSearchCriteria& criteria,
                   const TTextCollator& collator) {
    const bool fuzzy = IsFuzzySearch(criteria);
    const bool byName = fuzzy || criteria.CompareName;
    const bool byArtist = !fuzzy && criteria.CompareArtist;
    const bool byAlbum = !fuzzy && criteria.CompareAlbum;
    const bool byDuration = !fuzzy && criteria.SameTime;

    // The least significant key first; each field's tables are gone before the
    // next field's are made.
    if (byDuration)
        OrderByRanks(list, DurationRanks(list));
    if (byAlbum)
        OrderByRanks(list, CollationRanks(list, &TNodeTagRec::Album, collator));
    if (byArtist)
        OrderByRanks(list, CollationRanks(list, &TNodeTagRec::Artist, collator));
    if (byName)
        OrderByRanks(list, CollationRanks(list, &TNodeTagRec::Name, collator));
}

void GroupExact(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode) {
    TSearchState& state = run.State();
    const TTrackList& list = state.TrackList;
    if (list.size() < 2)
        return;
    int groupNo = 0;
    bool newGroup = true;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        const TNodeTagRec& a = *list[i];
        const TNodeTagRec& b = *list[i + 1];
        if (IsSameTag(criteria, a, b)) {
            if (newGroup) {
                ++groupNo;
                addNode(a, groupNo);
                newGroup = false;
            }
            addNode(b, groupNo);
        } else {
            newGroup = true;
        }
        ++state.ProgressCount;
        run.ShowProgress(50, 50);
        if (run.PumpAndCheckCancel())
            break;
    }
}

void GroupFuzzy(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode) {
    GroupFuzzyAhead(criteria, run, addNode, 4096);
}

namespace {

/// The fuzzy grouping's search over the index: every group it finds goes to groups.
void SeekGroups(TFuzzyIndex& index, TRunControl& run, std::size_t ahead, TGroupsToCome& groups) {
    TSearchState& state = run.State();
    TTrackList& list = state.TrackList;
    const unsigned threads = WorkerThreads();
    // The matches of the next anchors are sought side by side, among the records
    // alive before them; each anchor then takes those of them still alive in its
    // turn, which are exactly the matches it would find then, and an anchor taken
    // meanwhile by an earlier group drops its own. So the anchors after a batch are
    // sought on other threads while this one makes the batch's groups.
    const std::size_t batch = std::max<std::size_t>(ahead, 1);
    // The freed records lie scattered among live ones, so their pages stay with the
    // process while the search goes on: they are handed back each time another
    // quarter of the records has been consumed. A release walks every free block, so
    // at a million records one takes a tenth of a second; the peak comes before the
    // first anyway, at the index and its first batches.
    const std::size_t releaseEvery = std::max<std::size_t>(list.size() / 4, 1);
    std::size_t consumedSinceRelease = 0;
    const auto anchorsFrom = [&](std::size_t first, std::vector<std::uint32_t>& anchors) {
        anchors.clear();
        for (std::size_t r = first; r < index.Size() && anchors.size() < batch;
             r = index.NextAlive(r + 1))
            anchors.push_back(static_cast<std::uint32_t>(r));
    };
    std::vector<std::uint32_t> anchors;
    std::vector<std::vector<std::uint32_t>> found;
    std::vector<std::uint32_t> nextAnchors;
    std::vector<std::vector<std::uint32_t>> nextFound;
    const auto seekNext = [&] { index.FindMatchesAhead(nextAnchors, nextFound, threads); };
    anchorsFrom(index.NextAlive(0), anchors);
    // A batch of a large library can take a few tenths of a second.
    run.WhilePumping(index.Size(), [&] { index.FindMatchesAhead(anchors, found, threads); });
    while (!anchors.empty()) {
        anchorsFrom(index.NextAlive(anchors.back() + std::size_t{1}), nextAnchors);
        // Waits, on every way out, for the search of the next anchors to end.
        std::future<void> seeking;
        if (!nextAnchors.empty()) {
            try {
                seeking = std::async(std::launch::async, seekNext);
            } catch (const std::system_error&) {
                // No thread to be had: they are sought after this batch's groups.
            }
        }
        for (std::size_t i = 0; i < anchors.size(); ++i) {
            const std::uint32_t anchor = anchors[i];
            if (!index.IsAlive(anchor))
                continue;
            // A group is its first record, then its matches from the end of the list back.
            std::vector<std::uint32_t>& matches = found[i];
            std::erase_if(matches, [&](std::uint32_t match) { return !index.IsAlive(match); });
            bool newGroup = true;
            for (const std::uint32_t match : matches) {
                ++state.ProgressCount;
                if (newGroup) {
                    groups.Open(anchor);
                    newGroup = false;
                }
                groups.Add(match);
                index.Consume(match);
            }
            index.Consume(anchor);
            // A record in no group goes at once; the others go as their rows are made.
            if (newGroup)
                list[anchor].reset();
            consumedSinceRelease += matches.size() + 1;
            run.ShowProgress(50, 50);
            ++state.ProgressCount;
            if (run.PumpAndCheckCancel())
                return;
        }
        if (!nextAnchors.empty())
            run.WhilePumping(index.Size(), [&] {
                if (seeking.valid())
                    seeking.get();
                else
                    seekNext();
            });
        // No search runs now.
        if (consumedSinceRelease >= releaseEvery) {
            ReleaseFreedMemory();
            consumedSinceRelease = 0;
        }
        if (nextAnchors.empty())
            break;
        index.TidyConsumed(threads);
        anchors.swap(nextAnchors);
        // Every record before the next batch has been consumed and tidied away.
        index.LetGoBelow(anchors.front());
        // A list keeps the room of the longest it has held: the batch's go with it.
        found.clear();
        found.swap(nextFound);
    }
}

} // namespace

void GroupFuzzyAhead(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode,
                     std::size_t ahead) {
    TSearchState& state = run.State();
    TTrackList& list = state.TrackList;
    if (list.empty())
        return;
    // Seconds at a million records, with no pump of its own.
    auto index = run.WhilePumping(list.size(), [&] {
        auto made = std::make_unique<TFuzzyIndex>(list, criteria, WorkerThreads());
        ReleaseFreedMemory();
        return made;
    });
    if (state.SearchCancelled)
        return;
    // A record is freed once consumed, in no group, or once its row is made; the
    // list closes up on every exit.
    const TDropConsumed dropConsumed(list);
    // The rows are made once the index is gone, on every way out: the groups found
    // before a Cancel or an error are the results, as they would have been at once.
    TGroupsToCome groups;
    try {
        SeekGroups(*index, run, ahead, groups);
    } catch (...) {
        index.reset();
        groups.MakeRows(list, run, addNode, false);
        throw;
    }
    index.reset();
    // The index's pages lie among the records': handed back, they make room for the rows.
    ReleaseFreedMemory();
    groups.MakeRows(list, run, addNode, true);
}

void GroupTracks(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode) {
    TSearchState& state = run.State();
    state.ProgressCount = 0;
    state.ProgressTotal = static_cast<int>(state.TrackList.size());
    if (IsFuzzySearch(criteria))
        GroupFuzzy(criteria, run, addNode);
    else
        GroupExact(criteria, run, addNode);
}
