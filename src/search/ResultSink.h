#pragma once

#include "search/TrackRecords.h"

#include <functional>
#include <vector>

using TLocationOfRowFn = std::function<QString(const TResultNodeRec& row)>;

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
    /// A search is about to add at most `most` rows: room for them is set aside at
    /// once, so that the rows never move to a list twice their size. Pages of the
    /// room that no row reaches are never touched: they cost addresses, not memory.
    virtual void ExpectRows(std::size_t most) = 0;
    /// Adds a row for the track with the group number, with an unticked check box.
    virtual void AddResultNode(const TNodeTagRec& track, int groupNo) = 0;
    /// Removes every group left with a single row, then recomputes the shading.
    virtual void TidyGroups() = 0;
    /// Gives every row whose location was left to be made its location, made by
    /// `locationOf`, and tells whether the extension makes it lossless.
    virtual void MakeDeferredLocations(const TLocationOfRowFn& locationOf) = 0;
    virtual int ResultCount() const = 0;
};

/// Makes the deferred locations of these rows (IResultSink::MakeDeferredLocations);
/// true when there was one.
bool MakeDeferredLocations(std::vector<TResultNodeRec>& rows, const TLocationOfRowFn& locationOf);

/// A plain list of result rows.
class TResultList : public IResultSink {
public:
    void ClearResults() override { rows_.clear(); }
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void ExpectRows(std::size_t most) override { rows_.reserve(rows_.size() + most); }
    void AddResultNode(const TNodeTagRec& track, int groupNo) override;
    void TidyGroups() override;
    void MakeDeferredLocations(const TLocationOfRowFn& locationOf) override;
    int ResultCount() const override { return static_cast<int>(rows_.size()); }

    const std::vector<TResultNodeRec>& Rows() const { return rows_; }

private:
    std::vector<TResultNodeRec> rows_;
};
