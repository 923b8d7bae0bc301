#include "library/LibraryDocument.h"

#include "library/ITunesAutomation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ParseChunk = 1 << 20;
/// Bytes read at a time when the file is copied.
constexpr qint64 CopyChunk = 1 << 20;
/// Bytes read at a time for track properties: the entries that follow are
/// usually asked for next.
constexpr qint64 PropertiesBlock = 64 << 10;
/// Library files nest five levels; anything far deeper is not a library.
constexpr size_t MaxDepth = 64;

std::string_view TrimmedView(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

/// Compares a trimmed text without regard to ASCII case.
bool TrimmedKeyIs(std::string_view text, std::string_view name) {
    if (text.size() != name.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char a = text[i];
        char b = name[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

/// Keys are compared trimmed and without regard to ASCII case, as the XML reader does.
bool KeyIs(std::string_view text, std::string_view name) {
    return TrimmedKeyIs(TrimmedView(text), name);
}

bool ParseDecimal(std::string_view text, qint64& value) {
    text = TrimmedView(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool ParsePersistentID(std::string_view text, quint64& value) {
    text = TrimmedView(text);
    if (text.empty() || text.size() > 16)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

QString FileText(const QString& path) {
    return QStringLiteral("\"%1\"").arg(path);
}

[[noreturn]] void ThrowLoadError(const QString& path, const QString& what) {
    throw EAutomationError(
        QStringLiteral("Cannot open the library file %1: %2. Choose an iTunes-format library "
                       "XML file, or restore this one from a backup.")
            .arg(FileText(path), what));
}

QString ElementText(std::string_view name) {
    return QStringLiteral("<%1>").arg(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

enum class TElem : quint8 {
    Plist,
    Dict,
    Array,
    Key,
    String,
    Integer,
    Real,
    Date,
    Data,
    True,
    False
};
enum class TRole : quint8 { Root, Top, Tracks, Track, Playlists, Playlist, Items, Item, Other };
enum class TKey : quint8 {
    Other,
    Tracks,
    Playlists,
    PersistentID,
    TrackType,
    Movie,
    TVShow,
    MusicVideo,
    HasVideo,
    Podcast,
    Name,
    Master,
    Folder,
    DistinguishedKind,
    PlaylistItems,
    TrackID
};

bool ElementFromName(const char* name, TElem& elem) {
    static constexpr std::pair<const char*, TElem> names[] = {
        {"key", TElem::Key},     {"string", TElem::String}, {"integer", TElem::Integer},
        {"dict", TElem::Dict},   {"date", TElem::Date},     {"true", TElem::True},
        {"false", TElem::False}, {"array", TElem::Array},   {"data", TElem::Data},
        {"real", TElem::Real},   {"plist", TElem::Plist}};
    // Elements come by the million: the first letter rules out most names.
    for (const auto& [text, value] : names) {
        if (name[0] == text[0] && std::strcmp(name, text) == 0) {
            elem = value;
            return true;
        }
    }
    return false;
}

bool IsContainer(TElem elem) {
    return elem == TElem::Dict || elem == TElem::Array || elem == TElem::Plist;
}

template <typename T, size_t N>
bool FindKey(std::string_view text, const std::pair<std::string_view, T> (&keys)[N], T& found) {
    text = TrimmedView(text);
    for (const auto& [name, value] : keys) {
        if (TrimmedKeyIs(text, name)) {
            found = value;
            return true;
        }
    }
    return false;
}

TKey ClassifyKey(TRole role, std::string_view text) {
    static constexpr std::pair<std::string_view, TKey> topKeys[] = {{"Tracks", TKey::Tracks},
                                                                    {"Playlists", TKey::Playlists}};
    static constexpr std::pair<std::string_view, TKey> trackKeys[] = {
        {"Persistent ID", TKey::PersistentID},
        {"Track Type", TKey::TrackType},
        {"Movie", TKey::Movie},
        {"TV Show", TKey::TVShow},
        {"Music Video", TKey::MusicVideo},
        {"Has Video", TKey::HasVideo},
        {"Podcast", TKey::Podcast}};
    static constexpr std::pair<std::string_view, TKey> playlistKeys[] = {
        {"Name", TKey::Name},
        {"Master", TKey::Master},
        {"Folder", TKey::Folder},
        {"Distinguished Kind", TKey::DistinguishedKind},
        {"Playlist Items", TKey::PlaylistItems}};
    static constexpr std::pair<std::string_view, TKey> itemKeys[] = {{"Track ID", TKey::TrackID}};
    TKey key = TKey::Other;
    switch (role) {
    case TRole::Top:
        FindKey(text, topKeys, key);
        break;
    case TRole::Track:
        FindKey(text, trackKeys, key);
        break;
    case TRole::Playlist:
        FindKey(text, playlistKeys, key);
        break;
    case TRole::Item:
        FindKey(text, itemKeys, key);
        break;
    default:
        break;
    }
    return key;
}

quint8 FlagOfKey(TKey key) {
    switch (key) {
    case TKey::Movie:
        return TrackFlagMovie;
    case TKey::TVShow:
        return TrackFlagTVShow;
    case TKey::MusicVideo:
        return TrackFlagMusicVideo;
    case TKey::HasVideo:
        return TrackFlagHasVideo;
    case TKey::Podcast:
        return TrackFlagPodcast;
    default:
        return 0;
    }
}

/// One open element of the structural pass.
struct TFrame {
    TElem Elem = TElem::Plist;
    TRole Role = TRole::Other;
    TKey ValueKey = TKey::Other; ///< the key this element is the value of
    bool HasValue = false;       ///< plist: its value has come
    bool KeyWaiting = false;     ///< dict: a key waits for its value
    TKey Key = TKey::Other;      ///< dict: the waiting key
    qint64 Begin = 0;
    qint64 StartTagEnd = 0;
    qint64 KeyBegin = 0;
};

/// The single expat pass that checks the structure and notes what the listing and
/// the rewrite need, without decoding the tracks' properties.
class TLibraryLoader {
public:
    TLibraryLoader(const QString& path, std::vector<TTrackEntry>& tracks,
                   std::vector<TFilePlaylist>& playlists)
        : path_(path), tracks_(tracks), playlists_(playlists) {}

    /// Parses the first `size` bytes of the open file (fewer if it is shorter now);
    /// returns how many were parsed.
    qint64 Run(int fd, qint64 size) {
        // Forcing UTF-8 makes a file in another encoding fail as not well-formed
        // instead of giving byte offsets the rewrite could not use.
        parser_ = XML_ParserCreate("UTF-8");
        if (parser_ == nullptr)
            ThrowLoadError(path_, QStringLiteral("out of memory"));
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &TLibraryLoader::OnStart, &TLibraryLoader::OnEnd);
        XML_SetCharacterDataHandler(parser_, &TLibraryLoader::OnText);
        XML_SetEntityDeclHandler(parser_, &TLibraryLoader::OnEntityDecl);
        XML_SetSkippedEntityHandler(parser_, &TLibraryLoader::OnSkippedEntity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        stack_.reserve(MaxDepth);

        // The file is parsed in chunks read straight into the parser's buffer; its
        // bytes are read again from the open file when they are needed.
        qint64 offset = 0;
        bool ok = true;
        while (ok) {
            const auto want = static_cast<int>(std::min<qint64>(ParseChunk, size - offset));
            void* buffer = XML_GetBuffer(parser_, std::max(want, 1));
            if (buffer == nullptr) {
                XML_ParserFree(parser_);
                ThrowLoadError(path_, QStringLiteral("out of memory"));
            }
            ssize_t length = 0;
            if (want > 0) {
                do {
                    length = ::pread(fd, buffer, static_cast<size_t>(want), offset);
                } while (length < 0 && errno == EINTR);
            }
            if (length < 0) {
                const QString reason = QString::fromLocal8Bit(std::strerror(errno));
                XML_ParserFree(parser_);
                ThrowLoadError(path_, QStringLiteral("it cannot be read (%1)").arg(reason));
            }
            const bool final = length == 0;
            ok = XML_ParseBuffer(parser_, static_cast<int>(length), final ? 1 : 0) == XML_STATUS_OK;
            offset += length;
            if (final)
                break;
        }

        if (!ok) {
            QString what = error_;
            if (what.isEmpty()) {
                what = QStringLiteral("it is not well-formed XML (line %1, column %2: %3)")
                           .arg(XML_GetCurrentLineNumber(parser_))
                           .arg(XML_GetCurrentColumnNumber(parser_) + 1)
                           .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser_))));
            }
            XML_ParserFree(parser_);
            ThrowLoadError(path_, what);
        }
        XML_ParserFree(parser_);
        if (!topSeen_)
            ThrowLoadError(path_,
                           QStringLiteral("it is not a library: its property list holds no dict"));
        if (!tracksSeen_)
            ThrowLoadError(path_, QStringLiteral("it is not a library: it has no Tracks section"));
        return offset;
    }

    ~TLibraryLoader() = default;
    TLibraryLoader(const TLibraryLoader&) = delete;
    TLibraryLoader& operator=(const TLibraryLoader&) = delete;

private:
    void Fail(const QString& what) {
        if (error_.isEmpty()) {
            error_ = QStringLiteral("line %1: %2").arg(XML_GetCurrentLineNumber(parser_)).arg(what);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    static void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
        static_cast<TLibraryLoader*>(data)->Fail(
            QStringLiteral("it declares XML entities, which a library file never does, so it is "
                           "refused for safety"));
    }

    static void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int) {
        static_cast<TLibraryLoader*>(data)->Fail(
            QStringLiteral("it refers to the undefined entity &%1;").arg(QString::fromUtf8(name)));
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
        static_cast<TLibraryLoader*>(data)->Start(name);
    }
    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        static_cast<TLibraryLoader*>(data)->End();
    }
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<TLibraryLoader*>(data);
        if (self->capturing_)
            self->text_.append(text, static_cast<size_t>(length));
    }

    void Start(const char* name) {
        TElem elem = TElem::Plist;
        const bool known = ElementFromName(name, elem);
        if (stack_.empty() && (!known || elem != TElem::Plist)) {
            return Fail(QStringLiteral("it is not a property list: its root element is %1")
                            .arg(ElementText(name)));
        }
        if (!known)
            return Fail(QStringLiteral("unexpected element %1").arg(ElementText(name)));
        const qint64 begin = XML_GetCurrentByteIndex(parser_);
        const qint64 tagEnd = begin + XML_GetCurrentByteCount(parser_);
        TFrame frame;
        frame.Elem = elem;
        frame.Begin = begin;
        frame.StartTagEnd = tagEnd;

        if (stack_.empty()) {
            frame.Role = TRole::Root;
            stack_.push_back(frame);
            return;
        }
        if (stack_.size() >= MaxDepth)
            return Fail(QStringLiteral("elements are nested too deeply"));

        TFrame& parent = stack_.back();
        if (!IsContainer(parent.Elem)) {
            return Fail(QStringLiteral("element %1 inside %2")
                            .arg(ElementText(name), ElementText(NameOf(parent.Elem))));
        }
        if (elem == TElem::Plist)
            return Fail(QStringLiteral("a <plist> inside the property list"));

        if (parent.Elem == TElem::Dict) {
            if (elem == TElem::Key) {
                if (parent.KeyWaiting)
                    return Fail(QStringLiteral("a <key> without a value"));
                parent.KeyBegin = begin;
                BeginCapture(parent.Role == TRole::Top || parent.Role == TRole::Tracks ||
                             parent.Role == TRole::Track || parent.Role == TRole::Playlist ||
                             parent.Role == TRole::Item);
                stack_.push_back(frame);
                return;
            }
            if (!parent.KeyWaiting)
                return Fail(QStringLiteral("a value without a <key> in a <dict>"));
            parent.KeyWaiting = false;
            frame.ValueKey = parent.Key;
        } else if (elem == TElem::Key) {
            return Fail(QStringLiteral("a <key> outside a <dict>"));
        }
        if (!AssignRole(parent, frame, name))
            return;
        stack_.push_back(frame);
    }

    static std::string_view NameOf(TElem elem) {
        static constexpr std::string_view names[] = {"plist",  "dict",    "array", "key",
                                                     "string", "integer", "real",  "date",
                                                     "data",   "true",    "false"};
        return names[static_cast<size_t>(elem)];
    }

    /// Fails unless the element is of the kind the place requires.
    bool Expect(const TFrame& frame, TElem expected, const QString& subject, const char* name) {
        if (frame.Elem == expected)
            return true;
        const bool vowel = expected == TElem::Array;
        Fail(QStringLiteral("%1 %2, not %3<%4>")
                 .arg(subject, ElementText(name),
                      vowel ? QStringLiteral("an ") : QStringLiteral("a "),
                      QString::fromLatin1(NameOf(expected).data(),
                                          qsizetype(NameOf(expected).size()))));
        return false;
    }

    void BeginCapture(bool capture) {
        capturing_ = capture;
        text_.clear();
    }

    /// Gives a value element its role from where it stands; false after a failure.
    bool AssignRole(TFrame& parent, TFrame& frame, const char* name) {
        frame.Role = TRole::Other;
        switch (parent.Role) {
        case TRole::Root:
            if (parent.HasValue) {
                Fail(QStringLiteral("the property list holds more than one value"));
                return false;
            }
            parent.HasValue = true;
            if (!Expect(frame, TElem::Dict,
                        QStringLiteral("it is not a library: its property list holds"), name))
                return false;
            frame.Role = TRole::Top;
            topSeen_ = true;
            return true;
        case TRole::Top:
            if (frame.ValueKey == TKey::Tracks && !tracksSeen_) {
                if (!Expect(frame, TElem::Dict, QStringLiteral("its Tracks entry is"), name))
                    return false;
                frame.Role = TRole::Tracks;
                tracksSeen_ = true;
            } else if (frame.ValueKey == TKey::Playlists && !playlistsSeen_) {
                if (!Expect(frame, TElem::Array, QStringLiteral("its Playlists entry is"), name))
                    return false;
                frame.Role = TRole::Playlists;
                playlistsSeen_ = true;
            }
            return true;
        case TRole::Tracks:
            if (!Expect(frame, TElem::Dict,
                        QStringLiteral("track %1 is").arg(QString::number(pendingTrackID_)), name))
                return false;
            frame.Role = TRole::Track;
            track_ = TTrackEntry();
            track_.Entry.Begin = parent.KeyBegin;
            track_.DictBegin = frame.Begin;
            track_.FileTrackID = pendingTrackID_;
            return true;
        case TRole::Track:
            if (frame.Elem == TElem::True) {
                track_.Flags = static_cast<quint8>(track_.Flags | FlagOfKey(frame.ValueKey));
            } else if (frame.ValueKey == TKey::PersistentID || frame.ValueKey == TKey::TrackType) {
                BeginCapture(!IsContainer(frame.Elem));
            }
            return true;
        case TRole::Playlists:
            if (!Expect(frame, TElem::Dict, QStringLiteral("a playlist is"), name))
                return false;
            frame.Role = TRole::Playlist;
            playlists_.emplace_back();
            return true;
        case TRole::Playlist:
            if (frame.ValueKey == TKey::PlaylistItems) {
                if (!Expect(frame, TElem::Array,
                            QStringLiteral("the Playlist Items of a playlist are"), name))
                    return false;
                frame.Role = TRole::Items;
            } else if (frame.Elem == TElem::True) {
                if (frame.ValueKey == TKey::Master)
                    playlists_.back().IsMaster = true;
                else if (frame.ValueKey == TKey::Folder)
                    playlists_.back().IsFolder = true;
            } else if (frame.ValueKey == TKey::Name || frame.ValueKey == TKey::DistinguishedKind) {
                BeginCapture(!IsContainer(frame.Elem));
            }
            return true;
        case TRole::Items:
            if (!Expect(frame, TElem::Dict, QStringLiteral("a playlist item is"), name))
                return false;
            frame.Role = TRole::Item;
            item_ = TPlaylistItem();
            item_.Range.Begin = frame.Begin;
            return true;
        case TRole::Item:
            if (frame.ValueKey == TKey::TrackID)
                BeginCapture(!IsContainer(frame.Elem));
            return true;
        case TRole::Other:
            return true;
        }
        return true;
    }

    void End() {
        const TFrame frame = stack_.back();
        stack_.pop_back();
        qint64 end = XML_GetCurrentByteIndex(parser_) + XML_GetCurrentByteCount(parser_);
        if (XML_GetCurrentByteCount(parser_) == 0)
            end = frame.StartTagEnd; // an empty-element tag such as <dict/>
        if (frame.Elem == TElem::Dict && frame.KeyWaiting)
            return Fail(QStringLiteral("a <key> without a value at the end of a <dict>"));
        if (stack_.empty())
            return;
        TFrame& parent = stack_.back();

        if (frame.Elem == TElem::Key) {
            capturing_ = false;
            parent.KeyWaiting = true;
            parent.Key = ClassifyKey(parent.Role, text_);
            if (parent.Role == TRole::Tracks) {
                qint64 id = 0;
                if (!ParseDecimal(text_, id) || id < INT_MIN || id > INT_MAX) {
                    return Fail(QStringLiteral("the track key \"%1\" is not a track number")
                                    .arg(QString::fromUtf8(text_.data(), qsizetype(text_.size()))));
                }
                pendingTrackID_ = static_cast<int>(id);
            }
            return;
        }

        switch (frame.Role) {
        case TRole::Track:
            track_.Entry.End = end;
            tracks_.push_back(track_);
            return;
        case TRole::Item:
            item_.Range.End = end;
            playlists_.back().Items.push_back(item_);
            return;
        default:
            break;
        }
        if (!capturing_)
            return;
        capturing_ = false;
        if (parent.Role == TRole::Track) {
            if (frame.ValueKey == TKey::PersistentID) {
                if (!ParsePersistentID(text_, track_.PersistentID)) {
                    return Fail(
                        QStringLiteral("track %1 has the persistent ID \"%2\", which is not "
                                       "a hexadecimal number of up to 16 digits")
                            .arg(track_.FileTrackID)
                            .arg(QString::fromUtf8(text_.data(), qsizetype(text_.size()))));
                }
                track_.HasPersistentID = true;
            } else if (frame.ValueKey == TKey::TrackType) {
                if (KeyIs(text_, "File"))
                    track_.Type = TTrackType::File;
                else if (KeyIs(text_, "URL"))
                    track_.Type = TTrackType::URL;
                else if (KeyIs(text_, "Remote"))
                    track_.Type = TTrackType::Remote;
                else
                    track_.Type = TTrackType::Other;
            }
        } else if (parent.Role == TRole::Playlist) {
            if (frame.ValueKey == TKey::Name) {
                playlists_.back().Name = QString::fromUtf8(text_.data(), qsizetype(text_.size()));
            } else if (frame.ValueKey == TKey::DistinguishedKind) {
                qint64 kind = 0;
                if (ParseDecimal(text_, kind))
                    playlists_.back().DistinguishedKind = kind;
            }
        } else if (parent.Role == TRole::Item && frame.ValueKey == TKey::TrackID) {
            // An item that names no valid track is dangling: kept, never matched.
            item_.HasTrackID = ParseDecimal(text_, item_.TrackID);
        }
    }

    const QString& path_;
    std::vector<TTrackEntry>& tracks_;
    std::vector<TFilePlaylist>& playlists_;
    XML_Parser parser_ = nullptr;
    std::vector<TFrame> stack_;
    std::string text_;
    bool capturing_ = false;
    QString error_;
    bool topSeen_ = false;
    bool tracksSeen_ = false;
    bool playlistsSeen_ = false;
    int pendingTrackID_ = 0;
    TTrackEntry track_;
    TPlaylistItem item_;
};

/// Decodes one track dict (a well-formed fragment of the loaded file).
class TTrackDecoder {
public:
    explicit TTrackDecoder(TTrackProperties& properties) : properties_(properties) {}

    bool Decode(const char* data, qint64 length) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        if (parser == nullptr)
            return false;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TTrackDecoder::OnStart, &TTrackDecoder::OnEnd);
        XML_SetCharacterDataHandler(parser, &TTrackDecoder::OnText);
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        const bool ok = XML_Parse(parser, data, static_cast<int>(length), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        return ok;
    }

private:
    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
        auto* self = static_cast<TTrackDecoder*>(data);
        ++self->depth_;
        self->text_.clear();
        self->capturing_ = self->depth_ == 2;
        self->inKey_ = self->capturing_ && std::strcmp(name, "key") == 0;
    }
    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        auto* self = static_cast<TTrackDecoder*>(data);
        if (self->depth_ == 2 && self->capturing_) {
            if (self->inKey_)
                self->key_ = self->text_;
            else if (self->Classify())
                self->properties_.Set(self->property_, self->text_);
        }
        self->capturing_ = false;
        --self->depth_;
    }
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<TTrackDecoder*>(data);
        if (self->capturing_)
            self->text_.append(text, static_cast<size_t>(length));
    }

    bool Classify() {
        static constexpr std::pair<std::string_view, TTrackProperty> keys[] = {
            {"Name", TTrackProperty::Name},
            {"Artist", TTrackProperty::Artist},
            {"Album", TTrackProperty::Album},
            {"Location", TTrackProperty::Location},
            {"Size", TTrackProperty::Size},
            {"Total Time", TTrackProperty::TotalTime},
            {"Bit Rate", TTrackProperty::BitRate},
            {"Date Added", TTrackProperty::DateAdded},
            {"Play Count", TTrackProperty::PlayCount},
            {"Rating", TTrackProperty::Rating},
            {"Artwork Count", TTrackProperty::ArtworkCount}};
        return FindKey(key_, keys, property_);
    }

    TTrackProperties& properties_;
    int depth_ = 0;
    bool capturing_ = false;
    bool inKey_ = false;
    std::string key_;
    std::string text_;
    TTrackProperty property_ = TTrackProperty::Name;
};

