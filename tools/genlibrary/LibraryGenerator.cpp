/*
 * Makes up a music library from a seed and gives it out in several forms. TTrackGenerator draws
 * the tracks; RenderLibraryXml turns them, with six playlists made from them, into a property
 * list; ToTrackRecords converts them to records; WriteTrackFiles puts files at their paths. Tracks
 * and playlists each draw from one seeded generator in sequence, so adding, removing or moving a
 * draw changes what follows it in that stream. The persistent ID of a track also decides whether
 * its file is left missing, which keeps that choice the same across calls.
 */
#include "genlibrary/LibraryGenerator.h"

#include "genlibrary/GenRandom.h"
#include "genlibrary/LocationUrl.h"
#include "genlibrary/PlistWriter.h"
#include "genlibrary/WordLists.h"
#include "library/PlistValues.h"
#include "util/TrackTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kFirstDateAdded = 1072915200; // 2004-01-01T00:00:00Z
// Also the earliest base for the export date in RenderLibraryXml.
constexpr qint64 kLastDateAdded = 1703980800;  // 2023-12-31T00:00:00Z
constexpr qint64 kDaySeconds = 86400;
// Run counts up from here in steps of two: 201, 203, 205.
constexpr int kFirstTrackID = 201;

// Separate streams for the tracks and the playlists, so that one does not shift
// the other.
constexpr quint64 kTrackStream = 0x5EED0000A11CE5ULL;
constexpr quint64 kPlaylistStream = 0x5EED0000B0B5ULL;

// These texts are also compared as tags: the file extension, the Purchased key and the change of
// format in a variant depend on them.
const QString kMpegKind = QStringLiteral("MPEG audio file");
const QString kAacKind = QStringLiteral("AAC audio file");
const QString kPurchasedKind = QStringLiteral("Purchased AAC audio file");
const QString kLosslessKind = QStringLiteral("Apple Lossless audio file");
// Has no "audio" in it, which is how ToTrackRecords leaves videos out.
const QString kVideoKind = QStringLiteral("MPEG-4 video file");
// The kinds of a library of playable files.
const QString kFlacKind = QStringLiteral("FLAC audio file");
const QString kVorbisKind = QStringLiteral("Ogg Vorbis audio file");
const QString kWavKind = QStringLiteral("WAV audio file");
// Only tracks of this type are given a path and have a file written.
const QString kFileType = QStringLiteral("File");

/// The folder URL the library names for its music, ending with "/".
QString LocationFolderUrl(const TGenOptions& options) {
    return options.LocationFolderUrl.endsWith(u'/') ? options.LocationFolderUrl
                                                    : options.LocationFolderUrl + u'/';
}
const QString kRemoteType = QStringLiteral("Remote");
const QString kUrlType = QStringLiteral("URL");

// Takes one draw. The list must not be empty, because Pick would then read a first item that is
// not there.
QString Word(TGenRandom& rng, TWordList list) {
    return QString::fromUtf8(rng.Pick(list));
}

