#include "run/LibraryXmlReader.h"

#include "library/PlistValues.h"
#include "search/MatchingRules.h"
#include "util/FileDescriptor.h"
#include "util/Numbering.h"
#include "util/TrackTime.h"

#include <QCoreApplication>
#include <QFile>

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>

namespace {

constexpr int FirstWaitTicks = 5 * 10 + 1;
constexpr int SecondWaitTicks = (10 - 5) * 10 + 1;
constexpr int TicksBetweenLooks = 10;

/// Element depths of the parts of a library file: the property list, its top-level
/// dict, that dict's keys and values (among them the track section), the track
/// section's keys and entries, and an entry's keys and values.
constexpr int PlistDepth = 1;
constexpr int TopDictDepth = 2;
constexpr int TopEntryDepth = 3;
constexpr int TrackEntryDepth = 4;
constexpr int TrackValueDepth = 5;

/// What an open element whose text is read is.
enum class TOpenText { TopKey, TrackKey, TrackValue };

/// Element names compared exactly, case included.
bool IsName(const char* name, const char* expected) {
    return name[0] == expected[0] && std::strcmp(name, expected) == 0;
}

QString Utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// A value as a reason quotes it: on one line, and cut short when long.
QString ShownValue(const QString& value) {
    constexpr qsizetype shown = 80;
    const QString line = value.simplified();
    return line.size() > shown ? line.left(shown) + QStringLiteral("...") : line;
}

/// A key's name as reasons quote it.
QString KeyName(TTrackKey key) {
    static const char* const names[] = {"",           "Name",          "Artist",        "Album",
                                        "Kind",       "Location",      "Size",          "Bit Rate",
                                        "Total Time", "Date Added",    "Persistent ID", "Rating",
                                        "Play Count", "Artwork Count", "Track Type"};
    return QString::fromLatin1(names[static_cast<std::size_t>(key)]);
}

/// `entry` counts the track entries from 1.
QString MarkupReason(int entry, TTrackKey key) {
    return QCoreApplication::translate("TLibraryXmlReader",
                                       "track entry %1 has markup inside the value of its %2")
        .arg(QString::number(entry), KeyName(key));
}

QString TooLongReason() {
    return QCoreApplication::translate("TLibraryXmlReader",
                                       "a key or value is longer than %1 bytes")
        .arg(MaxPlistValueBytes);
}

/// `sentence`: one of the k* texts below, each a whole sentence for translators.
QString ValueReason(int entry, TTrackKey key, std::string_view text, const char* sentence) {
    return QCoreApplication::translate("TLibraryXmlReader", sentence)
        .arg(QString::number(entry), KeyName(key), ShownValue(Utf8Text(text)));
}

const char* const kNotANumber = QT_TRANSLATE_NOOP(
    "TLibraryXmlReader", "track entry %1 has the %2 \"%3\", which is not a whole number in range");
const char* const kNotADate =
    QT_TRANSLATE_NOOP("TLibraryXmlReader", "track entry %1 has the %2 \"%3\", which is not a date");
const char* const kNotAPersistentID =
    QT_TRANSLATE_NOOP("TLibraryXmlReader", "track entry %1 has the %2 \"%3\", which is not a "
                                           "hexadecimal number of up to 16 digits");

QString MoreTracksReason(int total) {
    return QCoreApplication::translate("TLibraryXmlReader",
                                       "it lists more tracks than the library's %1")
        .arg(total);
}

QString CountReason(int count, int total) {
    return QCoreApplication::translate("TLibraryXmlReader",
                                       "it lists %1 tracks, but the library holds %2")
        .arg(count)
        .arg(total);
}

/// The parse state of one file, fed by expat's callbacks.
struct TXmlParse {
    TXmlParse(XML_Parser parser, TRunControl& run) : Parser(parser), Run(run), State(run.State()) {}

    XML_Parser Parser;
    TRunControl& Run;
    TSearchState& State;

    /// Elements open, counting the one being started.
    int Depth = 0;
    bool TopIsDict = false;
    /// The last key of the top-level dict names the track section, whose value has
    /// not begun yet.
    bool TracksKeyWaits = false;
    bool InTracksSection = false;
    bool TracksDictSeen = false;
    /// The property named by the last key inside the current track entry.
    TTrackKey CurrentKey = TTrackKey::None;
    TNodeTagRec* CurrentTrack = nullptr;

    /// A key or value element is open whose text is read; it gathers in Text,
    /// since expat may hand it over in several pieces.
    bool TextOpen = false;
    TOpenText OpenText = TOpenText::TrackValue;
    int TextDepth = 0;
    /// Whether the open element's text is wanted at all.
    bool KeepText = false;
    std::string Text;

    /// The last text of a property that neighbouring tracks often share (an
    /// album's tracks come together): equal texts share one string.
    template <typename TText> struct TLastText {
        std::string Bytes;
        TText Text;
    };
    TLastText<QString> LastArtist;
    TLastText<QString> LastAlbum;
    TLastText<TSharedText> LastKind;

    bool Failed = false;
    bool Cancelled = false;
    /// Why the parse failed, when its handlers found out.
    QString Reason;

    void Fail(const QString& reason) {
        if (!Failed)
            Reason = reason;
        Failed = true;
        XML_StopParser(Parser, XML_FALSE);
    }

    /// Pumps events; once the run is cancelled the handlers do nothing more. Element
    /// starts pump (through the run's throttle); the other handlers only look.
    bool Stopped() {
        if (Failed || Cancelled)
            return true;
        if (Run.PumpAndCheckCancel()) {
            Cancelled = true;
            XML_StopParser(Parser, XML_FALSE);
            return true;
        }
        return false;
    }

