/*
 * Keeps the record from which a deletion can be undone. JournalOfChange turns the edits of a
 * library change into journal edits, each with its old and new bytes and with details that help to
 * find its place again. Save writes the journal as JSON and Load reads it back, so the two must
 * agree on each field's name and on whether it is text or a number. Each library has its own
 * folder of journals, whose file names sort by time; listing and pruning rely on that order.
 */
#include "results/DeletionJournal.h"

#include "library/ITunesAutomation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <unordered_map>

namespace {

// Load refuses a journal with any other number. A missing field reads as 0 and is refused as well.
constexpr int kJournalFormat = 1;
/// The bytes before a changed value that find its place again.
constexpr qint64 kContextBytes = 64;

// The bytes of an edit are kept as base64, so they come back exactly even where they are not valid
// text. The size is passed along so that a zero byte does not end the string, and a missing field
// gives an empty one.
std::string FromBase64(const QJsonValue& value) {
    const QByteArray bytes = QByteArray::fromBase64(value.toString().toLatin1());
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QJsonObject IdentityJson(const TFileIdentity& identity) {
    // Numbers as text: JSON numbers lose 64-bit precision.
    return {{QStringLiteral("device"), QString::number(identity.Device)},
            {QStringLiteral("inode"), QString::number(identity.Inode)},
            {QStringLiteral("size"), QString::number(identity.Stamp.Size)},
            {QStringLiteral("modifiedNs"), QString::number(identity.Stamp.ModifiedNs)}};
}

// The reverse of IdentityJson. A number that is missing or cannot be read becomes 0 without an
// error.
TFileIdentity IdentityFrom(const QJsonObject& json) {
    TFileIdentity identity;
    identity.Device = json[QStringLiteral("device")].toString().toULongLong();
    identity.Inode = json[QStringLiteral("inode")].toString().toULongLong();
    identity.Stamp.Size = json[QStringLiteral("size")].toString().toLongLong();
    identity.Stamp.ModifiedNs = json[QStringLiteral("modifiedNs")].toString().toLongLong();
    return identity;
}

// These names are stored in the journals. Changing one would make Load refuse the journals that
// already hold the old name.
const char* OriginName(TDocumentEdit::TOrigin origin) {
    switch (origin) {
    case TDocumentEdit::TOrigin::Entry:
        return "entry";
    case TDocumentEdit::TOrigin::Item:
        return "item";
    case TDocumentEdit::TOrigin::Value:
        return "value";
    case TDocumentEdit::TOrigin::Retarget:
        return "retarget";
    }
    return "";
}

// Searches through OriginName, so that the two directions cannot drift apart. A new origin has to
// be added to this list as well, or journals that contain it will not load.
std::optional<TDocumentEdit::TOrigin> OriginFrom(const QString& name) {
    for (const auto origin : {TDocumentEdit::TOrigin::Entry, TDocumentEdit::TOrigin::Item,
                              TDocumentEdit::TOrigin::Value, TDocumentEdit::TOrigin::Retarget}) {
        if (name == QLatin1String(OriginName(origin)))
            return origin;
    }
    return std::nullopt;
}

// Always 16 upper-case hex digits, padded with zeros: 255 becomes "00000000000000FF". The text is
// empty for an entry without an ID, and the field is then left out of the journal.
QString PersistentIDText(const TTrackEntry& entry) {
    return entry.HasPersistentID
               ? QStringLiteral("%1").arg(entry.PersistentID, 16, 16, QLatin1Char('0')).toUpper()
               : QString();
}

// The name is only a fallback, as two playlists may share one.
QString PlaylistLabel(const TFilePlaylist& playlist) {
    return playlist.PersistentID.isEmpty() ? playlist.Name : playlist.PersistentID;
}

/// The places of items among those the file holds before the change, counted on from
/// the last item asked for in each playlist: the change asks in file order, and a
/// playlist of 100,000 items loses thousands.
class TPlacesInFile {
public:
    // Returns how many items before this one the file holds, which is its position there counted
    // from 0. An item that is deleted but still pending counts, as the file has it until this
    // change is written. If item 1 was deleted earlier and is not pending, item 3 has place 2,
    // from items 0 and 2.
    int Place(const TFilePlaylist& playlist, int playlistNo, int item) {
        TCursor& cursor = cursors_[playlistNo];
        // A cursor only moves forward, so a request for an earlier item starts again from the
        // beginning. The answer is still right; it only takes longer.
        if (item < cursor.Item)
            cursor = {};
        for (; cursor.Item < item; ++cursor.Item) {
            const TPlaylistItem& before = playlist.Items[static_cast<size_t>(cursor.Item)];
            cursor.Place += !before.Deleted || before.Pending ? 1 : 0;
        }
        return cursor.Place;
    }

private:
    struct TCursor {
        int Item = 0;
        int Place = 0;
    };
    // By playlist number. A playlist asked for the first time gets a cursor at item 0 and place 0.
    std::unordered_map<int, TCursor> cursors_;
};

/// The bytes just before `at` inside the entry's dict as the change writes them: an
/// undo finds a changed value again by them, and an earlier value of the same entry
/// may have changed too.
std::string WrittenContext(const TLibraryDocument& document, const TTrackEntry& entry,
                           const std::vector<TDocumentEdit>& change, qint64 at) {
    std::string written;
    qint64 from = entry.DictBegin;
    // The change is in file order.
    auto it = std::lower_bound(
        change.begin(), change.end(), entry.DictBegin,
        [](const TDocumentEdit& edit, qint64 begin) { return edit.Edit.Begin < begin; });
    // Joins the unchanged bytes between the edits with the new bytes of each edit. With the dict
    // at 1000, an edit that replaces 1100 to 1103 by 2 bytes, and the value at 1200, the text is
    // 100 + 2 + 97 = 199 bytes long, of which the last 64 are kept. The edit at the value itself
    // is not included.
    for (; it != change.end() && it->Edit.Begin < at; ++it) {
        const TByteEdit& edit = it->Edit;
        if (edit.End > at)
            break;
        written += document.Bytes(from, edit.Begin);
        written += edit.Bytes;
        from = edit.End;
    }
    written += document.Bytes(from, at);
    // Less than 64 bytes are kept when the value stands close to the start of the dict.
    const auto keep = std::min<size_t>(written.size(), static_cast<size_t>(kContextBytes));
    return written.substr(written.size() - keep);
}

/// A JSON string: the text itself when it needs no escaping (numbers, persistent IDs,
/// base64), else as QJsonDocument writes it.
void AppendJsonString(QByteArray& out, const QString& text) {
    // The list lets through only characters that JSON takes as they are. A quote, a backslash, a
    // control character or anything outside ASCII sends the text the slower way.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'/' || c == u'=' ||
                                      c == u'-' || c == u' ');
    });
    if (plain) {
        out += '"';
        out += text.toLatin1();
        out += '"';
        return;
    }
    // The text is wrapped in an array so that Qt does the escaping, and the brackets are then cut
    // off: ["a\"b"] leaves "a\"b" with its quotes.
    QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    out += quoted.mid(1, quoted.size() - 2);
}

