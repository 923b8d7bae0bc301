#pragma once

#include "cli/ScanArguments.h"
#include "search/TrackRecords.h"

#include <QString>

#include <optional>
#include <vector>

/// A date-added value (days since 1899-12-30, local time) as ISO 8601 local time to
/// the second; nothing for the no-date value (-1.0 or less), for 0.0 (what an entry
/// without a date added gives) or for a value that is not a date.
std::optional<QString> DateAddedIsoText(double days);

/// A persistent ID as 16 upper-case hexadecimal digits; nothing for -1 (a track
/// read through automation).
std::optional<QString> PersistentIdText(qint64 persistentID);

/// The result rows in the chosen format. trackCount: the records that took part in
/// the grouping.
QString FormatScanResults(TScanFormat format, const std::vector<TResultNodeRec>& rows,
                          int trackCount);