    void OpenTextElement(TOpenText kind, bool keep) {
        TextOpen = true;
        OpenText = kind;
        TextDepth = Depth;
        KeepText = keep;
        Text.clear();
    }

    void StartElement(const char* name) {
        if (Stopped())
            return;
        ++Depth;
        if (TextOpen) {
            // Markup inside a wanted value is the wrong type for it; inside any other
            // value (an array, say) it is skipped as a whole.
            if (KeepText && OpenText == TOpenText::TrackValue) {
                Fail(MarkupReason(State.ProgressCount, CurrentKey));
            } else if (KeepText) {
                Fail(QCoreApplication::translate("TLibraryXmlReader", "a key holds markup"));
            }
            return;
        }
        switch (Depth) {
        case PlistDepth:
            if (!IsName(name, "plist")) {
                Fail(QCoreApplication::translate(
                         "TLibraryXmlReader", "it is not a property list: its root element is <%1>")
                         .arg(QString::fromUtf8(name)));
            }
            return;
        case TopDictDepth:
            TopIsDict = IsName(name, "dict");
            return;
        case TopEntryDepth:
            if (!TopIsDict)
                return;
            if (IsName(name, "key")) {
                OpenTextElement(TOpenText::TopKey, true);
                return;
            }
            // The track section is the dict after the "Tracks" key, wherever it stands.
            if (TracksKeyWaits && !TracksDictSeen && IsName(name, "dict"))
                TracksDictSeen = InTracksSection = true;
            TracksKeyWaits = false;
            return;
        case TrackEntryDepth:
            if (InTracksSection && IsName(name, "dict"))
                StartTrack();
            return;
        case TrackValueDepth:
            if (CurrentTrack == nullptr)
                return;
            if (IsName(name, "key"))
                OpenTextElement(TOpenText::TrackKey, true);
            else if (!IsName(name, "dict")) // a dict is no value
                OpenTextElement(TOpenText::TrackValue, CurrentKey != TTrackKey::None);
            return;
        default:
            return;
        }
    }

    void StartTrack() {
        ++State.ProgressCount;
        // More entries than the library holds: the file is stale, no need to read on.
        if (State.ProgressCount > State.ProgressTotal) {
            Fail(MoreTracksReason(State.ProgressTotal));
            return;
        }
        Run.ShowProgress(25, 0);
        State.TrackList.push_back(std::make_unique<TNodeTagRec>());
        CurrentTrack = State.TrackList.back().get();
        // The n-th entry of the file; the search run tells which library entry that is.
        CurrentTrack->EntryOrdinal = State.ProgressCount - 1;
        CurrentKey = TTrackKey::None;
    }

    void EndElement() {
        if (Failed || Cancelled)
            return;
        const int depth = Depth--;
        if (TextOpen) {
            if (depth != TextDepth)
                return;
            // The element's whole text is in, trimmed once at its ends.
            TextOpen = false;
            switch (OpenText) {
            case TOpenText::TopKey:
                TracksKeyWaits = IsTracksKey(Text);
                break;
            case TOpenText::TrackKey:
                CurrentKey = TrackKeyOf(Text);
                break;
            case TOpenText::TrackValue:
                if (KeepText)
                    ApplyValue(TrimControl(Text));
                break;
            }
            return;
        }
        if (depth == TrackEntryDepth)
            CurrentTrack = nullptr;
        else if (depth == TopEntryDepth)
            InTracksSection = false;
    }

    static bool IsTracksKey(std::string_view key) {
        static constexpr auto names = PlistNames<bool>({{"tracks", true}});
        bool found = false;
        return FindPlistName(key, names, found) && found;
    }

    void Characters(const char* text, int length) {
        if (Failed || Cancelled)
            return;
        if (!TextOpen || !KeepText)
            return;
        const auto size = static_cast<std::size_t>(length);
        if (Text.size() + size > MaxPlistValueBytes) {
            Fail(TooLongReason());
            return;
        }
        Text.append(text, size);
    }

    template <typename TText>
    static void SetShared(TText& field, std::string_view text, TLastText<TText>& last) {
        if (text != last.Bytes || last.Text.isNull()) {
            last.Bytes.assign(text);
            last.Text = Utf8Text(text);
        }
        field = last.Text;
    }

    void FailValue(std::string_view text, const char* what) {
        Fail(ValueReason(State.ProgressCount, CurrentKey, text, what));
    }

    template <typename T> void SetNumber(T& field, std::string_view text) {
        if (!ParsePlistDecimal(text, field))
            FailValue(text, kNotANumber);
    }

