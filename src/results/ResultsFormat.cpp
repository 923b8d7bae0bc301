/*
 * Turns result rows into JSON, CSV or plain text. WriteScanResults picks one formatter, which
 * appends to a TPieceWriter; that gathers text and hands it to the caller's sink at row ends, and
 * Finish passes on the rest and reports a refusal. FormatScanResults takes the same path with a
 * sink that joins the pieces into one string. The rows of a group must stand next to each other,
 * since a group is found as a run of equal GroupNo. The flag lists in TScanActions are read by a
 * row's position in the whole list, not within its group.
 */
#include "results/ResultsFormat.h"

#include <QDate>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

/// Collects the output and hands it on in pieces that end at a row's end, so that
/// a large result is never held whole and no surrogate pair is ever split.
class TPieceWriter {
public:
    // The sink is held by reference, so it must outlive the writer. Twice the piece size is
    // reserved because the buffer is tested only at row ends and so runs past the limit by part of
    // a row.
    explicit TPieceWriter(const TScanTextSink& sink) : sink_(sink) {
        buffer_.reserve(2 * kPieceSize);
    }
    TPieceWriter(const TPieceWriter&) = delete;
    TPieceWriter& operator=(const TPieceWriter&) = delete;

    // Appending never passes text on by itself, however long the text is; that is what keeps a row
    // in one piece.
    template <typename TText> TPieceWriter& operator+=(const TText& text) {
        buffer_ += text;
        return *this;
    }
    /// Called after each row: passes the text on once enough of it has gathered.
    void RowEnd() {
        // The size counts UTF-16 units, not bytes. With 32,700 units gathered, a row of 200 more
        // makes 32,900, which is over 32,768, so all of it goes out as one piece.
        if (buffer_.size() >= kPieceSize)
            Pass();
    }
    /// Passes on the rest; false when the sink refused any piece.
    bool Finish() {
        // There is no flush on destruction: without this call the text gathered since the last
        // full piece would be lost.
        Pass();
        return !failed_;
    }

private:
    static constexpr qsizetype kPieceSize = 32 * 1024;

    // An empty buffer is not handed on, so output that ends just where a piece was passed gives no
    // empty last piece.
    void Pass() {
        // After a refusal the rest is dropped: the caller reports the first error.
        if (!failed_ && !buffer_.isEmpty() && !sink_(buffer_))
            failed_ = true;
        // The room stays for the next piece, instead of growing again from nothing.
        buffer_.truncate(0);
    }

    const TScanTextSink& sink_;
    QString buffer_;
    bool failed_ = false;
};

// JSON demands an escape only for control characters below 0x20, the quote and the backslash;
// other characters, non-ASCII ones included, go out as they are.
bool NeedsJsonEscape(QChar c) {
    return c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\');
}