/// Widens an element's range to its whole lines (indentation and line break)
/// when nothing else shares those lines, so that leaving it out leaves no trace.
template <typename ByteAt> TByteRange WholeLines(qint64 size, TByteRange range, ByteAt&& byteAt) {
    qint64 begin = range.Begin;
    while (begin > 0 && (byteAt(begin - 1) == '\t' || byteAt(begin - 1) == ' '))
        --begin;
    if (begin > 0 && byteAt(begin - 1) != '\n')
        return range;
    qint64 end = range.End;
    while (end < size && (byteAt(end) == '\t' || byteAt(end) == ' '))
        ++end;
    if (end < size && byteAt(end) == '\r' && end + 1 < size && byteAt(end + 1) == '\n')
        return {begin, end + 2};
    if (end < size && byteAt(end) == '\n')
        return {begin, end + 1};
    return range;
}

QString PropertyName(TTrackProperty property) {
    static const char* const names[] = {"Name",       "Artist",     "Album",        "Location",
                                        "Size",       "Total Time", "Bit Rate",     "Date Added",
                                        "Play Count", "Rating",     "Artwork Count"};
    return QString::fromLatin1(names[static_cast<size_t>(property)]);
}

bool SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

/// Reads the bytes [begin, end) of the file as loaded into `out`.
using TRangeReader = std::function<void(qint64 begin, qint64 end, char* out)>;