    /// Takes one value; the last value of a repeated key holds.
    void ApplyValue(std::string_view text) {
        if (CurrentKey == TTrackKey::None || text.empty() || CurrentTrack == nullptr)
            return;
        TNodeTagRec& track = *CurrentTrack;
        switch (CurrentKey) {
        case TTrackKey::None:
            break;
        case TTrackKey::Name:
            track.Name = Utf8Text(text);
            break;
        case TTrackKey::Artist:
            SetShared(track.Artist, text, LastArtist);
            break;
        case TTrackKey::Album:
            SetShared(track.Album, text, LastAlbum);
            break;
        case TTrackKey::Kind:
            SetShared(track.Kind, text, LastKind);
            break;
        case TTrackKey::Location:
            track.Location = Utf8Text(text);
            break;
        case TTrackKey::Size:
            SetNumber(track.Size, text);
            break;
        case TTrackKey::BitRate:
            SetNumber(track.BitRate, text);
            break;
        case TTrackKey::TotalTime:
            SetNumber(track.Duration, text);
            break;
        case TTrackKey::DateAdded:
            if (!ParsePlistDate(text, track.DateAdded))
                FailValue(text, kNotADate);
            break;
        case TTrackKey::PersistentID: {
            quint64 bits = 0;
            if (ParsePlistPersistentID(text, bits)) {
                track.PersistentID = static_cast<qint64>(bits);
                track.HasPersistentID = true;
            } else {
                FailValue(text, kNotAPersistentID);
            }
            break;
        }
        case TTrackKey::Rating:
            SetNumber(track.Rating, text);
            track.Rating = RatingInRange(track.Rating);
            break;
        case TTrackKey::PlayCount:
            SetNumber(track.PlayedCount, text);
            break;
        case TTrackKey::ArtworkCount: {
            int count = 0;
            SetNumber(count, text);
            track.HasArtwork = count > 0;
            break;
        }
        case TTrackKey::TrackType:
            track.IsFileTrack = TrackTypeOf(text) == TTrackType::File;
            break;
        }
    }
};

void OnStartElement(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    static_cast<TXmlParse*>(data)->StartElement(name);
}

void OnEndElement(void* data, const XML_Char* /*name*/) {
    static_cast<TXmlParse*>(data)->EndElement();
}

void OnCharacters(void* data, const XML_Char* text, int length) {
    static_cast<TXmlParse*>(data)->Characters(text, length);
}

/// Entity declarations are refused outright: a library file has none, and their
/// expansion is the classic way to exhaust memory.
void OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                  const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<TXmlParse*>(data)->Fail(
        QCoreApplication::translate("TLibraryXmlReader", "it declares XML entities"));
}

/// A reference to an entity that was never declared would silently drop text.
void OnSkippedEntity(void* data, const XML_Char* name, int) {
    static_cast<TXmlParse*>(data)->Fail(
        QCoreApplication::translate("TLibraryXmlReader", "it refers to the undefined entity &%1;")
            .arg(QString::fromUtf8(name)));
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

/// Feeds the file to the parser; on a read or parse error, says why.
bool ParseFile(const QString& path, XML_Parser parser, TXmlParse& parse) {
    const TFileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        parse.Reason = QCoreApplication::translate("TLibraryXmlReader", "it cannot be opened (%1)")
                           .arg(ErrnoText(errno));
        return false;
    }
    const TFeedOutcome fed = FeedPlistParser(parser, fd.Get());
    switch (fed.Result) {
    case TFeedResult::Parsed:
        return true;
    case TFeedResult::OutOfMemory:
        parse.Reason = QCoreApplication::translate("TLibraryXmlReader", "out of memory");
        break;
    case TFeedResult::ReadFailed:
        parse.Reason = QCoreApplication::translate("TLibraryXmlReader", "it cannot be read (%1)")
                           .arg(ErrnoText(fed.Error));
        break;
    case TFeedResult::TooManyRemovals:
        break; // not noted here
    case TFeedResult::ParseFailed:
        if (parse.Reason.isEmpty()) {
            parse.Reason =
                QCoreApplication::translate("TLibraryXmlReader",
                                            "it is not well-formed XML (line %1, column %2: %3)")
                    .arg(XML_GetCurrentLineNumber(parser))
                    .arg(XML_GetCurrentColumnNumber(parser) + 1)
                    .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser))));
        }
        break;
    }
    return false;
}

bool ContainsAudio(const QString& kind) {
    static constexpr char16_t audio[] = u"audio";
    constexpr qsizetype length = 5;
    for (qsizetype i = 0; i + length <= kind.size(); ++i) {
        qsizetype j = 0;
        while (j < length && kind[i + j].toLower() == QChar(audio[j]))
            ++j;
        if (j == length)
            return true;
    }
    return false;
}

void DefaultSleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/// Why a loaded track entry stops the reading, as the parse would say it.
QString FaultReason(const TLoadedTracks& loaded, const TLoadedTrack& entry, int number) {
    const std::string_view text = loaded.FaultTexts[entry.FaultText];
    switch (entry.Fault) {
    case TValueFault::Markup:
        return MarkupReason(number, entry.FaultKey);
    case TValueFault::TooLong:
        return TooLongReason();
    case TValueFault::NotANumber:
        return ValueReason(number, entry.FaultKey, text, kNotANumber);
    case TValueFault::NotADate:
        return ValueReason(number, entry.FaultKey, text, kNotADate);
    case TValueFault::NotAPersistentID:
        return ValueReason(number, entry.FaultKey, text, kNotAPersistentID);
    case TValueFault::None:
        break;
    }
    return {};
}

/// True when taking these values, and post-processing the records made from them,
/// cannot fail: `total` live entries, none with a fault, and no file track whose
/// location has a malformed escape (whether or not the criteria keep it).
bool LoadedValuesCannotFail(const TLoadedTracks& loaded, int total) {
    // Per folder: 0 not looked at, 1 well formed, 2 malformed. A folder ends with its
    // "/", so no escape runs from it into the name.
    std::vector<quint8> folders(loaded.FolderCount());
    int live = 0;
    for (std::size_t ordinal = 0; ordinal < loaded.Tracks.size(); ++ordinal) {
        const TLoadedTrack& entry = loaded.Tracks[ordinal];
        if (entry.Deleted)
            continue;
        if (++live > total || entry.Fault != TValueFault::None)
            return false;
        if (!entry.IsFileTrack)
            continue;
        quint8& folder = folders[entry.Location.Folder];
        if (folder == 0)
            folder = HasMalformedEscape(loaded.FolderOf(entry.Location)) ? 2 : 1;
        if (folder == 2 || HasMalformedEscape(loaded.NameOf(entry.Location)))
            return false;
    }
    return live == total;
}

