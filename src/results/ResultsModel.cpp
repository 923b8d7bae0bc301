/*
 * Keeps the grouped result rows as a flat Qt table with one tick per row, and makes the texts its
 * cells show. Rows arrive one by one, or as a batch between BeginUpdate and EndUpdate, which waits
 * in pending_ and appears in a single reset. TidyGroups works on shown rows only, so it belongs
 * after EndUpdate. rows_ and checks_ run in parallel and marked_ equals the number of true ticks;
 * code that changes one must keep all three in step before it signals the views.
 */
#include "results/ResultsModel.h"

#include "util/PathText.h"
#include "util/Rating.h"
#include "util/TextCase.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr qint64 kMsPerDay = 86400000;

// The column number is the index, so the texts must stand in column order. The macro only marks
// them for translation; headerData translates them when asked, so a change of language needs no
// new table.
const char* const kHeaderTexts[ResultColumnCount] = {
    QT_TRANSLATE_NOOP("TResultsModel", "Location"),
    QT_TRANSLATE_NOOP("TResultsModel", "Type"),
    QT_TRANSLATE_NOOP("TResultsModel", "Name"),
    QT_TRANSLATE_NOOP("TResultsModel", "Artist"),
    QT_TRANSLATE_NOOP("TResultsModel", "Album"),
    QT_TRANSLATE_NOOP("TResultsModel", "Time"),
    QT_TRANSLATE_NOOP("TResultsModel", "Bitrate"),
    QT_TRANSLATE_NOOP("TResultsModel", "Size"),
    QT_TRANSLATE_NOOP("TResultsModel", "Date Added"),
    QT_TRANSLATE_NOOP("TResultsModel", "Rating"),
    QT_TRANSLATE_NOOP("TResultsModel", "Play Count"),
    QT_TRANSLATE_NOOP("TResultsModel", "Has Artwork ?"),
    ""};

/// The locale's long time format without its time zone: library dates are local
/// wall-clock times that carry no zone.
QString TimeFormatWithoutZone(const QLocale& locale) {
    // A format such as "HH:mm:ss t" comes out as "HH:mm:ss". A t between single quotes is literal
    // text and stays.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        // The quote itself is copied too, as the result is again a format string. A doubled quote
        // flips the state twice and so leaves it unchanged.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't') {
            // The blanks in front of the zone go with it, so that none are left doubled when more
            // text follows.
            while (result.endsWith(u' '))
                result.chop(1);
            continue;
        }
        result += c;
    }
    return result.trimmed();
}

/// A day count since 1899-12-30 with the time of day as its fraction; the time of a
/// negative value counts forward from the start of its day.
QString DateAddedText(double value, const QLocale& locale) {
    // Written as a negated comparison so that NaN is turned away as well. The upper bound keeps
    // the conversion to qint64 below defined, also for infinity.
    if (!(value > -1.0) || value > 1e15)
        return {};
    const double dayPart = std::trunc(value);
    auto days = static_cast<qint64>(dayPart);
    qint64 ms = std::llround(std::fabs(value - dayPart) * static_cast<double>(kMsPerDay));
    // A fraction just below 1 can round to 86400000 ms, which is no valid time of day. A positive
    // value moves on to midnight of the next day; a negative one stays in its day at the last
    // millisecond.
    if (ms >= kMsPerDay) {
        // Rounded up to the next midnight.
        ms = value >= 0.0 ? 0 : kMsPerDay - 1;
        days += value >= 0.0 ? 1 : 0;
    }
    const QDate date = QDate(1899, 12, 30).addDays(days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms));
    QString text = locale.toString(date, QLocale::ShortFormat);
    // A time of midnight, to the second, is left out and the date stands alone.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += u' ' + locale.toString(time, TimeFormatWithoutZone(locale));
    return text;
}

/// Two decimals when the value has a fraction, none when it is whole; thousands grouped.
QString SizeInUnits(double value, const QLocale& locale) {
    QLocale grouped = locale;
    // The locale is copied so that grouping can be switched on here without changing the caller's
    // number options.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    // The test is on the exact value, not the rounded one: 3.0 gives "3" and 1.5 gives "1.50" in
    // an English locale, but 2.0001 gives "2.00".
    return grouped.toString(value, 'f', value == std::floor(value) ? 0 : 2);
}

} // namespace

