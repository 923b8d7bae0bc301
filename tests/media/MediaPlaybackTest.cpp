/*
 * Plays real files through TMediaPlayback and follows its state, last error and signals. One
 * QGuiApplication serves the whole suite, while each test has its own temporary folder for the
 * files it writes. A path that is no regular file must make PlayFile throw at once; content that
 * cannot be decoded is reported later by a signal, so those tests wait with the event loop
 * running. The two tests that depend on working playback also allow for a back end that reports an
 * error.
 */
#include "media/MediaPlayback.h"

#include "library/ITunesAutomation.h"

#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Long enough for any back end to start, short enough to never slow the suite.
constexpr int WaitLimitMs = 5000;

/// Writes a PCM WAV file of silence: 16-bit mono at 8 kHz.
void WriteSilentWav(const QString& path, int milliseconds) {
    constexpr quint32 sampleRate = 8000;
    constexpr quint16 bytesPerSample = 2;
    // Multiplying before dividing keeps parts of a second: 500 ms give 8000 * 500 / 1000 = 4000
    // samples, or 8000 bytes. The product fits 32 bits up to 536870 ms.
    const quint32 dataSize =
        sampleRate * static_cast<quint32>(milliseconds) / 1000 * bytesPerSample;
    QFile file(path);
    // A failed ASSERT leaves only this function, which must return void for it to compile; the
    // caller still gets its path, and the test is marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    // RIFF numbers are little-endian, while QDataStream writes big-endian by default. The tags go
    // through writeRawData because it adds no length in front of them.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the head of the data chunk make 36, plus the samples.
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    // The width of each type is the layout of the format chunk, so the casts must stay. In order:
    // 16 bytes of content, PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes a
    // sample, 16 bits.
    out << quint32(16) << quint16(1) << quint16(1) << sampleRate << sampleRate * bytesPerSample
        << bytesPerSample << quint16(16);
    out.writeRawData("data", 4);
    out << dataSize;
    const QByteArray samples(static_cast<qsizetype>(dataSize), '\0');
    out.writeRawData(samples.constData(), static_cast<int>(samples.size()));
    ASSERT_EQ(out.status(), QDataStream::Ok);
}

class MediaPlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QGuiApplication keeps referring to argc and argv, so they are static and outlive it.
        static int argc = 1;
        static char name[] = "MediaPlaybackTest";
        static char* argv[] = {name, nullptr};
        app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    QString SilentWav(const QString& name, int milliseconds) {
        const QString path = dir_.filePath(name);
        WriteSilentWav(path, milliseconds);
        return path;
    }

    static QGuiApplication* app_;
    // GoogleTest builds a new fixture object for every test, so files never meet those of another
    // test. The players are locals of the test bodies and are gone before the folder is removed.
    QTemporaryDir dir_;
};

QGuiApplication* MediaPlaybackTest::app_ = nullptr;

TEST_F(MediaPlaybackTest, RefusesWhatIsNotAReadableFile) {
    const QString missing = dir_.filePath("missing.wav");
    const QString folder = dir_.filePath("folder.mp3");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString path;
        QString messagePart;
    };
    const Case cases[] = {
        {"", "does not exist"},
        {missing, "does not exist"},
        {folder, "is not a regular file"},
        {"/dev/null", "is not a regular file"},
    };
    // One player goes through all the cases, so a refusal must also leave it stopped and ready for
    // the next call.
    TMediaPlayback playback;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            playback.PlayFile(c.path);
            ADD_FAILURE() << "no error raised";
        } catch (const EAutomationError& error) {
            EXPECT_TRUE(error.Message().contains(c.messagePart)) << error.what();
            // The message must name the file. For the empty path this holds by itself, since every
            // string contains the empty one.
            EXPECT_TRUE(error.Message().contains(c.path)) << error.what();
        }
        EXPECT_EQ(playback.State(), QMediaPlayer::StoppedState);
    }
}

TEST_F(MediaPlaybackTest, PlaysShortFileToItsEndOrReportsError) {
    const QString wav = SilentWav("short.wav", 500);
    TMediaPlayback playback;
    playback.PlayFile(wav);
    EXPECT_EQ(playback.State(), QMediaPlayer::PlayingState);
    // Either the file plays through and the player stops by itself, or the back end
    // (no audio output on this machine) says why it cannot: never silence, never a hang.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return playback.State() == QMediaPlayer::StoppedState ||
                   !playback.LastError().isEmpty();
        },
        WaitLimitMs));
}

TEST_F(MediaPlaybackTest, StopEndsPlayback) {
    // The file lasts 5 seconds, far longer than the waits below, so the player cannot have stopped
    // by reaching its end.
    const QString wav = SilentWav("long.wav", 5000);
    TMediaPlayback playback;
    QSignalSpy states(&playback, &TMediaPlayback::StateChanged);
    playback.PlayFile(wav);
    ASSERT_EQ(playback.State(), QMediaPlayer::PlayingState);
    // Back end errors may arrive only through the event loop; this wait lets them show before the
    // test relies on playback.
    QTest::qWait(200);
    if (!playback.LastError().isEmpty())
        GTEST_SKIP() << "no playback here: " << playback.LastError().toStdString();

    playback.Stop();
    EXPECT_EQ(playback.State(), QMediaPlayer::StoppedState);
    QTest::qWait(200); // nothing queued may restart it
    EXPECT_EQ(playback.State(), QMediaPlayer::StoppedState);
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last().at(0).value<QMediaPlayer::PlaybackState>(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(playback.LastError().isEmpty());
}

TEST_F(MediaPlaybackTest, StopWithoutPlaybackIsHarmless) {
    TMediaPlayback playback;
    QSignalSpy states(&playback, &TMediaPlayback::StateChanged);
    QSignalSpy errors(&playback, &TMediaPlayback::ErrorOccurred);
    playback.Stop();
    playback.Stop();
    // Running the event loop gives a queued signal the chance to arrive, which the empty spies
    // would otherwise miss.
    QTest::qWait(50);
    EXPECT_EQ(playback.State(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MediaPlaybackTest, UndecodableFileReportsErrorThatTheNextPlayClears) {
    const QString junk = dir_.filePath("not audio.mp3");
    {
        // The inner block closes the file, and so flushes its bytes, before the player opens it.
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    TMediaPlayback playback;
    QSignalSpy errors(&playback, &TMediaPlayback::ErrorOccurred);
    playback.PlayFile(junk);
    // wait() counts only signals that arrive after it is called, so PlayFile has to return first
    // and the error has to come from the event loop.
    ASSERT_TRUE(errors.wait(WaitLimitMs));
    EXPECT_TRUE(playback.LastError().contains(junk)) << playback.LastError().toStdString();
    EXPECT_EQ(errors.first().at(0).toString(), playback.LastError());
    // The stop may come after the error signal, so it is waited for rather than expected at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return playback.State() == QMediaPlayer::StoppedState; },
                                WaitLimitMs));

    // The same player is used again: PlayFile itself must clear the old error, as no event is
    // processed before the checks.
    playback.PlayFile(SilentWav("after.wav", 500));
    EXPECT_TRUE(playback.LastError().isEmpty());
    EXPECT_EQ(playback.State(), QMediaPlayer::PlayingState);
    playback.Stop();
}

} // namespace
