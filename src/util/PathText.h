#pragma once

#include <QString>

// Folder and extension parts of a file path. The folder separator is "/"; a "\"
// is an ordinary file-name character.

/// The folder of a path: everything up to and including its last "/"; empty when
/// there is none.
QString FolderPart(const QString& path);

/// The extension of a path with its dot: the text from the last "." that follows the
/// last "/"; empty when there is no such ".".
QString ExtensionPart(const QString& path);

/// 1 when `folder` lies strictly below `base`, else -1. Both are compared as given
/// (case-sensitive) after a "/" is appended where missing; a "/" among the first two
/// characters does not count as a level.
int IsBelowFolder(const QString& folder, const QString& base);
