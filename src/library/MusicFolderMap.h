#pragma once

#include "library/LibraryUrl.h"

#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

// A library brought from another machine names its files where they were: below a
// music folder such as "file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/"
// or "file:///Users/ann/Music/Music/Media/". Told where that folder is now, both
// reading paths look every location below it up below the new folder instead. The
// library file itself keeps its locations.

/// Where the library's music folder is now.
struct TMusicFolderMap {
    /// The library's "Music Folder" value, as written.
    QString OldFolderUrl;
    /// Where that folder is now (an absolute path); empty: no mapping.
    QString NewFolder;

    /// True when locations below the old folder are looked up below the new one.
    bool IsActive() const;
    /// The path of a location: below the new folder when the location lies below
    /// the old one (its relative part percent-decoded and joined with "/"),
    /// otherwise as FileUrlToPath reads it.
    TUrlPath LocationPath(const QString& location) const;
};

/// Names below a folder looked up as the file systems of Windows compare them, apart
/// from letter case, one path part at a time; each folder is listed once while the
/// index lives (a search), by whichever thread comes first.
class TFolderCaseIndex {
public:
    /// The path of the file that `relative` ("/"-separated parts) names below
    /// `folder`, apart from letter case; false when no such file exists.
    bool Find(const std::string& folder, std::string_view relative, std::string& found);
    /// Lists the folders afresh from the next Find on.
    void Forget();

private:
    /// A folder's names by their case-folded form (the first of names alike).
    using TListing = std::unordered_map<std::string, std::string>;
    const TListing& Listing(const std::string& folder);

    std::mutex mutex_;
    std::unordered_map<std::string, TListing> listings_;
};

/// A map made ready for many locations in a row.
class TMusicFolderMatcher {
public:
    TMusicFolderMatcher() = default;
    explicit TMusicFolderMatcher(const TMusicFolderMap& map);

    bool IsActive() const { return !oldFolder_.empty(); }
    /// When a location's decoded path (the bytes of FileUrlToPathBytes) lies below
    /// the old folder, sets the path below the new one, as bytes and as text, and
    /// returns true. A relative part with a "." or ".." segment is not below it.
    /// Below a Windows folder, a name that does not exist as written is taken as the
    /// file that exists with the same name apart from letter case, if there is one.
    bool Map(std::string_view pathBytes, std::string& mappedBytes, QString& mappedPath) const;
    /// TMusicFolderMap::LocationPath.
    TUrlPath LocationPath(const QString& location) const;
    /// Lists the new folder's folders afresh from now on (for the next search); copies
    /// of this matcher share the listings.
    void ForgetListings() const;

private:
    /// The old folder's decoded path, ending with "/"; empty: no mapping.
    std::string oldFolder_;
    /// A drive-letter path, compared as the file systems there compare names.
    bool ignoreCase_ = false;
    /// The new folder without a trailing "/", as bytes and as text.
    std::string newFolderBytes_;
    QString newFolder_;
    /// With ignoreCase_: the listings of the folders below the new one.
    std::shared_ptr<TFolderCaseIndex> caseIndex_;
};

/// True when a library's music folder URL names no folder that exists here (a
/// folder on another machine); false for an empty URL. The window asks where the
/// folder is now when this holds, and sorrelby-scan mentions --music-folder.
bool MusicFolderIsMissing(const QString& musicFolderUrl);