TResultsModel::TResultsModel(const QLocale& locale, QObject* parent)
    : QAbstractTableModel(parent), locale_(locale) {}

int TResultsModel::rowCount(const QModelIndex& parent) const {
    // A table has no tree below its cells; Qt expects zero for a valid parent.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ResultColumnCount;
}

QVariant TResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ResultColumnCount)
        return {};
    const TResultNodeRec& rec = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The tick and rating columns get an empty text here; their content comes through
        // CheckStateRole and RatingRole instead.
        return VSTGetText(rec, index.column(), locale_);
    case Qt::AccessibleTextRole:
        // What a screen reader says for the pictures: the dead-track mark and the stars.
        if (index.column() == ColCheck && rec.IsDeadTrack)
            return tr("file missing");
        if (index.column() == ColRating)
            return tr("%n of 5 stars", nullptr, RatingStarCount(rec.Rating));
        return {};
    case Qt::CheckStateRole:
        if (index.column() != ColCheck)
            return {};
        return static_cast<int>(IsChecked(index.row()) ? Qt::Checked : Qt::Unchecked);
    // This role and the three after it ignore the column, so every cell of a row gives the same
    // answer.
    case GroupShadeRole:
        return rec.GroupShade;
    case RatingRole:
        return rec.Rating;
    case DeadTrackRole:
        return rec.IsDeadTrack;
    case GroupNoRole:
        return rec.GroupNo;
    default:
        return {};
    }
}

bool TResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != ColCheck ||
        index.row() >= rowCount())
        return false;
    bool ok = false;
    // Only the two plain states are taken: a value that is no number, or the partly checked state,
    // is refused and changes nothing.
    const int state = value.toInt(&ok);
    if (!ok || (state != Qt::Checked && state != Qt::Unchecked))
        return false;
    const auto row = static_cast<std::size_t>(index.row());
    const bool checked = state == Qt::Checked;
    // Setting the tick a row already has counts as success but sends no signal and leaves marked_
    // alone.
    if (checks_[row] == checked)
        return true;
    checks_[row] = checked;
    // The count is updated before the signals, so a slot that reads it sees the new number.
    // UserChecked tells a tick set through the view from one set by SetChecked or SetAllChecks,
    // which do not emit it.
    marked_ += checked ? 1 : -1;
    EmitChecksChanged(index.row(), index.row());
    emit UserChecked();
    return true;
}

Qt::ItemFlags TResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColCheck)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant TResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ResultColumnCount)
        return *kHeaderTexts[section] != '\0' ? tr(kHeaderTexts[section]) : QString();
    // The tick column has no heading on screen; a screen reader names it.
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole && section == ColCheck)
        return tr("Marked");
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TResultsModel::ClearResults() {
    // Rows of an unfinished batch are dropped even when none are shown. The update depth stays as
    // it is, so clearing within an update keeps gathering later rows for the same batch.
    pending_.clear();
    // Nothing shown, nothing to tell the views: a first search shows its rows in one reset.
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    checks_.clear();
    pending_.clear();
    marked_ = 0;
    endResetModel();
}

void TResultsModel::BeginUpdate() {
    // Updates may nest; only the EndUpdate that brings the depth back to zero shows the rows.
    ++updateDepth_;
}

void TResultsModel::EndUpdate() {
    // A surplus call cannot push the depth below zero, which would make later updates show their
    // rows at the wrong moment.
    if (updateDepth_ > 0)
        --updateDepth_;
    if (updateDepth_ > 0 || pending_.empty())
        return;
    beginResetModel();
    // The first batch takes over the whole vector without touching its rows; a later one is
    // appended row by row, so earlier rows keep their places and ticks.
    if (rows_.empty())
        rows_ = std::move(pending_);
    else
        rows_.insert(rows_.end(), std::make_move_iterator(pending_.begin()),
                     std::make_move_iterator(pending_.end()));
    // After the move the old elements may still be there as emptied rows, so the list is cleared
    // for the next batch.
    pending_ = {};
    // New rows start without a tick, so marked_ stays right as it is.
    checks_.resize(rows_.size(), false);
    endResetModel();
}

