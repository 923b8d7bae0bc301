#pragma once

#include "results/KeepRules.h"

#include <QString>
#include <QtGlobal>

class TResultsModel;

// Auto-mark: in every group of rows, tick the tracks a rule names. Each walker
// computes all ticks in one pass over the rows and applies them in one model change;
// the caller refreshes its info label once afterwards.

/// Rule codes. A value rule's name says what it ticks; the rule keeps the opposite.
constexpr quint8 kMarkLowerBitrate = 0;     ///< keeps the highest bit rate
constexpr quint8 kMarkHigherBitrate = 1;    ///< keeps the lowest bit rate
constexpr quint8 kMarkShorterTime = 2;      ///< keeps the longest
constexpr quint8 kMarkLongerTime = 3;       ///< keeps the shortest
constexpr quint8 kMarkSmallerSize = 4;      ///< keeps the biggest file
constexpr quint8 kMarkBiggerSize = 5;       ///< keeps the smallest file
constexpr quint8 kMarkRecentlyAdded = 6;    ///< keeps the earliest added
constexpr quint8 kMarkOlderAdded = 7;       ///< keeps the latest added
constexpr quint8 kMarkNoArtwork = 8;        ///< keeps a track with artwork
constexpr quint8 kMarkHasArtwork = 9;       ///< keeps a track without artwork
constexpr quint8 kMarkLowerRating = 10;     ///< keeps the highest rating
constexpr quint8 kMarkHigherRating = 11;    ///< keeps the lowest rating
constexpr quint8 kMarkLowerPlayCount = 12;  ///< keeps the most played
constexpr quint8 kMarkHigherPlayCount = 13; ///< keeps the least played
constexpr quint8 kMarkInFolder = 100;       ///< keeps a track outside the folder
constexpr quint8 kMarkOfType = 200;         ///< keeps a track of another type
constexpr quint8 kMarkByPriority = 150;     ///< keeps the best by keep rules in order

/// The value rules 0 to 13; any other code changes nothing. With exceptOne, every row
/// of a group but the kept one is ticked; without it, only the rows the rule names
/// (for a value rule: strictly worse than the group's best). A row whose file is
/// missing is always ticked and never kept unless its group has no live row.
void MarkByCriterion(TResultsModel& model, quint8 rule, bool exceptOne);
/// The folder rule: names the rows whose folder is `folder` or lies below it.
/// `folder` ends with "/" unless it is empty (which names rows without a folder).
/// Returns how many rows the rule names (with exceptOne and none, every group keeps
/// its last row).
int MarkByFolder(TResultsModel& model, const QString& folder, bool exceptOne);
/// The type rule: names the rows whose upper-cased extension is "." + `fileType`
/// (an upper-case extension without its dot, such as "MP3"). Returns how many rows
/// the rule names.
int MarkByType(TResultsModel& model, const QString& fileType, bool exceptOne);
/// Keeps, in every group, the live row that is best by the first rule, ties going
/// to the next rule and so on, remaining ties to the first of them. With exceptOne
/// every other row is ticked; without it only the rows worse than that best. Rows
/// whose file is missing are ticked as by the other rules.
void MarkByPriority(TResultsModel& model, const TKeepRules& rules, bool exceptOne);
/// Unticks every row.
void MarkNone(TResultsModel& model);
