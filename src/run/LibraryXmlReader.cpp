#include "run/LibraryXmlReader.h"

#include "search/MatchingRules.h"
#include "util/TextCase.h"
#include "util/TrackTime.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ChunkSize = 1 << 20;
/// A value longer than this is not a track property; refusing it bounds memory.
constexpr std::size_t MaxValueBytes = 1 << 20;
/// Days from 1899-12-30 to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;
constexpr qint64 UnixEpochJulianDay = 2440588;
constexpr int FirstWaitTicks = 5 * 10 + 1;
constexpr int SecondWaitTicks = (10 - 5) * 10 + 1;
constexpr int TicksBetweenLooks = 10;

/// The track properties the reader keeps; every other key is ignored.
enum class TKeyField {
    None,
    Name,
    Artist,
    Album,
    Kind,
    Location,
    Size,
    BitRate,
    TotalTime,
    DateAdded,
    PersistentID,
    Rating,
    PlayCount,
    ArtworkCount,
    TrackType
};

/// What the last element opened inside a track entry was.
enum class TElement { None, Dict, Key, Value };

/// Element names compared exactly, case included.
bool IsName(const char* name, const char* expected) {
    return name[0] == expected[0] && std::strcmp(name, expected) == 0;
}

struct TKeyName {
    std::string_view Key;
    TKeyField Field;
};

constexpr TKeyName KeyNames[] = {
    {"name", TKeyField::Name},
    {"artist", TKeyField::Artist},
    {"album", TKeyField::Album},
    {"kind", TKeyField::Kind},
    {"location", TKeyField::Location},
    {"size", TKeyField::Size},
    {"bit rate", TKeyField::BitRate},
    {"total time", TKeyField::TotalTime},
    {"date added", TKeyField::DateAdded},
    {"persistent id", TKeyField::PersistentID},
    {"rating", TKeyField::Rating},
    {"play count", TKeyField::PlayCount},
    {"artwork count", TKeyField::ArtworkCount},
    {"track type", TKeyField::TrackType},
};

bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

/// Removes every character with a code of 32 or less from both ends. Such
/// characters are single bytes in UTF-8, so trimming bytes trims characters.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsTrimmed(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// The longest key the reader keeps.
constexpr std::size_t MaxKeyBytes = 13;

/// Lower-cases per UTF-16 code unit, as keys are compared.
std::string LowerUtf8(std::string_view text) {
    return LowerText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
        .toStdString();
}

/// Compares apart from ASCII case with a lower-case ASCII name.
bool EqualsLowerAscii(std::string_view text, std::string_view lowerName) {
    if (text.size() != lowerName.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerName[i])
            return false;
    }
    return true;
}

/// Keys are compared after lower-casing. An ASCII key is compared in place, since
/// keys come by the million; any other could still lower-case to a kept key.
TKeyField FieldOfKey(std::string_view trimmedKey) {
    if (!IsAscii(trimmedKey)) {
        const std::string lowered = LowerUtf8(trimmedKey);
        for (const TKeyName& name : KeyNames) {
            if (name.Key == lowered)
                return name.Field;
        }
        return TKeyField::None;
    }
    if (trimmedKey.size() > MaxKeyBytes)
        return TKeyField::None;
    for (const TKeyName& name : KeyNames) {
        if (EqualsLowerAscii(trimmedKey, name.Key))
            return name.Field;
    }
    return TKeyField::None;
}

QString Utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// Decimal text with an optional sign that fits the type entirely.
template <typename T> bool ParseDecimal(std::string_view text, T& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

/// One to sixteen hexadecimal digits; sixteen may set the top bit.
bool ParsePersistentId(std::string_view text, qint64& value) {
    if (text.empty() || text.size() > 16)
        return false;
    quint64 bits = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, bits, 16);
    if (ec != std::errc() || ptr != end)
        return false;
    value = static_cast<qint64>(bits);
    return true;
}

int Digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

/// Seconds since 1970-01-01 UTC of an XML Schema date-time; the usual
/// "YYYY-MM-DDThh:mm:ssZ" without building texts.
bool ParseUtcSeconds(std::string_view text, double& seconds) {
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == 'Z') {
        const QDate date(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
        const QTime time(Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2));
        if (!date.isValid() || !time.isValid())
            return false;
        seconds = static_cast<double>((date.toJulianDay() - UnixEpochJulianDay) * 86400 +
                                      time.msecsSinceStartOfDay() / 1000);
        return true;
    }
    const QDateTime moment = QDateTime::fromString(Utf8Text(text), Qt::ISODateWithMs);
    if (!moment.isValid())
        return false;
    seconds = static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0;
    return true;
}