/// Writes the first `size` bytes read through `read`, less the ranges to leave out,
/// atomically: aside in the same folder, synced, then renamed.
void WriteAtomically(const QString& path, qint64 size, const TRangeReader& read,
                     const std::vector<TByteRange>& leaveOut) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EAutomationError(QStringLiteral("cannot create a file beside %1: %2")
                                   .arg(FileText(path), file.errorString()));
    std::vector<char> buffer(static_cast<size_t>(std::min<qint64>(CopyChunk, size)));
    qint64 from = 0;
    auto write = [&](qint64 begin, qint64 end) {
        while (begin < end) {
            const qint64 length = std::min<qint64>(end - begin, CopyChunk);
            read(begin, begin + length, buffer.data());
            if (file.write(buffer.data(), length) != length) {
                throw EAutomationError(
                    QStringLiteral("cannot write %1: %2").arg(FileText(path), file.errorString()));
            }
            begin += length;
        }
    };
    for (const TByteRange& range : leaveOut) {
        write(from, range.Begin);
        from = range.End;
    }
    write(from, size);
    if (!file.commit())
        throw EAutomationError(
            QStringLiteral("cannot replace %1: %2").arg(FileText(path), file.errorString()));
    SyncFolder(QFileInfo(path).absolutePath());
}

