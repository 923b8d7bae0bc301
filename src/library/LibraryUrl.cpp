#include "library/LibraryUrl.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// Percent-decodes into bytes; false on a "%" without two hexadecimal digits.
bool PercentDecode(std::string_view text, std::string& bytes) {
    bytes.resize(text.size());
    const char* in = text.data();
    const std::size_t size = text.size();
    char* out = bytes.data();
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = in[i];
        if (c != '%') {
            out[written++] = c;
            continue;
        }
        if (i + 1 < size && in[i + 1] == '%') {
            out[written++] = '%';
            ++i;
            continue;
        }
        if (i + 2 >= size)
            return false;
        const int high = HexValue(in[i + 1]);
        const int low = HexValue(in[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out[written++] = static_cast<char>(high * 16 + low);
        i += 2;
    }
    bytes.resize(written);
    return true;
}

} // namespace

bool HasMalformedEscape(std::string_view text) {
    // PercentDecode's rule, without the decoding.
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i)) {
        if (i + 1 < text.size() && text[i + 1] == '%') {
            i += 2;
            continue;
        }
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0)
            return true;
        i += 3;
    }
    return false;
}

namespace {

bool RegularFileExistsAt(const char* name) {
    struct stat info {};
    return ::stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

/// The steps before the path's text: on Path, `rest` is the path within `pathBytes`.
TUrlPathResult LocalPathBytes(std::string_view url, std::string& pathBytes,
                              std::string_view& rest) {
    if (!PercentDecode(url, pathBytes))
        return TUrlPathResult::MalformedEscape;

    constexpr std::string_view scheme = "file://";
    constexpr std::string_view localHost = "localhost";
    rest = pathBytes;
    // The scheme is ASCII, so comparing bytes compares characters.
    if (!rest.starts_with(scheme))
        return TUrlPathResult::NoPath;
    rest.remove_prefix(scheme.size());
    // The host comes right after the scheme; a folder named like it stays.
    if (rest.starts_with(localHost))
        rest.remove_prefix(localHost.size());
    // Only an absolute local path is a path here: another host, or a relative
    // path, would name a file relative to wherever the program runs. A NUL would
    // cut the name short when it reaches the file system.
    if (rest.empty() || rest.front() != '/' || rest.find('\0') != std::string_view::npos)
        return TUrlPathResult::NoPath;
    return TUrlPathResult::Path;
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

/// Whether Qt's UTF-8 decoder, run on `bytes` as FileUrlToPathBytes runs it, finds no
/// error. It refuses what is not UTF-8: a stray continuation byte, a lead byte that
/// can only begin an overlong form (C0, C1) or a code point beyond U+10FFFF (F5 and
/// up), a sequence cut short by a byte that does not continue it, and a decoded
/// overlong form, surrogate or code point beyond U+10FFFF. A sequence the bytes end
/// in the middle of is no error, provided the bytes it has so far continue it: the
/// decoder keeps them for more input that never comes.
bool DecodesWithoutError(std::string_view bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t least = 0;
        char32_t code = 0;
        if (lead < 0xC2)
            return false;
        if (lead < 0xE0) {
            length = 2;
            least = 0x80;
            code = lead & 0x1F;
        } else if (lead < 0xF0) {
            length = 3;
            least = 0x800;
            code = lead & 0x0F;
        } else if (lead < 0xF5) {
            length = 4;
            least = 0x10000;
            code = lead & 0x07;
        } else {
            return false;
        }
        const std::size_t available = size - i - 1;
        if (available < length - 1) {
            for (std::size_t k = 1; k <= available; ++k) {
                if (!IsContinuation(static_cast<unsigned char>(bytes[i + k])))
                    return false;
            }
            return true;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (!IsContinuation(next))
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

} // namespace

TUrlPathResult FileUrlToPathBytes(std::string_view url, std::string& pathBytes, QString& path) {
    std::string_view rest;
    const TUrlPathResult result = LocalPathBytes(url, pathBytes, rest);
    if (result != TUrlPathResult::Path)
        return result;
    // Keep a leading byte order mark: it is not part of a file URL.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    path = decoder(QByteArrayView(rest.data(), static_cast<qsizetype>(rest.size())));
    if (decoder.hasError())
        return TUrlPathResult::NoPath;
    pathBytes.erase(0, pathBytes.size() - rest.size());
    return TUrlPathResult::Path;
}

TUrlPathResult FileUrlToPathBytes(std::string_view url, std::string& pathBytes) {
    std::string_view rest;
    const TUrlPathResult result = LocalPathBytes(url, pathBytes, rest);
    if (result != TUrlPathResult::Path)
        return result;
    if (!DecodesWithoutError(rest))
        return TUrlPathResult::NoPath;
    pathBytes.erase(0, pathBytes.size() - rest.size());
    return TUrlPathResult::Path;
}

TUrlPath FileUrlToPath(const QString& url) {
    const QByteArray bytes = url.toUtf8();
    std::string pathBytes;
    TUrlPath result;
    result.Result = FileUrlToPathBytes(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), pathBytes,
        result.Path);
    if (result.Result != TUrlPathResult::Path)
        result.Path.clear();
    return result;
}

bool RegularFileExists(const QString& path) {
    // A NUL would make the file system see a shorter, other name.
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return false;
    return RegularFileExistsAt(QFile::encodeName(path).constData());
}

bool TRegularFileProbe::Exists(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return false;
    const QByteArray name = QFile::encodeName(path);
    return Exists(std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
}

bool TRegularFileProbe::Exists(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return false;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) {
        name_.assign(path);
        return RegularFileExistsAt(name_.c_str());
    }
    TFolder& folder = FolderOf(path.substr(0, slash));
    if (folder.Missing)
        return false;
    name_.assign(path);
    if (!folder.Fd.IsOpen())
        return RegularFileExistsAt(name_.c_str());
    struct stat info {};
    return ::fstatat(folder.Fd.Get(), name_.c_str() + slash + 1, &info, 0) == 0 &&
           S_ISREG(info.st_mode);
}

TRegularFileProbe::TFolder& TRegularFileProbe::FolderOf(std::string_view path) {
    auto found = std::find_if(folders_.begin(), folders_.end(),
                              [&](const TFolder& folder) { return folder.Path == path; });
    if (found == folders_.end()) {
        // The least recently used one makes room.
        found = folders_.end() - 1;
        found->Path.assign(path);
        if (IsBelowMissing(path)) {
            found->Fd.Reset();
            found->Missing = true;
        } else {
            found->Fd.Reset(::open(found->Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            // No such folder (or a file where a folder should be): nothing is in it,
            // and looking each of its files up again would walk the whole path for each.
            found->Missing = !found->Fd.IsOpen() && (errno == ENOENT || errno == ENOTDIR);
            if (found->Missing)
                NoteMissing(path);
        }
    }
    std::rotate(folders_.begin(), found, found + 1);
    return folders_.front();
}

bool TRegularFileProbe::IsBelowMissing(std::string_view path) const {
    if (missing_.empty())
        return false;
    // The path is looked up one folder at a time: a missing one ends the walk.
    const auto isMissing = [&](std::string_view folder) {
        const std::size_t place = MissingPlace(folder);
        return place < missing_.size() && MissingAt(place) == folder;
    };
    // Only the folders as long as some missing one can be among them.
    for (std::size_t slash = path.find('/', shortestMissing_);
         slash != std::string_view::npos && slash <= longestMissing_;
         slash = path.find('/', slash + 1)) {
        if (isMissing(path.substr(0, slash)))
            return true;
    }
    return path.size() <= longestMissing_ && isMissing(path);
}

std::size_t TRegularFileProbe::MissingPlace(std::string_view folder) const {
    const auto at = std::partition_point(
        missing_.begin(), missing_.end(),
        [&](const std::pair<std::uint32_t, std::uint32_t>& range) {
            return std::string_view(missingTexts_).substr(range.first, range.second) < folder;
        });
    return static_cast<std::size_t>(at - missing_.begin());
}

void TRegularFileProbe::NoteMissing(std::string_view path) {
    if (missing_.size() >= MaxMissing)
        return;
    std::string_view top = path;
    std::string parent;
    for (std::size_t slash = top.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = top.rfind('/')) {
        if (top.substr(0, slash) == presentParent_)
            break;
        parent.assign(top.substr(0, slash));
        struct stat info {};
        if (::stat(parent.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            presentParent_ = std::move(parent);
            break;
        }
        top = top.substr(0, slash);
    }
    // A missing folder below a present one is kept among the last few only.
    if (top.size() == path.size() || missingTexts_.size() + top.size() > UINT32_MAX)
        return;
    const std::size_t place = MissingPlace(top);
    if (place < missing_.size() && MissingAt(place) == top)
        return;
    missing_.insert(
        missing_.begin() + static_cast<std::ptrdiff_t>(place),
        {static_cast<std::uint32_t>(missingTexts_.size()), static_cast<std::uint32_t>(top.size())});
    missingTexts_.append(top);
    shortestMissing_ = std::min(shortestMissing_, top.size());
    longestMissing_ = std::max(longestMissing_, top.size());
}