void TResultsModel::ExpectRows(std::size_t most) {
    // Room is made in the list AddResultNode would write to at this moment, so for a batch this
    // call belongs after BeginUpdate.
    std::vector<TResultNodeRec>& rows = updateDepth_ > 0 ? pending_ : rows_;
    rows.reserve(rows.size() + most);
}

void TResultsModel::AddResultNode(const TNodeTagRec& track, int groupNo) {
    // Within an update the views hear nothing and rowCount does not include the row yet;
    // ResultCount does.
    if (updateDepth_ > 0) {
        pending_.push_back(MakeResultNode(track, groupNo));
        return;
    }
    const int row = rowCount();
    // Both lists must have grown before endInsertRows, because views may ask for the new row's
    // text and tick at once.
    beginInsertRows(QModelIndex(), row, row);
    rows_.push_back(MakeResultNode(track, groupNo));
    checks_.push_back(false);
    endInsertRows();
}

void TResultsModel::TidyGroups() {
    // A group left with one row has no duplicate any more and is removed. Shading comes last: with
    // groups 1, 2, 3 shaded on, off, on, dropping group 2 would leave two neighbours looking
    // alike.
    std::vector<int> single;
    std::size_t begin = 0;
    while (begin < rows_.size()) {
        std::size_t end = begin + 1;
        while (end < rows_.size() && rows_[end].GroupNo == rows_[begin].GroupNo)
            ++end;
        if (end - begin == 1)
            single.push_back(static_cast<int>(begin));
        begin = end;
    }
    RemoveRows(single);
    ShadeGroups();
}

// The leading colons reach the free function, which this method's own name hides. Rows still
// pending need no signal, as no view knows them.
void TResultsModel::MakeDeferredLocations(const TLocationOfRowFn& locationOf) {
    ::MakeDeferredLocations(pending_, locationOf);
    if (::MakeDeferredLocations(rows_, locationOf))
        emit dataChanged(index(0, 0), index(rowCount() - 1, ResultColumnCount - 1));
}

int TResultsModel::ResultCount() const {
    return static_cast<int>(rows_.size() + pending_.size());
}

void TResultsModel::ShadeGroups() {
    // The shade flips whenever the group number changes: groups 4, 4, 7, 9 get true, true, false,
    // true. Only rows whose shade differs are written, and one signal covers the span from the
    // first to the last of them.
    int previous = -1;
    bool shade = false;
    int first = -1;
    int last = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        TResultNodeRec& rec = rows_[i];
        if (rec.GroupNo != previous) {
            shade = !shade;
            previous = rec.GroupNo;
        }
        if (rec.GroupShade == shade)
            continue;
        rec.GroupShade = shade;
        if (first < 0)
            first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, ResultColumnCount - 1), {GroupShadeRole});
}

// The rows may come in any order. A bad index is skipped, and a repeated one has no effect the
// second time because its tick is already set: ticking 5, 2, 5 adds 2 to marked_ and signals rows
// 2 to 5.
void TResultsModel::SetChecked(const std::vector<int>& rows, bool checked) {
    int first = -1;
    int last = -1;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount() || IsChecked(row) == checked)
            continue;
        checks_[static_cast<std::size_t>(row)] = checked;
        marked_ += checked ? 1 : -1;
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0)
        EmitChecksChanged(first, last);
}

