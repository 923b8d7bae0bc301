#pragma once

#include "util/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// What a library location turned out to be.
enum class TUrlPathResult {
    Path,           ///< a file URL with an absolute local path
    NoPath,         ///< not a usable file URL (or not valid UTF-8); the location keeps its text
    MalformedEscape ///< a "%" not followed by two hexadecimal digits: reading the file fails
};

struct TUrlPath {
    TUrlPathResult Result = TUrlPathResult::NoPath;
    QString Path; ///< the decoded absolute path when Result is Path
};

/// Turns a location such as "file:///Music/a%20b.mp3" or
/// "file://localhost/Music/a%20b.mp3" into "/Music/a b.mp3". Percent escapes are
/// decoded as UTF-8 bytes ("%%" stands for "%", "+" stays a plus sign); the host
/// "localhost" is removed only right after "file://".
TUrlPath FileUrlToPath(const QString& url);

/// FileUrlToPath on a location's UTF-8 bytes, for callers that probe the file
/// system with the result. On Path, `pathBytes` holds the path as bytes (valid
/// UTF-8 without NUL) and `path` the same path as text; otherwise both are unspecified.
/// `pathBytes` is reused from call to call.
TUrlPathResult FileUrlToPathBytes(std::string_view url, std::string& pathBytes, QString& path);
/// The same without the path as text, for a caller that only probes it: the same
/// result and `pathBytes`, for every url.
TUrlPathResult FileUrlToPathBytes(std::string_view url, std::string& pathBytes);

/// True when FileUrlToPathBytes gives MalformedEscape for these bytes: a "%" that is
/// neither "%%" nor followed by two hexadecimal digits.
bool HasMalformedEscape(std::string_view text);

/// True when a regular file (not a directory) exists at the path.
bool RegularFileExists(const QString& path);

/// RegularFileExists for many paths in a row: keeps the last folders open, so that
/// files of one folder are looked up by name instead of walking the whole path.
class TRegularFileProbe {
public:
    TRegularFileProbe() = default;
    TRegularFileProbe(const TRegularFileProbe&) = delete;
    TRegularFileProbe& operator=(const TRegularFileProbe&) = delete;

    bool Exists(const QString& path);
    /// Exists for a path given as its file-system bytes.
    bool Exists(std::string_view path);

private:
    /// A folder looked into lately, open unless it could not be.
    struct TFolder {
        std::string Path;
        TFileDescriptor Fd;
        /// The folder does not exist, so neither does any file in it.
        bool Missing = false;
    };
    /// The folder at `path`, opened unless it is among the last few.
    TFolder& FolderOf(std::string_view path);
    /// True when `path` or a folder above it is among the missing ones.
    bool IsBelowMissing(std::string_view path) const;
    /// Where `folder` is or would go among the missing ones.
    std::size_t MissingPlace(std::string_view folder) const;
    std::string_view MissingAt(std::size_t place) const {
        return std::string_view(missingTexts_)
            .substr(missing_[place].first, missing_[place].second);
    }
    /// Notes the highest missing folder above `path`, which is missing, if any.
    void NoteMissing(std::string_view path);

    /// The last folders looked into, the latest first: the tracks of a few albums
    /// often come mixed.
    std::array<TFolder, 4> folders_;
    /// The highest folders found missing above a missing folder. A library whose
    /// music is elsewhere misses whole artists' folders (or the music folder itself),
    /// each above many albums' folders, and each of those would walk the path again
    /// to fail. Kept few.
    /// Each a range of missingTexts_, in the order of their texts.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> missing_;
    std::string missingTexts_;
    std::size_t shortestMissing_ = SIZE_MAX;
    std::size_t longestMissing_ = 0;
    static constexpr std::size_t MaxMissing = 1024;
    /// The folder above the last missing folder, found there: its other folders are
    /// looked up one by one.
    std::string presentParent_;
    /// The path being probed, NUL-terminated for the system call.
    std::string name_;
};