/// Which equal loaded texts share one QString.
enum class TShareBy {
    Runs,   ///< a text repeated from one entry to the next
    Content ///< every text made once however often it comes
};

/// Texts made once for each content, as QStrings (or TSharedTexts). Numbered in a
/// flat table (TNumbering), each distinct content copied once into one buffer: at a million tracks
/// a look-up stays within a few megabytes instead of reaching into a node of its own and into the
/// far larger loaded texts.
template <typename TText> class TTextsByContent {
public:
    const TText& Of(std::string_view bytes) {
        const std::uint32_t number =
            numbering_.NumberOf(std::hash<std::string_view>()(bytes),
                                [&](std::uint32_t known) { return ContentOf(known) == bytes; });
        if (number == texts_.size()) {
            texts_.emplace_back();
            texts_.back() = Utf8Text(bytes);
            bytes_.append(bytes);
            ends_.push_back(bytes_.size());
        }
        return texts_[number];
    }

private:
    std::string_view ContentOf(std::size_t text) const {
        const std::size_t begin = text == 0 ? 0 : ends_[text - 1];
        return std::string_view(bytes_).substr(begin, ends_[text] - begin);
    }

    TNumbering numbering_;
    std::vector<TText> texts_;
    std::string bytes_;
    /// Where each text's content ends in bytes_; it begins where the one before ends.
    std::vector<std::size_t> ends_;
};

/// Loaded texts as QStrings (or TSharedTexts), equal texts sharing one.
template <typename TText> class TSharedTexts {
public:
    TSharedTexts(const TLoadedTracks& loaded, TShareBy by)
        : loaded_(loaded), byContent_(by == TShareBy::Content) {}

    void Set(TText& field, TLoadedText text) {
        if (text.Size == 0)
            return;
        // The same text as the entry before is the common case: no lookup for it.
        if (text.Begin != last_.Begin || text.Size != last_.Size || lastText_.isNull()) {
            last_ = text;
            const std::string_view bytes = loaded_.Text(text);
            lastText_ = byContent_ ? made_.Of(bytes) : TText(Utf8Text(bytes));
        }
        field = lastText_;
    }

private:
    const TLoadedTracks& loaded_;
    bool byContent_;
    TTextsByContent<TText> made_;
    TLoadedText last_;
    TText lastText_;
};

/// Where a location leads.
struct TResolvedLocation {
    TUrlPathResult Result = TUrlPathResult::NoPath;
    /// A regular file is there (only looked up for a Path).
    bool Exists = false;
    /// The path, below the music folder's new place where it is mapped; set for a Path.
    QString Path;
};

/// Decodes, maps and probes locations one after another, reusing its buffers and
/// the probe's open folder.
class TLocationResolver {
public:
    explicit TLocationResolver(const TMusicFolderMap& map) : matcher_(map) {}
    /// Shares the matcher's folder listings (one listing of a folder per search).
    explicit TLocationResolver(const TMusicFolderMatcher& matcher) : matcher_(matcher) {}
    const TMusicFolderMatcher& Matcher() const { return matcher_; }

    /// `withPath` false: where.Path stays empty, for a caller that keeps only whether
    /// the location is a path and names a file.
    TResolvedLocation Resolve(std::string_view location, bool withPath = true) {
        TResolvedLocation where;
        bool mapped = false;
        where.Result = withPath ? Decode(location, where.Path, mapped) : Probe(location, mapped);
        if (where.Result == TUrlPathResult::Path)
            where.Exists = probe_.Exists(std::string_view(mapped ? mappedBytes_ : pathBytes_));
        return where;
    }

    /// The path Resolve gives for a location, without looking the file up.
    QString PathOf(std::string_view location) {
        QString path;
        bool mapped = false;
        Decode(location, path, mapped);
        return path;
    }

private:
    TUrlPathResult Decode(std::string_view location, QString& path, bool& mapped) {
        const TUrlPathResult result = FileUrlToPathBytes(location, pathBytes_, path);
        if (result != TUrlPathResult::Path) {
            path.clear();
            return result;
        }
        mapped = matcher_.Map(pathBytes_, mappedBytes_, path);
        return result;
    }

    /// Decode without the path as text, unless the music folder is mapped.
    TUrlPathResult Probe(std::string_view location, bool& mapped) {
        if (matcher_.IsActive()) {
            QString path;
            return Decode(location, path, mapped);
        }
        return FileUrlToPathBytes(location, pathBytes_);
    }

    TMusicFolderMatcher matcher_;
    TRegularFileProbe probe_;
    std::string pathBytes_;
    std::string mappedBytes_;
};

/// The locations of a run of records, each as UTF-8 bytes, or none when the record
/// is no file track; the bytes may be put together in the caller's `buffer`. Read by
/// the probing thread: nothing may change them meanwhile.
using TLocationSource =
    std::function<std::optional<std::string_view>(std::size_t job, std::string& buffer)>;