void TResultsModel::SetAllChecks(const std::vector<bool>& checks) {
    // The list must hold one entry per shown row. The assertion acts only in debug builds;
    // elsewhere the shorter length limits the loop.
    Q_ASSERT(checks.size() == checks_.size());
    const std::size_t count = std::min(checks.size(), checks_.size());
    int first = -1;
    int last = -1;
    for (std::size_t i = 0; i < count; ++i) {
        if (checks_[i] == checks[i])
            continue;
        checks_[i] = checks[i];
        marked_ += checks[i] ? 1 : -1;
        if (first < 0)
            first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    if (first >= 0)
        EmitChecksChanged(first, last);
}

void TResultsModel::UncheckAll() {
    SetAllChecks(std::vector<bool>(checks_.size(), false));
}

void TResultsModel::RemoveRows(const std::vector<int>& rows) {
    // Marking the rows first lets them come in any order and counts a repeated one once, which the
    // span test below depends on.
    std::vector<bool> drop(rows_.size(), false);
    int count = 0;
    int first = rowCount();
    int last = -1;
    for (const int row : rows) {
        if (row < 0 || row >= rowCount() || drop[static_cast<std::size_t>(row)])
            continue;
        drop[static_cast<std::size_t>(row)] = true;
        ++count;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (count == 0)
        return;
    // One span keeps the views' selection; scattered rows go in one reset instead of
    // one removal (and one shift of every later row) per span.
    const bool oneSpan = last - first + 1 == count;
    // Rows 3, 4, 5 give 5 - 3 + 1 = 3, equal to the count, and go as one removal; rows 3 and 5
    // give 3 against a count of 2 and cause a reset.
    if (oneSpan)
        beginRemoveRows(QModelIndex(), first, last);
    else
        beginResetModel();
    // Kept rows move up to the next free place in their old order, and their ticks move along. A
    // dropped row that was ticked is taken off marked_.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (drop[i]) {
            marked_ -= checks_[i] ? 1 : 0;
            continue;
        }
        // As long as nothing was dropped, a row is already in its place; the test avoids moving it
        // onto itself.
        if (kept != i) {
            rows_[kept] = std::move(rows_[i]);
            checks_[kept] = checks_[i];
        }
        ++kept;
    }
    // The leftover tail is cut off before the end call, since views read the new row count then.
    rows_.resize(kept);
    checks_.resize(kept);
    if (oneSpan)
        endRemoveRows();
    else
        endResetModel();
}

void TResultsModel::EmitChecksChanged(int first, int last) {
    emit dataChanged(index(first, ColCheck), index(last, ColCheck), {Qt::CheckStateRole});
}

QString VSTGetText(const TResultNodeRec& rec, int tag, const QLocale& locale) {
    switch (tag) {
    case ColLocation:
        return rec.Location;
    case ColType:
        return FileTypeOf(rec.Location);
    case ColName:
        return rec.Name;
    case ColArtist:
        return rec.Artist;
    case ColAlbum:
        return rec.Album;
    case ColTime:
        return rec.Time.Text();
    case ColBitrate:
        return QString::number(rec.BitRate) + QStringLiteral(" kbps");
    case ColSize:
        // A negative size shows as an empty cell, while zero shows as "0 Byte".
        return rec.Size >= 0 ? FormatFileSize(rec.Size, locale) : QString();
    case ColDateAdded:
        return DateAddedText(rec.DateAdded, locale);
    case ColPlayCount:
        return QString::number(rec.PlayedCount);
    case ColHasArtwork:
        return rec.HasArtwork ? QCoreApplication::translate("TResultsModel", "Yes")
                              : QCoreApplication::translate("TResultsModel", "No");
    default:
        return {};
    }
}

QString FormatFileSize(qint64 size, const QLocale& locale) {
    // Kilobytes are rounded up: 1024 bytes give 1 KB and 1025 give 2 KB, so 1048575 bytes read
    // "1024 KB". From 1048576 on, fractions are shown instead: 1572864 bytes give 1.5 and read
    // "1.50 MB" in an English locale.
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" Byte");
    if (size < 1048576)
        return QString::number((size + 1023) / 1024) + QStringLiteral(" KB");
    if (size < 1073741824)
        return SizeInUnits(static_cast<double>(size) / 1048576.0, locale) + QStringLiteral(" MB");
    return SizeInUnits(static_cast<double>(size) / 1073741824.0, locale) + QStringLiteral(" GB");
}

QString FileTypeOf(const QString& location) {
    // The extension comes with its dot, which mid(1) cuts off; without an extension the result
    // stays empty.
    return UpperText(ExtensionPart(location)).mid(1);
}

QString InfoLabelText(int marked, int total) {
    if (total <= 0)
        return {};
    if (marked <= 0)
        return QCoreApplication::translate("TResultsModel", "%n songs", nullptr, total);
    // The translation fills in %n and chooses the plural form by the marked count, and the total
    // then replaces %1: "3 of 10 marked".
    return QCoreApplication::translate("TResultsModel", "%n of %1 marked", nullptr, marked)
        .arg(total);
}

int RatingStarCount(int rating) {
    // Twenty points make a star and the division drops the remainder, so 80 gives 4 stars.
    return RatingInRange(rating) / 20;
}
