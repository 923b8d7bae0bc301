/*
 * Holds the rows of a search in one list. A group is a run of neighbouring rows with equal
 * GroupNo, so the rows of a group must be added one after another. Tidying needs the groups
 * complete, while deferred locations depend on neither row order nor shading.
 */
#include "search/ResultSink.h"

void TResultList::AddResultNode(const TNodeTagRec& track, int groupNo) {
    rows_.push_back(MakeResultNode(track, groupNo));
}

// Groups 1, 1, 2, 3, 3 become 1, 1, 3, 3, shaded true, true, false, false. The numbers keep their
// gaps, so shading follows changes of number, not odd and even.
void TResultList::TidyGroups() {
    // Closed up in place: a copy would hold every row twice.
    std::size_t kept = 0;
    std::size_t begin = 0;
    while (begin < rows_.size()) {
        std::size_t end = begin + 1;
        while (end < rows_.size() && rows_[end].GroupNo == rows_[begin].GroupNo)
            ++end;
        if (end - begin > 1)
            for (std::size_t i = begin; i < end; ++i, ++kept)
                if (kept != i)
                    rows_[kept] = std::move(rows_[i]);
        begin = end;
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(kept), rows_.end());
    bool shade = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0 && rows_[i].GroupNo != rows_[i - 1].GroupNo)
            shade = !shade;
        rows_[i].GroupShade = shade;
    }
}

bool MakeDeferredLocations(std::vector<TResultNodeRec>& rows, const TLocationOfRowFn& locationOf) {
    bool made = false;
    for (TResultNodeRec& row : rows) {
        if (!row.LocationDeferred)
            continue;
        row.Location = locationOf(row);
        // Cleared so that a second call skips this row.
        row.LocationDeferred = false;
        // The kind has had its say already.
        row.IsLossless = row.IsLossless || IsLosslessTrack(QString(), row.Location);
        made = true;
    }
    return made;
}

void TResultList::MakeDeferredLocations(const TLocationOfRowFn& locationOf) {
    ::MakeDeferredLocations(rows_, locationOf);
}
