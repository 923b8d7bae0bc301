#pragma once

#include "search/Collation.h"
#include "search/SearchCriteria.h"
#include "search/SearchView.h"

#include <cstddef>
#include <functional>

/// Receives each node a grouping makes: the record and its group number.
using TGroupNodeFn = std::function<void(const TNodeTagRec& track, int groupNo)>;

/// Sorts the list stably, by name in fuzzy mode and by the compared keys otherwise.
/// Collation keys are computed once per record.
void SortTrackList(TTrackList& list, const TSearchCriteria& criteria,
                   const TTextCollator& collator);

/// SortTrackList as the grouping that follows needs it: with rules that match equal
/// records only, the records that match none come last, in no set order, and only
/// the others are sorted. GroupTracks finds the same groups, in the same order.
void SortForGrouping(TTrackList& list, const TSearchCriteria& criteria,
                     const TTextCollator& collator);

/// Groups runs of sorted neighbours, each matching the next. Records stay in the list.
void GroupExact(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode);

/// Groups by taking the first remaining record and every remaining record that
/// matches it (in falling list order), again and again, exactly as comparing the
/// first with all others would, but looking only at records that can still match.
/// Consumed records leave the list. The nodes come once the search for groups is
/// over, however it ends (a Cancel, an error), and only then do their records go.
void GroupFuzzy(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode);
/// GroupFuzzy seeking the matches of `ahead` anchors at a time, side by side
/// (GroupFuzzy: 4,096); the groups are the same for every `ahead`.
void GroupFuzzyAhead(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode,
                     std::size_t ahead);

/// Sets the counters for the grouping and runs the grouping the criteria call for.
void GroupTracks(const TSearchCriteria& criteria, TRunControl& run, const TGroupNodeFn& addNode);
