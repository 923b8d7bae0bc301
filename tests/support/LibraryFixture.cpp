#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString Escaped(const QString& text, bool escape) {
    if (!escape)
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&#38;");
        else if (c == u'<')
            out += QStringLiteral("&#60;");
        else if (c == u'>')
            out += QStringLiteral("&#62;");
        else
            out += c;
    }
    return out;
}

void AddProperty(QString& xml, const QString& indent, const TFixtureProperty& property,
                 bool escape) {
    xml +=
        indent + QStringLiteral("<key>") + Escaped(property.Key, escape) + QStringLiteral("</key>");
    if (property.Type == u"true" || property.Type == u"false")
        xml += QStringLiteral("<%1/>\n").arg(property.Type);
    else
        xml += QStringLiteral("<%1>%2</%1>\n").arg(property.Type, Escaped(property.Value, escape));
}

int TrackIdOf(const TFixtureTrack& track, int fallback) {
    for (const TFixtureProperty& property : track) {
        if (property.Key == u"Track ID") {
            bool ok = false;
            const int id = property.Value.toInt(&ok);
            if (ok)
                return id;
        }
    }
    return fallback;
}

void AddPlaylist(QString& xml, const TFixturePlaylist& playlist, bool master, bool escape) {
    xml += QStringLiteral("\t\t<dict>\n");
    if (master)
        xml += QStringLiteral("\t\t\t<key>Master</key><true/>\n");
    xml += QStringLiteral("\t\t\t<key>Name</key><string>%1</string>\n")
               .arg(Escaped(playlist.Name, escape));
    xml += QStringLiteral("\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n");
    for (const int id : playlist.TrackIDs)
        xml += QStringLiteral("\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key>"
                              "<integer>%1</integer>\n\t\t\t\t</dict>\n")
                   .arg(id);
    xml += QStringLiteral("\t\t\t</array>\n\t\t</dict>\n");
}

} // namespace

QByteArray BuildLibraryXml(const std::vector<TFixtureTrack>& tracks,
                           const TLibraryFixtureOptions& options) {
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\">\n<dict>\n"
                                 "\t<key>Major Version</key><integer>1</integer>\n"
                                 "\t<key>Minor Version</key><integer>1</integer>\n"
                                 "\t<key>Application Version</key><string>12.0.0</string>\n"
                                 "\t<key>Tracks</key>\n\t<dict>\n");
    TFixturePlaylist master{QStringLiteral("Library"), {}};
    int nextId = 100;
    for (const TFixtureTrack& track : tracks) {
        const int id = TrackIdOf(track, nextId++);
        master.TrackIDs.push_back(id);
        xml += QStringLiteral("\t\t<key>%1</key>\n\t\t<dict>\n").arg(id);
        for (const TFixtureProperty& property : track)
            AddProperty(xml, QStringLiteral("\t\t\t"), property, options.EscapeText);
        xml += QStringLiteral("\t\t</dict>\n");
    }
    xml += QStringLiteral("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n");
    if (options.MasterPlaylist)
        AddPlaylist(xml, master, true, options.EscapeText);
    for (const TFixturePlaylist& playlist : options.Playlists)
        AddPlaylist(xml, playlist, false, options.EscapeText);
    xml += QStringLiteral("\t</array>\n</dict>\n</plist>\n");
    if (options.Crlf)
        xml.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QByteArray bytes = xml.toUtf8();
    if (options.Bom)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

QString FixtureFileUrl(const QString& absolutePath, bool localhostHost) {
    static const char hex[] = "0123456789ABCDEF";
    QString url = localhostHost ? QStringLiteral("file://localhost") : QStringLiteral("file://");
    for (const char c : absolutePath.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == ' ' || byte == '%' || byte == '#' || byte == '[' ||
            byte == ']') {
            url += u'%';
            url += QChar(hex[byte >> 4]);
            url += QChar(hex[byte & 0xF]);
        } else {
            url += QChar(byte);
        }
    }
    return url;
}

TFixtureDir::TFixtureDir() = default;

QString TFixtureDir::Path(const QString& relativePath) const {
    return dir_.filePath(relativePath);
}

QString TFixtureDir::WriteFile(const QString& relativePath, const QByteArray& content) {
    const QString path = Path(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        return {};
    return path;
}

QString TFixtureDir::WriteLibrary(const std::vector<TFixtureTrack>& tracks,
                                  const TLibraryFixtureOptions& options, const QString& name) {
    return WriteFile(name, BuildLibraryXml(tracks, options));
}