void AppendJsonString(TPieceWriter& out, const QString& text) {
    out += QLatin1Char('"');
    // Most texts need no escape: they go in whole.
    if (std::none_of(text.begin(), text.end(), NeedsJsonEscape)) {
        out += text;
        out += QLatin1Char('"');
        return;
    }
    // The loop goes by UTF-16 unit, so the two halves of a surrogate pair are appended one after
    // the other by the default case and stay adjacent in the buffer.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

// The CSV columns use these words too, so both formats spell a flag alike.
QString JsonBool(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

/// RFC 4180: quoted when it holds a comma, a quote or a line break; quotes doubled.
QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // The inner quotes are doubled before the outer ones are added; the other way round the
    // enclosing quotes would be doubled as well. The text say "hi" becomes "say ""hi""".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void AppendNumber(TPieceWriter& out, qint64 value) {
    // The longest qint64, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. to_chars writes no terminator, hence the explicit length below.
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out += QLatin1String(digits, static_cast<qsizetype>(end - digits));
}

// A missing value becomes a bare null, which a reader can tell from an empty string, written as
// two quotes.
void AppendJsonOptional(TPieceWriter& out, const std::optional<QString>& text) {
    if (text)
        AppendJsonString(out, *text);
    else
        out += QLatin1String("null");
}

/// Entry `row` of a per-row flag list; false beyond its end.
bool RowFlag(const std::vector<bool>& flags, std::size_t row) {
    return row < flags.size() && flags[row];
}

/// One track as a JSON object on one line, appended straight to the output: a
/// large result has tens of thousands of them.
void AppendJsonTrack(TPieceWriter& out, const TResultNodeRec& row, const TScanActions& actions,
                     std::size_t index) {
    // Each later key brings its own leading comma, so the optional keys at the end can be left out
    // without a stray comma. Changing a key or its order here changes the output format for
    // whoever reads it.
    out += QLatin1String("{\"persistentId\": ");
    AppendJsonOptional(out, PersistentIdText(row));
    out += QLatin1String(", \"name\": ");
    AppendJsonString(out, row.Name);
    out += QLatin1String(", \"artist\": ");
    AppendJsonString(out, row.Artist);
    out += QLatin1String(", \"album\": ");
    AppendJsonString(out, row.Album);
    out += QLatin1String(", \"time\": ");
    AppendJsonString(out, row.Time);
    out += QLatin1String(", \"duration\": ");
    AppendNumber(out, row.Duration);
    out += QLatin1String(", \"bitRate\": ");
    AppendNumber(out, row.BitRate);
    out += QLatin1String(", \"size\": ");
    AppendNumber(out, row.Size);
    out += QLatin1String(", \"dateAdded\": ");
    AppendJsonOptional(out, DateAddedIsoText(row.DateAdded));
    out += QLatin1String(", \"rating\": ");
    AppendNumber(out, row.Rating);
    out += QLatin1String(", \"playCount\": ");
    AppendNumber(out, row.PlayedCount);
    out += QLatin1String(", \"hasArtwork\": ");
    out += JsonBool(row.HasArtwork);
    out += QLatin1String(", \"location\": ");
    AppendJsonString(out, row.Location);
    out += QLatin1String(", \"dead\": ");
    out += JsonBool(row.IsDeadTrack);
    if (actions.Marking) {
        out += QLatin1String(", \"marked\": ");
        out += JsonBool(RowFlag(actions.Marked, index));
    }
    if (actions.Deletion) {
        out += QLatin1String(", \"deleted\": ");
        out += JsonBool(RowFlag(actions.Deleted, index));
    }
    out += QLatin1Char('}');
}

/// Calls visit(first, end) for each run of rows with one group number.
template <typename Visit> void ForEachGroup(const std::vector<TResultNodeRec>& rows, Visit visit) {
    // The end starts one past the beginning, so each turn moves on by at least one row, and an
    // empty list gives no visit. Group numbers 4, 4, 7 give visit(0, 2) and visit(2, 3); a 4
    // coming after the 7 would count as a new group.
    std::size_t begin = 0;
    while (begin < rows.size()) {
        std::size_t end = begin + 1;
        while (end < rows.size() && rows[end].GroupNo == rows[begin].GroupNo)
            ++end;
        visit(begin, end);
        begin = end;
    }
}

void FormatJson(TPieceWriter& out, const std::vector<TResultNodeRec>& rows, int trackCount,
                const TScanActions& actions) {
    // Each part of the head ends with a comma and a space, which is valid because the "groups" key
    // follows in every case.
    out += QStringLiteral("{\"tracks\": %1, ").arg(trackCount);
    if (actions.Deletion)
        out += QStringLiteral("\"tracksDeleted\": %1, \"filesDeleted\": %2, ")
                   .arg(actions.TracksDeleted)
                   .arg(actions.FilesDeleted);
    if (actions.CarryOver) {
        // The first half of each map entry says whether the history was taken over. With five
        // entries of which three are true, the output says 3 carried over and 2 not.
        const auto carried = std::count_if(actions.CarriedOver.begin(), actions.CarriedOver.end(),
                                           [](const auto& group) { return group.second.first; });
        out += QStringLiteral("\"groupsCarriedOver\": %1, \"groupsNotCarriedOver\": %2, ")
                   .arg(carried)
                   .arg(static_cast<qsizetype>(actions.CarriedOver.size()) - carried);
    }
    out += QLatin1String("\"groups\": [");
    // Besides placing the comma before each group but the first, this flag tells after the loop
    // whether any group was written; with no rows the array closes at once as [].
    bool firstGroup = true;
    ForEachGroup(rows, [&](std::size_t begin, std::size_t end) {
        out += QLatin1String(firstGroup ? "\n" : ",\n");
        firstGroup = false;
        out += QLatin1String("    {\"group\": ");
        AppendNumber(out, rows[begin].GroupNo);
        if (actions.CarryOver) {
            // A group without an entry is written as false, the same as one whose history was not
            // taken over. The reason for a failure appears only in the text format.
            const auto found = actions.CarriedOver.find(rows[begin].GroupNo);
            out += QLatin1String(", \"carriedOver\": ");
            out += JsonBool(found != actions.CarriedOver.end() && found->second.first);
        }
        out += QLatin1String(", \"tracks\": [\n");
        for (std::size_t i = begin; i < end; ++i) {
            if (i > begin)
                out += QLatin1String(",\n");
            out += QLatin1String("      ");
            AppendJsonTrack(out, rows[i], actions, i);
            // The check comes after the object and before the comma that may follow, so a piece
            // can end inside a group; only the joined pieces form valid JSON.
            out.RowEnd();
        }
        out += QLatin1String("\n    ]}");
    });
    if (!firstGroup)
        out += QLatin1Char('\n');
    out += QStringLiteral("]}\n");
}

void FormatCsv(TPieceWriter& out, const std::vector<TResultNodeRec>& rows,
               const TScanActions& actions) {
    // The column names must keep the order of the fields list below, with marked and deleted
    // appended last in both places. Lines end in CR LF, as RFC 4180 has it.
    out += QStringLiteral("group,persistentId,name,artist,album,time,duration,bitRate,size,"
                          "dateAdded,rating,playCount,hasArtwork,location,dead");
    if (actions.Marking)
        out += QLatin1String(",marked");
    if (actions.Deletion)
        out += QLatin1String(",deleted");
    out += QLatin1String("\r\n");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TResultNodeRec& row = rows[i];
        // Only the free texts go through CsvField: numbers, hexadecimal IDs, flags and ISO dates
        // hold no comma, quote or line break. A missing ID or date leaves an empty field, so every
        // line keeps the same number of columns.
        QStringList fields{QString::number(row.GroupNo),
                           PersistentIdText(row).value_or(QString()),
                           CsvField(row.Name),
                           CsvField(row.Artist),
                           CsvField(row.Album),
                           CsvField(row.Time),
                           QString::number(row.Duration),
                           QString::number(row.BitRate),
                           QString::number(row.Size),
                           DateAddedIsoText(row.DateAdded).value_or(QString()),
                           QString::number(row.Rating),
                           QString::number(row.PlayedCount),
                           JsonBool(row.HasArtwork),
                           CsvField(row.Location),
                           JsonBool(row.IsDeadTrack)};
        if (actions.Marking)
            fields << JsonBool(RowFlag(actions.Marked, i));
        if (actions.Deletion)
            fields << JsonBool(RowFlag(actions.Deleted, i));
        out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        out.RowEnd();
    }
}