// A UTC time keeps the result independent of the time zone of the machine.
QDateTime UtcFromSeconds(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Video is tested before the kind. AAC, purchased and lossless tracks, and those whose kind was
// cleared, all end up as .m4a.
QString FileExtension(const TGenTrack& track) {
    if (track.IsVideo)
        return QStringLiteral(".m4v");
    if (track.Kind == kMpegKind)
        return QStringLiteral(".mp3");
    if (track.Kind == kFlacKind)
        return QStringLiteral(".flac");
    if (track.Kind == kVorbisKind)
        return QStringLiteral(".ogg");
    if (track.Kind == kWavKind)
        return QStringLiteral(".wav");
    return QStringLiteral(".m4a");
}

/// Bytes of a file of that bit rate and length, plus tags and artwork.
qint64 MediaSize(int bitRate, int ms, int extra) {
    // Kilobits per second times milliseconds gives bits: 256 * 240000 / 8 is 7680000 bytes. The
    // cast comes first because 6000 * 7200000 does not fit in 32 bits.
    return static_cast<qint64>(bitRate) * ms / 8 + extra;
}

/// One album being filled with original tracks.
struct TAlbumState {
    // Stays empty for a compilation, where NewOriginal draws an artist for every track.
    QString Artist;
    QString AlbumArtist;
    QString Album;
    QString Genre;
    QString Kind;
    int BitRate = 0;
    int SampleRate = 44100;
    int Year = 0;
    int TrackCount = 0;
    // The album is used up once this exceeds TrackCount, which is already so for a default state.
    int NextTrack = 1;
    bool Compilation = false;
};

// Holds what has to persist between tracks: the random stream, the artists so far, the album being
// filled and the paths taken. Every New method returns a finished track except for its TrackID,
// which Run sets.
class TTrackGenerator {
public:
    // cleanPath drops a trailing slash, so that PlaceFile can join folders with "/" and later cut
    // this prefix off by its length.
    explicit TTrackGenerator(const TGenOptions& options)
        : options_(options), rng_(static_cast<quint64>(options.Seed) ^ kTrackStream),
          musicFolder_(QDir::cleanPath(options.MusicFolder)) {}

    std::vector<TGenTrack> Run();

private:
    QString NewTitle();
    QString StressTitle();
    QString NewArtist();
    QString NewAlbumName();
    QString AnyArtist();
    void StartAlbum();
    void ChooseAudioKind(QString& kind, int& bitRate, int& sampleRate);
    void ChoosePlayableKind(QString& kind, int& bitRate);
    int PlayableBitRate(const QString& kind);
    void ChangePlayableKindOrRate(TGenTrack& track);
    int NewDurationMs();
    void FillCommon(TGenTrack& track);
    TGenTrack NewOriginal();
    TGenTrack NewVideo();
    TGenTrack NewRemote();
    TGenTrack NewUrlTrack();
    TGenTrack NewVariant(const TGenTrack& original);
    void ApplyChange(TGenTrack& track, int change);
    void PlaceFile(TGenTrack& track);

    // A reference, so the options must outlive the generator.
    const TGenOptions& options_;
    TGenRandom rng_;
    QString musicFolder_;
    // Grows with each new name so that AnyArtist can give one artist several albums and tracks.
    std::vector<QString> artists_;
    // Lasts across calls of NewOriginal; variants, videos and streams may come between two tracks
    // of one album.
    TAlbumState album_;
    QSet<QString> usedPaths_;
    int videoCount_ = 0;
};

// Each form is as likely as the gap between its bound and the one before: a lone noun 14%,
// adjective and noun 16%, a ready phrase 22%. The forms in the last return get the remaining 5%.
QString TTrackGenerator::NewTitle() {
    using namespace WordLists;
    static const char* const kPrepositions[] = {"to",    "in",   "on",   "through", "with",   "for",
                                                "under", "over", "from", "into",    "without"};
    static const char* const kForms[] = {"Song",    "Blues", "Waltz", "Boogie", "Shuffle",
                                         "Lullaby", "Stomp", "Rag",   "Theme",  "March"};
    const int roll = rng_.Below(100);
    if (roll < 14)
        return Word(rng_, Nouns());
    if (roll < 30)
        return Word(rng_, Adjectives()) + u' ' + Word(rng_, Nouns());
    if (roll < 37)
        return QStringLiteral("The ") + Word(rng_, Adjectives()) + u' ' + Word(rng_, Nouns());
    if (roll < 46)
        return Word(rng_, Verbs());
    if (roll < 55)
        return Word(rng_, Verbs()) + u' ' + QString::fromUtf8(rng_.Pick(TWordList(kPrepositions))) +
               QStringLiteral(" the ") + Word(rng_, Nouns());
    if (roll < 63)
        return Word(rng_, Nouns()) + QStringLiteral(" of ") +
               (rng_.Chance(0.5) ? QStringLiteral("the ") : QString()) + Word(rng_, Nouns());
    if (roll < 69)
        return Word(rng_, Nouns()) + QStringLiteral(" in ") + Word(rng_, Places());
    if (roll < 91)
        return Word(rng_, Phrases());
    if (roll < 95)
        return Word(rng_, Specials());
    return Word(rng_, Adjectives()) + u' ' + Word(rng_, Nouns()) + u' ' +
           QString::fromUtf8(rng_.Pick(TWordList(kForms)));
}

// Joins one to five words of a single list, so titles differ mainly in which words they combine.
QString TTrackGenerator::StressTitle() {
    const int words = rng_.Between(1, 5);
    QString title = Word(rng_, WordLists::CommonWords());
    for (int i = 1; i < words; ++i)
        title += u' ' + Word(rng_, WordLists::CommonWords());
    return title;
}

// The bounds work as in NewTitle: 40% are a plain first and last name, and the last return takes
// the final 6%.
QString TTrackGenerator::NewArtist() {
    using namespace WordLists;
    static const char* const kGroups[] = {"Quartet", "Trio",       "Orchestra", "Ensemble",
                                          "Band",    "Experience", "Project",   "Collective"};
    const int roll = rng_.Below(100);
    if (roll < 40)
        return Word(rng_, FirstNames()) + u' ' + Word(rng_, LastNames());
    if (roll < 47)
        return Word(rng_, FirstNames()) + u' ' + Word(rng_, LastNames()) +
               QStringLiteral(" & the ") + Word(rng_, PluralNouns());
    if (roll < 60)
        return QStringLiteral("The ") +
               (rng_.Chance(0.5) ? Word(rng_, Adjectives()) + u' ' : QString()) +
               Word(rng_, PluralNouns());
    if (roll < 70)
        return Word(rng_, Adjectives()) + u' ' + Word(rng_, PluralNouns());
    if (roll < 78)
        return Word(rng_, Nouns()) + u' ' + Word(rng_, Nouns());
    if (roll < 86)
        return Word(rng_, BandNames());
    if (roll < 90)
        return QStringLiteral("DJ ") + Word(rng_, FirstNames());
    if (roll < 94)
        return Word(rng_, FirstNames());
    return Word(rng_, LastNames()) + u' ' + QString::fromUtf8(rng_.Pick(TWordList(kGroups)));
}

QString TTrackGenerator::NewAlbumName() {
    using namespace WordLists;
    QString pattern = Word(rng_, AlbumPatterns());
    // Returned as it is, since there is no place marker for arg() to fill.
    if (!pattern.contains(QStringLiteral("%1")))
        return pattern;
    // The filler suits the wording: a number from 1 to 5 after Volume or Chapter, a place after "
    // at ", " in " or Songs from, otherwise an adjective and noun or a whole new title.
    QString filler;
    if (pattern.startsWith(QStringLiteral("Volume")) ||
        pattern.startsWith(QStringLiteral("Chapter")))
        filler = QString::number(rng_.Between(1, 5));
    else if (pattern.contains(QStringLiteral(" at ")) || pattern.contains(QStringLiteral(" in ")) ||
             pattern.startsWith(QStringLiteral("Songs from")))
        filler = Word(rng_, Places());
    else if (rng_.Chance(0.5))
        filler = Word(rng_, Adjectives()) + u' ' + Word(rng_, Nouns());
    else
        filler = NewTitle();
    return pattern.arg(filler);
}

// Reuses a known artist in 70% of the calls. While the list is empty the chance is not even drawn,
// and a new artist is made.
QString TTrackGenerator::AnyArtist() {
    if (!artists_.empty() && rng_.Chance(0.7))
        return artists_[static_cast<std::size_t>(rng_.Below(static_cast<int>(artists_.size())))];
    artists_.push_back(NewArtist());
    return artists_.back();
}

// Repeated entries weigh the choice: 128, 192 and 320 each come up twice as often as 160 or 256.
const int kMpegRates[] = {128, 128, 160, 192, 192, 256, 320, 320};

void TTrackGenerator::ChooseAudioKind(QString& kind, int& bitRate, int& sampleRate) {
    // Playable files are synthesized at 44.1 kHz, so the sample rate is fixed and only kinds with
    // an encoder are drawn.
    if (options_.PlayableFormats) {
        sampleRate = 44100;
        ChoosePlayableKind(kind, bitRate);
        return;
    }
    const int roll = rng_.Below(100);
    sampleRate = rng_.Chance(0.9) ? 44100 : 48000;
    // Gives 55% MPEG, 22% AAC, 13% purchased and 10% lossless albums.
    if (roll < 55) {
        kind = kMpegKind;
        bitRate = rng_.Pick(std::span<const int>(kMpegRates));
    } else if (roll < 77) {
        kind = kAacKind;
        bitRate = rng_.Chance(0.5) ? 128 : 256;
    } else if (roll < 90) {
        kind = kPurchasedKind;
        bitRate = 256;
    } else {
        kind = kLosslessKind;
        // Lossless rates vary with the music, so a range is drawn instead of a fixed step. One in
        // five of these albums is raised to 96 kHz.
        bitRate = rng_.Between(600, 1100);
        if (rng_.Chance(0.2))
            sampleRate = 96000;
    }
}

// Gives 55% MPEG, 20% FLAC, 15% Vorbis and 10% WAV, then a bit rate that suits the kind.
void TTrackGenerator::ChoosePlayableKind(QString& kind, int& bitRate) {
    const int roll = rng_.Below(100);
    if (roll < 55)
        kind = kMpegKind;
    else if (roll < 75)
        kind = kFlacKind;
    else if (roll < 90)
        kind = kVorbisKind;
    else
        kind = kWavKind;
    bitRate = PlayableBitRate(kind);
}

// Kinds other than MPEG, Vorbis and FLAC fall through to the fixed WAV rate, which costs no draw.
int TTrackGenerator::PlayableBitRate(const QString& kind) {
    static const int kVorbisRates[] = {128, 160, 192, 256};
    if (kind == kMpegKind)
        return rng_.Pick(std::span<const int>(kMpegRates));
    if (kind == kVorbisKind)
        return rng_.Pick(std::span<const int>(kVorbisRates));
    if (kind == kFlacKind)
        return rng_.Between(600, 1100);
    return 1411; // 16-bit stereo PCM at 44.1 kHz
}

/// The same song ripped again: in another of the playable formats, or in the same
/// one at another bit rate.
void TTrackGenerator::ChangePlayableKindOrRate(TGenTrack& track) {
    const int oldRate = track.BitRate;
    const bool lossy = track.Kind == kMpegKind || track.Kind == kVorbisKind;
    if (lossy && rng_.Chance(0.5)) {
        // Draws again while the old rate comes up. Eight tries bound the loop, so in rare cases
        // the old rate remains.
        for (int tries = 0; tries < 8 && track.BitRate == oldRate; ++tries)
            track.BitRate = PlayableBitRate(track.Kind);
        return;
    }
    // Anything but MPEG becomes MPEG, and MPEG becomes one of the other three, so this branch
    // always changes the kind.
    if (track.Kind != kMpegKind) {
        track.Kind = kMpegKind;
    } else {
        static const QString* const kOthers[] = {&kFlacKind, &kVorbisKind, &kWavKind};
        track.Kind = *rng_.Pick(std::span<const QString* const>(kOthers));
    }
    // The rate has to be drawn anew because the old one belongs to the former kind.
    track.BitRate = PlayableBitRate(track.Kind);
}

void TTrackGenerator::StartAlbum() {
    // Clears what the last album left, as several fields below are set only by chance.
    album_ = TAlbumState();
    album_.Compilation = rng_.Chance(0.06);
    if (album_.Compilation) {
        album_.AlbumArtist = QStringLiteral("Various Artists");
    } else {
        // Three in ten of these albums get no album artist; PlaceFile then names the folder after
        // the artist of the track.
        album_.Artist = AnyArtist();
        if (rng_.Chance(0.7))
            album_.AlbumArtist = album_.Artist;
    }
    // An album without a name is filed under "Unknown Album", and its tracks carry no Album key.
    album_.Album = rng_.Chance(0.97) ? NewAlbumName() : QString();
    if (rng_.Chance(0.95))
        album_.Genre = Word(rng_, WordLists::Genres());
    if (rng_.Chance(0.9))
        album_.Year = rng_.Between(1955, 2023);
    album_.TrackCount = rng_.Between(4, 16);
    ChooseAudioKind(album_.Kind, album_.BitRate, album_.SampleRate);
}

int TTrackGenerator::NewDurationMs() {
    // Mostly 2 to 5 minutes, some from 1 to 10.
    if (rng_.Chance(0.8))
        return rng_.Between(120000, 300000);
    return rng_.Between(60000, 600000);
}

// Sets the fields that every sort of track has. Those set by chance are left untouched otherwise,
// so a copied track must be cleared first, as NewVariant does.
void TTrackGenerator::FillCommon(TGenTrack& track) {
    track.PersistentID = rng_.Next();
    // Computed even when DateAdded is then left out, because DateModified is counted from it.
    const qint64 added =
        kFirstDateAdded +
        static_cast<qint64>(rng_.Unit() * static_cast<double>(kLastDateAdded - kFirstDateAdded));
    if (rng_.Chance(0.995))
        track.DateAdded = UtcFromSeconds(added);
    // Falls 0 to 399 days and part of a day after the date added, but at most 30 days after the
    // last date added.
    if (rng_.Chance(0.9))
        track.DateModified =
            UtcFromSeconds(std::min(added + rng_.Below(400) * kDaySeconds + rng_.Below(86400),
                                    kLastDateAdded + 30 * kDaySeconds));
    // One of 20, 40, 60, 80 or 100; 0 stands for unrated and gives no key.
    if (rng_.Chance(0.35))
        track.Rating = 20 * rng_.Between(1, 5);
    if (rng_.Chance(0.65))
        track.PlayCount = rng_.Chance(0.05) ? rng_.Between(1, 2000) : rng_.Between(1, 80);
    const int artwork = rng_.Below(100);
    // 70% of tracks have one picture, 5% two and 25% none.
    track.ArtworkCount = artwork < 70 ? 1 : (artwork < 75 ? 2 : 0);
}

// Continues the current album or starts a new one when its last track has been handed out.
TGenTrack TTrackGenerator::NewOriginal() {
    if (album_.NextTrack > album_.TrackCount)
        StartAlbum();
    TGenTrack track;
    track.Name = options_.StressVocabulary ? StressTitle() : NewTitle();
    // Tracks of a compilation draw an artist each and still share the album artist.
    track.Artist = album_.Compilation ? AnyArtist() : album_.Artist;
    if (rng_.Chance(0.01))
        track.Artist.clear();
    track.AlbumArtist = album_.AlbumArtist;
    track.Album = album_.Album;
    track.Genre = album_.Genre;
    track.Year = album_.Year;
    track.Compilation = album_.Compilation;
    track.TrackNumber = album_.NextTrack++;
    track.TrackCount = album_.TrackCount;
    track.Kind = album_.Kind;
    // A playable file keeps its kind, so that its format is known.
    if (rng_.Chance(0.003) && !options_.PlayableFormats)
        track.Kind.clear();
    track.TrackType = kFileType;
    track.BitRate = album_.BitRate;
    track.SampleRate = album_.SampleRate;
    // A few tracks get no length; they have no Total Time key, and their size is just the extra
    // bytes.
    track.TotalTimeMs = rng_.Chance(0.003) ? 0 : NewDurationMs();
    FillCommon(track);
    // Needs the final bit rate and length. PlaceFile comes last, since the path is built from the
    // title, album, number and kind.
    track.Size = MediaSize(track.BitRate, track.TotalTimeMs, rng_.Between(2000, 250000));
    PlaceFile(track);
    return track;
}

// Sets no album, album artist or track number, so the file goes to "Unknown Album" under its
// artist with no number in front.
TGenTrack TTrackGenerator::NewVideo() {
    TGenTrack track;
    track.Name = NewTitle() + (rng_.Chance(0.5) ? QStringLiteral(" (Video)") : QString());
    track.Artist = AnyArtist();
    track.Kind = kVideoKind;
    track.TrackType = kFileType;
    track.IsVideo = true;
    track.SampleRate = 48000;
    // The counter is raised after the test, so the 8th, 16th and 24th videos are films.
    const bool film = (videoCount_++ % 8) == 7;
    // Every eighth video is a concert film larger than 4 GiB.
    track.TotalTimeMs = film ? rng_.Between(5400000, 7200000) : rng_.Between(180000, 600000);
    track.BitRate = film ? 6000 : rng_.Between(1500, 5000);
    FillCommon(track);
    track.Size = MediaSize(track.BitRate, track.TotalTimeMs, 0);
    PlaceFile(track);
    return track;
}

// Has no call of PlaceFile: such a track has neither a path nor a Location key.
TGenTrack TTrackGenerator::NewRemote() {
    TGenTrack track;
    track.Name = options_.StressVocabulary ? StressTitle() : NewTitle();
    track.Artist = AnyArtist();
    track.Album = NewAlbumName();
    track.Genre = Word(rng_, WordLists::Genres());
    track.Kind = rng_.Chance(0.5) ? kAacKind : kPurchasedKind;
    track.TrackType = kRemoteType;
    track.BitRate = 256;
    track.TotalTimeMs = NewDurationMs();
    FillCommon(track);
    track.Size = MediaSize(track.BitRate, track.TotalTimeMs, rng_.Between(2000, 250000));
    return track;
}

TGenTrack TTrackGenerator::NewUrlTrack() {
    const QString place = Word(rng_, WordLists::Places());
    TGenTrack track;
    track.Name = QStringLiteral("Radio ") + place + QStringLiteral(" FM");
    track.TrackType = kUrlType;
    track.BitRate = 128;
    FillCommon(track);
    // Has to follow FillCommon, which may have given the stream artwork.
    track.ArtworkCount = 0;
    const int station = rng_.Between(1, 999);
    track.Location =
        QStringLiteral("http://stream.example.net/live/station%1.mp3?format=mp3&quality=high")
            .arg(station);
    return track;
}

// Makes one difference between a variant and its original. The case numbers are the positions in
// the weight table of NewVariant, so the two must be changed together.
void TTrackGenerator::ApplyChange(TGenTrack& track, int change) {
    static const char* const kLiveSuffixes[] = {" - Live", " (Live)", " [Live]"};
    static const char* const kRemasterSuffixes[] = {" (Remastered)", " (Remastered 2011)",
                                                    " - Remastered", " (2009 Remaster)"};
    static const char* const kPartSuffixes[] = {" Pt. 2", ", Pt. 2", " (Part 2)"};
    switch (change) {
    case 0: // an exact copy
        break;
    case 1: { // other letter case
        // All lower case, all upper case, or only the first letter raised: "Blue Moon" becomes
        // "Blue moon".
        const int how = rng_.Below(3);
        if (how == 0)
            track.Name = track.Name.toLower();
        else if (how == 1)
            track.Name = track.Name.toUpper();
        else if (!track.Name.isEmpty())
            track.Name = track.Name.left(1).toUpper() + track.Name.mid(1).toLower();
        break;
    }
    case 2: { // punctuation
        QString& name = track.Name;
        // Just the first rule that fits applies: "Rock & Roll" becomes "Rock and Roll", "Don't"
        // may become "Dont", "Mr. Blue, Jr." becomes "Mr Blue Jr". A title with none of these
        // marks gets one added at its end.
        if (name.contains(QStringLiteral(" & "))) {
            name.replace(QStringLiteral(" & "), QStringLiteral(" and "));
        } else if (name.contains(u'\'')) {
            name.replace(u'\'', rng_.Chance(0.5) ? QStringLiteral("\u2019") : QString());
        } else if (name.contains(u',') || name.contains(u'.')) {
            name.remove(u',');
            name.remove(u'.');
        } else {
            name += rng_.Chance(0.5) ? QStringLiteral("!") : QStringLiteral("...");
        }
        break;
    }
    // Half of the live versions also move to a live album.
    case 3:
        track.Name += QString::fromUtf8(rng_.Pick(TWordList(kLiveSuffixes)));
        if (rng_.Chance(0.5))
            track.Album = QStringLiteral("Live at ") + Word(rng_, WordLists::Places());
        break;
    case 4:
        track.Name += QString::fromUtf8(rng_.Pick(TWordList(kRemasterSuffixes)));
        break;
    case 5:
        track.Name += QString::fromUtf8(rng_.Pick(TWordList(kPartSuffixes)));
        break;
    case 6: { // featuring
        const QString guest =
            Word(rng_, WordLists::FirstNames()) + u' ' + Word(rng_, WordLists::LastNames());
        // The guest goes into the title or the artist, not both. With an empty artist the second
        // way changes nothing.
        if (rng_.Chance(0.5))
            track.Name += QStringLiteral(" (feat. ") + guest + u')';
        else if (!track.Artist.isEmpty())
            track.Artist += QStringLiteral(" feat. ") + guest;
        break;
    }
    case 7: // another album
        track.Album = rng_.Chance(0.3) ? QStringLiteral("Greatest Hits") : NewAlbumName();
        track.TrackNumber = rng_.Between(1, 14);
        // Drawn from the track number upwards, so the number never exceeds the count; 0 leaves the
        // count out.
        track.TrackCount = rng_.Chance(0.8) ? rng_.Between(track.TrackNumber, 20) : 0;
        // Without this PlaceFile would still put the track under "Compilations".
        track.Compilation = false;
        break;
    case 8: { // another bit rate, size or kind
        if (options_.PlayableFormats) {
            ChangePlayableKindOrRate(track);
            break;
        }
        static const int kRates[] = {128, 160, 192, 256, 320};
        // In 30% of cases MPEG turns into AAC and any other kind into MPEG; otherwise the kind
        // stays.
        track.Kind =
            rng_.Chance(0.3) ? (track.Kind == kMpegKind ? kAacKind : kMpegKind) : track.Kind;
        int rate = track.BitRate;
        // Ends because the table holds five different rates, of which at most one equals the old.
        while (rate == track.BitRate)
            rate = rng_.Pick(std::span<const int>(kRates));
        track.BitRate = rate;
        break;
    }
    case 9: // a second longer or shorter
        // Never below one second: a track of length 0 becomes 1000 ms either way.
        track.TotalTimeMs = std::max(1000, track.TotalTimeMs + (rng_.Chance(0.5) ? 1000 : -1000));
        break;
    case 10:
        track.Artist.clear();
        break;
    // Change 11, the last weight: the track loses its album.
    default:
        track.Album.clear();
        break;
    }
}

// Copies the original, replaces what belongs to a single file, applies one or two changes and only
// then works out the size and path from the result.
TGenTrack TTrackGenerator::NewVariant(const TGenTrack& original) {
    // Weights of the changes of ApplyChange, in its order.
    static const int kWeights[] = {20, 10, 10, 10, 8, 4, 6, 10, 10, 6, 3, 3};
    TGenTrack track = original;
    track.VariantOf = original.TrackID;
    track.Location.clear();
    track.FilePath.clear();
    // FillCommon sets these four fields only by chance. Without the reset, values of the original
    // would show through in the copy.
    track.Rating = 0;
    track.PlayCount = 0;
    track.DateAdded = QDateTime();
    track.DateModified = QDateTime();
    FillCommon(track);
    const int changes = rng_.Chance(0.3) ? 2 : 1;
    for (int i = 0; i < changes; ++i) {
        int roll = rng_.Below(100);
        int change = 0;
        // Walks the weights until the roll falls inside one: 45 becomes 25, 15 and then 5, which
        // is below 10, so change 3 is made. The weights add up to 100, the bound of the roll; a
        // smaller sum could run past the table.
        while (roll >= kWeights[change]) {
            roll -= kWeights[change];
            ++change;
        }
        ApplyChange(track, change);
    }
    // One in twenty copies of an audio file becomes a track without a file.
    if (track.TrackType == kFileType && !track.IsVideo && rng_.Chance(0.05))
        track.TrackType = kRemoteType;
    track.Size = MediaSize(track.BitRate, track.TotalTimeMs, rng_.Between(2000, 250000));
    if (track.TrackType == kFileType)
        PlaceFile(track);
    return track;
}

// Fills in FilePath and Location. The names, number, kind and compilation flag must be final,
// because the path is made from them.
void TTrackGenerator::PlaceFile(TGenTrack& track) {
    const QString folderArtist =
        track.Compilation
            ? QStringLiteral("Compilations")
            : SafeFileName(track.AlbumArtist.isEmpty() ? track.Artist : track.AlbumArtist,
                           QStringLiteral("Unknown Artist"));
    const QString folderAlbum = SafeFileName(track.Album, QStringLiteral("Unknown Album"));
    QString stem = SafeFileName(track.Name, QStringLiteral("Untitled"));
    // Pads to two digits: track 7 is filed as "07 " and the title.
    if (track.TrackNumber > 0)
        stem = QStringLiteral("%1 ").arg(track.TrackNumber, 2, 10, QLatin1Char('0')) + stem;
    const QString folder = musicFolder_ + u'/' + folderArtist + u'/' + folderAlbum + u'/';
    const QString extension = FileExtension(track);
    QString path = folder + stem + extension;
    // A second copy of a file gets " 1", " 2"... as the library's owner names it.
    for (int copy = 1; usedPaths_.contains(path); ++copy)
        path = folder + stem + u' ' + QString::number(copy) + extension;
    // Remembered for the whole run, so an exact copy of a track gets a path of its own.
    usedPaths_.insert(path);
    track.FilePath = path;
    // Drawn even if the location folder makes it unused, so that this option does not shift later
    // draws.
    const bool localhost = rng_.Chance(0.25);
    // With a location folder, only the part of the path below the music folder is encoded and
    // appended; the added 1 skips the slash between them.
    track.Location =
        options_.LocationFolderUrl.isEmpty()
            ? EncodeFileUrl(path, localhost)
            : LocationFolderUrl(options_) + EncodeFilePath(path.mid(musicFolder_.size() + 1));
}

// Builds the tracks in order, deciding at each position between a variant and a new track. The
// same options and seed start the same stream.
std::vector<TGenTrack> TTrackGenerator::Run() {
    const int count = std::max(0, options_.TrackCount);
    std::vector<TGenTrack> tracks;
    tracks.reserve(static_cast<std::size_t>(count));
    // Positions in tracks, not copies, of the tracks that may get variants. Variants are not
    // added, so VariantOf never leads to another variant.
    std::vector<std::size_t> originals;
    const double share = std::clamp(options_.DuplicateShare, 0.0, 1.0);
    // Exactly round(count * share) variants (the first track is always an original),
    // spread over the library by selection sampling.
    int variantsLeft =
        count > 0 ? std::min(count - 1, static_cast<int>(std::lround(count * share))) : 0;
    // Marks the album as used up, so that the first NewOriginal starts one.
    album_.NextTrack = 1;
    album_.TrackCount = 0;
    for (int i = 0; i < count; ++i) {
        // The chance is the variants still due over the positions still open: 3 of 9 with ten
        // tracks, three due and i at 1. Once both are equal the test always holds, as Unit() stays
        // below 1, so the full number is reached.
        const bool variant = i > 0 && variantsLeft > 0 && rng_.Unit() * (count - i) < variantsLeft;
        TGenTrack track;
        if (variant) {
            const std::size_t from =
                originals[static_cast<std::size_t>(rng_.Below(static_cast<int>(originals.size())))];
            track = NewVariant(tracks[from]);
            --variantsLeft;
        } else {
            // In thousandths: 15 videos, 25 remote tracks, 10 streams and 950 originals. Playable
            // libraries get an original in place of a video.
            const int roll = rng_.Below(1000);
            if (roll < 15)
                track = options_.PlayableFormats ? NewOriginal() : NewVideo();
            else if (roll < 40)
                track = NewRemote();
            else if (roll < 50)
                track = NewUrlTrack();
            else
                track = NewOriginal();
            // Streams are not copied. The current size is the position this track takes when it is
            // appended below.
            if (track.TrackType != kUrlType)
                originals.push_back(tracks.size());
        }
        // Set last, because a variant still carries the ID of its original. IDs are unique and
        // rise with the position: i = 3 gives 207.
        track.TrackID = kFirstTrackID + 2 * i;
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// ---------------------------------------------------------------------------
// Rendering

QString HexID(quint64 id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char text[16];
    // Fills from the last digit and keeps leading zeros, so 255 becomes 00000000000000FF.
    for (int i = 15; i >= 0; --i) {
        text[i] = kHex[id & 0x0F];
        id >>= 4;
    }
    // The length is passed because text has no terminating zero.
    return QString::fromLatin1(text, 16);
}

struct TGenPlaylist {
    QString Name;
    quint64 PersistentID = 0;
    quint64 ParentPersistentID = 0; ///< 0: top level
    int PlaylistID = 0;
    int DistinguishedKind = 0; ///< 0: no key
    bool Master = false;
    bool Music = false;
    bool Hidden = false; ///< writes Visible false
    bool Folder = false;
    // Set together with SmartCriteria: WritePlaylist tests only this one and then writes both.
    QByteArray SmartInfo;
    QByteArray SmartCriteria;
    // Track IDs in list order; an ID may occur more than once.
    std::vector<int> Items;
};

QByteArray RandomBytes(TGenRandom& rng, int count) {
    QByteArray bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(rng.Below(256));
    return bytes;
}

// Always makes the same six lists; their items depend on the tracks. Draws from the stream that
// already gave the library ID.
std::vector<TGenPlaylist> MakePlaylists(const std::vector<TGenTrack>& tracks, TGenRandom& rng,
                                        int firstPlaylistID) {
    // Sized once and never grown, since the references taken below point into it.
    std::vector<TGenPlaylist> lists(6);
    int nextID = firstPlaylistID;
    // All IDs are set first because the road trip list needs the persistent ID of its folder.
    for (TGenPlaylist& list : lists) {
        list.PersistentID = rng.Next();
        list.PlaylistID = nextID;
        nextID += 2;
    }
    TGenPlaylist& library = lists[0];
    library.Name = QStringLiteral("Library");
    library.Master = true;
    library.Hidden = true;
    TGenPlaylist& music = lists[1];
    music.Name = QStringLiteral("Music");
    music.DistinguishedKind = 4;
    music.Music = true;
    TGenPlaylist& folder = lists[2];
    folder.Name = QStringLiteral("Mixes");
    folder.Folder = true;
    TGenPlaylist& roadTrip = lists[3];
    roadTrip.Name = QStringLiteral("Road Trip \u2766 Summer");
    roadTrip.ParentPersistentID = folder.PersistentID;
    TGenPlaylist& topRated = lists[4];
    topRated.Name = QStringLiteral("Rock & Roll <Top Rated>");
    // The lengths are given because the bytes contain zeros, at which a plain C string would end.
    topRated.SmartInfo = QByteArray("\x01\x01\x00\x03", 4) + RandomBytes(rng, 56);
    topRated.SmartCriteria = QByteArray("SLst\x00\x01\x00\x01", 8) + RandomBytes(rng, 180);
    TGenPlaylist& empty = lists[5];
    empty.Name = QStringLiteral("Empty Playlist");

    std::vector<int> audio;
    for (const TGenTrack& track : tracks) {
        library.Items.push_back(track.TrackID);
        // Leaves out videos and streams but keeps remote tracks.
        if (!track.IsVideo && track.TrackType != kUrlType) {
            music.Items.push_back(track.TrackID);
            audio.push_back(track.TrackID);
            if (track.Rating >= 80)
                topRated.Items.push_back(track.TrackID);
        }
    }
    // Without audio tracks there is nothing to pick and no first item to repeat below.
    if (!audio.empty()) {
        // Picks may repeat a track. Three audio tracks give three picks and, with the repeated
        // first one, four items.
        const int picks = std::min(40, static_cast<int>(audio.size()));
        for (int i = 0; i < picks; ++i)
            roadTrip.Items.push_back(
                audio[static_cast<std::size_t>(rng.Below(static_cast<int>(audio.size())))]);
        // The same track twice in one list happens in real libraries.
        roadTrip.Items.push_back(roadTrip.Items.front());
    }
    // The folder lists the tracks of its child once each, in order of first appearance: 5, 9, 5
    // gives 5, 9.
    QSet<int> seen;
    for (const int id : roadTrip.Items)
        if (!seen.contains(id)) {
            seen.insert(id);
            folder.Items.push_back(id);
        }
    return lists;
}

/// The keys of a playlist that precede its data blocks and items.
enum class TPlaylistKey {
    Name,
    Master,
    PlaylistID,
    PersistentID,
    ParentID,
    DistinguishedKind,
    Music,
    Visible,
    AllItems,
    Folder
};

// The two tables hold the same ten keys in different orders. A key added to the enum needs an
// entry in both and a case in WritePlaylistKey to be written.
constexpr TPlaylistKey kNameFirstPlaylistKeys[] = {
    TPlaylistKey::Name,         TPlaylistKey::Master,   TPlaylistKey::PlaylistID,
    TPlaylistKey::PersistentID, TPlaylistKey::ParentID, TPlaylistKey::DistinguishedKind,
    TPlaylistKey::Music,        TPlaylistKey::Visible,  TPlaylistKey::AllItems,
    TPlaylistKey::Folder};
constexpr TPlaylistKey kNumbersFirstPlaylistKeys[] = {TPlaylistKey::Master,
                                                      TPlaylistKey::PlaylistID,
                                                      TPlaylistKey::ParentID,
                                                      TPlaylistKey::PersistentID,
                                                      TPlaylistKey::DistinguishedKind,
                                                      TPlaylistKey::Music,
                                                      TPlaylistKey::AllItems,
                                                      TPlaylistKey::Folder,
                                                      TPlaylistKey::Visible,
                                                      TPlaylistKey::Name};

// The name, both IDs of the list and All Items are written in every case; the rest only when set,
// so a flag shows as absent instead of false. Visible is the reverse and appears just as false.
void WritePlaylistKey(TPlistWriter& out, const TGenPlaylist& list, TPlaylistKey key) {
    constexpr int depth = 3;
    switch (key) {
    case TPlaylistKey::Name:
        out.String(depth, "Name", list.Name);
        break;
    case TPlaylistKey::Master:
        if (list.Master)
            out.Bool(depth, "Master", true);
        break;
    case TPlaylistKey::PlaylistID:
        out.Integer(depth, "Playlist ID", list.PlaylistID);
        break;
    case TPlaylistKey::PersistentID:
        out.String(depth, "Playlist Persistent ID", HexID(list.PersistentID));
        break;
    case TPlaylistKey::ParentID:
        if (list.ParentPersistentID != 0)
            out.String(depth, "Parent Persistent ID", HexID(list.ParentPersistentID));
        break;
    case TPlaylistKey::DistinguishedKind:
        if (list.DistinguishedKind != 0)
            out.Integer(depth, "Distinguished Kind", list.DistinguishedKind);
        break;
    case TPlaylistKey::Music:
        if (list.Music)
            out.Bool(depth, "Music", true);
        break;
    case TPlaylistKey::Visible:
        if (list.Hidden)
            out.Bool(depth, "Visible", false);
        break;
    case TPlaylistKey::AllItems:
        out.Bool(depth, "All Items", true);
        break;
    case TPlaylistKey::Folder:
        if (list.Folder)
            out.Bool(depth, "Folder", true);
        break;
    }
}

// Writes the keys in the order of the chosen table, then the smart data, then the items, whatever
// the layout.
void WritePlaylist(TPlistWriter& out, const TGenPlaylist& list, bool nameFirst) {
    constexpr int depth = 3;
    out.Line(2, "<dict>");
    for (const TPlaylistKey key : nameFirst
                                      ? std::span<const TPlaylistKey>(kNameFirstPlaylistKeys)
                                      : std::span<const TPlaylistKey>(kNumbersFirstPlaylistKeys))
        WritePlaylistKey(out, list, key);
    if (!list.SmartInfo.isEmpty()) {
        out.Data(depth, "Smart Info", list.SmartInfo);
        out.Data(depth, "Smart Criteria", list.SmartCriteria);
    }
    // A list without tracks has no Playlist Items key at all.
    if (!list.Items.empty()) {
        out.Key(depth, "Playlist Items");
        out.Line(depth, "<array>");
        for (const int id : list.Items) {
            out.Line(depth + 1, "<dict>");
            out.Integer(depth + 2, "Track ID", id);
            out.Line(depth + 1, "</dict>");
        }
        out.Line(depth, "</array>");
    }
    out.Line(2, "</dict>");
}

// An empty text yields no key, so readers meet a missing value and not an empty one.
void WriteTrackTexts(TPlistWriter& out, const TGenTrack& track) {
    constexpr int depth = 3;
    if (!track.Name.isEmpty())
        out.String(depth, "Name", track.Name);
    if (!track.Artist.isEmpty())
        out.String(depth, "Artist", track.Artist);
    if (!track.AlbumArtist.isEmpty())
        out.String(depth, "Album Artist", track.AlbumArtist);
    if (!track.Album.isEmpty())
        out.String(depth, "Album", track.Album);
    if (!track.Genre.isEmpty())
        out.String(depth, "Genre", track.Genre);
    if (!track.Kind.isEmpty())
        out.String(depth, "Kind", track.Kind);
}

// Zero means unknown here, and an invalid date likewise: neither is written.
void WriteTrackNumbers(TPlistWriter& out, const TGenTrack& track) {
    constexpr int depth = 3;
    if (track.Size > 0)
        out.Integer(depth, "Size", track.Size);
    if (track.TotalTimeMs > 0)
        out.Integer(depth, "Total Time", track.TotalTimeMs);
    if (track.TrackNumber > 0)
        out.Integer(depth, "Track Number", track.TrackNumber);
    if (track.TrackCount > 0)
        out.Integer(depth, "Track Count", track.TrackCount);
    if (track.Year > 0)
        out.Integer(depth, "Year", track.Year);
    if (track.DateModified.isValid())
        out.Date(depth, "Date Modified", track.DateModified.toSecsSinceEpoch());
    if (track.DateAdded.isValid())
        out.Date(depth, "Date Added", track.DateAdded.toSecsSinceEpoch());
    if (track.BitRate > 0)
        out.Integer(depth, "Bit Rate", track.BitRate);
    // Streams get no Sample Rate key even if the field holds a value.
    if (track.SampleRate > 0 && track.TrackType != kUrlType)
        out.Integer(depth, "Sample Rate", track.SampleRate);
    if (track.PlayCount > 0)
        out.Integer(depth, "Play Count", track.PlayCount);
    if (track.Rating > 0)
        out.Integer(depth, "Rating", track.Rating);
    if (track.ArtworkCount > 0)
        out.Integer(depth, "Artwork Count", track.ArtworkCount);
}

void WriteTrackIdentity(TPlistWriter& out, const TGenTrack& track) {
    constexpr int depth = 3;
    out.String(depth, "Persistent ID", HexID(track.PersistentID));
    out.String(depth, "Track Type", track.TrackType);
    // Derived from the kind alone, so a variant converted to MPEG is no longer marked as
    // purchased.
    if (track.Kind == kPurchasedKind)
        out.Bool(depth, "Purchased", true);
    if (track.IsVideo)
        out.Bool(depth, "Has Video", true);
    if (track.Compilation)
        out.Bool(depth, "Compilation", true);
}

// Fixed numbers for tracks with a file; remote tracks and streams have none.
void WriteTrackFolderCounts(TPlistWriter& out, const TGenTrack& track) {
    if (track.TrackType == kFileType) {
        out.Integer(3, "File Folder Count", 4);
        out.Integer(3, "Library Folder Count", 1);
    }
}

// The number that keys the entry must equal the Track ID inside it. Both branches write the same
// groups of keys and differ only in their order.
void WriteTrack(TPlistWriter& out, const TGenTrack& track, bool nameFirst) {
    out.NumberKey(2, track.TrackID);
    out.Line(2, "<dict>");
    out.Integer(3, "Track ID", track.TrackID);
    if (nameFirst) {
        WriteTrackTexts(out, track);
        WriteTrackNumbers(out, track);
        WriteTrackIdentity(out, track);
        if (!track.Location.isEmpty())
            out.String(3, "Location", track.Location);
        WriteTrackFolderCounts(out, track);
    } else {
        WriteTrackNumbers(out, track);
        WriteTrackIdentity(out, track);
        WriteTrackFolderCounts(out, track);
        WriteTrackTexts(out, track);
        if (!track.Location.isEmpty())
            out.String(3, "Location", track.Location);
    }
    out.Line(2, "</dict>");
}

// Folds the high bits into the low ones, so that a remainder taken of the result depends on the
// whole ID.
quint64 MixBits(quint64 value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDULL;
    value ^= value >> 33;
    return value;
}

} // namespace

std::vector<TGenTrack> GenerateTracks(const TGenOptions& options) {
    return TTrackGenerator(options).Run();
}

QByteArray RenderLibraryXml(const std::vector<TGenTrack>& tracks, const TGenOptions& options) {
    // Started afresh on each call, so rendering the same tracks with the same options again gives
    // the same playlists and IDs.
    TGenRandom rng(static_cast<quint64>(options.Seed) ^ kPlaylistStream);
    const bool nameFirst = options.NameFirstKeys;
    TPlistWriter out(options.Crlf);
    // An estimate that spares repeated growth: 1000 tracks reserve 1508192 bytes.
    out.Reserve(static_cast<qsizetype>(tracks.size()) * 1500 + 8192);

    qint64 latest = kLastDateAdded;
    int lastTrackID = 0;
    for (const TGenTrack& track : tracks) {
        if (track.DateAdded.isValid())
            latest = std::max(latest, track.DateAdded.toSecsSinceEpoch());
        if (track.DateModified.isValid())
            latest = std::max(latest, track.DateModified.toSecsSinceEpoch());
        lastTrackID = std::max(lastTrackID, track.TrackID);
    }
    // Three hours after the latest date in the library, so no track is newer than the export.
    const qint64 exportDate = latest + 3 * 3600;
    // The first draw of this stream; MakePlaylists takes the following ones.
    const QString libraryID = HexID(rng.Next());
    // cleanPath strips a trailing slash, so one is added back to mark a folder. nameFirst also
    // serves as the localhost argument here.
    const QString musicFolderUrl =
        options.LocationFolderUrl.isEmpty()
            ? EncodeFileUrl(QDir::cleanPath(options.MusicFolder) + u'/', nameFirst)
            : LocationFolderUrl(options);

    out.BeginDocument();
    out.Integer(1, "Major Version", 1);
    out.Integer(1, "Minor Version", 1);
    // The two layouts differ in version text, in key order and in where Music Folder stands:
    // before the tracks or after the playlists.
    if (nameFirst) {
        out.Date(1, "Date", exportDate);
        out.String(1, "Application Version", QStringLiteral("11.1.3"));
    } else {
        out.String(1, "Application Version", QStringLiteral("12.9.5.5"));
        out.Date(1, "Date", exportDate);
    }
    out.Integer(1, "Features", 5);
    out.Bool(1, "Show Content Ratings", true);
    if (nameFirst)
        out.String(1, "Music Folder", musicFolderUrl);
    out.String(1, "Library Persistent ID", libraryID);

    out.Key(1, "Tracks");
    out.Line(1, "<dict>");
    for (const TGenTrack& track : tracks)
        WriteTrack(out, track, nameFirst);
    out.Line(1, "</dict>");

    out.Key(1, "Playlists");
    out.Line(1, "<array>");
    // Playlist IDs begin 1000 above the highest track ID, so they cannot meet: with 205 as the
    // last track they run from 1205 to 1215.
    for (const TGenPlaylist& list : MakePlaylists(tracks, rng, lastTrackID + 1000))
        WritePlaylist(out, list, nameFirst);
    out.Line(1, "</array>");
    if (!nameFirst)
        out.String(1, "Music Folder", musicFolderUrl);
    out.EndDocument();
    return out.Take();
}

bool WriteLibraryXml(const std::vector<TGenTrack>& tracks, const TGenOptions& options,
                     const QString& path) {
    const QByteArray xml = RenderLibraryXml(tracks, options);
    // QSaveFile writes to a temporary file and replaces path only in commit(), so a failure leaves
    // an earlier library as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(xml) != xml.size()) {
        file.cancelWriting();
        return false;
    }
    // The last errors can surface here, so its result decides on success.
    return file.commit();
}

// Keeps just the file tracks with an audio kind. Videos, remote tracks, streams and tracks with a
// cleared kind are left out, so the result may be shorter than the input.
TTrackList ToTrackRecords(const std::vector<TGenTrack>& tracks) {
    TTrackList records;
    records.reserve(tracks.size());
    PrepareLocalTimeZone();
    for (const TGenTrack& track : tracks) {
        if (track.TrackType.compare(kFileType, Qt::CaseInsensitive) != 0 ||
            !track.Kind.contains(QStringLiteral("audio"), Qt::CaseInsensitive))
            continue;
        auto record = std::make_unique<TNodeTagRec>();
        // The path on disk is preferred; the URL serves only when there is none.
        record->Location = track.FilePath.isEmpty() ? track.Location : track.FilePath;
        record->Size = track.Size;
        record->DateAdded =
            track.DateAdded.isValid()
                ? LocalDaysSince1899(static_cast<double>(track.DateAdded.toSecsSinceEpoch()))
                : 0.0;
        // The cast keeps the 64 bits, so IDs from 2^63 upwards turn negative.
        record->PersistentID = static_cast<qint64>(track.PersistentID);
        record->HasPersistentID = true;
        record->Artist = track.Artist;
        record->Name = track.Name;
        record->Album = track.Album;
        // Rounded to the nearest second while Duration below is cut off: 185600 ms reads 3:06 but
        // gives 185.
        record->Time = FormatTrackTime(track.TotalTimeMs);
        record->BitRate = track.BitRate;
        record->Duration = track.TotalTimeMs / 1000;
        record->HasArtwork = track.ArtworkCount > 0;
        record->Rating = track.Rating;
        record->PlayedCount = track.PlayCount;
        record->IsFileTrack = true;
        record->Kind = track.Kind;
        records.push_back(std::move(record));
    }
    return records;
}

// Depends on nothing but the ID and the share, so each caller gets the same answer. A share of
// 0.25 leaves out remainders below 2500, and a larger share adds to the missing files without
// bringing any back.
bool IsLeftMissing(const TGenTrack& track, double missingShare) {
    const auto missingLimit = static_cast<quint64>(std::clamp(missingShare, 0.0, 1.0) * 10000.0);
    return MixBits(track.PersistentID) % 10000 < missingLimit;
}

// Visits the file tracks in order and leaves the content to write. The first error ends the run,
// and the report keeps the counts reached by then.
TGenFileReport WriteTrackFiles(const std::vector<TGenTrack>& tracks, double missingShare,
                               const TTrackFileWriter& write) {
    TGenFileReport report;
    // Saves a mkpath call for each further file of a folder already made.
    QSet<QString> madeFolders;
    for (const TGenTrack& track : tracks) {
        if (track.TrackType != kFileType || track.FilePath.isEmpty())
            continue;
        // Comes before the folder is made and before the check for a file, so a track chosen as
        // missing leaves no empty folder and counts as missing even if its file is there.
        if (IsLeftMissing(track, missingShare)) {
            ++report.LeftMissing;
            continue;
        }
        const QString folder = QFileInfo(track.FilePath).path();
        if (!madeFolders.contains(folder)) {
            if (!QDir().mkpath(folder)) {
                report.Error = QStringLiteral("Cannot create the folder %1").arg(folder);
                return report;
            }
            madeFolders.insert(folder);
        }
        // Files already there are never overwritten, so a run that was broken off can be repeated
        // and adds only the rest.
        if (QFileInfo::exists(track.FilePath)) {
            ++report.Existing;
            continue;
        }
        // Leaves Error empty on success, which is also what the caller reads as a good report.
        report.Error = write(track);
        if (!report.Error.isEmpty())
            return report;
        ++report.Created;
    }
    return report;
}

TGenFileReport CreateTrackFiles(const std::vector<TGenTrack>& tracks, double missingShare) {
    // The start of an empty ID3v2 tag: enough for a file that is clearly a placeholder.
    static const QByteArray kPlaceholder("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
    return WriteTrackFiles(tracks, missingShare, [](const TGenTrack& track) {
        QFile file(track.FilePath);
        // NewOnly makes the open fail if the file has appeared since WriteTrackFiles looked, so
        // nothing is truncated.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(kPlaceholder) != kPlaceholder.size())
            return QStringLiteral("Cannot write %1: %2").arg(track.FilePath, file.errorString());
        return QString();
    });
}
