/*
 * Builds file URLs and file names from library text: EncodeFileUrl puts a scheme and optional host
 * before the output of EncodeFilePath, which escapes byte by byte, and SafeFileName works on its
 * own.
 */
#include "genlibrary/LocationUrl.h"

#include <QByteArray>

namespace {

bool StaysLiteral(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '/':
    case ':':
    case '.':
    case '-':
    case '_':
    case '\'':
    case '(':
    case ')':
    case ',':
    case '&':
    case '+':
        return true;
    default:
        return false;
    }
}

} // namespace

QString EncodeFilePath(const QString& absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = absolutePath.toUtf8();
    QByteArray path;
    path.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (StaysLiteral(c)) {
            path.append(c);
        } else {
            // Without the unsigned cast a byte above 0x7F could be negative and index outside
            // kHex; é is C3 A9 and becomes %C3%A9.
            const auto byte = static_cast<unsigned char>(c);
            path.append('%');
            path.append(kHex[byte >> 4]);
            path.append(kHex[byte & 0x0F]);
        }
    }
    return QString::fromLatin1(path);
}

QString EncodeFileUrl(const QString& absolutePath, bool withLocalhost) {
    // The slash after the host comes from the path, so absolutePath must begin with one.
    return (withLocalhost ? QStringLiteral("file://localhost") : QStringLiteral("file://")) +
           EncodeFilePath(absolutePath);
}

QString SafeFileName(const QString& tag, const QString& fallback) {
    if (tag.isEmpty())
        return fallback;
    QString name = tag;
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}
