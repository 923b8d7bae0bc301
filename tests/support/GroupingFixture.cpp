/*
 * Runs one grouping function by itself and gathers what it did into a plain value that tests can
 * compare and print. The grouping works on a local search state and a recording view; nodes are
 * noted as they are made, and the rest is read once it returns. The helpers build, copy and list
 * the records that go in.
 */
#include "support/GroupingFixture.h"

#include "support/RecordingSearchView.h"

// GoogleTest finds this by its name and signature, so a failed comparison shows readable values.
// Track 7 in group 1 prints as 7/1.
void PrintTo(const TGroupingOutcome& outcome, std::ostream* os) {
    *os << "nodes:";
    for (const TGroupNode& node : outcome.Nodes)
        *os << ' ' << node.TrackID << '/' << node.GroupNo;
    *os << " progress:";
    for (const int position : outcome.Progress)
        *os << ' ' << position;
    *os << " pumps: " << outcome.PumpCount << " count: " << outcome.ProgressCount << " remaining:";
    for (const int id : outcome.Remaining)
        *os << ' ' << id;
}

// The list is taken over and may be used up. To run two groupings on equal input, pass each a
// CloneTracks copy.
TGroupingOutcome RunGrouping(TGroupingFn grouping, const TSearchCriteria& criteria, TTrackList list,
                             int cancelAtPump) {
    TSearchState state;
    state.TrackList = std::move(list);
    state.ProgressCount = 0;
    state.ProgressTotal = static_cast<int>(state.TrackList.size());
    TRecordingSearchView view;
    view.OnPump = [&](int pumpNo) {
        if (pumpNo == cancelAtPump)
            state.SearchCancelled = true;
    };
    TRunControl run(state, view, 0);
    TGroupingOutcome outcome;
    // Keeps the ID and not the record, which the grouping may erase right after this call.
    grouping(criteria, run, [&](const TNodeTagRec& track, int groupNo) {
        outcome.Nodes.push_back({track.TrackID, groupNo});
    });
    outcome.Progress = view.Progress;
    outcome.PumpCount = view.PumpCount;
    outcome.ProgressCount = state.ProgressCount;
    outcome.Remaining = TrackIDs(state.TrackList);
    return outcome;
}

std::unique_ptr<TNodeTagRec> MakeTrack(int trackID, const QString& name, const QString& artist,
                                       const QString& album, int duration) {
    auto track = std::make_unique<TNodeTagRec>();
    track->TrackID = trackID;
    track->Name = name;
    track->Artist = artist;
    track->Album = album;
    track->Duration = duration;
    return track;
}

// The list owns its records, so each is copied; the two lists share none.
TTrackList CloneTracks(const TTrackList& list) {
    TTrackList copy;
    copy.reserve(list.size());
    for (const auto& track : list)
        copy.push_back(std::make_unique<TNodeTagRec>(*track));
    return copy;
}

std::vector<int> TrackIDs(const TTrackList& list) {
    std::vector<int> ids;
    ids.reserve(list.size());
    for (const auto& track : list)
        ids.push_back(track->TrackID);
    return ids;
}