void FormatText(TPieceWriter& out, const std::vector<TResultNodeRec>& rows, int trackCount,
                const TScanActions& actions) {
    int groupCount = 0;
    ForEachGroup(rows, [&](std::size_t begin, std::size_t end) {
        ++groupCount;
        out += QStringLiteral("Group %1").arg(rows[begin].GroupNo);
        // A group without an entry gets no remark here, whereas the JSON output writes false for
        // it.
        const auto carried = actions.CarriedOver.find(rows[begin].GroupNo);
        if (actions.CarryOver && carried != actions.CarriedOver.end()) {
            out +=
                carried->second.first
                    ? QStringLiteral(" (history carried over to the kept copy)")
                    : QStringLiteral(" (history not carried over: %1)").arg(carried->second.second);
        }
        out += QLatin1Char('\n');
        for (std::size_t i = begin; i < end; ++i) {
            const TResultNodeRec& row = rows[i];
            out += QLatin1String("  ");
            if (actions.Marking)
                out += QLatin1String(RowFlag(actions.Marked, i) ? "[x] " : "[ ] ");
            // All six texts are filled in by one arg call, so a "%1" within a title stays as it
            // is. Chained calls would take it for a place marker and replace it.
            out += QStringLiteral("%1 | %2 | %3 | %4 | %5%6")
                       .arg(row.Name, row.Artist, row.Album, row.Time, row.Location,
                            row.IsDeadTrack ? QStringLiteral(" (file missing)") : QString());
            // This needs no test of Deletion: without a deletion the list is normally empty, and
            // RowFlag reads an empty list as false.
            if (RowFlag(actions.Deleted, i))
                out += QLatin1String(" (deleted)");
            out += QLatin1Char('\n');
            out.RowEnd();
        }
    });
    if (rows.empty())
        out += QStringLiteral("No duplicates found\n");
    // The count of duplicates is the count of all rows, so the copy that is kept in each group is
    // included: two groups of two and three rows give "5 duplicates in 2 groups". This line also
    // follows "No duplicates found".
    out += QStringLiteral("%1 tracks searched, %2 duplicates in %3\n")
               .arg(trackCount)
               .arg(rows.size())
               .arg(CountedText(groupCount, "group", "groups"));
    if (actions.Marking)
        out += QStringLiteral("%1 of %2 marked\n")
                   .arg(std::count(actions.Marked.begin(), actions.Marked.end(), true))
                   .arg(rows.size());
    if (actions.Deletion)
        out += DeletionSummary(actions);
}

} // namespace

// Only a count of exactly 1 takes the singular, so zero reads "0 tracks".
QString CountedText(qsizetype count, const char* singular, const char* plural) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? singular : plural));
}

