#pragma once

#include <QString>

/// A file URL for an absolute path, encoded as the library's owner encodes it:
/// letters, digits and / : . - _ ' ( ) , & + stay, every other byte of the UTF-8
/// text (space, %, #, [ ], non-ASCII...) becomes %XX in upper-case hexadecimal.
/// "file://localhost/..." with withLocalhost, else "file:///...".
QString EncodeFileUrl(const QString& absolutePath, bool withLocalhost = false);
/// The path part of such a URL alone.
QString EncodeFilePath(const QString& absolutePath);

/// A tag as a file or folder name: ':' and '/' become '_'; an empty tag gives
/// the fallback.
QString SafeFileName(const QString& tag, const QString& fallback);
