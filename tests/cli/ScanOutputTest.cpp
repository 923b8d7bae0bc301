/*
 * Checks that scan results handed out piece by piece join into the same bytes as the text
 * formatted whole. A callback that returns false must end the writing with that piece. Both tests
 * draw on one set of generated rows.
 */
#include "cli/ScanOutput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// Enough rows for several pieces, each text ending in a character outside the
/// BMP (a surrogate pair), so that a piece cut inside a text would show.
std::vector<TResultNodeRec> ManyRows() {
    std::vector<TResultNodeRec> rows(3000);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TResultNodeRec& row = rows[i];
        // Groups are numbered from 1, three rows each: rows 0 to 2 give 1, rows 3 to 5 give 2.
        row.GroupNo = static_cast<int>(i / 3) + 1;
        row.Name = QStringLiteral("Song %1 \U0001F3B5").arg(i);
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
    actions.Marked.assign(rows.size(), true);
    for (const TScanFormat format : {TScanFormat::Json, TScanFormat::Csv, TScanFormat::Text}) {
        SCOPED_TRACE(static_cast<int>(format));
        std::vector<QString> pieces;
        ASSERT_TRUE(WriteScanResults(format, rows, 5000, actions, [&](const QString& piece) {
            pieces.push_back(piece);
            return true;
        }));
        EXPECT_GT(pieces.size(), 2u);
        QByteArray bytes;
        for (const QString& piece : pieces) {
            // Each piece is turned into UTF-8 on its own, so a surrogate pair split between two
            // pieces would not survive the conversion; back() also needs a piece that is not
            // empty.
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