// Begins with a comma, so it cannot write the first field of an object. The value is not escaped;
// callers pass only numbers and base64. Without quotes the value becomes a JSON number.
void AppendField(QByteArray& out, const char* name, const QByteArray& value, bool quoted = true) {
    out += ",\"";
    out += name;
    out += quoted ? "\":\"" : "\":";
    out += value;
    if (quoted)
        out += '"';
}

QByteArray Base64(const std::string& bytes) {
    // fromRawData does not copy the bytes, which is enough here because toBase64 returns a new
    // array before the string can go away.
    return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
}

/// The edits, one object a line, written directly and a megabyte at a time: through
/// QJsonObject, thousands of them took most of a deletion's time, and held whole they
/// cost as much memory again as the journal's size. False when a write failed.
bool WriteEditsJson(QIODevice& file, const std::vector<TJournalEdit>& edits,
                    const std::function<void()>& pump) {
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray out;
    out.reserve(kChunk + 4096);
    // Each playlist label is escaped once and then reused, as many edits can belong to the same
    // playlist.
    QHash<QString, QByteArray> playlists;
    for (size_t i = 0; i < edits.size(); ++i) {
        // Checked before an edit is added, so the buffer can pass the limit by the length of one
        // edit. Pumping between the pieces keeps the display alive, and an empty pump is allowed.
        if (out.size() >= kChunk) {
            if (file.write(out) != out.size())
                return false;
            out.clear();
            if (pump)
                pump();
        }
        const TJournalEdit& edit = edits[i];
        out += "{\"kind\":\"";
        out += OriginName(edit.Origin);
        out += '"';
        AppendField(out, "begin", QByteArray::number(edit.Begin));
        AppendField(out, "end", QByteArray::number(edit.End));
        AppendField(out, "old", Base64(edit.Old));
        AppendField(out, "new", Base64(edit.New));
        AppendField(out, "trackID", QByteArray::number(edit.TrackID));
        if (!edit.PersistentID.isEmpty()) {
            out += ",\"persistentID\":";
            AppendJsonString(out, edit.PersistentID);
        }
        // Left out when no remaining entry comes before this one. Load keeps the two cases apart
        // by whether the field is there.
        if (edit.After)
            AppendField(out, "after", QByteArray::number(*edit.After));
        if (!edit.Playlist.isEmpty()) {
            auto label = playlists.find(edit.Playlist);
            if (label == playlists.end()) {
                QByteArray quoted;
                AppendJsonString(quoted, edit.Playlist);
                label = playlists.insert(edit.Playlist, quoted);
            }
            out += ",\"playlist\":";
            out += *label;
            // Written as a number because Load reads it with toInt; the offsets and track IDs are
            // text, like the identity's numbers.
            AppendField(out, "index", QByteArray::number(edit.Index), false);
        }
        if (edit.Origin == TDocumentEdit::TOrigin::Retarget)
            AppendField(out, "newTrackID", QByteArray::number(edit.NewTrackID));
        if (!edit.Context.empty())
            AppendField(out, "context", Base64(edit.Context));
        // No comma after the last edit, as JSON does not allow one. With no edits the loop writes
        // nothing, and the list stays empty but valid.
        out += i + 1 < edits.size() ? "},\n" : "}\n";
    }
    return file.write(out) == out.size();
}

} // namespace

