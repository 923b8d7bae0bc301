#pragma once

#include "search/Grouping.h"

#include <QString>

#include <memory>
#include <ostream>
#include <vector>

/// One node a grouping made, told apart by the record's TrackID.
struct TGroupNode {
    int TrackID = 0;
    int GroupNo = 0;
    bool operator==(const TGroupNode&) const = default;
};

/// Everything a grouping shows the rest of the run.
struct TGroupingOutcome {
    std::vector<TGroupNode> Nodes;
    std::vector<int> Progress; ///< positions forwarded to the view, in order
    int PumpCount = 0;
    int ProgressCount = 0;
    std::vector<int> Remaining; ///< TrackIDs left in the list, in order
    bool operator==(const TGroupingOutcome&) const = default;
};

void PrintTo(const TGroupingOutcome& outcome, std::ostream* os);

using TGroupingFn = void (*)(const TSearchCriteria&, TRunControl&, const TGroupNodeFn&);

/// Runs a grouping over the list as the search run would (ProgressCount 0,
/// ProgressTotal the record count, pumping at every call), cancelling at the given
/// pump (numbered from 1; 0 never).
TGroupingOutcome RunGrouping(TGroupingFn grouping, const TSearchCriteria& criteria, TTrackList list,
                             int cancelAtPump = 0);

std::unique_ptr<TNodeTagRec> MakeTrack(int trackID, const QString& name, const QString& artist = {},
                                       const QString& album = {}, int duration = 0);

TTrackList CloneTracks(const TTrackList& list);

/// The TrackIDs of the list, in order.
std::vector<int> TrackIDs(const TTrackList& list);
