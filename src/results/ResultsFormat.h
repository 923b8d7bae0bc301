#pragma once

#include "search/TrackRecords.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The formats in which the results are written: by sorrelby-scan, and by the
// window's "Save Results...".

/// How the results are written.
enum class TScanFormat { Text, Json, Csv };

/// What happens to the files of deleted tracks.
enum class TScanFileAction { Keep, Trash, Delete };

/// A date-added value (days since 1899-12-30, local time) as ISO 8601 local time to
/// the second; nothing for the no-date value (-1.0 or less), for 0.0 (what an entry
/// without a date added gives) or for a value that is not a date.
std::optional<QString> DateAddedIsoText(double days);

/// A row's persistent ID as 16 upper-case hexadecimal digits; nothing when the
/// row has none (read through automation, or an entry without the key).
std::optional<QString> PersistentIdText(const TResultNodeRec& row);

/// What the scan did to the rows beside finding them; the output shows only what
/// was asked for.
struct TScanActions {
    /// A rule marked rows: Marked holds one entry per row.
    bool Marking = false;
    std::vector<bool> Marked;
    /// A deletion ran: Deleted holds one entry per row, true when its track left the
    /// library.
    bool Deletion = false;
    std::vector<bool> Deleted;
    int TracksDeleted = 0;
    int FilesDeleted = 0;
    TScanFileAction Files = TScanFileAction::Keep;
    /// The deletion carried history over: for each group that lost copies, whether
    /// its kept copy took their history, and why not.
    bool CarryOver = false;
    std::map<int, std::pair<bool, QString>> CarriedOver;
};

/// "1 track", "2 tracks": a count with its noun in the number it takes.
QString CountedText(qsizetype count, const char* singular, const char* plural);

/// The text summary of a deletion: the tracks, then what became of their files, as a line.
QString DeletionSummary(const TScanActions& actions);

/// Takes the output piece by piece; false refuses the piece and stops the writing.
using TScanTextSink = std::function<bool(const QString& piece)>;

/// The text FormatScanResults gives, handed to the sink in pieces that end at a
/// row's end, so that a large result is never held whole; false when the sink
/// refused a piece.
bool WriteScanResults(TScanFormat format, const std::vector<TResultNodeRec>& rows, int trackCount,
                      const TScanActions& actions, const TScanTextSink& sink);

/// The result rows in the chosen format. trackCount: the records that took part in
/// the grouping.
QString FormatScanResults(TScanFormat format, const std::vector<TResultNodeRec>& rows,
                          int trackCount, const TScanActions& actions = {});
