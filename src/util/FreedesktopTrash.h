#pragma once

#include <QByteArray>
#include <QString>

// The freedesktop.org trash: a file goes into the user's trash in the data folder
// when it lies on the same volume, else into the user's trash at the top of its own
// volume ($topdir/.Trash/$uid when the administrator made $topdir/.Trash, else
// $topdir/.Trash-$uid). Its information entry names where it came from, with every
// byte but the unreserved ones and "/" percent-encoded, so that names with "%",
// spaces or line breaks are put back where they were.

struct TTrashMove {
    bool Moved = false;
    QString Error;       ///< why not, when not moved
    QString TrashedPath; ///< where the file is now
    QString InfoPath;    ///< its information entry
};

/// Moves the file or link at `path` (never what a link points to, never a folder)
/// into the user's trash; `dataFolder` is the user's data folder (made when missing).
TTrashMove MoveToFreedesktopTrash(const QString& path, const QString& dataFolder);

/// The value of an information entry's "Path" key for this path (bytes as the file
/// system has them).
QByteArray TrashInfoPathValue(const QByteArray& path);
