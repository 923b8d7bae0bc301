/*
 * Groups tracks by comparing the first one left with all others, taking matches out of the list
 * until it is empty or the search is cancelled.
 */
#include "support/LiteralGrouping.h"

#include "search/MatchingRules.h"

void LiteralGroupFuzzy(const TSearchCriteria& criteria, TRunControl& run,
                       const TGroupNodeFn& addNode) {
    TSearchState& state = run.State();
    TTrackList& list = state.TrackList;
    int groupNo = 0;
    while (!list.empty()) {
        const TNodeTagRec& first = *list[0];
        bool newGroup = true;
        // Runs from the end, so an erase does not move records still to be compared, and stops
        // before index 0, which holds the first track.
        for (std::size_t i = list.size() - 1; i >= 1; --i) {
            const TNodeTagRec& other = *list[i];
            if (IsSameTag(criteria, first, other)) {
                ++state.ProgressCount;
                // A number is used up only at the first match, so a track without matches makes no
                // node.
                if (newGroup) {
                    ++groupNo;
                    addNode(first, groupNo);
                    newGroup = false;
                }
                addNode(other, groupNo);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        list.erase(list.begin());
        run.SetProgress(ProgressPosition(state.ProgressCount, state.ProgressTotal, 50, 50));
        ++state.ProgressCount;
        run.View().PumpEvents();
        if (state.SearchCancelled)
            break;
    }
}