qint64 ModifiedNs(const struct stat& info) {
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 +
           static_cast<qint64>(info.st_mtim.tv_nsec);
}

} // namespace

bool TTrackProperties::Has(TTrackProperty property) const {
    return (present_ & (1u << static_cast<unsigned>(property))) != 0;
}

void TTrackProperties::Set(TTrackProperty property, std::string text) {
    present_ |= 1u << static_cast<unsigned>(property);
    texts_[static_cast<size_t>(property)] = std::move(text);
}

QString TTrackProperties::Text(TTrackProperty property) const {
    const std::string& text = texts_[static_cast<size_t>(property)];
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

qint64 TTrackProperties::Integer(TTrackProperty property) const {
    if (!Has(property))
        return 0;
    qint64 value = 0;
    if (!ParseDecimal(texts_[static_cast<size_t>(property)], value)) {
        throw EAutomationError(
            QStringLiteral("The track's %1 \"%2\" is not a whole number in range")
                .arg(PropertyName(property), Text(property)));
    }
    return value;
}

int TTrackProperties::Integer32(TTrackProperty property) const {
    const qint64 value = Integer(property);
    if (value < INT_MIN || value > INT_MAX) {
        throw EAutomationError(QStringLiteral("The track's %1 %2 is out of range")
                                   .arg(PropertyName(property))
                                   .arg(value));
    }
    return static_cast<int>(value);
}

double TTrackProperties::DateAddedDays() const {
    if (!Has(TTrackProperty::DateAdded))
        return 0.0;
    return LibraryDateToDays(Text(TTrackProperty::DateAdded));
}

double LibraryDateToDays(const QString& text) {
    const QDateTime utc = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!utc.isValid())
        throw EAutomationError(QStringLiteral("\"%1\" is not a date").arg(text));
    const QDateTime local = utc.toLocalTime();
    return static_cast<double>(QDate(1899, 12, 30).daysTo(local.date())) +
           local.time().msecsSinceStartOfDay() / 86400000.0;
}