/// Resolves a run of locations on a thread of its own, from the first to the last,
/// while the reader works through the same run from the last to the first: each
/// location is resolved once, by whichever of the two comes to it first, so the
/// reader never waits for the file system more than it did alone, and pumps exactly
/// as often. Stopped and joined when it goes, on every path.
class TLocationProbes {
public:
    /// `keepPaths` false: the results keep only whether each location is a path and
    /// names a file, not the path's text, in a byte each.
    TLocationProbes(std::size_t count, TLocationSource source, const TMusicFolderMap& map,
                    bool keepPaths = true)
        : source_(std::move(source)), resolver_(map), keepPaths_(keepPaths),
          results_(keepPaths ? count : 0), outcomes_(keepPaths ? 0 : count), slots_(count),
          worker_([this](const std::stop_token& stop) { Work(stop); }) {}

    std::size_t Count() const { return slots_.size(); }
    /// The worker's music folder matcher, whose folder listings the reader shares.
    const TMusicFolderMatcher& Matcher() const { return resolver_.Matcher(); }
    /// The location of job `job`, as the worker reads it.
    std::optional<std::string_view> Location(std::size_t job, std::string& buffer) const {
        return source_(job, buffer);
    }

    /// Claims job `job` for the reader: nullptr when it is the reader's to resolve,
    /// otherwise the worker's result (waited for when the worker is on it), which is
    /// put in `taken` when the paths are not kept.
    TResolvedLocation* Take(std::size_t job, TResolvedLocation& taken) {
        std::atomic<quint8>& slot = slots_[job];
        quint8 seen = Free;
        if (slot.compare_exchange_strong(seen, Claimed, std::memory_order_acq_rel))
            return nullptr;
        // The worker is on this one: one lookup at most, which a slow file system
        // can stretch, so the wait soon stops spinning.
        for (int spins = 0; slot.load(std::memory_order_acquire) != Done; ++spins) {
            if (spins < 100)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        if (keepPaths_)
            return &results_[job];
        const quint8 outcome = outcomes_[job];
        taken.Result = static_cast<TUrlPathResult>(outcome & ResultBits);
        taken.Exists = (outcome & ExistsBit) != 0;
        taken.Path.clear();
        return &taken;
    }

private:
    enum : quint8 { Free, Claimed, Done };
    /// An outcome's bits: the TUrlPathResult, and whether the file exists.
    enum : quint8 { ResultBits = 3, ExistsBit = 4 };
    static_assert(static_cast<int>(TUrlPathResult::MalformedEscape) <= ResultBits);

    void Work(const std::stop_token& stop) {
        for (std::size_t job = 0; job < slots_.size() && !stop.stop_requested(); ++job) {
            quint8 seen = Free;
            // The reader got here first: the rest is behind it.
            if (!slots_[job].compare_exchange_strong(seen, Claimed, std::memory_order_acq_rel))
                return;
            if (const std::optional<std::string_view> location = source_(job, buffer_)) {
                TResolvedLocation where = resolver_.Resolve(*location, keepPaths_);
                if (keepPaths_)
                    results_[job] = std::move(where);
                else
                    outcomes_[job] = static_cast<quint8>(static_cast<quint8>(where.Result) |
                                                         (where.Exists ? ExistsBit : 0));
            }
            slots_[job].store(Done, std::memory_order_release);
        }
    }

    TLocationSource source_;
    TLocationResolver resolver_;
    bool keepPaths_;
    std::string buffer_;
    /// A slot's result is written by the worker before it marks the slot Done: in
    /// results_ when the paths are kept, otherwise in outcomes_.
    std::vector<TResolvedLocation> results_;
    std::vector<quint8> outcomes_;
    std::vector<std::atomic<quint8>> slots_;
    /// Last: it starts once everything it uses is made, and is joined before that goes.
    std::jthread worker_;
};

/// The locations of the records made from loaded entries, by each record's place
/// as made; none for a record that is no file track. They are read from the loaded
/// locations alone, which outlive the entries (see TLoadedTracks::ReleaseAllButLocations).
struct TLoadedLocations {
    const TLoadedTracks* Loaded = nullptr;
    /// A Folder past the last stands for no location: a span a record, 12 bytes.
    std::vector<TLoadedLocation> Spans;
    /// The record made from each entry, once entries have been deleted since the load;
    /// empty while none is, when the two are the same.
    std::vector<quint32> RecordOfEntry;

    explicit TLoadedLocations(const TLoadedTracks& loaded) : Loaded(&loaded) {
        const TLoadedLocation none{static_cast<quint32>(loaded.FolderCount()), {}};
        // Entries deleted since the load made no records; the others made one each.
        Spans.reserve(loaded.Tracks.size());
        for (std::size_t ordinal = 0; ordinal < loaded.Tracks.size(); ++ordinal) {
            const TLoadedTrack& entry = loaded.Tracks[ordinal];
            if (entry.Deleted && RecordOfEntry.empty()) {
                RecordOfEntry.resize(loaded.Tracks.size());
                for (std::size_t before = 0; before < ordinal; ++before)
                    RecordOfEntry[before] = static_cast<quint32>(before);
            }
            if (!RecordOfEntry.empty())
                RecordOfEntry[ordinal] = static_cast<quint32>(Spans.size());
            if (!entry.Deleted)
                Spans.push_back(entry.IsFileTrack ? entry.Location : none);
        }
    }

    /// The record made from entry `ordinal` of the loaded values.
    std::size_t RecordOf(int ordinal) const {
        const auto entry = static_cast<std::size_t>(ordinal);
        return RecordOfEntry.empty() ? entry : RecordOfEntry[entry];
    }

