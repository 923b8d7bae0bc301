#pragma once

#include "search/TrackRecords.h"

#include <vector>

/// Where a search run puts its results: the rows of the results. The results
/// model implements it; sorrelby-scan and the tests use TResultList.
class IResultSink {
public:
    virtual ~IResultSink() = default;
    /// Drops the previous run's rows.
    virtual void ClearResults() = 0;
    /// Brackets a burst of additions so that views redraw once.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    /// Adds a row for the track with the group number, with an unticked check box.
    virtual void AddResultNode(const TNodeTagRec& track, int groupNo) = 0;
    /// Removes every group left with a single row, then recomputes the shading.
    virtual void TidyGroups() = 0;
    virtual int ResultCount() const = 0;
};

/// A plain list of result rows.
class TResultList : public IResultSink {
public:
    void ClearResults() override { rows_.clear(); }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void AddResultNode(const TNodeTagRec& track, int groupNo) override;
    void TidyGroups() override;
    int ResultCount() const override { return static_cast<int>(rows_.size()); }

    const std::vector<TResultNodeRec>& Rows() const { return rows_; }

private:
    std::vector<TResultNodeRec> rows_;
};