TLibraryDocument::TLibraryDocument(const QString& path, int rewriteDelayMs)
    : path_(QFileInfo(path).absoluteFilePath()), rewriteDelayMs_(rewriteDelayMs) {
    Load();
}

TLibraryDocument::~TLibraryDocument() {
    // A rewrite that has just failed was reported already.
    if (!rewritePending_ || !lastRewriteError_.isEmpty())
        return;
    try {
        Flush();
    } catch (const EAutomationError& error) {
        qWarning("%s", qUtf8Printable(error.Message()));
    }
}

void TLibraryDocument::Load() {
    const QFileInfo info(path_);
    if (!info.exists())
        ThrowLoadError(path_, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        ThrowLoadError(path_, QStringLiteral("it is not a regular file"));
    // The file stays open: its bytes are read from it again when they are needed,
    // and the open file keeps them even after the path has been replaced.
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        ThrowLoadError(path_, QStringLiteral("it cannot be read (%1)").arg(file_.errorString()));
    struct stat opened {};
    if (::fstat(file_.handle(), &opened) != 0)
        ThrowLoadError(path_, QStringLiteral("it cannot be read (%1)")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno))));
    openedSize_ = opened.st_size;
    openedModified_ = ModifiedNs(opened);
    diskSize_ = info.size();
    diskModified_ = info.fileTime(QFileDevice::FileModificationTime);

    size_ = TLibraryLoader(path_, tracks_, playlists_).Run(file_.handle(), opened.st_size);

    properties_.resize(tracks_.size());
    liveTracks_ = static_cast<int>(tracks_.size());
    ordinalByTrackID_.reserve(tracks_.size());
    ordinalByPersistentID_.reserve(tracks_.size());
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const int ordinal = static_cast<int>(i);
        ordinalByTrackID_.emplace(tracks_[i].FileTrackID, ordinal);
        if (tracks_[i].HasPersistentID &&
            !ordinalByPersistentID_.emplace(tracks_[i].PersistentID, ordinal).second) {
            persistentIDsRepeat_ = true;
        }
    }
}

