#pragma once

#include "search/TrackRecords.h"

#include <memory>
#include <vector>

/// The records a search run works on. The list owns them: a record is freed
/// whenever it leaves the list.
using TTrackList = std::vector<std::unique_ptr<TNodeTagRec>>;

/// State that one search run shares with its reading paths, its grouping and the
/// window: the record list, the cancel flag and the progress counters of the
/// current phase.
struct TSearchState {
    TTrackList TrackList;
    bool SearchCancelled = false;
    int ProgressCount = 0;
    int ProgressTotal = 0;
};

/// Rounds to the nearest integer, ties to the even integer, as every progress
/// position is rounded.
int RoundHalfEven(double value);

/// round(ProgressCount / ProgressTotal * span + base); base when the total is 0 or less.
int ProgressPosition(int count, int total, int span, int base);
