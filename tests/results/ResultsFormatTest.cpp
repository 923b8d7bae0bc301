/*
 * Checks the text output of a scan. One test joins the pieces that the writer hands to a callback
 * and compares them, in each of three formats, with the text built in one go. Another refuses a
 * piece, and the last compares date and ID texts with Qt's own formatting.
 */
#include "results/ResultsFormat.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

/// Enough rows for several pieces, each text ending in a character outside the
/// BMP (a surrogate pair), so that a piece cut inside a text would show.
std::vector<TResultNodeRec> ManyRows() {
    std::vector<TResultNodeRec> rows(3000);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TResultNodeRec& row = rows[i];
        row.GroupNo = static_cast<int>(i / 3) + 1;
        row.Name = QStringLiteral("Song %1 \U0001F3B5").arg(i);
        // The comma, quotes and line break are characters that CSV and JSON must quote or escape,
        // so row ends cannot be found by looking for line breaks alone.
        row.Artist = QStringLiteral("Art,ist \"%1\"\n\U0001D11E").arg(i % 7);
        row.Location = QStringLiteral("/music/%1.mp3").arg(i);
    }
    return rows;
}

} // namespace

TEST(ScanOutput, PiecesEndAtRowsAndMakeUpTheWholeText) {
    const std::vector<TResultNodeRec> rows = ManyRows();
    TScanActions actions;
    actions.Marking = true;
    actions.Marked = std::vector<bool>(rows.size(), true);
    for (const TScanFormat format : {TScanFormat::Json, TScanFormat::Csv, TScanFormat::Text}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<QString> pieces;
        ASSERT_TRUE(WriteScanResults(format, rows, 5000, actions, [&](const QString& piece) {
            pieces.push_back(piece);
            return true;
        }));
        // With a single piece the checks on where pieces end would prove nothing.
        EXPECT_GT(pieces.size(), 2u);
        QByteArray bytes;
        for (const QString& piece : pieces) {
            // Each piece is converted to UTF-8 on its own, so a surrogate pair split over two
            // pieces would be lost in both. The check also needs every piece to be non-empty.
            EXPECT_FALSE(piece.back().isHighSurrogate());
            bytes += piece.toUtf8();
        }
        EXPECT_EQ(bytes, FormatScanResults(format, rows, 5000, actions).toUtf8());
        EXPECT_TRUE(bytes.endsWith('\n'));
    }
}

TEST(ScanOutput, ARefusedPieceStopsTheWriting) {
    int calls = 0;
    EXPECT_FALSE(WriteScanResults(TScanFormat::Json, ManyRows(), 5000, {}, [&](const QString&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

// The digit-by-digit forms against Qt's own formatting.
TEST(ScanOutput, DatesAndPersistentIdsReadAsQtFormatsThem) {
    const auto qtDate = [](double days) {
        const double wholeDays = std::trunc(days);
        qint64 seconds = std::llround(std::fabs(days - wholeDays) * 86400.0);
        qint64 dayCount = static_cast<qint64>(wholeDays);
        // Rounding can fill the day: 2.999999999 gives 86400 seconds, which becomes midnight of
        // day 3, 1900-01-02T00:00:00.
        if (seconds >= 86400) {
            seconds -= 86400;
            ++dayCount;
        }
        return QDate(1899, 12, 30).addDays(dayCount).toString(Qt::ISODate) + QLatin1Char('T') +
               QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(QStringLiteral("HH:mm:ss"));
    };
    // Negative values count their time forward, so -0.75 is 18:00 on 30 Dec 1899. Day 2958465 is
    // 31 Dec 9999, the last one Qt's ISO form is defined for.
    for (const double days : {-0.75, -0.25, 1.0, 1.5, 2.999999999, 36526.0, 45000.123456,
                              45000.99999999, 2958465.5, 2958466.0, 2999999.25, 3.0e6}) {
        SCOPED_TRACE(days);
        EXPECT_EQ(DateAddedIsoText(days), qtDate(days));
    }
    for (double days = 1.0; days < 3.0e6; days += 7919.37)
        ASSERT_EQ(DateAddedIsoText(days), qtDate(days)) << days;

    TResultNodeRec row;
    row.HasPersistentID = true;
    // Zero and 0xABCDEF need padding to 16 digits, and -1 must read as unsigned, FFFFFFFFFFFFFFFF.
    for (const qint64 id : {qint64{0}, qint64{0x1A2B3C4D5E6F7081}, qint64{-1}, qint64{0xABCDEF}}) {
        row.PersistentID = id;
        EXPECT_EQ(
            PersistentIdText(row),
            QStringLiteral("%1").arg(static_cast<quint64>(id), 16, 16, QLatin1Char('0')).toUpper());
    }
}