/// Days since 1899-12-30 on the local wall clock, with the UTC offset in force at
/// that date (not today's), so that summer dates stay right in winter. The zone
/// was read once for the parse; localtime_r then only looks it up.
bool ParseDateAdded(std::string_view text, double& days) {
    double seconds = 0.0;
    if (!ParseUtcSeconds(text, seconds))
        return false;
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    if (::localtime_r(&whole, &local) == nullptr)
        return false;
    days = (seconds + static_cast<double>(local.tm_gmtoff)) / 86400.0 + UnixEpochDays;
    return true;
}

/// The parse state of one file, fed by expat's callbacks.
struct TXmlParse {
    TXmlParse(XML_Parser parser, TRunControl& run) : Parser(parser), Run(run), State(run.State()) {}

    XML_Parser Parser;
    TRunControl& Run;
    TSearchState& State;

    int DictDepth = 0;
    /// The last element opened inside a track entry; None outside one.
    TElement CurrentElement = TElement::None;
    /// The property named by the last key inside a track entry.
    TKeyField CurrentKey = TKeyField::None;
    bool InTracksSection = true;
    bool TracksDictSeen = false;
    TNodeTagRec* CurrentTrack = nullptr;

    /// A key or value element of a track entry is open; its text gathers in Text,
    /// since expat may hand it over in several pieces.
    bool ValueOpen = false;
    /// Whether the open element's text is wanted at all.
    bool KeepText = false;
    /// Elements open inside a skipped value.
    int Nested = 0;
    std::string Text;

    /// The last text of a property that neighbouring tracks often share (an
    /// album's tracks come together): equal texts share one string.
    struct TLastText {
        std::string Bytes;
        QString Text;
    };
    TLastText LastArtist;
    TLastText LastAlbum;
    TLastText LastKind;

    bool RootSeen = false;
    bool Failed = false;
    bool Cancelled = false;

