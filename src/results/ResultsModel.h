#pragma once

#include "search/ResultSink.h"
#include "search/TrackRecords.h"

#include <QAbstractTableModel>
#include <QLocale>
#include <QString>

#include <vector>

/// Columns identified by tag (= logical column of the model); the view reorders them.
enum TResultColumn : int {
    ColLocation = 0,
    ColType = 1,
    ColName = 2,
    ColArtist = 3,
    ColAlbum = 4,
    ColTime = 5,
    ColBitrate = 6,
    ColSize = 7,
    ColDateAdded = 8,
    ColRating = 9,
    ColPlayCount = 10,
    ColHasArtwork = 11,
    ColCheck = 12,
    ResultColumnCount = 13
};

/// Roles beyond Qt's, for the delegate. Each gives the row's value in every column.
enum TResultRole : int {
    GroupShadeRole = Qt::UserRole + 1, ///< bool: true paints the row white, false pale blue
    RatingRole,                        ///< int: the row's Rating (20 per star)
    DeadTrackRole,                     ///< bool: the track's file is missing
    GroupNoRole                        ///< int: the row's group number
};

/// The rows of the last search: one TResultNodeRec per row, groups next to each other,
/// a tick beside each row. Bulk edits reach views as one signal, not one per row.
class TResultsModel : public QAbstractTableModel, public IResultSink {
    Q_OBJECT
public:
    explicit TResultsModel(const QLocale& locale = QLocale(), QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// Qt::CheckStateRole on ColCheck ticks (Qt::Checked) or unticks (Qt::Unchecked) the
    /// row; a change emits dataChanged for it and then UserChecked().
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void ClearResults() override;
    /// Rows added until the matching EndUpdate reach views in one model reset there.
    void BeginUpdate() override;
    void EndUpdate() override;
    void ExpectRows(std::size_t most) override;
    void AddResultNode(const TNodeTagRec& track, int groupNo) override;
    /// Removes every group left with exactly one row, then ShadeGroups.
    void TidyGroups() override;
    void MakeDeferredLocations(const TLocationOfRowFn& locationOf) override;
    /// The rows held, including those an open update has not shown yet.
    int ResultCount() const override;

    const std::vector<TResultNodeRec>& Rows() const { return rows_; }
    const TResultNodeRec& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    bool IsChecked(int row) const { return checks_[static_cast<std::size_t>(row)]; }
    /// Number of ticked rows (kept as a running count, so it costs nothing).
    int CountMarked() const { return marked_; }
    /// Recomputes GroupShade of every row (first group true/white, then alternating).
    void ShadeGroups();
    /// Ticks or unticks these rows in one change (one dataChanged over the span they cover).
    void SetChecked(const std::vector<int>& rows, bool checked);
    /// Replaces every row's tick at once (one dataChanged over the rows that change);
    /// used by the walkers. `checks` holds one entry per row.
    void SetAllChecks(const std::vector<bool>& checks);
    /// Unticks every row in one change.
    void UncheckAll();
    /// Removes these rows (ascending) in one go: no per-row reshuffle.
    void RemoveRows(const std::vector<int>& rows);

    const QLocale& Locale() const { return locale_; }

signals:
    /// The user changed a tick through setData (not emitted by the bulk calls).
    void UserChecked();

private:
    /// One dataChanged over the tick column of rows first..last.
    void EmitChecksChanged(int first, int last);

    QLocale locale_;
    std::vector<TResultNodeRec> rows_;
    std::vector<bool> checks_;
    int marked_ = 0;
    /// Rows added inside an open update, shown at its end.
    std::vector<TResultNodeRec> pending_;
    int updateDepth_ = 0;
};

/// The cell text of a row for a column tag, in the user's regional formats from `locale`:
/// its short date format and its long time format (without a time zone, the date being
/// the library's local time), the time left out at exactly midnight.
QString VSTGetText(const TResultNodeRec& rec, int tag, const QLocale& locale);
/// The display text of a file size: bytes, then whole kilobytes rounded up, then
/// megabytes and gigabytes with two decimals unless whole (thousands grouped, the
/// locale's separators).
QString FormatFileSize(qint64 size, const QLocale& locale);
/// The file type of a location: its upper-cased extension without the dot; empty when
/// there is none.
QString FileTypeOf(const QString& location);
/// The info label's text: "" for no rows, "N songs" when none is ticked, "M of N marked"
/// otherwise.
QString InfoLabelText(int marked, int total);
/// How many stars a rating shows: one per 20 points, none for 19 or less, at most five.
int RatingStarCount(int rating);
