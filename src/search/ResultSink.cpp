#include "search/ResultSink.h"

void TResultList::AddResultNode(const TNodeTagRec& track, int groupNo) {
    rows_.push_back(MakeResultNode(track, groupNo));
}

void TResultList::TidyGroups() {
    std::vector<TResultNodeRec> kept;
    kept.reserve(rows_.size());
    std::size_t begin = 0;
    while (begin < rows_.size()) {
        std::size_t end = begin + 1;
        while (end < rows_.size() && rows_[end].GroupNo == rows_[begin].GroupNo)
            ++end;
        if (end - begin > 1)
            for (std::size_t i = begin; i < end; ++i)
                kept.push_back(std::move(rows_[i]));
        begin = end;
    }
    rows_ = std::move(kept);
    bool shade = true;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0 && rows_[i].GroupNo != rows_[i - 1].GroupNo)
            shade = !shade;
        rows_[i].GroupShade = shade;
    }
}