    std::optional<std::string_view> operator()(std::size_t job, std::string& buffer) const {
        if (Spans[job].Folder >= Loaded->FolderCount())
            return std::nullopt;
        Loaded->CopyLocation(Spans[job], buffer);
        return buffer;
    }
};

} // namespace

/// The paths of the records read with DeferPaths, made when asked for.
struct TLibraryXmlReader::TDeferredLocations {
    TDeferredLocations(std::shared_ptr<const TLoadedTracks> held,
                       std::shared_ptr<const TLoadedLocations> locations,
                       const TMusicFolderMatcher& matcher)
        : Held(std::move(held)), Locations(std::move(locations)), Resolver(matcher) {}

    /// The loaded locations; the rest of the values may be gone.
    std::shared_ptr<const TLoadedTracks> Held;
    std::shared_ptr<const TLoadedLocations> Locations;
    TLocationResolver Resolver;
    std::string Buffer;
};

namespace {

/// The probes of the loaded entries' locations, as the records will be made from them.
std::unique_ptr<TLocationProbes>
ProbeLoadedLocations(const std::shared_ptr<const TLoadedLocations>& locations,
                     const TMusicFolderMap& map, bool keepPaths) {
    return std::make_unique<TLocationProbes>(
        locations->Spans.size(),
        [locations](std::size_t job, std::string& buffer) -> std::optional<std::string_view> {
            return (*locations)(job, buffer);
        },
        map, keepPaths);
}

/// PostProcessXmlTracks with the locations probed by `probes`, which covers the list's
/// last records; the records before them (none, as a read starts) are probed here.
/// `deferPaths`: a loaded location that is a path is left to TLibraryXmlReader::LocationOf.
TXmlVerdict PostProcessTracks(const TSearchCriteria& criteria, TRunControl& run,
                              QString* failureReason, const TLoadedTracks* loaded,
                              TLocationProbes* probes, bool deferPaths = false) {
    TSearchState& state = run.State();
    TTrackList& tracks = state.TrackList;
    TXmlVerdict verdict = TXmlVerdict::Succeeded;
    TLocationResolver resolver(probes->Matcher());
    TResolvedLocation resolvedHere;
    TResolvedLocation taken;
    std::string buffer;
    TTrackTimeTexts times;
    // The loaded values, and the probed locations, are the list's last records, one each.
    const std::size_t firstProbed = tracks.size() - probes->Count();
    const std::size_t firstLoaded = loaded != nullptr ? firstProbed : 0;
    // Dropped records are freed at once and their slots closed up in one sweep at the
    // end, so that dropping many costs no more than dropping few.
    for (std::size_t i = tracks.size(); i-- > 0;) {
        if (run.PumpAndCheckCancel()) {
            verdict = TXmlVerdict::Cancelled;
            break;
        }
        TNodeTagRec& track = *tracks[i];
        bool keep = track.IsFileTrack && ContainsAudio(track.Kind.Text()) &&
                    !IsLeftOutForEmptyField(criteria, track.Artist, track.Name, track.Album);
        // Claimed even when not kept, so that the worker stops where the two meet.
        TResolvedLocation* where =
            i >= firstProbed ? probes->Take(i - firstProbed, taken) : nullptr;
        if (keep) {
            const bool isLoaded = loaded != nullptr && i >= firstLoaded;
            // The location's bytes as the worker reads them; a record before the
            // probed ones is encoded here. Only needed where they are resolved here
            // or kept as text.
            QByteArray utf8;
            std::string_view location;
            if (where == nullptr || where->Result != TUrlPathResult::Path) {
                if (i >= firstProbed) {
                    location =
                        probes->Location(i - firstProbed, buffer).value_or(std::string_view());
                } else {
                    utf8 = track.Location.toUtf8();
                    location =
                        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
                }
            }
            if (where == nullptr) {
                // A deferred path is made again when it is asked for.
                resolvedHere = resolver.Resolve(location, !(deferPaths && isLoaded));
                where = &resolvedHere;
            }
            // A loaded location gets its text only when it is no path.
            if (isLoaded && where->Result != TUrlPathResult::Path && !location.empty())
                track.Location = Utf8Text(location);
            if (where->Result == TUrlPathResult::MalformedEscape) {
                if (failureReason != nullptr) {
                    *failureReason =
                        QCoreApplication::translate("TLibraryXmlReader",
                                                    "the location \"%1\" has a \"%\" that is not "
                                                    "followed by two hexadecimal digits")
                            .arg(ShownValue(track.Location));
                }
                verdict = TXmlVerdict::Failed;
                break;
            }
            // A location that is no file URL names no file here, whatever the
            // current folder holds; it keeps its text.
            bool fileMissing = true;
            if (where->Result == TUrlPathResult::Path) {
                if (deferPaths && isLoaded)
                    track.LocationDeferred = true;
                else
                    track.Location = std::move(where->Path);
                fileMissing = !where->Exists;
            }
            if (IsLeftOutAsDead(criteria, fileMissing)) {
                keep = false;
            } else {
                track.IsDeadTrack = fileMissing;
                track.Time = times.Text(track.Duration);
                track.Duration /= 1000;
            }
        }
        if (!keep)
            tracks[i].reset();
        ++state.ProgressCount;
        run.ShowProgress(25, 25);
    }
    std::erase_if(tracks, [](const std::unique_ptr<TNodeTagRec>& track) { return !track; });
    return verdict;
}

} // namespace

TLibraryXmlReader::TLibraryXmlReader() : SleepMs(DefaultSleep) {}