// Writes the whole journal to FilePath, replacing one that is there, and throws EAutomationError
// when any step fails. A deletion calls it twice: before the library is written, and again once
// the fate of the files is known.
void TDeletionJournal::Save(const std::function<void()>& pump) const {
    // Written piece by piece: a deletion of thousands of tracks journals megabytes.
    const QString folder = QFileInfo(FilePath).absolutePath();
    // QSaveFile writes to a temporary file and puts it in place at commit. When a step fails, the
    // journal saved earlier stays as it was.
    QSaveFile out(FilePath);
    // From here the result of each step is carried in this flag, so after a failure the later
    // writes are skipped and the error is raised once, at the end.
    bool written = QDir().mkpath(folder) && out.open(QIODevice::WriteOnly) &&
                   // The journal holds parts of the library, which may be private.
                   out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QJsonObject head{{QStringLiteral("format"), kJournalFormat},
                     {QStringLiteral("library"), Library},
                     {QStringLiteral("date"), Date.toString(Qt::ISODate)},
                     {QStringLiteral("tracks"), Tracks},
                     {QStringLiteral("before"), IdentityJson(Before)}};
    // Missing in the first save of a deletion, when the new library file does not exist yet.
    if (After) {
        QJsonObject after = IdentityJson(*After);
        after[QStringLiteral("blake2b256")] = QString::fromLatin1(AfterHash.toHex());
        head[QStringLiteral("after")] = after;
    }
    QJsonArray files;
    for (const TJournalFile& file : Files) {
        QJsonObject json{{QStringLiteral("path"), file.Path}, {QStringLiteral("fate"), file.Fate}};
        if (!file.TrashedPath.isEmpty()) {
            json[QStringLiteral("trashedPath")] = file.TrashedPath;
            json[QStringLiteral("infoPath")] = file.InfoPath;
        }
        files.append(json);
    }
    head[QStringLiteral("files")] = files;
    // The head object, opened again for the edits that follow it.
    QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Compact);
    // Takes off the closing brace, so {"format":1} goes on as {"format":1,"edits":[ and the last
    // write closes both the list and the object.
    text.chop(1);
    text.append(",\"edits\":[\n");
    written = written && out.write(text) == text.size();
    written = written && WriteEditsJson(out, Edits, pump);
    written = written && out.write("]}\n") == 3;
    if (!written || !out.commit()) {
        throw EAutomationError(
            QCoreApplication::translate("TDeletionJournal",
                                        "The deletion's journal %1 cannot be written: %2")
                .arg(QuotedPath(FilePath), out.errorString()));
    }
}

