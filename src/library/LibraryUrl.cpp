#include "library/LibraryUrl.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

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
bool PercentDecode(const QByteArray& text, QByteArray& bytes) {
    bytes.clear();
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            bytes += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            bytes += '%';
            ++i;
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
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
