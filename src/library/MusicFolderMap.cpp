/*
 * Turns the locations of a library brought from another machine into paths below the folder its
 * music is in now. Building a TMusicFolderMatcher decodes and normalises both folders once; Map
 * then compares the head of each decoded path with the old folder and joins the rest to the new
 * one. For a drive-letter folder, a name that does not exist as written is looked up through
 * TFolderCaseIndex, whose listings stay until ForgetListings. TMusicFolderMap builds a fresh
 * matcher for each call, so for many locations a kept matcher saves listing the same folders
 * again.
 */
#include "library/MusicFolderMap.h"

#include "util/TextCase.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace {

/// The decoded path of a file URL; empty when it is none.
std::string DecodedPath(const QString& url) {
    const QByteArray bytes = url.toUtf8();
    std::string path;
    QString text;
    if (FileUrlToPathBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                           path, text) != TUrlPathResult::Path)
        return {};
    return path;
}

/// "/C:" or "/C:/...": a Windows drive, written as file URLs write it.
bool IsDrivePath(std::string_view path) {
    // The length is tested first so that no index runs past the end: path[3] is read only when
    // there is a fourth byte. "/C:" and "/C:/Music" pass, "/C:x" does not.
    return path.size() >= 3 && path[0] == '/' &&
           ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z')) &&
           path[2] == ':' && (path.size() == 3 || path[3] == '/');
}

/// True when a relative path steps out of its folder or names it again.
bool HasDotSegment(std::string_view relative) {
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view segment = relative.substr(0, slash);
        // Only whole segments count, so "..." and "a..b" pass. The last segment is tested before
        // the loop ends, which catches "a/.." too.
        if (segment == "." || segment == "..")
            return true;
        if (slash == std::string_view::npos)
            break;
        relative.remove_prefix(slash + 1);
    }
    return false;
}

bool Exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow a link, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

/// A name as Windows compares names: each UTF-16 unit upper-cased.
std::string FoldedName(std::string_view name) {
    return UpperText(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
        .toUtf8()
        .toStdString();
}

} // namespace

const TFolderCaseIndex::TListing& TFolderCaseIndex::Listing(const std::string& folder) {
    const auto known = listings_.find(folder);
    if (known != listings_.end())
        return known->second;
    // The entry is made before the folder is opened, so a folder that cannot be read is remembered
    // as empty and not tried again until Forget. The caller must hold mutex_; the returned
    // reference survives later insertions, as unordered_map does not move its elements.
    TListing& listing = listings_[folder];
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return listing;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            listing.try_emplace(FoldedName(name), name);
    }
    return listing;
}

bool TFolderCaseIndex::Find(const std::string& folder, std::string_view relative,
                            std::string& found) {
    // Held while folders are read as well, so a second thread waits for a listing instead of
    // making its own.
    const std::lock_guard lock(mutex_);
    std::string path = folder;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        // Advances before the empty part is skipped, otherwise "a//b" would loop forever.
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
        if (part.empty())
            continue;
        const TListing& listing = Listing(path);
        const auto name = listing.find(FoldedName(part));
        if (name == listing.end())
            return false;
        path += '/';
        // Goes on with the name as it is on disk, since the next part is listed in that folder.
        path += name->second;
    }
    found = std::move(path);
    // A listing may be older than the disk, so the file is checked once more. `found` is set even
    // when this returns false.
    return Exists(found);
}

void TFolderCaseIndex::Forget() {
    const std::lock_guard lock(mutex_);
    listings_.clear();
}

bool TMusicFolderMap::IsActive() const {
    return TMusicFolderMatcher(*this).IsActive();
}

TUrlPath TMusicFolderMap::LocationPath(const QString& location) const {
    return TMusicFolderMatcher(*this).LocationPath(location);
}

TMusicFolderMatcher::TMusicFolderMatcher(const TMusicFolderMap& map) {
    if (map.NewFolder.isEmpty())
        return;
    std::string old = DecodedPath(map.OldFolderUrl);
    if (old.empty())
        return;
    // With the "/" at its end, "/Music/" cannot match "/Music2/song.mp3".
    if (old.back() != '/')
        old += '/';
    ignoreCase_ = IsDrivePath(old);
    if (ignoreCase_)
        caseIndex_ = std::make_shared<TFolderCaseIndex>();
    oldFolder_ = std::move(old);
    // cleanPath leaves a trailing "/" only on the root, which becomes empty here; joining "/" and
    // the relative part then still gives "/song.mp3".
    newFolder_ = QDir::cleanPath(map.NewFolder);
    if (newFolder_.endsWith(QLatin1Char('/')))
        newFolder_.chop(1);
    const QByteArray folder = QFile::encodeName(newFolder_);
    newFolderBytes_.assign(folder.constData(), static_cast<size_t>(folder.size()));
}

bool TMusicFolderMatcher::Map(std::string_view pathBytes, std::string& mappedBytes,
                              QString& mappedPath) const {
    // The old folder itself has no relative part and is not mapped.
    if (oldFolder_.empty() || pathBytes.size() <= oldFolder_.size())
        return false;
    const std::string_view head = pathBytes.substr(0, oldFolder_.size());
    if (ignoreCase_ ? !EqualsIgnoringAsciiCase(head, oldFolder_) : head != oldFolder_)
        return false;
    const std::string_view relative = pathBytes.substr(oldFolder_.size());
    if (HasDotSegment(relative))
        return false;
    mappedBytes.assign(newFolderBytes_);
    mappedBytes += '/';
    mappedBytes.append(relative);
    std::string found;
    // The name as written wins. For old folder "/C:/Music/" and new folder "/mnt/m",
    // "/c:/music/ABBA/One.mp3" first gives "/mnt/m/ABBA/One.mp3"; if only "Abba/one.mp3" exists,
    // that is taken. When neither exists, the path as written is kept and Map still returns true.
    if (caseIndex_ && !Exists(mappedBytes) && caseIndex_->Find(newFolderBytes_, relative, found)) {
        mappedBytes = std::move(found);
        mappedPath =
            QString::fromUtf8(mappedBytes.data(), static_cast<qsizetype>(mappedBytes.size()));
        return true;
    }
    mappedPath = newFolder_ + QLatin1Char('/') +
                 QString::fromUtf8(relative.data(), static_cast<qsizetype>(relative.size()));
    return true;
}

void TMusicFolderMatcher::ForgetListings() const {
    if (caseIndex_)
        caseIndex_->Forget();
}

TUrlPath TMusicFolderMatcher::LocationPath(const QString& location) const {
    TUrlPath result = FileUrlToPath(location);
    if (result.Result == TUrlPathResult::Path && IsActive()) {
        const QByteArray bytes = result.Path.toUtf8();
        std::string mappedBytes;
        // The result can be ignored: Map sets result.Path only when it returns true, so any other
        // location keeps the path FileUrlToPath gave.
        Map(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), mappedBytes,
            result.Path);
    }
    return result;
}

bool MusicFolderIsMissing(const QString& musicFolderUrl) {
    if (musicFolderUrl.isEmpty())
        return false;
    const TUrlPath path = FileUrlToPath(musicFolderUrl);
    // A URL that gives no path counts as missing, and so does a path that leads to a plain file.
    return path.Result != TUrlPathResult::Path || !QFileInfo(path.Path).isDir();
}
