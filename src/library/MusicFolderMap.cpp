#include "library/MusicFolderMap.h"

#include "util/TextCase.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return path.size() >= 3 && path[0] == '/' &&
           ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z')) &&
           path[2] == ':' && (path.size() == 3 || path[3] == '/');
}

/// True when a relative path steps out of its folder or names it again.
bool HasDotSegment(std::string_view relative) {
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view segment = relative.substr(0, slash);
        if (segment == "." || segment == "..")
            return true;
        if (slash == std::string_view::npos)
            break;
        relative.remove_prefix(slash + 1);
    }
    return false;
}

} // namespace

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
    if (old.back() != '/')
        old += '/';
    ignoreCase_ = IsDrivePath(old);
    oldFolder_ = std::move(old);
    newFolder_ = QDir::cleanPath(map.NewFolder);
    if (newFolder_.endsWith(QLatin1Char('/')))
        newFolder_.chop(1);
    const QByteArray folder = QFile::encodeName(newFolder_);
    newFolderBytes_.assign(folder.constData(), static_cast<size_t>(folder.size()));
}

bool TMusicFolderMatcher::Map(std::string_view pathBytes, std::string& mappedBytes,
                              QString& mappedPath) const {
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
    mappedPath = newFolder_ + QLatin1Char('/') +
                 QString::fromUtf8(relative.data(), static_cast<qsizetype>(relative.size()));
    return true;
}

TUrlPath TMusicFolderMatcher::LocationPath(const QString& location) const {
    TUrlPath result = FileUrlToPath(location);
    if (result.Result == TUrlPathResult::Path && IsActive()) {
        const QByteArray bytes = result.Path.toUtf8();
        std::string mappedBytes;
        Map(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), mappedBytes,
            result.Path);
    }
    return result;
}

bool MusicFolderIsMissing(const QString& musicFolderUrl) {
    if (musicFolderUrl.isEmpty())
        return false;
    const TUrlPath path = FileUrlToPath(musicFolderUrl);
    return path.Result != TUrlPathResult::Path || !QFileInfo(path.Path).isDir();
}
