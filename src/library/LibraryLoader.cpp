#include "library/LibraryLoader.h"

#include "library/ITunesAutomation.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

/// Library files nest five levels; anything far deeper is not a library.
constexpr size_t MaxDepth = 64;

QString ElementText(std::string_view name) {
    return QStringLiteral("<%1>").arg(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

QString Utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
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
/// TrackValue: a value the listing reads from a track entry, held in an array.
enum class TRole : quint8 {
    Root,
    Top,
    Tracks,
    Track,
    TrackValue,
    Playlists,
    Playlist,
    Items,
    Item,
    Other
};
enum class TKey : quint8 {
    Other,
    Tracks,
    Playlists,
    MusicFolder,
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
    PlaylistPersistentID,
    Smart,
    TrackID
};

/// True when the NUL-terminated `name` is `text`; inline, as names come by the million.
bool NameIs(const char* name, const char* text) {
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (name[i] != text[i])
            return false;
    }
    return name[i] == '\0';
}

bool ElementFromName(const char* name, TElem& elem) {
    // Elements come by the million: a letter or two tell the names apart.
    const auto is = [&](const char* text, TElem value) {
        if (!NameIs(name, text))
            return false;
        elem = value;
        return true;
    };
    switch (name[0]) {
    case 'k':
        return is("key", TElem::Key);
    case 's':
        return is("string", TElem::String);
    case 'i':
        return is("integer", TElem::Integer);
    case 'd':
        if (name[1] == 'i')
            return is("dict", TElem::Dict);
        return name[2] == 't' && name[3] == 'e' ? is("date", TElem::Date) : is("data", TElem::Data);
    case 't':
        return is("true", TElem::True);
    case 'f':
        return is("false", TElem::False);
    case 'a':
        return is("array", TElem::Array);
    case 'r':
        return is("real", TElem::Real);
    case 'p':
        return is("plist", TElem::Plist);
    default:
        return false;
    }
}

bool IsContainer(TElem elem) {
    return elem == TElem::Dict || elem == TElem::Array || elem == TElem::Plist;
}

/// Classifies a key of a dict with this role; in a track entry, `searchKey` also
/// learns which value the search's reading path takes from it.
TKey ClassifyKey(TRole role, std::string_view text, TTrackKey& searchKey) {
    static constexpr auto topKeys = PlistNames<TKey>({{"tracks", TKey::Tracks},
                                                      {"playlists", TKey::Playlists},
                                                      {"music folder", TKey::MusicFolder}});
    // A track's keys come by the million: those the search reads are looked up in
    // its own table, the rest in one of the listing's.
    static constexpr auto trackKeys = PlistNames<TKey>({{"movie", TKey::Movie},
                                                        {"tv show", TKey::TVShow},
                                                        {"music video", TKey::MusicVideo},
                                                        {"has video", TKey::HasVideo},
                                                        {"podcast", TKey::Podcast}});
    static constexpr auto playlistKeys =
        PlistNames<TKey>({{"name", TKey::Name},
                          {"master", TKey::Master},
                          {"folder", TKey::Folder},
                          {"distinguished kind", TKey::DistinguishedKind},
                          {"playlist items", TKey::PlaylistItems},
                          {"playlist persistent id", TKey::PlaylistPersistentID},
                          {"smart info", TKey::Smart},
                          {"smart criteria", TKey::Smart}});
    static constexpr auto itemKeys = PlistNames<TKey>({{"track id", TKey::TrackID}});
    TKey key = TKey::Other;
    switch (role) {
    case TRole::Top:
        FindPlistName(text, topKeys, key);
        break;
    case TRole::Track:
        searchKey = TrackKeyOf(text);
        if (searchKey == TTrackKey::PersistentID)
            key = TKey::PersistentID;
        else if (searchKey == TTrackKey::TrackType)
            key = TKey::TrackType;
        else if (searchKey == TTrackKey::None)
            FindPlistName(text, trackKeys, key);
        break;
    case TRole::Playlist:
        FindPlistName(text, playlistKeys, key);
        break;
    case TRole::Item:
        FindPlistName(text, itemKeys, key);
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
    /// Track entry: the value the search reads from the key this element is the
    /// value of, or (a dict) from the waiting key.
    TTrackKey SearchKey = TTrackKey::None;
    /// A value whose text the search takes is being gathered.
    bool SearchValue = false;
    bool HasValue = false;   ///< plist: its value has come
    bool KeyWaiting = false; ///< dict: a key waits for its value
    TKey Key = TKey::Other;  ///< dict: the waiting key
    qint64 Begin = 0;
    qint64 StartTagEnd = 0;
    qint64 KeyBegin = 0;
};

/// The open elements, innermost last; room for the deepest nesting allowed, so that
/// opening an element allocates nothing.
class TFrameStack {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    TFrame& back() { return frames_[size_ - 1]; }
    /// Call only below MaxDepth.
    void push_back(const TFrame& frame) { frames_[size_++] = frame; }
    /// The frame taken off stays readable until the next push.
    const TFrame& pop_back() { return frames_[--size_]; }

private:
    std::array<TFrame, MaxDepth> frames_{};
    std::size_t size_ = 0;
};

/// What happens to a text longer than a track property can be.
enum class TCaptureLimit : quint8 {
    None,
    FailLoad, ///< the file is refused
    Refuse    ///< the search's reading of the file stops there; the server reads on
};

/// True for the names of encodings whose text is UTF-8 as it stands.
bool IsUtf8EncodingName(const char* name) {
    const QByteArray lowered = QByteArray(name).trimmed().toLower();
    return lowered == "utf-8" || lowered == "utf8" || lowered == "us-ascii" || lowered == "ascii";
}

/// The file's first bytes, to tell UTF-16 text apart; empty when they cannot be read.
std::string FileHead(int fd) {
    char head[4] = {};
    ssize_t got = 0;
    do {
        got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? std::string(head, static_cast<size_t>(got)) : std::string();
}

/// The single expat pass that checks the structure and notes what the listing and
/// the rewrite need, without decoding the tracks' properties.
class TLibraryLoader {
public:
    TLibraryLoader(const QString& path, TLibraryLayout& layout)
        : path_(path), layout_(layout), tracks_(layout.Tracks), playlists_(layout.Playlists),
          loaded_(*layout.Loaded) {}

    /// Parses the first `size` bytes of the open file; throws when they are not a library.
    void Run(int fd, qint64 size) {
        // Forcing UTF-8 makes a file in another encoding fail as not well-formed
        // instead of giving byte offsets the rewrite could not use.
        const TExpatParser parser = MakePlistParser("UTF-8");
        if (!parser)
            ThrowLibraryLoadError(path_,
                                  QCoreApplication::translate("TLibraryLoader", "out of memory"));
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &TLibraryLoader::OnStart, &TLibraryLoader::OnEnd);
        XML_SetEntityDeclHandler(parser_, &TLibraryLoader::OnEntityDecl);
        XML_SetSkippedEntityHandler(parser_, &TLibraryLoader::OnSkippedEntity);
        XML_SetXmlDeclHandler(parser_, &TLibraryLoader::OnXmlDecl);

        // The bytes are read again from the open file when they are needed, by the
        // file's own offsets.
        const TFeedOutcome fed = FeedPlistParser(parser_, fd, size, &offsets_);
        switch (fed.Result) {
        case TFeedResult::Parsed:
            break;
        case TFeedResult::OutOfMemory:
            ThrowLibraryLoadError(path_,
                                  QCoreApplication::translate("TLibraryLoader", "out of memory"));
        case TFeedResult::ReadFailed:
            ThrowLibraryLoadError(
                path_, QCoreApplication::translate("TLibraryLoader", "it cannot be read (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(fed.Error))));
        case TFeedResult::TooManyRemovals:
            ThrowLibraryLoadError(path_, QCoreApplication::translate(
                                             "TLibraryLoader", "it holds more than %1 runs of "
                                                               "characters that XML does not allow")
                                             .arg(TStreamOffsets::MaxShifts));
        case TFeedResult::ParseFailed: {
            QString what = error_;
            if (what.isEmpty() && LooksLikeUtf16(FileHead(fd)))
                what = QCoreApplication::translate(
                    "TLibraryLoader", "it is encoded in UTF-16, but a library file is UTF-8");
            if (what.isEmpty()) {
                what = QCoreApplication::translate(
                           "TLibraryLoader", "it is not well-formed XML (line %1, column %2: %3)")
                           .arg(XML_GetCurrentLineNumber(parser_))
                           .arg(XML_GetCurrentColumnNumber(parser_) + 1)
                           .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser_))));
            }
            ThrowLibraryLoadError(path_, what);
        }
        }
        if (fed.Bytes != size)
            ThrowLibraryLoadError(
                path_, QCoreApplication::translate("TLibraryLoader",
                                                   "it changed while it was being read"));
        if (!topSeen_)
            ThrowLibraryLoadError(
                path_,
                QCoreApplication::translate(
                    "TLibraryLoader", "it is not a library: its property list holds no dict"));
        if (!tracksSeen_)
            ThrowLibraryLoadError(
                path_, QCoreApplication::translate(
                           "TLibraryLoader", "it is not a library: it has no Tracks section"));
    }

    ~TLibraryLoader() = default;
    TLibraryLoader(const TLibraryLoader&) = delete;
    TLibraryLoader& operator=(const TLibraryLoader&) = delete;

private:
    void Fail(const QString& what) {
        if (error_.isEmpty()) {
            error_ = QCoreApplication::translate("TLibraryLoader", "line %1: %2")
                         .arg(XML_GetCurrentLineNumber(parser_))
                         .arg(what);
        }
        XML_StopParser(parser_, XML_FALSE);
    }

    static void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
        static_cast<TLibraryLoader*>(data)->Fail(QCoreApplication::translate(
            "TLibraryLoader", "it declares XML entities, which a library file never does, so it is "
                              "refused for safety"));
    }

    static void XMLCALL OnXmlDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
        auto* self = static_cast<TLibraryLoader*>(data);
        // The search's own parser goes by the name, which it may not know.
        if (encoding != nullptr && QByteArray(encoding).compare("UTF-8", Qt::CaseInsensitive) != 0)
            self->loaded_.Usable = false;
        // The parser reads UTF-8 whatever the file says, so another encoding would
        // only show as text that is not well-formed, or read wrong.
        if (encoding != nullptr && !IsUtf8EncodingName(encoding)) {
            self->Fail(QCoreApplication::translate(
                           "TLibraryLoader", "it is encoded in %1, but a library file is UTF-8")
                           .arg(QString::fromUtf8(encoding)));
        }
    }

    static void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int) {
        static_cast<TLibraryLoader*>(data)->Fail(
            QCoreApplication::translate("TLibraryLoader", "it refers to the undefined entity &%1;")
                .arg(QString::fromUtf8(name)));
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char**) {
        static_cast<TLibraryLoader*>(data)->Start(name);
    }
    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        static_cast<TLibraryLoader*>(data)->End();
    }
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<TLibraryLoader*>(data);
        if (!self->capturing_)
            return;
        const auto size = static_cast<size_t>(length);
        if (self->captureLimit_ != TCaptureLimit::None &&
            self->text_.size() + size > MaxPlistValueBytes) {
            self->SetCapturing(false);
            if (self->captureLimit_ == TCaptureLimit::Refuse) {
                // Only the search's reading stops here: the text is innermost.
                TFrame& value = self->stack_.back();
                value.SearchValue = false;
                return self->loaded_.Refuse(value.SearchKey, TValueFault::TooLong);
            }
            return self->Fail(
                QCoreApplication::translate("TLibraryLoader",
                                            "a key or value of track %1 is longer than %2 bytes")
                    .arg(self->track_.FileTrackID)
                    .arg(MaxPlistValueBytes));
        }
        self->text_.append(text, size);
    }

    void Start(const char* name) {
        TElem elem = TElem::Plist;
        const bool known = ElementFromName(name, elem);
        if (stack_.empty() && (!known || elem != TElem::Plist)) {
            return Fail(QCoreApplication::translate(
                            "TLibraryLoader", "it is not a property list: its root element is %1")
                            .arg(ElementText(name)));
        }
        if (!known)
            return Fail(QCoreApplication::translate("TLibraryLoader", "unexpected element %1")
                            .arg(ElementText(name)));
        TFrame frame;
        frame.Elem = elem;

        if (stack_.empty()) {
            frame.Role = TRole::Root;
            stack_.push_back(frame);
            return;
        }
        if (stack_.size() >= MaxDepth)
            return Fail(
                QCoreApplication::translate("TLibraryLoader", "elements are nested too deeply"));

        TFrame& parent = stack_.back();
        if (parent.SearchValue) {
            // The search's reading path takes no value that holds markup.
            parent.SearchValue = false;
            SetCapturing(false);
            loaded_.Refuse(parent.SearchKey, TValueFault::Markup);
        }
        if (!IsContainer(parent.Elem)) {
            return Fail(QCoreApplication::translate("TLibraryLoader", "element %1 inside %2")
                            .arg(ElementText(name), ElementText(NameOf(parent.Elem))));
        }
        if (elem == TElem::Plist)
            return Fail(QCoreApplication::translate("TLibraryLoader",
                                                    "a <plist> inside the property list"));

        if (parent.Elem == TElem::Dict) {
            if (elem == TElem::Key) {
                if (parent.KeyWaiting)
                    return Fail(
                        QCoreApplication::translate("TLibraryLoader", "a <key> without a value"));
                // A key of the track section begins its entry's range.
                if (parent.Role == TRole::Tracks)
                    parent.KeyBegin = StartOffset();
                BeginCapture(parent.Role == TRole::Top || parent.Role == TRole::Tracks ||
                                 parent.Role == TRole::Track || parent.Role == TRole::Playlist ||
                                 parent.Role == TRole::Item,
                             parent.Role == TRole::Track ? TCaptureLimit::FailLoad
                                                         : TCaptureLimit::None);
                stack_.push_back(frame);
                return;
            }
            if (!parent.KeyWaiting)
                return Fail(QCoreApplication::translate("TLibraryLoader",
                                                        "a value without a <key> in a <dict>"));
            parent.KeyWaiting = false;
            frame.ValueKey = parent.Key;
            frame.SearchKey = parent.SearchKey;
        } else if (elem == TElem::Key) {
            return Fail(QCoreApplication::translate("TLibraryLoader", "a <key> outside a <dict>"));
        }
        // Only an element that may be given a range needs its offset.
        if (parent.Role == TRole::Top || parent.Role == TRole::Tracks ||
            parent.Role == TRole::Playlist || parent.Role == TRole::Items)
            frame.Begin = StartOffset();
        if (!AssignRole(parent, frame, name))
            return;
        if (HasRange(frame.Role)) {
            frame.StartTagEnd = offsets_.FileEnd(XML_GetCurrentByteIndex(parser_) +
                                                 XML_GetCurrentByteCount(parser_));
        }
        stack_.push_back(frame);
    }

    /// The file offset of the start tag being handled.
    qint64 StartOffset() const { return offsets_.FileOffset(XML_GetCurrentByteIndex(parser_)); }

    /// The elements whose end offset is kept; only theirs is worked out.
    static bool HasRange(TRole role) {
        return role == TRole::Track || role == TRole::Item || role == TRole::Tracks ||
               role == TRole::Items;
    }

    static std::string_view NameOf(TElem elem) {
        static constexpr std::string_view names[] = {"plist",  "dict",    "array", "key",
                                                     "string", "integer", "real",  "date",
                                                     "data",   "true",    "false"};
        return names[static_cast<size_t>(elem)];
    }

    /// Fails unless the element is of the kind the place requires; `sentence` (its
    /// source text) says so, `number` in its lowest placeholder when given and the
    /// element found in the next. It is translated only on failure: places are checked
    /// by the million, and a translated sentence costs.
    bool Expect(const TFrame& frame, TElem expected, const char* sentence, const char* name,
                std::optional<int> number = std::nullopt) {
        if (frame.Elem == expected)
            return true;
        QString text = QCoreApplication::translate("TLibraryLoader", sentence);
        if (number)
            text = text.arg(*number);
        Fail(text.arg(ElementText(name)));
        return false;
    }

    /// Text is handed over only while it is wanted: most of a file's text is the
    /// layout between elements and values nobody reads.
    void SetCapturing(bool capture) {
        if (capture != capturing_)
            XML_SetCharacterDataHandler(parser_, capture ? &TLibraryLoader::OnText : nullptr);
        capturing_ = capture;
    }

    /// `limit`: inside a track entry, where the search's reading path refuses
    /// texts longer than it takes.
    void BeginCapture(bool capture, TCaptureLimit limit) {
        SetCapturing(capture);
        captureLimit_ = limit;
        text_.clear();
    }

    /// Gives a value element its role from where it stands; false after a failure.
    bool AssignRole(TFrame& parent, TFrame& frame, const char* name) {
        frame.Role = TRole::Other;
        switch (parent.Role) {
        case TRole::Root:
            if (parent.HasValue) {
                Fail(QCoreApplication::translate("TLibraryLoader",
                                                 "the property list holds more than one value"));
                return false;
            }
            parent.HasValue = true;
            if (!Expect(frame, TElem::Dict,
                        QT_TRANSLATE_NOOP(
                            "TLibraryLoader",
                            "it is not a library: its property list holds %1, not a <dict>"),
                        name))
                return false;
            frame.Role = TRole::Top;
            topSeen_ = true;
            return true;
        case TRole::Top:
            if (frame.ValueKey == TKey::Tracks && !tracksSeen_) {
                if (!Expect(
                        frame, TElem::Dict,
                        QT_TRANSLATE_NOOP("TLibraryLoader", "its Tracks entry is %1, not a <dict>"),
                        name))
                    return false;
                frame.Role = TRole::Tracks;
                tracksSeen_ = true;
            } else if (frame.ValueKey == TKey::Playlists && !playlistsSeen_) {
                if (!Expect(frame, TElem::Array,
                            QT_TRANSLATE_NOOP("TLibraryLoader",
                                              "its Playlists entry is %1, not an <array>"),
                            name))
                    return false;
                frame.Role = TRole::Playlists;
                playlistsSeen_ = true;
            } else if (frame.ValueKey == TKey::MusicFolder && !musicFolderSeen_) {
                musicFolderSeen_ = true;
                BeginCapture(frame.Elem == TElem::String, TCaptureLimit::None);
            }
            return true;
        case TRole::Tracks:
            if (!Expect(frame, TElem::Dict,
                        QT_TRANSLATE_NOOP("TLibraryLoader", "track %1 is %2, not a <dict>"), name,
                        pendingTrackID_))
                return false;
            frame.Role = TRole::Track;
            loaded_.BeginTrack();
            track_ = TTrackEntry();
            track_.Entry.Begin = parent.KeyBegin;
            track_.DictBegin = frame.Begin;
            track_.FileTrackID = pendingTrackID_;
            return true;
        case TRole::Track:
            if (frame.Elem == TElem::True) {
                track_.Flags = static_cast<quint8>(track_.Flags | FlagOfKey(frame.ValueKey));
            } else if (frame.Elem == TElem::False) {
                // The last value of a repeated key holds.
                track_.Flags = static_cast<quint8>(track_.Flags & ~FlagOfKey(frame.ValueKey));
            } else if (frame.SearchKey != TTrackKey::None && frame.Elem != TElem::Dict) {
                // As the search's reading path reads it: a dict is no value, while the
                // text of an array is, provided it holds no markup. The listing's own
                // two refuse the file when they cannot be read.
                const bool listed =
                    frame.ValueKey == TKey::PersistentID || frame.ValueKey == TKey::TrackType;
                if (listed && frame.Elem == TElem::Array)
                    frame.Role = TRole::TrackValue;
                frame.SearchValue = true;
                BeginCapture(true, listed ? TCaptureLimit::FailLoad : TCaptureLimit::Refuse);
            }
            return true;
        case TRole::TrackValue:
            Fail(QCoreApplication::translate("TLibraryLoader",
                                             "track %1 has markup inside the value of its %2")
                     .arg(track_.FileTrackID)
                     .arg(parent.ValueKey == TKey::PersistentID ? QStringLiteral("Persistent ID")
                                                                : QStringLiteral("Track Type")));
            return false;
        case TRole::Playlists:
            if (!Expect(frame, TElem::Dict,
                        QT_TRANSLATE_NOOP("TLibraryLoader", "a playlist is %1, not a <dict>"),
                        name))
                return false;
            frame.Role = TRole::Playlist;
            playlists_.emplace_back();
            return true;
        case TRole::Playlist:
            if (frame.ValueKey == TKey::PlaylistItems) {
                if (!Expect(frame, TElem::Array,
                            QT_TRANSLATE_NOOP(
                                "TLibraryLoader",
                                "the Playlist Items of a playlist are %1, not an <array>"),
                            name))
                    return false;
                frame.Role = TRole::Items;
                // The master playlist lists every track: room for them all at once.
                if (playlists_.back().IsMaster)
                    playlists_.back().Items.reserve(tracks_.size());
            } else if (frame.Elem == TElem::True) {
                if (frame.ValueKey == TKey::Master)
                    playlists_.back().IsMaster = true;
                else if (frame.ValueKey == TKey::Folder)
                    playlists_.back().IsFolder = true;
            } else if (frame.ValueKey == TKey::Name || frame.ValueKey == TKey::DistinguishedKind ||
                       frame.ValueKey == TKey::PlaylistPersistentID) {
                BeginCapture(!IsContainer(frame.Elem), TCaptureLimit::None);
            } else if (frame.ValueKey == TKey::Smart) {
                // Its items are the player's to work out again.
                playlists_.back().IsSmart = true;
            }
            return true;
        case TRole::Items:
            if (!Expect(frame, TElem::Dict,
                        QT_TRANSLATE_NOOP("TLibraryLoader", "a playlist item is %1, not a <dict>"),
                        name))
                return false;
            frame.Role = TRole::Item;
            item_ = TPlaylistItem();
            item_.Begin = frame.Begin;
            return true;
        case TRole::Item:
            if (frame.ValueKey == TKey::TrackID)
                BeginCapture(!IsContainer(frame.Elem), TCaptureLimit::None);
            return true;
        case TRole::Other:
            return true;
        }
        return true;
    }

    /// The end of an element whose range is kept.
    void EndRange(const TFrame& frame) {
        const int count = XML_GetCurrentByteCount(parser_);
        // An empty-element tag such as <dict/> ends where it starts.
        const qint64 end = count == 0 ? frame.StartTagEnd
                                      : offsets_.FileEnd(XML_GetCurrentByteIndex(parser_) + count);
        switch (frame.Role) {
        case TRole::Track:
            track_.Entry.End = end;
            tracks_.push_back(track_);
            return;
        case TRole::Item:
            if (end - item_.Begin > TPlaylistItem::MaxLength)
                return Fail(QCoreApplication::translate("TLibraryLoader",
                                                        "a playlist item is longer than 4 GiB"));
            item_.SetRange({item_.Begin, end});
            playlists_.back().Items.push_back(item_);
            return;
        case TRole::Tracks:
            layout_.TracksDict = {frame.Begin, end};
            return;
        case TRole::Items:
            playlists_.back().ItemsArray = {frame.Begin, end};
            return;
        default:
            return;
        }
    }

    void End() {
        const TFrame& frame = stack_.pop_back();
        if (frame.Elem == TElem::Dict && frame.KeyWaiting)
            return Fail(QCoreApplication::translate(
                "TLibraryLoader", "a <key> without a value at the end of a <dict>"));
        if (HasRange(frame.Role))
            return EndRange(frame);
        if (stack_.empty())
            return;
        TFrame& parent = stack_.back();

        if (frame.Elem == TElem::Key) {
            SetCapturing(false);
            parent.KeyWaiting = true;
            parent.SearchKey = TTrackKey::None;
            parent.Key = ClassifyKey(parent.Role, text_, parent.SearchKey);
            // The search's reading path refuses a key longer than any property.
            if (parent.Role == TRole::Top && text_.size() > MaxPlistValueBytes)
                loaded_.Usable = false;
            if (parent.Role == TRole::Tracks) {
                qint64 id = 0;
                if (!ParsePlistDecimal(text_, id) || id < INT_MIN || id > INT_MAX) {
                    return Fail(QCoreApplication::translate(
                                    "TLibraryLoader", "the track key \"%1\" is not a track number")
                                    .arg(Utf8Text(text_)));
                }
                pendingTrackID_ = static_cast<int>(id);
            }
            return;
        }

        if (!capturing_)
            return;
        SetCapturing(false);
        if (parent.Role == TRole::Track) {
            if (frame.SearchValue)
                loaded_.TakeValue(frame.SearchKey, text_);
            // A value that trims to nothing is no value.
            if (TrimControl(text_).empty())
                return;
            if (frame.ValueKey == TKey::PersistentID) {
                if (!ParsePlistPersistentID(text_, track_.PersistentID)) {
                    return Fail(QCoreApplication::translate(
                                    "TLibraryLoader",
                                    "track %1 has the persistent ID \"%2\", which is not "
                                    "a hexadecimal number of up to 16 digits")
                                    .arg(track_.FileTrackID)
                                    .arg(Utf8Text(text_)));
                }
                track_.HasPersistentID = true;
            } else if (frame.ValueKey == TKey::TrackType) {
                track_.Type = TrackTypeOf(text_);
            }
        } else if (parent.Role == TRole::Playlist) {
            if (frame.ValueKey == TKey::Name) {
                playlists_.back().Name = Utf8Text(text_);
            } else if (frame.ValueKey == TKey::PlaylistPersistentID) {
                playlists_.back().PersistentID = Utf8Text(TrimControl(text_));
            } else if (frame.ValueKey == TKey::DistinguishedKind) {
                qint64 kind = 0;
                if (ParsePlistDecimal(text_, kind))
                    playlists_.back().DistinguishedKind = kind;
            }
        } else if (parent.Role == TRole::Top) {
            layout_.MusicFolderUrl = Utf8Text(TrimControl(text_));
        } else if (parent.Role == TRole::Item && frame.ValueKey == TKey::TrackID) {
            // An item that names no valid track is dangling: kept, never matched.
            item_.HasTrackID = ParsePlistDecimal(text_, item_.TrackID);
        }
    }

    const QString& path_;
    TLibraryLayout& layout_;
    std::vector<TTrackEntry>& tracks_;
    std::vector<TFilePlaylist>& playlists_;
    XML_Parser parser_ = nullptr;
    TStreamOffsets offsets_;
    TFrameStack stack_;
    std::string text_;
    TLoadedTracks& loaded_;
    bool capturing_ = false;
    TCaptureLimit captureLimit_ = TCaptureLimit::None;
    QString error_;
    bool topSeen_ = false;
    bool tracksSeen_ = false;
    bool playlistsSeen_ = false;
    bool musicFolderSeen_ = false;
    int pendingTrackID_ = 0;
    TTrackEntry track_;
    TPlaylistItem item_;
};

} // namespace