const TTrackProperties& TLibraryDocument::Properties(int ordinal) const {
    std::unique_ptr<TTrackProperties>& slot = properties_[static_cast<size_t>(ordinal)];
    if (!slot) {
        auto decoded = std::make_unique<TTrackProperties>();
        const TTrackEntry& entry = tracks_[static_cast<size_t>(ordinal)];
        const qint64 blockEnd = blockBegin_ + static_cast<qint64>(block_.size());
        if (entry.DictBegin < blockBegin_ || entry.Entry.End > blockEnd) {
            // Kept only once read whole, so that a failed read leaves nothing half read.
            const qint64 end =
                std::min(size_, std::max(entry.Entry.End, entry.DictBegin + PropertiesBlock));
            std::string block(static_cast<size_t>(end - entry.DictBegin), '\0');
            ReadRange(entry.DictBegin, end, block.data());
            block_ = std::move(block);
            blockBegin_ = entry.DictBegin;
        }
        if (!TTrackDecoder(*decoded).Decode(block_.data() + (entry.DictBegin - blockBegin_),
                                            entry.Entry.End - entry.DictBegin)) {
            throw EAutomationError(
                QStringLiteral("Track %1 of the library cannot be read").arg(entry.FileTrackID));
        }
        slot = std::move(decoded);
    }
    return *slot;
}