// Gives nothing when the file cannot be opened, has another format number or contains an edit of
// an unknown kind. Text that is not JSON parses to an empty object and is caught by the format
// check.
std::optional<TDeletionJournal> TDeletionJournal::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root[QStringLiteral("format")].toInt() != kJournalFormat)
        return std::nullopt;
    TDeletionJournal journal;
    journal.FilePath = path;
    journal.Library = root[QStringLiteral("library")].toString();
    journal.Date = QDateTime::fromString(root[QStringLiteral("date")].toString(), Qt::ISODate);
    journal.Tracks = root[QStringLiteral("tracks")].toInt();
    journal.Before = IdentityFrom(root[QStringLiteral("before")].toObject());
    // Without this part After stays unset, which tells a journal whose second save did not take
    // place from a completed one.
    if (root.contains(QStringLiteral("after"))) {
        const QJsonObject after = root[QStringLiteral("after")].toObject();
        journal.After = IdentityFrom(after);
        journal.AfterHash =
            QByteArray::fromHex(after[QStringLiteral("blake2b256")].toString().toLatin1());
    }
    for (const QJsonValue value : root[QStringLiteral("edits")].toArray()) {
        const QJsonObject json = value.toObject();
        const std::optional<TDocumentEdit::TOrigin> origin =
            OriginFrom(json[QStringLiteral("kind")].toString());
        // One unknown edit makes the whole journal unusable, since leaving it out would give an
        // incomplete undo.
        if (!origin)
            return std::nullopt;
        TJournalEdit edit;
        edit.Origin = *origin;
        edit.Begin = json[QStringLiteral("begin")].toString().toLongLong();
        edit.End = json[QStringLiteral("end")].toString().toLongLong();
        edit.Old = FromBase64(json[QStringLiteral("old")]);
        edit.New = FromBase64(json[QStringLiteral("new")]);
        edit.TrackID = json[QStringLiteral("trackID")].toString().toLongLong();
        edit.PersistentID = json[QStringLiteral("persistentID")].toString();
        if (json.contains(QStringLiteral("after")))
            edit.After = json[QStringLiteral("after")].toString().toLongLong();
        edit.Playlist = json[QStringLiteral("playlist")].toString();
        edit.Index = json[QStringLiteral("index")].toInt();
        edit.NewTrackID = json[QStringLiteral("newTrackID")].toString().toLongLong();
        edit.Context = FromBase64(json[QStringLiteral("context")]);
        journal.Edits.push_back(std::move(edit));
    }
    for (const QJsonValue value : root[QStringLiteral("files")].toArray()) {
        const QJsonObject json = value.toObject();
        journal.Files.push_back({json[QStringLiteral("path")].toString(),
                                 json[QStringLiteral("fate")].toString(),
                                 json[QStringLiteral("trashedPath")].toString(),
                                 json[QStringLiteral("infoPath")].toString()});
    }
    return journal;
}