void ThrowLibraryLoadError(const QString& path, const QString& what, bool adviseRestore) {
    QString message =
        QCoreApplication::translate("TLibraryLoader", "Cannot open the library file %1: %2.")
            .arg(QuotedPath(path), what);
    if (adviseRestore)
        message += QCoreApplication::translate(
            "TLibraryLoader", " Choose an iTunes-format library XML file, or restore this "
                              "one from a backup.");
    throw EAutomationError(message);
}

TLibraryLayout LoadLibraryLayout(const QString& path, int fd, qint64 size) {
    TLibraryLayout layout;
    layout.Loaded = std::make_shared<TLoadedTracks>();
    layout.Loaded->Path = path;
    // Room for the entries of a usual file, well over a kilobyte each; a file of
    // smaller entries grows the lists once or twice as it is read. The length alone
    // reserves no more than a few megabytes: a huge file that is no library must fail
    // by what it holds, not by memory taken before reading it.
    const auto entries = static_cast<std::size_t>(std::clamp<qint64>(size / 1024, 16, 1 << 14));
    layout.Tracks.reserve(entries);
    layout.Loaded->Reserve(entries, static_cast<std::size_t>(std::min<qint64>(size / 8, 8 << 20)));
    // Taken before reading, so that a file written meanwhile no longer matches.
    const std::optional<TFileIdentity> identity = FileIdentityOf(fd);
    layout.Loaded->Usable = identity.has_value();
    if (identity)
        layout.Loaded->File = *identity;
    TLibraryLoader(path, layout).Run(fd, size);
    return layout;
}