int TLibraryDocument::OrdinalByTrackID(qint64 trackID) const {
    const auto found = ordinalByTrackID_.find(trackID);
    return found == ordinalByTrackID_.end() ? -1 : found->second;
}

int TLibraryDocument::OrdinalByPersistentID(quint64 persistentID) const {
    const auto found = ordinalByPersistentID_.find(persistentID);
    if (found == ordinalByPersistentID_.end())
        return -1;
    if (!tracks_[static_cast<size_t>(found->second)].Deleted)
        return found->second;
    if (!persistentIDsRepeat_)
        return -1;
    for (size_t i = static_cast<size_t>(found->second) + 1; i < tracks_.size(); ++i) {
        if (!tracks_[i].Deleted && tracks_[i].HasPersistentID &&
            tracks_[i].PersistentID == persistentID)
            return static_cast<int>(i);
    }
    return -1;
}

void TLibraryDocument::BuildReferenceIndex() {
    for (size_t p = 0; p < playlists_.size(); ++p) {
        const auto& items = playlists_[p].Items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].HasTrackID)
                itemsByTrackID_[items[i].TrackID].emplace_back(static_cast<int>(p),
                                                               static_cast<int>(i));
        }
    }
    referenceIndexBuilt_ = true;
}

void TLibraryDocument::DeleteTrack(int ordinal) {
    TTrackEntry& entry = tracks_[static_cast<size_t>(ordinal)];
    if (entry.Deleted) {
        throw EAutomationError(QStringLiteral("Track %1 has already been deleted from the library")
                                   .arg(entry.FileTrackID));
    }
    if (!referenceIndexBuilt_)
        BuildReferenceIndex();
    entry.Deleted = true;
    --liveTracks_;
    ++generation_;
    // Playlist items name tracks by their key; they belong to the first entry with it.
    if (OrdinalByTrackID(entry.FileTrackID) == ordinal) {
        const auto found = itemsByTrackID_.find(entry.FileTrackID);
        if (found != itemsByTrackID_.end()) {
            for (const auto& [playlist, item] : found->second)
                playlists_[static_cast<size_t>(playlist)].Items[static_cast<size_t>(item)].Deleted =
                    true;
        }
    }
    ScheduleRewrite();
}

void TLibraryDocument::ScheduleRewrite() {
    rewritePending_ = true;
    // Without an event loop the rewrite waits for Flush or the end of the server.
    if (QCoreApplication::instance() == nullptr)
        return;
    if (!rewriteTimer_) {
        rewriteTimer_ = std::make_unique<QTimer>();
        rewriteTimer_->setSingleShot(true);
        QObject::connect(rewriteTimer_.get(), &QTimer::timeout, [this] {
            if (!rewritePending_)
                return;
            try {
                Flush();
            } catch (const EAutomationError& error) {
                // No exception may cross the event loop; the rewrite stays pending.
                qWarning("%s", qUtf8Printable(error.Message()));
            }
        });
    }
    rewriteTimer_->start(std::max(0, rewriteDelayMs_));
}

QString TLibraryDocument::BackupPath() const {
    return path_ + QStringLiteral(".bak");
}