// Has to run before the change is written, while the document still gives the old bytes and the
// identity of the old file. The edits keep the order of the change, and WrittenContext and
// TPlacesInFile count on that being file order.
TDeletionJournal JournalOfChange(const TLibraryDocument& document,
                                 const std::vector<TDocumentEdit>& change,
                                 const std::function<void()>& pump) {
    TDeletionJournal journal;
    journal.Library = document.Path();
    journal.Date = QDateTime::currentDateTime();
    journal.Before = document.Disk();
    const auto& tracks = document.Tracks();
    TPlacesInFile places;
    for (const TDocumentEdit& change1 : change) {
        // Pumps once in 4096 edits, at sizes 4095, 8191 and so on. One edit is added in each pass,
        // so no such size is skipped or met twice.
        if (pump && journal.Edits.size() % 4096 == 4095)
            pump();
        TJournalEdit edit;
        edit.Origin = change1.Origin;
        edit.Begin = change1.Edit.Begin;
        edit.End = change1.Edit.End;
        // Both offsets refer to the library file before the change, so this is exactly the text
        // that the edit takes out or replaces.
        edit.Old = document.Bytes(edit.Begin, edit.End);
        edit.New = change1.Edit.Bytes;
        switch (change1.Origin) {
        case TDocumentEdit::TOrigin::Entry:
        case TDocumentEdit::TOrigin::Value: {
            const TTrackEntry& entry = tracks[static_cast<size_t>(change1.Ordinal)];
            edit.TrackID = entry.FileTrackID;
            edit.PersistentID = PersistentIDText(entry);
            if (change1.Origin == TDocumentEdit::TOrigin::Entry) {
                // Only removed entries count as tracks; one track can bring along many edits of
                // playlist items.
                ++journal.Tracks;
                // Looks back for the nearest entry that is not deleted. If the entries with IDs 5,
                // 6 and 7 stand in a row and 6 and 7 go, both name 5. A deleted neighbour would be
                // no landmark, as it is not in the new file.
                for (int before = change1.Ordinal - 1; before >= 0; --before) {
                    if (!tracks[static_cast<size_t>(before)].Deleted) {
                        edit.After = tracks[static_cast<size_t>(before)].FileTrackID;
                        break;
                    }
                }
            } else {
                // A changed value sits inside an entry that stays, so it is found by the text
                // before it instead of by a neighbouring entry.
                edit.Context = WrittenContext(document, entry, change, edit.Begin);
            }
            break;
        }
        case TDocumentEdit::TOrigin::Item:
        case TDocumentEdit::TOrigin::Retarget: {
            const TFilePlaylist& playlist =
                document.Playlists()[static_cast<size_t>(change1.Playlist)];
            // For a retargeted item this is the track it pointed to before; the new one is taken
            // from the written bytes below.
            edit.TrackID = playlist.Items[static_cast<size_t>(change1.Item)].TrackID;
            edit.Playlist = PlaylistLabel(playlist);
            edit.Index = places.Place(playlist, change1.Playlist, change1.Item);
            // The replacement bytes are the new track ID as decimal digits, so "1234" gives 1234.
            if (change1.Origin == TDocumentEdit::TOrigin::Retarget)
                edit.NewTrackID = QByteArray::fromStdString(edit.New).toLongLong();
            break;
        }
        }
        journal.Edits.push_back(std::move(edit));
    }
    return journal;
}

// The folder is named after the first 16 hex digits of a hash of the library's absolute path. A
// relative and an absolute spelling of one path meet in the same folder, while a library moved
// elsewhere starts a new one and no longer finds its old journals.
QString JournalFolder(const QString& dataFolder, const QString& libraryPath) {
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(libraryPath).absoluteFilePath().toUtf8(),
                                 QCryptographicHash::Sha1)
            .toHex()
            .left(16);
    return QDir(dataFolder).filePath(QStringLiteral("journal/") + QString::fromLatin1(key));
}

// Only chooses a free name; the folder and the file are created by Save.
QString NewJournalPath(const QString& dataFolder, const QString& libraryPath) {
    const QDir folder(JournalFolder(dataFolder, libraryPath));
    // Names sort by time, so that the newest is the last; in UTC, so that a clock put
    // back in the autumn does not sort a newer one first.
    const QString stem =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString path;
    // The empty path lets the loop run once. The number starts at 00 and rises while the name is
    // taken, so two journals of the same millisecond get -00 and -01 and still sort in order.
    for (int n = 0; path.isEmpty() || QFileInfo::exists(path); ++n)
        path =
            folder.filePath(QStringLiteral("%1-%2.json").arg(stem).arg(n, 2, 10, QLatin1Char('0')));
    return path;
}

// Newest first. The names begin with their UTC time, so sorting by name and reversing is enough,
// and no file has to be opened. A folder that does not exist gives an empty list.
QStringList JournalsOf(const QString& dataFolder, const QString& libraryPath) {
    QDir folder(JournalFolder(dataFolder, libraryPath));
    QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    std::reverse(names.begin(), names.end());
    QStringList paths;
    for (const QString& name : names)
        paths << folder.filePath(name);
    return paths;
}

void PruneJournals(const QString& dataFolder, const QString& libraryPath, int keep) {
    const QStringList journals = JournalsOf(dataFolder, libraryPath);
    // The first entries of the list are the newest and are kept. With 12 journals and keep at 10,
    // those at 10 and 11 go, the two oldest. A file that cannot be removed is passed over and
    // comes up again at the next pruning.
    for (qsizetype i = keep; i < journals.size(); ++i)
        QFile::remove(journals[i]);
}
