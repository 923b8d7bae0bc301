#include "run/LibraryXmlReader.h"

#include "library/PlistValues.h"
#include "search/MatchingRules.h"
#include "util/FileDescriptor.h"
#include "util/TrackTime.h"

#include <QFile>

#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>

namespace {

constexpr int FirstWaitTicks = 5 * 10 + 1;
constexpr int SecondWaitTicks = (10 - 5) * 10 + 1;
constexpr int TicksBetweenLooks = 10;

/// What the last element opened inside a track entry was.
enum class TElement { None, Dict, Key, Value };

/// Element names compared exactly, case included.
bool IsName(const char* name, const char* expected) {
    return name[0] == expected[0] && std::strcmp(name, expected) == 0;
}

QString Utf8Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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
    TTrackKey CurrentKey = TTrackKey::None;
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
                ValueOpen && (CurrentElement == TElement::Key || CurrentKey != TTrackKey::None);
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
                CurrentKey = TrackKeyOf(Text);
            else if (KeepText)
                ApplyValue(TrimControl(Text));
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
        if (Text.size() + size > MaxPlistValueBytes) {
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

    template <typename T> void SetNumber(T& field, std::string_view text) {
        if (!ParsePlistDecimal(text, field))
            Fail();
    }

    void ApplyValue(std::string_view text) {
        if (CurrentKey == TTrackKey::None || text.empty() || CurrentTrack == nullptr)
            return;
        TNodeTagRec& track = *CurrentTrack;
        switch (CurrentKey) {
        case TTrackKey::None:
            break;
        case TTrackKey::Name:
            track.Name += Utf8Text(text);
            break;
        case TTrackKey::Artist:
            AppendShared(track.Artist, text, LastArtist);
            break;
        case TTrackKey::Album:
            AppendShared(track.Album, text, LastAlbum);
            break;
        case TTrackKey::Kind:
            AppendShared(track.Kind, text, LastKind);
            break;
        case TTrackKey::Location:
            track.Location += Utf8Text(text);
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
                Fail();
            break;
        case TTrackKey::PersistentID: {
            quint64 bits = 0;
            if (ParsePlistPersistentID(text, bits))
                track.PersistentID = static_cast<qint64>(bits);
            else
                Fail();
            break;
        }
        case TTrackKey::Rating:
            SetNumber(track.Rating, text);
            break;
        case TTrackKey::PlayCount:
            SetNumber(track.PlayedCount, text);
            break;
        case TTrackKey::ArtworkCount: {
            int count = 0;
            SetNumber(count, text);
            if (count > 0)
                track.HasArtwork = true;
            break;
        }
        case TTrackKey::TrackType:
            if (TrackTypeOf(text) == TTrackType::File)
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

/// Feeds the file to the parser; false on a read or parse error.
bool ParseFile(const QString& path, XML_Parser parser) {
    const TFileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    return fd.IsOpen() && FeedPlistParser(parser, fd.Get()).Result == TFeedResult::Parsed;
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

TXmlVerdict TLibraryXmlReader::ParseLibraryXml(const QString& libraryXmlPath, TRunControl& run) {
    // No encoding forced: the file's declaration (or its byte order mark) decides.
    const TExpatParser parser = MakePlistParser(nullptr);
    if (!parser)
        return TXmlVerdict::Failed;
    TXmlParse parse(parser.get(), run);
    XML_SetUserData(parser.get(), &parse);
    XML_SetElementHandler(parser.get(), OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(parser.get(), OnCharacters);
    XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
    XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);

    // Dates are converted with the zone as it is now; read it once, not per date.
    PrepareLocalTimeZone();
    const bool parsedWhole = ParseFile(libraryXmlPath, parser.get());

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