TXmlVerdict TLibraryXmlReader::ReadLibraryXml(const QString& libraryXmlPath,
                                              const TSearchCriteria& criteria, TRunControl& run) {
    failureReason_.clear();
    tookLoadedTracks_ = false;
    deferred_.reset();
    // Held for this read only: when nothing else holds them, they go with it.
    const std::shared_ptr<const TLoadedTracks> held = std::move(LoadedTracks);
    if (!WaitForLibraryRewrite(libraryXmlPath, run))
        return TXmlVerdict::Cancelled;
    // Taken after the wait: a rewrite the wait saw makes them stale.
    const TLoadedTracks* loaded =
        held && held->IsFileAsLoaded(libraryXmlPath) ? held.get() : nullptr;
    tookLoadedTracks_ = loaded != nullptr;
    if (loaded == nullptr) {
        const TXmlVerdict parsed = ParseLibraryXml(libraryXmlPath, run, &failureReason_);
        if (parsed != TXmlVerdict::Succeeded)
            return parsed;
        return PostProcessXmlTracks(criteria, run, MusicFolder, &failureReason_);
    }
    if (LetGoOfLibrary && LoadedValuesCannotFail(*loaded, run.State().ProgressTotal))
        LetGoOfLibrary();
    // The file system is asked about the locations while the records are made. Held
    // here alone (the server let go of them), the values go once the records have
    // taken them. A load makes its values as a non-const object, so freeing them is
    // sound. Unless the paths are deferred, the probing waits for that, so that the
    // paths it makes are not alive together with every loaded value.
    const bool release = held.use_count() == 1;
    TLoadedTracks* freed = release ? std::const_pointer_cast<TLoadedTracks>(held).get() : nullptr;
    std::shared_ptr<const TLoadedLocations> locations;
    std::unique_ptr<TLocationProbes> probes;
    const auto startProbes = [&] {
        locations = std::make_shared<TLoadedLocations>(*loaded);
        probes = ProbeLoadedLocations(locations, MusicFolder, !DeferPaths);
    };
    const bool probeFirst = !release || DeferPaths;
    if (probeFirst)
        startProbes();
    // Entries are freed while they are taken only when the probing has its locations.
    const TXmlVerdict taken =
        TakeLoadedTracks(*loaded, run, &failureReason_, probeFirst ? freed : nullptr);
    if (taken != TXmlVerdict::Succeeded)
        return taken;
    if (release) {
        // Only the locations are read from here on.
        if (!probeFirst)
            startProbes();
        freed->ReleaseAllButLocations();
    }
    const TXmlVerdict verdict =
        PostProcessTracks(criteria, run, &failureReason_, loaded, probes.get(), DeferPaths);
    if (DeferPaths && verdict == TXmlVerdict::Succeeded)
        deferred_ =
            std::make_shared<TDeferredLocations>(held, std::move(locations), probes->Matcher());
    return verdict;
}

QString TLibraryXmlReader::LocationOf(const TNodeTagRec& track) const {
    if (!track.LocationDeferred || !deferred_)
        return track.Location;
    return DeferredLocation(track.EntryOrdinal);
}

QString TLibraryXmlReader::DeferredLocation(int entryOrdinal) const {
    if (!deferred_)
        return QString();
    const std::optional<std::string_view> location =
        (*deferred_->Locations)(deferred_->Locations->RecordOf(entryOrdinal), deferred_->Buffer);
    return deferred_->Resolver.PathOf(location.value_or(std::string_view()));
}

void TLibraryXmlReader::ForgetDeferredLocations() {
    deferred_.reset();
}

bool TLibraryXmlReader::NoteChangedStamp(const std::optional<TFileStamp>& stamp) {
    if (stamp == XmlFileAge)
        return false;
    XmlFileAge = stamp;
    XmlRewritePending = false;
    return true;
}

bool TLibraryXmlReader::WaitTicks(const QString& libraryXmlPath, TRunControl& run) {
    for (int tick = 0; tick < FirstWaitTicks; ++tick) {
        SleepMs(WaitTickMs);
        if (tick % TicksBetweenLooks == 0 && FileStampOf(libraryXmlPath) != XmlFileAge)
            return true;
        // Pump on every tick: the run's throttled pump would sit out a slow loop.
        run.View().PumpEvents();
        if (run.State().SearchCancelled)
            return false;
    }
    return true;
}

bool TLibraryXmlReader::WaitForLibraryRewrite(const QString& libraryXmlPath, TRunControl& run) {
    static_assert(FirstWaitTicks == SecondWaitTicks, "both waits share one loop");
    if (!XmlFileAge) {
        XmlFileAge = FileStampOf(libraryXmlPath);
        return true;
    }
    if (NoteChangedStamp(FileStampOf(libraryXmlPath)) || !XmlRewritePending)
        return true;
    if (!WaitTicks(libraryXmlPath, run))
        return false;
    if (NoteChangedStamp(FileStampOf(libraryXmlPath)))
        return true;
    if (!WaitTicks(libraryXmlPath, run))
        return false;
    // When the file never changed it is read as it is, and the flag stays for next time.
    NoteChangedStamp(FileStampOf(libraryXmlPath));
    return true;
}

