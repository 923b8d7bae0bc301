#include "search/Grouping.h"

#include "search/FuzzyIndex.h"
#include "search/MatchingRules.h"
#include "util/TextCase.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace {

/// For each record, the rank of its lower-cased text in collation order. Texts
/// that collate equal without being equal (composed and decomposed accents, a soft
/// hyphen) are ordered by their code units, so that equal texts always stand
/// together and exact grouping finds them as neighbours. Each distinct text gets
/// one sort key.
std::vector<std::uint32_t> CollationRanks(const TTrackList& list, QString TNodeTagRec::*text,
                                          const TTextCollator& collator) {
    QHash<QString, std::uint32_t> distinctOf;
    std::vector<QCollatorSortKey> keys;
    std::vector<std::uint32_t> distinctOfRecord(list.size());
    for (std::size_t r = 0; r < list.size(); ++r) {
        const QString& value = (*list[r]).*text;
        // Neighbours often hold one shared text (a reading makes a repeated text once).
        if (r > 0 && IsSharedText(value, (*list[r - 1]).*text)) {
            distinctOfRecord[r] = distinctOfRecord[r - 1];
            continue;
        }
        // The collation lower-cases first, so texts equal after lower-casing are one key.
        const QString lower = LowerText(value);
        auto found = distinctOf.constFind(lower);
        if (found == distinctOf.constEnd()) {
            found = distinctOf.insert(lower, static_cast<std::uint32_t>(keys.size()));
            keys.push_back(collator.SortKeyOfLowerText(lower));
        }
        distinctOfRecord[r] = *found;
    }
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::vector<const QString*> textOf(keys.size());
    for (auto it = distinctOf.constBegin(); it != distinctOf.constEnd(); ++it)
        textOf[it.value()] = &it.key();
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int byKey = keys[a].compare(keys[b]);
        return byKey != 0 ? byKey < 0 : *textOf[a] < *textOf[b];
    });
    std::vector<std::uint32_t> rankOf(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        rankOf[order[i]] = static_cast<std::uint32_t>(i);
    for (std::uint32_t& value : distinctOfRecord)
        value = rankOf[value];
    return distinctOfRecord;
}

struct TSortEntry {
    std::uint32_t Name = 0;
    std::uint32_t Artist = 0;
    std::uint32_t Album = 0;
    int Duration = 0;
    std::uint32_t Record = 0;
};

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

} // namespace

void SortTrackList(TTrackList& list, const TSearchCriteria& criteria,
                   const TTextCollator& collator) {
    const bool fuzzy = IsFuzzySearch(criteria);
    const bool byName = fuzzy || criteria.CompareName;
    const bool byArtist = !fuzzy && criteria.CompareArtist;
    const bool byAlbum = !fuzzy && criteria.CompareAlbum;
    const bool byDuration = !fuzzy && criteria.SameTime;

    std::vector<TSortEntry> entries(list.size());
    for (std::size_t r = 0; r < list.size(); ++r) {
        entries[r].Record = static_cast<std::uint32_t>(r);
        if (byDuration)
            entries[r].Duration = list[r]->Duration;
    }
    const auto fill = [&](bool wanted, QString TNodeTagRec::*text, std::uint32_t TSortEntry::*key) {
        if (!wanted)
            return;
        const std::vector<std::uint32_t> ranks = CollationRanks(list, text, collator);
        for (std::size_t r = 0; r < list.size(); ++r)
            entries[r].*key = ranks[r];
    };
    fill(byName, &TNodeTagRec::Name, &TSortEntry::Name);
    fill(byArtist, &TNodeTagRec::Artist, &TSortEntry::Artist);
    fill(byAlbum, &TNodeTagRec::Album, &TSortEntry::Album);

    std::stable_sort(entries.begin(), entries.end(), [](const TSortEntry& a, const TSortEntry& b) {
        if (a.Name != b.Name)
            return a.Name < b.Name;
        if (a.Artist != b.Artist)
            return a.Artist < b.Artist;
        if (a.Album != b.Album)
            return a.Album < b.Album;
        return a.Duration < b.Duration;
    });

    TTrackList sorted;
    sorted.reserve(list.size());
    for (const TSortEntry& entry : entries)
        sorted.push_back(std::move(list[entry.Record]));
    list = std::move(sorted);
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

void GroupFuzzyAhead(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode,
                     std::size_t ahead) {
    TSearchState& state = run.State();
    TTrackList& list = state.TrackList;
    if (list.empty())
        return;
    // Seconds at a million records, with no pump of its own.
    const auto built = run.WhilePumping(list.size(), [&] {
        auto made = std::make_unique<TFuzzyIndex>(list, criteria);
        ReleaseFreedMemory();
        return made;
    });
    TFuzzyIndex& index = *built;
    if (state.SearchCancelled)
        return;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // Records are freed as they are consumed; the list closes up on every exit.
    const TDropConsumed dropConsumed(list);
    // The matches of the next anchors are sought side by side, among the records
    // alive before them; each anchor then takes those of them still alive in its
    // turn, which are exactly the matches it would find then, and an anchor taken
    // meanwhile by an earlier group drops its own. So the anchors after a batch are
    // sought on other threads while this one makes the batch's groups.
    const std::size_t batch = std::max<std::size_t>(ahead, 1);
    // The freed records lie scattered among live ones, so their pages stay with the
    // process while the results grow: they are handed back each time another
    // sixteenth of the records has gone (a release walks every free block).
    const std::size_t releaseEvery = std::max<std::size_t>(list.size() / 16, 1);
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
    int groupNo = 0;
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
                    ++groupNo;
                    addNode(*list[anchor], groupNo);
                    newGroup = false;
                }
                addNode(*list[match], groupNo);
                index.Consume(match);
                list[match].reset();
            }
            index.Consume(anchor);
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

void GroupTracks(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode) {
    TSearchState& state = run.State();
    state.ProgressCount = 0;
    state.ProgressTotal = static_cast<int>(state.TrackList.size());
    if (IsFuzzySearch(criteria))
        GroupFuzzy(criteria, run, addNode);
    else
        GroupExact(criteria, run, addNode);
}
