/*
 * Checks the demo audio generator against real files. The suite makes one library of 400 tracks in
 * a temporary folder, and the tests share its tracks and report: they look at tune samples, file
 * headers, duplicates, what the library reader makes of the files, a repeated run, a run without
 * the encoder, and playback. The shared files must not be changed by a test, since the counts in
 * the report are compared with what is on disk.
 */
#include "genlibrary/DemoAudio.h"
#include "genlibrary/LibraryGenerator.h"
#include "media/MediaPlayback.h"
#include "run/LibraryXmlReader.h"
#include "support/QtPrinting.h"
#include "support/RecordingSearchView.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Used for the first run and the repeated one alike, as the latter expects the same number of
// missing files.
constexpr double kMissingShare = 0.03;

/// What a file of each format starts with, and the kind its track carries.
struct TFormatSigns {
    const char* Extension;
    const char* Kind;
    bool (*StartsRight)(const QByteArray& head);
};

// Bytes FF FB pass, because 0xFB & 0xE0 is 0xE0; FF 1B does not. The casts matter where char is
// signed, since 0xFF would then compare as -1.
bool IsMp3(const QByteArray& head) {
    // An ID3v2 tag, or straight away an MPEG audio frame header (11 sync bits).
    return head.startsWith("ID3") ||
           (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
            (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0);
}
bool IsFlac(const QByteArray& head) {
    return head.startsWith("fLaC");
}
// The codec name stands in the first packet, right behind the page header, well within the 64
// bytes that Head reads.
bool IsOgg(const QByteArray& head) {
    return head.startsWith("OggS") && head.contains("vorbis");
}
// Bytes 4 to 7 hold the chunk size, which varies, so they are skipped.
bool IsWav(const QByteArray& head) {
    return head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

const TFormatSigns kFormats[] = {{"mp3", "MPEG audio file", IsMp3},
                                 {"flac", "FLAC audio file", IsFlac},
                                 {"ogg", "Ogg Vorbis audio file", IsOgg},
                                 {"wav", "WAV audio file", IsWav}};

// The comparison is case-sensitive, and an unknown extension gives null, which the caller has to
// check.
const TFormatSigns* SignsOf(const QString& path) {
    const QString extension = QFileInfo(path).suffix();
    for (const TFormatSigns& signs : kFormats)
        if (extension == QLatin1String(signs.Extension))
            return &signs;
    return nullptr;
}

// A file that cannot be opened gives an empty array, which every StartsRight function rejects.
QByteArray Head(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray();
}

/// One demo library with its files, made once for the whole suite.
class DemoAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QGuiApplication keeps referring to argc and argv for as long as it lives, so they are
        // static.
        static int argc = 1;
        static char name[] = "DemoAudioTest";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
        dir_ = new QTemporaryDir();
        options_.TrackCount = 400;
        // A fixed seed, so that the counts the tests expect do not shift between runs.
        options_.Seed = 17;
        options_.PlayableFormats = true;
        options_.MusicFolder = dir_->filePath(QStringLiteral("Music"));
        tracks_ = GenerateTracks(options_);
        // A failure here is only stored; the tests that need the files assert that Error is empty.
        report_ = CreateAudioTrackFiles(tracks_, kMissingShare);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
        delete app_;
        app_ = nullptr;
    }

    /// The first file made of each extension.
    static std::map<QString, QString> OneFilePerExtension() {
        // emplace does not replace an existing key, so the earliest track of each extension stays.
        // Tracks whose file was left missing are passed over.
        std::map<QString, QString> files;
        for (const TGenTrack& track : tracks_)
            if (QFileInfo(track.FilePath).isFile())
                files.emplace(QFileInfo(track.FilePath).suffix(), track.FilePath);
        return files;
    }

    // Static because each test runs on a fixture object of its own.
    static QGuiApplication* app_;
    static QTemporaryDir* dir_;
    static TGenOptions options_;
    static std::vector<TGenTrack> tracks_;
    static TGenFileReport report_;
};

QGuiApplication* DemoAudioTest::app_ = nullptr;
QTemporaryDir* DemoAudioTest::dir_ = nullptr;
TGenOptions DemoAudioTest::options_;
std::vector<TGenTrack> DemoAudioTest::tracks_;
TGenFileReport DemoAudioTest::report_;

