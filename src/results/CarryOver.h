#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class TLibraryDocument;

// Carry-over: when a deletion removes copies of a song, the one copy kept takes over
// their history (play and skip counts and dates, the date added, the rating, "Loved")
// and their places in playlists, so that years of listening are not lost with them.

/// One row of a group, as the deletion left it.
struct TCarryRow {
    int GroupNo = 0;
    bool Ticked = false;  ///< marked for deletion
    bool Removed = false; ///< its entry left the library in this change
    int EntryOrdinal = -1;
    quint64 LoadID = 0;
};

/// What became of one group that lost copies.
struct TCarryOverGroup {
    int GroupNo = 0;
    bool CarriedOver = false;
    QString Reason; ///< why not
};

/// For every group that lost copies in the document's pending change: when exactly one
/// of its rows is unticked and read from this load, its entry takes over the removed
/// copies' history (Play Count and Skip Count added up; the latest Play Date UTC, with
/// the Play Date beside it, and Skip Date; the earliest Date Added; the highest rating
/// set by hand; Loved when any copy is), and in every playlist of the user's own that
/// listed a removed copy, each of its items names the kept copy instead, unless the kept
/// copy was in that playlist already (then they just go). `rows` holds the rows of those
/// groups, in order. One result per group that lost copies, in group order.
std::vector<TCarryOverGroup> CarryOverHistory(TLibraryDocument& document,
                                              const std::vector<TCarryRow>& rows);
