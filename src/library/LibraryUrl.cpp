#include "library/LibraryUrl.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
bool PercentDecode(const QByteArray& text, QByteArray& bytes) {
    bytes.resize(text.size());
    const char* in = text.constData();
    const qsizetype size = text.size();
    char* out = bytes.data();
    qsizetype written = 0;
    for (qsizetype i = 0; i < size; ++i) {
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
    bytes.truncate(written);
    return true;
}

} // namespace

TUrlPath FileUrlToPath(const QString& url) {
    QByteArray bytes;
    if (!PercentDecode(url.toUtf8(), bytes))
        return {TUrlPathResult::MalformedEscape, {}};

    // Keep a leading byte order mark: it is not part of a file URL.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {};

    static const QString scheme = QStringLiteral("file://");
    static const QString localHost = QStringLiteral("localhost");
    if (!text.startsWith(scheme))
        return {};
    QString rest = text.mid(scheme.size());
    // The host comes right after the scheme; a folder named like it stays.
    if (rest.startsWith(localHost))
        rest.remove(0, localHost.size());
    // Only an absolute local path is a path here: another host, or a relative
    // path, would name a file relative to wherever the program runs. A NUL would
    // cut the name short when it reaches the file system.
    if (!rest.startsWith(u'/') || rest.contains(QChar(u'\0')))
        return {};
    return {TUrlPathResult::Path, rest};
}

bool RegularFileExists(const QString& path) {
    // A NUL would make the file system see a shorter, other name.
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return false;
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

TRegularFileProbe::~TRegularFileProbe() {
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

bool TRegularFileProbe::Exists(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return false;
    const QByteArray name = QFile::encodeName(path);
    const qsizetype slash = name.lastIndexOf('/');
    if (slash <= 0)
        return RegularFileExists(path);
    const QByteArray folder = name.left(slash);
    if (folder != folder_) {
        if (folderFd_ >= 0)
            ::close(folderFd_);
        folder_ = folder;
        folderFd_ = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0)
        return RegularFileExists(path);
    struct stat info {};
    return ::fstatat(folderFd_, name.constData() + slash + 1, &info, 0) == 0 &&
           S_ISREG(info.st_mode);
}