void TLibraryDocument::CheckUnchanged() const {
    struct stat info {};
    if (::fstat(file_.handle(), &info) != 0 || info.st_size != openedSize_ ||
        ModifiedNs(info) != openedModified_) {
        throw EAutomationError(
            QStringLiteral("The library file %1 was changed by another program since it was "
                           "loaded; open the library again")
                .arg(FileText(path_)));
    }
}

void TLibraryDocument::ReadRange(qint64 begin, qint64 end, char* out) const {
    if (begin < 0 || end > size_ || begin > end)
        throw EAutomationError(QStringLiteral("The library file %1 cannot be read: no bytes "
                                              "%2 to %3")
                                   .arg(FileText(path_))
                                   .arg(begin)
                                   .arg(end));
    while (begin < end) {
        const ssize_t got = ::pread(file_.handle(), out, static_cast<size_t>(end - begin), begin);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A file cut short by another program reads as changed.
            CheckUnchanged();
            throw EAutomationError(QStringLiteral("The library file %1 cannot be read: %2")
                                       .arg(FileText(path_), QString::fromLocal8Bit(std::strerror(
                                                                 got < 0 ? errno : EIO))));
        }
        begin += got;
        out += got;
    }
    // Checked after reading, so that what was read is the file as loaded.
    CheckUnchanged();
}

std::vector<TByteRange> TLibraryDocument::RemovedRanges() const {
    std::vector<TByteRange> ranges;
    // Reads the bytes around each range through one small window.
    std::string window;
    qint64 windowBegin = 0;
    const auto byteAt = [&](qint64 at) {
        if (window.empty() || at < windowBegin ||
            at >= windowBegin + static_cast<qint64>(window.size())) {
            constexpr qint64 WindowSize = 4096;
            windowBegin = at - at % WindowSize;
            window.resize(
                static_cast<size_t>(std::min(size_, windowBegin + WindowSize) - windowBegin));
            ReadRange(windowBegin, windowBegin + static_cast<qint64>(window.size()), window.data());
        }
        return window[static_cast<size_t>(at - windowBegin)];
    };
    for (const TTrackEntry& entry : tracks_) {
        if (entry.Deleted)
            ranges.push_back(WholeLines(size_, entry.Entry, byteAt));
    }
    for (const TFilePlaylist& playlist : playlists_) {
        for (const TPlaylistItem& item : playlist.Items) {
            if (item.Deleted)
                ranges.push_back(WholeLines(size_, item.Range, byteAt));
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const TByteRange& a, const TByteRange& b) { return a.Begin < b.Begin; });
    return ranges;
}

QByteArray TLibraryDocument::RewrittenBytes() const {
    QByteArray out;
    out.reserve(size_);
    qint64 from = 0;
    const auto append = [&](qint64 begin, qint64 end) {
        const qsizetype at = out.size();
        out.resize(at + (end - begin));
        ReadRange(begin, end, out.data() + at);
    };
    for (const TByteRange& range : RemovedRanges()) {
        append(from, range.Begin);
        from = range.End;
    }
    append(from, size_);
    return out;
}

void TLibraryDocument::Flush() {
    if (!rewritePending_)
        return;
    if (rewriteTimer_)
        rewriteTimer_->stop();
    try {
        Rewrite();
    } catch (const EAutomationError& error) {
        lastRewriteError_ = QStringLiteral("The library file %1 was not updated: %2.")
                                .arg(FileText(path_), error.Message());
        throw EAutomationError(lastRewriteError_);
    }
    lastRewriteError_.clear();
    rewritePending_ = false;
    ++rewriteCount_;
}

void TLibraryDocument::Rewrite() {
    const QFileInfo info(path_);
    if (!info.exists() || info.size() != diskSize_ ||
        info.fileTime(QFileDevice::FileModificationTime) != diskModified_) {
        throw EAutomationError(
            QStringLiteral("it was changed or removed by another program since it was loaded; "
                           "open the library again"));
    }
    const TRangeReader read = [this](qint64 begin, qint64 end, char* out) {
        ReadRange(begin, end, out);
    };
    if (!backupWritten_) {
        // The file as first loaded is kept once; an older backup is never replaced.
        const QFileInfo backup(BackupPath());
        if (backup.exists() && !backup.isFile()) {
            throw EAutomationError(QStringLiteral("no backup can be kept at %1: it is not a file")
                                       .arg(FileText(BackupPath())));
        }
        if (!backup.exists())
            WriteAtomically(BackupPath(), size_, read, {});
        backupWritten_ = true;
    }
    WriteAtomically(path_, size_, read, RemovedRanges());
    const QFileInfo written(path_);
    diskSize_ = written.size();
    diskModified_ = written.fileTime(QFileDevice::FileModificationTime);
}