TXmlVerdict TLibraryXmlReader::ParseLibraryXml(const QString& libraryXmlPath, TRunControl& run,
                                               QString* failureReason) {
    const auto failed = [failureReason](const QString& reason) {
        if (failureReason != nullptr)
            *failureReason = reason;
        return TXmlVerdict::Failed;
    };
    // No encoding forced: the file's declaration (or its byte order mark) decides.
    const TExpatParser parser = MakePlistParser(nullptr);
    if (!parser)
        return failed(QCoreApplication::translate("TLibraryXmlReader", "out of memory"));
    TXmlParse parse(parser.get(), run);
    XML_SetUserData(parser.get(), &parse);
    XML_SetElementHandler(parser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser.get(), OnCharacters);
    XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
    XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);

    // Dates are converted with the zone as it is now; read it once, not per date.
    PrepareLocalTimeZone();
    const bool parsedWhole = ParseFile(libraryXmlPath, parser.get(), parse);

    TSearchState& state = run.State();
    if (parse.Cancelled)
        return TXmlVerdict::Cancelled;
    if (!parsedWhole || parse.Failed)
        return failed(parse.Reason);
    if (state.ProgressCount != state.ProgressTotal)
        return failed(CountReason(state.ProgressCount, state.ProgressTotal));
    state.ProgressCount = 0;
    return TXmlVerdict::Succeeded;
}

TXmlVerdict TLibraryXmlReader::TakeLoadedTracks(const TLoadedTracks& loaded, TRunControl& run,
                                                QString* failureReason, TLoadedTracks* freed) {
    const auto failed = [failureReason](const QString& reason) {
        if (failureReason != nullptr)
            *failureReason = reason;
        return TXmlVerdict::Failed;
    };
    TSearchState& state = run.State();
    TTrackList& list = state.TrackList;
    list.reserve(list.size() + std::min(loaded.Tracks.size(), static_cast<std::size_t>(std::max(
                                                                  state.ProgressTotal, 0))));
    // Dates are converted with the zone as it is now; read it once, not per date.
    PrepareLocalTimeZone();
    // An artist's tracks, an album's and a kind's are spread over the file; names are
    // mostly distinct, and a table of them would cost more than it saves.
    TSharedTexts<QString> artists(loaded, TShareBy::Content);
    TSharedTexts<QString> albums(loaded, TShareBy::Content);
    TSharedTexts<TSharedText> kinds(loaded, TShareBy::Content);
    TSharedTexts<QString> names(loaded, TShareBy::Runs);
    for (std::size_t ordinal = 0; ordinal < loaded.Tracks.size(); ++ordinal) {
        if (freed != nullptr && ordinal % 1024 == 0)
            freed->Tracks.ReleaseBefore(ordinal);
        const TLoadedTrack& entry = loaded.Tracks[ordinal];
        // Deleted and written since the load: no longer in the file.
        if (entry.Deleted)
            continue;
        if (run.PumpAndCheckCancel())
            return TXmlVerdict::Cancelled;
        ++state.ProgressCount;
        if (state.ProgressCount > state.ProgressTotal)
            return failed(MoreTracksReason(state.ProgressTotal));
        run.ShowProgress(25, 0);
        if (entry.Fault != TValueFault::None)
            return failed(FaultReason(loaded, entry, state.ProgressCount));
        auto record = std::make_unique<TNodeTagRec>();
        names.Set(record->Name, entry.Name);
        artists.Set(record->Artist, entry.Artist);
        albums.Set(record->Album, entry.Album);
        kinds.Set(record->Kind, entry.Kind);
        record->Size = entry.Size;
        record->BitRate = entry.BitRate;
        record->Duration = entry.TotalTime;
        record->Rating = RatingInRange(entry.Rating);
        record->PlayedCount = entry.PlayCount;
        record->HasArtwork = entry.HasArtwork;
        record->IsFileTrack = entry.IsFileTrack;
        if (entry.HasDateAdded)
            record->DateAdded = LocalDaysSince1899(entry.DateAddedUtc);
        if (entry.HasPersistentID) {
            record->PersistentID = static_cast<qint64>(entry.PersistentID);
            record->HasPersistentID = true;
        }
        record->EntryOrdinal = static_cast<int>(ordinal);
        record->LoadID = loaded.LoadID;
        list.push_back(std::move(record));
    }
    if (state.ProgressCount != state.ProgressTotal)
        return failed(CountReason(state.ProgressCount, state.ProgressTotal));
    state.ProgressCount = 0;
    return TXmlVerdict::Succeeded;
}

TXmlVerdict TLibraryXmlReader::PostProcessXmlTracks(const TSearchCriteria& criteria,
                                                    TRunControl& run,
                                                    const TMusicFolderMap& musicFolder,
                                                    QString* failureReason,
                                                    const TLoadedTracks* loaded) {
    const TTrackList& tracks = run.State().TrackList;
    if (loaded != nullptr) {
        const std::unique_ptr<TLocationProbes> probes =
            ProbeLoadedLocations(std::make_shared<TLoadedLocations>(*loaded), musicFolder, true);
        return PostProcessTracks(criteria, run, failureReason, loaded, probes.get());
    }
    // The records' locations, copied before the probing starts: the post-processing
    // rewrites and frees the records as it goes.
    std::string texts;
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> spans(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!tracks[i]->IsFileTrack)
            continue;
        const QByteArray utf8 = tracks[i]->Location.toUtf8();
        spans[i].emplace(texts.size(), static_cast<std::size_t>(utf8.size()));
        texts.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
    TLocationProbes probes(
        tracks.size(),
        [&texts, &spans](std::size_t job, std::string&) -> std::optional<std::string_view> {
            if (!spans[job])
                return std::nullopt;
            return std::string_view(texts).substr(spans[job]->first, spans[job]->second);
        },
        musicFolder);
    return PostProcessTracks(criteria, run, failureReason, nullptr, &probes);
}