TEST_F(DemoAudioTest, TunesAreShortRealAudioAndDifferent) {
    QSet<QByteArray> tunes;
    for (int tune = 0; tune < kTuneCount; ++tune) {
        SCOPED_TRACE(tune);
        const QByteArray wav = TuneWav(tune);
        ASSERT_TRUE(IsWav(wav));
        // Four bytes per frame are two 16-bit channels, 176400 bytes a second; a 3 second tune
        // thus has 529200 bytes after the 44-byte header.
        constexpr double kBytesPerSecond = 44100.0 * 4;
        const double seconds = static_cast<double>(wav.size() - 44) / kBytesPerSecond;
        EXPECT_GE(seconds, 3.0);
        EXPECT_LE(seconds, 6.0);
        // Not silent and not clipped: the loudest sample is near but under full scale.
        int peak = 0;
        for (qsizetype i = 44; i + 1 < wav.size(); i += 2) {
            // Samples are little-endian: bytes 34 12 give 0x1234, or 4660, and 00 80 gives -32768.
            const auto sample = static_cast<qint16>(static_cast<unsigned char>(wav[i]) |
                                                    (static_cast<unsigned char>(wav[i + 1]) << 8));
            // The absolute value is taken as int, where -32768 becomes 32768 and so fails the
            // upper bound below.
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        EXPECT_GT(peak, 20000);
        EXPECT_LT(peak, 32767);
        tunes.insert(wav);
    }
    // Identical tunes would fall together in the set and make it smaller.
    EXPECT_EQ(tunes.size(), kTuneCount);
}

TEST_F(DemoAudioTest, EveryFileIsAudioInTheFormatItsExtensionAndKindName) {
    ASSERT_EQ(report_.Error, QString());
    EXPECT_GT(report_.Created, 300);
    EXPECT_GT(report_.LeftMissing, 0);
    QSet<QString> extensions;
    QSet<QByteArray> contents;
    int fileTracks = 0;
    for (const TGenTrack& track : tracks_) {
        EXPECT_FALSE(track.IsVideo);
        if (track.TrackType != QLatin1String("File"))
            continue;
        // Counted before the check for the file, so that tracks left missing are part of the sum
        // compared below.
        ++fileTracks;
        SCOPED_TRACE(track.FilePath.toStdString());
        const TFormatSigns* signs = SignsOf(track.FilePath);
        // Must stop the test, as signs is dereferenced next.
        ASSERT_NE(signs, nullptr);
        EXPECT_EQ(track.Kind, QLatin1String(signs->Kind));
        if (!QFileInfo(track.FilePath).isFile())
            continue;
        const QByteArray head = Head(track.FilePath);
        EXPECT_TRUE(signs->StartsRight(head)) << head.left(16).toHex().toStdString();
        extensions.insert(QFileInfo(track.FilePath).suffix());
        QFile file(track.FilePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.insert(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    EXPECT_EQ(report_.Created + report_.LeftMissing, fileTracks);
    EXPECT_EQ(extensions.size(), std::size(kFormats));
    // Several tunes in several formats and bit rates, not one clip everywhere.
    EXPECT_GE(contents.size(), 3 * kTuneCount);
}

TEST_F(DemoAudioTest, DuplicatesComeInOtherFormatsAndBitRatesOfTheSameTune) {
    // The pointers stay valid because tracks_ is not changed after the setup.
    std::map<int, const TGenTrack*> byID;
    for (const TGenTrack& track : tracks_)
        byID[track.TrackID] = &track;
    const QHash<int, int> tunes = TunesByTrackID(tracks_);
    int otherFormat = 0;
    int otherRate = 0;
    for (const TGenTrack& track : tracks_) {
        // Zero marks a track that is not a variant of another.
        if (track.VariantOf == 0)
            continue;
        const TGenTrack& original = *byID.at(track.VariantOf);
        // Checked ahead of the File filter, so the shared tune is required of variants without a
        // file too.
        EXPECT_EQ(tunes.value(track.TrackID), tunes.value(original.TrackID));
        if (track.TrackType != QLatin1String("File") || original.TrackType != QLatin1String("File"))
            continue;
        // A pair that differs in both format and bit rate counts as another format only.
        if (track.Kind != original.Kind)
            ++otherFormat;
        else if (track.BitRate != original.BitRate)
            ++otherRate;
    }
    EXPECT_GT(otherFormat, 0);
    EXPECT_GT(otherRate, 0);
}

TEST_F(DemoAudioTest, TheReaderTakesEveryFileAsASongAndMissingOnesAsDead) {
    ASSERT_EQ(report_.Error, QString());
    const QString path = dir_->filePath(QStringLiteral("Library.xml"));
    ASSERT_TRUE(WriteLibraryXml(tracks_, options_, path));
    TSearchState state;
    state.ProgressTotal = static_cast<int>(tracks_.size());
    TRecordingSearchView view;
    TRunControl run(state, view, 0);
    TLibraryXmlReader reader;
    ASSERT_EQ(reader.ReadLibraryXml(path, TSearchCriteria(), run), TXmlVerdict::Succeeded);
    int alive = 0;
    int dead = 0;
    // The conditional picks the counter itself, so the addition lands in one of the two.
    for (const auto& record : state.TrackList)
        (record->IsDeadTrack ? dead : alive) += 1;
    // Together the two counts cover the File tracks, so a record read from any other track would
    // upset one of them.
    EXPECT_EQ(alive, report_.Created);
    EXPECT_EQ(dead, report_.LeftMissing);
}

TEST_F(DemoAudioTest, SecondRunLeavesTheFilesAlone) {
    ASSERT_EQ(report_.Error, QString());
    const TGenFileReport again = CreateAudioTrackFiles(tracks_, kMissingShare);
    EXPECT_EQ(again.Error, QString());
    EXPECT_EQ(again.Created, 0);
    // Each file made in the setup must be found again, so this fails if another test removes one.
    EXPECT_EQ(again.Existing, report_.Created);
    EXPECT_EQ(again.LeftMissing, report_.LeftMissing);
}

TEST_F(DemoAudioTest, WithoutTheEncoderNothingIsWrittenAndTheErrorSaysWhy) {
    QTemporaryDir other;
    TGenOptions options = options_;
    options.TrackCount = 20;
    options.MusicFolder = other.filePath(QStringLiteral("Music"));
    const std::vector<TGenTrack> tracks = GenerateTracks(options);
    const QByteArray path = qgetenv("PATH");
    // PATH now names an empty folder, so no program can be found through it. It is put back before
    // the expectations, because later tests run in the same process.
    qputenv("PATH", other.path().toLocal8Bit());
    const TGenFileReport report = CreateAudioTrackFiles(tracks, 0.0);
    qputenv("PATH", path);
    EXPECT_TRUE(report.Error.contains(QStringLiteral("gst-launch-1.0")))
        << report.Error.toStdString();
    EXPECT_EQ(report.Created, 0);
    // The music folder itself must not appear either, so the encoder has to be looked for before
    // any folder is made.
    EXPECT_FALSE(QFileInfo::exists(options.MusicFolder));
}

TEST_F(DemoAudioTest, OneFileOfEachFormatPlays) {
    const std::map<QString, QString> files = OneFilePerExtension();
    // Guarantees the "wav" key, without which at() below would throw.
    ASSERT_EQ(files.size(), std::size(kFormats));
    TMediaPlayback playback;
    // PCM needs no decoder: when even the WAV file cannot play, this machine plays nothing.
    playback.PlayFile(files.at(QStringLiteral("wav")));
    // Waiting runs the event loop, through which a playback error can arrive.
    QTest::qWait(300);
    if (!playback.LastError().isEmpty())
        GTEST_SKIP() << "no playback here: " << playback.LastError().toStdString();
    for (const auto& [extension, file] : files) {
        SCOPED_TRACE(file.toStdString());
        playback.PlayFile(file);
        // A loaded machine may take a while to start the pipeline; a clip that
        // cannot be decoded reports an error instead of ever playing.
        QElapsedTimer waited;
        waited.start();
        // Ends on playing, on an error or after 10 seconds, polling about every 50 ms. A timeout
        // leaves no error and is caught by the state check below.
        while (playback.State() != QMediaPlayer::PlayingState && playback.LastError().isEmpty() &&
               waited.elapsed() < 10000)
            QTest::qWait(50);
        EXPECT_EQ(playback.LastError(), QString());
        EXPECT_EQ(playback.State(), QMediaPlayer::PlayingState);
    }
    playback.Stop();
}

} // namespace