QString DeletionSummary(const TScanActions& actions) {
    // FilesDeleted is used only when files were trashed or deleted. Three tracks and one file with
    // Trash give "3 tracks deleted from the library, 1 file moved to the trash".
    QString files;
    switch (actions.Files) {
    case TScanFileAction::Keep:
        files = QStringLiteral("files kept");
        break;
    case TScanFileAction::Trash:
        files = CountedText(actions.FilesDeleted, "file", "files") +
                QStringLiteral(" moved to the trash");
        break;
    case TScanFileAction::Delete:
        files = CountedText(actions.FilesDeleted, "file", "files") + QStringLiteral(" deleted");
        break;
    }
    return QStringLiteral("%1 deleted from the library, %2\n")
        .arg(CountedText(actions.TracksDeleted, "track", "tracks"), files);
}

// NaN and infinity are turned away first, since NaN would pass the comparisons after it. Values
// between -1 and 0 are valid times on the first day: -0.5 gives 1899-12-30T12:00:00. The upper
// limit also keeps the conversion to whole days in range.
std::optional<QString> DateAddedIsoText(double days) {
    // Both reading paths leave 0.0 for an entry without a date added.
    if (!std::isfinite(days) || days <= -1.0 || days == 0.0 || days > 3.0e6)
        return std::nullopt;
    // The whole part counts days and the fraction (without its sign) the time of
    // day, as date-time values have it.
    const double wholeDays = std::trunc(days);
    // For 45000.75 the whole part gives 2023-03-15 and the fraction 0.75 * 86400 = 64800 seconds,
    // which is 18:00:00.
    qint64 seconds = std::llround(std::fabs(days - wholeDays) * 86400.0);
    qint64 dayCount = static_cast<qint64>(wholeDays);
    // Rounding can reach a full day: a fraction of 0.999999 is 86399.91 seconds and rounds to
    // 86400. It is carried into the next day, as the hour would otherwise read 24.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++dayCount;
    }
    const QDate date = QDate(1899, 12, 30).addDays(dayCount);
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    // Written digit by digit: Qt's formatting costs more than the rest of a row.
    // Other years keep Qt's own ISO form.
    if (year < 1000 || year > 9999) {
        const QTime time = QTime(0, 0).addSecs(static_cast<int>(seconds));
        return date.toString(Qt::ISODate) + QLatin1Char('T') +
               time.toString(QStringLiteral("HH:mm:ss"));
    }
    // The pattern supplies the separators and the length; put overwrites just the letters that
    // stand for digits. The terminator counts in sizeof, hence the minus one at the end.
    char text[] = "yyyy-mm-ddThh:mm:ss";
    // Fills the digits from the last to the first, with zeros in front: put(5, 3, 2) writes '3' at
    // position 6 and '0' at position 5.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, static_cast<int>(seconds / 3600), 2);
    put(14, static_cast<int>(seconds / 60 % 60), 2);
    put(17, static_cast<int>(seconds % 60), 2);
    return QString::fromLatin1(text, static_cast<qsizetype>(sizeof text - 1));
}

std::optional<QString> PersistentIdText(const TResultNodeRec& row) {
    if (!row.HasPersistentID)
        return std::nullopt;
    // Sixteen digits of four bits cover the 64-bit value, filled from the lowest digit up. The
    // cast to unsigned makes the shift bring in zeros; a negative ID prints as its two's
    // complement, so -1 gives sixteen F. There is no terminator, so the length is passed along.
    char text[16];
    auto value = static_cast<quint64>(row.PersistentID);
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[i] = "0123456789ABCDEF"[value & 0xF];
    return QString::fromLatin1(text, 16);
}

bool WriteScanResults(TScanFormat format, const std::vector<TResultNodeRec>& rows, int trackCount,
                      const TScanActions& actions, const TScanTextSink& sink) {
    // The writer lives for this one call. After a refusal the formatter still runs through the
    // remaining rows, but their text is dropped and the sink is not called again.
    TPieceWriter out(sink);
    switch (format) {
    case TScanFormat::Json:
        FormatJson(out, rows, trackCount, actions);
        break;
    case TScanFormat::Csv:
        FormatCsv(out, rows, actions);
        break;
    case TScanFormat::Text:
        FormatText(out, rows, trackCount, actions);
        break;
    }
    return out.Finish();
}

QString FormatScanResults(TScanFormat format, const std::vector<TResultNodeRec>& rows,
                          int trackCount, const TScanActions& actions) {
    QString text;
    // This sink never refuses a piece, so the result of the call is always true and can be
    // ignored.
    WriteScanResults(format, rows, trackCount, actions, [&text](const QString& piece) {
        text += piece;
        return true;
    });
    return text;
}