    void Fail() {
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

    void StartElement(const char* name) {
        if (Stopped())
            return;
        if (!RootSeen) {
            RootSeen = true;
            if (!IsName(name, "plist")) {
                Fail();
                return;
            }
        }
        const bool isDict = IsName(name, "dict");
        if (ValueOpen) {
            // Markup inside a wanted value is the wrong type for it; inside any other
            // value (an array, say) it is skipped as a whole.
            if (KeepText) {
                Fail();
                return;
            }
            ++Nested;
            if (isDict)
                ++DictDepth;
            return;
        }
        if (isDict) {
            ++DictDepth;
            if (DictDepth == 2 && !TracksDictSeen)
                TracksDictSeen = true;
            if (DictDepth == 3 && InTracksSection)
                StartTrack();
        }
        if (DictDepth == 3 && InTracksSection && !Failed) {
            CurrentElement = isDict                ? TElement::Dict
                             : IsName(name, "key") ? TElement::Key
                                                   : TElement::Value;
            ValueOpen = !isDict;
            KeepText =
                ValueOpen && (CurrentElement == TElement::Key || CurrentKey != TKeyField::None);
            Text.clear();
        }
    }

    void StartTrack() {
        ++State.ProgressCount;
        // More entries than the library holds: the file is stale, no need to read on.
        if (State.ProgressCount > State.ProgressTotal) {
            Fail();
            return;
        }
        Run.ShowProgress(25, 0);
        State.TrackList.push_back(std::make_unique<TNodeTagRec>());
        CurrentTrack = State.TrackList.back().get();
    }

    void EndElement(const char* name) {
        if (Failed || Cancelled)
            return;
        const bool isDict = IsName(name, "dict");
        if (ValueOpen) {
            if (Nested > 0) {
                --Nested;
                if (isDict)
                    --DictDepth;
                return;
            }
            // The value's whole text is in, trimmed once at its ends.
            ValueOpen = false;
            if (CurrentElement == TElement::Key)
                CurrentKey = FieldOfKey(Trimmed(Text));
            else if (KeepText)
                ApplyValue(Trimmed(Text));
            if (Failed)
                return;
        }
        if (isDict) {
            --DictDepth;
            if (DictDepth < 2 && TracksDictSeen)
                InTracksSection = false;
        }
        if (DictDepth < 3)
            CurrentElement = TElement::None;
    }

    void Characters(const char* text, int length) {
        if (Failed || Cancelled)
            return;
        if (!ValueOpen || !KeepText)
            return;
        const auto size = static_cast<std::size_t>(length);
        if (Text.size() + size > MaxValueBytes) {
            Fail();
            return;
        }
        Text.append(text, size);
    }

    static void AppendShared(QString& field, std::string_view text, TLastText& last) {
        if (text != last.Bytes || last.Text.isNull()) {
            last.Bytes.assign(text);
            last.Text = Utf8Text(text);
        }
        field += last.Text;
    }

    void SetNumber(int& field, std::string_view text) {
        if (!ParseDecimal(text, field))
            Fail();
    }

    void ApplyValue(std::string_view text) {
        if (CurrentKey == TKeyField::None || text.empty() || CurrentTrack == nullptr)
            return;
        TNodeTagRec& track = *CurrentTrack;
        switch (CurrentKey) {
        case TKeyField::None:
            break;
        case TKeyField::Name:
            track.Name += Utf8Text(text);
            break;
        case TKeyField::Artist:
            AppendShared(track.Artist, text, LastArtist);
            break;
        case TKeyField::Album:
            AppendShared(track.Album, text, LastAlbum);
            break;
        case TKeyField::Kind:
            AppendShared(track.Kind, text, LastKind);
            break;
        case TKeyField::Location:
            track.Location += Utf8Text(text);
            break;
        case TKeyField::Size:
            if (!ParseDecimal(text, track.Size))
                Fail();
            break;
        case TKeyField::BitRate:
            SetNumber(track.BitRate, text);
            break;
        case TKeyField::TotalTime:
            SetNumber(track.Duration, text);
            break;
        case TKeyField::DateAdded:
            if (!ParseDateAdded(text, track.DateAdded))
                Fail();
            break;
        case TKeyField::PersistentID:
            if (!ParsePersistentId(text, track.PersistentID))
                Fail();
            break;
        case TKeyField::Rating:
            SetNumber(track.Rating, text);
            break;
        case TKeyField::PlayCount:
            SetNumber(track.PlayedCount, text);
            break;
        case TKeyField::ArtworkCount: {
            int count = 0;
            SetNumber(count, text);
            if (count > 0)
                track.HasArtwork = true;
            break;
        }
        case TKeyField::TrackType:
            if (IsAscii(text) ? EqualsLowerAscii(text, "file") : LowerUtf8(text) == "file")
                track.IsFileTrack = true;
            break;
        }
    }
};

void OnStartElement(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    static_cast<TXmlParse*>(data)->StartElement(name);
}

void OnEndElement(void* data, const XML_Char* name) {
    static_cast<TXmlParse*>(data)->EndElement(name);
}

void OnCharacters(void* data, const XML_Char* text, int length) {
    static_cast<TXmlParse*>(data)->Characters(text, length);
}

/// Entity declarations are refused outright: a library file has none, and their
/// expansion is the classic way to exhaust memory.
void OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                  const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<TXmlParse*>(data)->Fail();
}

/// A reference to an entity that was never declared would silently drop text.
void OnSkippedEntity(void* data, const XML_Char*, int) {
    static_cast<TXmlParse*>(data)->Fail();
}

