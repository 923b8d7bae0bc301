#pragma once

#include <QByteArray>

/// A property list re-saved as tools that sort keys write it (Python's plistlib does
/// by default): the keys of every dict in code point order, so that a library's
/// "Playlists" come before its "Tracks", each key and value on a line of its own,
/// "&amp;" "&lt;" "&gt;" escapes, and "<dict/>" or "<array/>" when empty.
QByteArray ResaveWithSortedKeys(const QByteArray& plist);