/// Feeds the file to the parser in chunks; false on a read or parse error.
bool ParseFile(const QString& path, XML_Parser parser) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (;;) {
        void* buffer = XML_GetBuffer(parser, ChunkSize);
        if (buffer == nullptr) {
            ok = false;
            break;
        }
        ssize_t got = 0;
        do {
            got = ::read(fd, buffer, ChunkSize);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            ok = false;
            break;
        }
        const bool last = got == 0;
        if (XML_ParseBuffer(parser, static_cast<int>(got), last ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (last)
            break;
    }
    ::close(fd);
    return ok;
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

} // namespace

std::optional<qint64> LibraryFileAge(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 +
           static_cast<qint64>(info.st_mtim.tv_nsec);
}

TLibraryXmlReader::TLibraryXmlReader() : SleepMs(DefaultSleep) {}

TXmlVerdict TLibraryXmlReader::ReadLibraryXml(const QString& libraryXmlPath,
                                              const TSearchCriteria& criteria, TRunControl& run) {
    if (!WaitForLibraryRewrite(libraryXmlPath, run))
        return TXmlVerdict::Cancelled;
    const TXmlVerdict parsed = ParseLibraryXml(libraryXmlPath, run);
    if (parsed != TXmlVerdict::Succeeded)
        return parsed;
    return PostProcessXmlTracks(criteria, run);
}

bool TLibraryXmlReader::NoteChangedStamp(const std::optional<qint64>& stamp) {
    if (stamp == XmlFileAge)
        return false;
    XmlFileAge = stamp;
    XmlRewritePending = false;
    return true;
}

bool TLibraryXmlReader::WaitTicks(const QString& libraryXmlPath, TRunControl& run) {
    for (int tick = 0; tick < FirstWaitTicks; ++tick) {
        SleepMs(WaitTickMs);
        if (tick % TicksBetweenLooks == 0 && LibraryFileAge(libraryXmlPath) != XmlFileAge)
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
        XmlFileAge = LibraryFileAge(libraryXmlPath);
        return true;
    }
    if (NoteChangedStamp(LibraryFileAge(libraryXmlPath)) || !XmlRewritePending)
        return true;
    if (!WaitTicks(libraryXmlPath, run))
        return false;
    if (NoteChangedStamp(LibraryFileAge(libraryXmlPath)))
        return true;
    if (!WaitTicks(libraryXmlPath, run))
        return false;
    // When the file never changed it is read as it is, and the flag stays for next time.
    NoteChangedStamp(LibraryFileAge(libraryXmlPath));
    return true;
}

TXmlVerdict TLibraryXmlReader::ParseLibraryXml(const QString& libraryXmlPath, TRunControl& run) {
    // No encoding forced: the file's declaration (or its byte order mark) decides.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr)
        return TXmlVerdict::Failed;
    TXmlParse parse(parser, run);
    XML_SetUserData(parser, &parse);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser, OnCharacters);
    XML_SetEntityDeclHandler(parser, OnEntityDecl);
    XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
    // The document type's external subset is never fetched.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // Dates are converted with the zone as it is now; read it once, not per date.
    ::tzset();
    const bool parsedWhole = ParseFile(libraryXmlPath, parser);
    XML_ParserFree(parser);

    TSearchState& state = run.State();
    if (parse.Cancelled)
        return TXmlVerdict::Cancelled;
    if (!parsedWhole || parse.Failed || state.ProgressCount != state.ProgressTotal)
        return TXmlVerdict::Failed;
    state.ProgressCount = 0;
    return TXmlVerdict::Succeeded;
}

TXmlVerdict TLibraryXmlReader::PostProcessXmlTracks(const TSearchCriteria& criteria,
                                                    TRunControl& run) {
    TSearchState& state = run.State();
    TTrackList& tracks = state.TrackList;
    TXmlVerdict verdict = TXmlVerdict::Succeeded;
    TRegularFileProbe probe;
    std::string pathBytes;
    QString path;
    // Dropped records are freed at once and their slots closed up in one sweep at the
    // end, so that dropping many costs no more than dropping few.
    for (std::size_t i = tracks.size(); i-- > 0;) {
        if (run.PumpAndCheckCancel()) {
            verdict = TXmlVerdict::Cancelled;
            break;
        }
        TNodeTagRec& track = *tracks[i];
        bool keep = track.IsFileTrack && ContainsAudio(track.Kind) &&
                    !IsLeftOutForEmptyField(criteria, track.Artist, track.Name, track.Album);
        if (keep) {
            // Decoded once: the path's bytes go to the file system as they are.
            const QByteArray location = track.Location.toUtf8();
            const TUrlPathResult result = FileUrlToPathBytes(
                std::string_view(location.constData(), static_cast<std::size_t>(location.size())),
                pathBytes, path);
            if (result == TUrlPathResult::MalformedEscape) {
                verdict = TXmlVerdict::Failed;
                break;
            }
            bool fileMissing = false;
            if (result == TUrlPathResult::Path) {
                track.Location = path;
                fileMissing = !probe.Exists(std::string_view(pathBytes));
            } else {
                fileMissing = !probe.Exists(track.Location);
            }
            if (IsLeftOutAsDead(criteria, fileMissing)) {
                keep = false;
            } else {
                track.IsDeadTrack = fileMissing;
                track.Time = FormatTrackTime(track.Duration);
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
