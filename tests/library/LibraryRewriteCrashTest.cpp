#include "library/LocalLibraryServer.h"

#include "genlibrary/LibraryGenerator.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Opens the library and deletes its first tracks; then calls `ready` and writes the
/// change. Returns how long the write took, in microseconds.
template <typename TReady> qint64 DeleteAndFlush(const QString& path, TReady ready) {
    TLibraryServerOptions options;
    options.LibraryPath = path;
    const auto server =
        std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(options));
    const auto tracks = server->LibraryPlaylist()->Tracks();
    for (int i = 0; i < 20; ++i)
        tracks->Item(1)->Delete();
    ready();
    QElapsedTimer clock;
    clock.start();
    server->Flush();
    return clock.nsecsElapsed() / 1000;
}

// A process killed at any moment of a rewrite leaves the library file either as it
// was or completely rewritten, and its backup either missing or complete.
TEST(LibraryRewriteCrashTest, AKilledRewriteNeverLeavesADamagedFile) {
    TFixtureDir dir;
    ASSERT_TRUE(dir.IsValid());
    qputenv("XDG_DATA_HOME", dir.Path(QStringLiteral("data")).toUtf8());
    TGenOptions generate;
    generate.TrackCount = 5000;
    generate.MusicFolder = dir.Path(QStringLiteral("music"));
    const QByteArray original = RenderLibraryXml(GenerateTracks(generate), generate);
    const QString path = dir.Path(QStringLiteral("Library.xml"));
    const QString backup = path + QStringLiteral(".bak");

    auto reset = [&] {
        QFile::remove(backup);
        ASSERT_EQ(dir.WriteFile(QStringLiteral("Library.xml"), original), path);
    };
    reset();
    const qint64 spanUs = std::max<qint64>(DeleteAndFlush(path, [] {}), 1000);
    const QByteArray rewritten = ReadAll(path);
    ASSERT_NE(rewritten, original);

    std::mt19937 random(7);
    std::uniform_int_distribution<qint64> delay(0, spanUs * 5 / 4);
    int old = 0;
    int complete = 0;
    for (int round = 0; round < 16; ++round) {
        reset();
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            try {
                DeleteAndFlush(path, [&] { (void)!write(ready[1], "r", 1); });
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        // Kill the child somewhere inside its rewrite, or just after it.
        close(ready[1]);
        char signal = 0;
        (void)!read(ready[0], &signal, 1);
        close(ready[0]);
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        const QByteArray now = ReadAll(path);
        EXPECT_TRUE(now == original || now == rewritten) << "round " << round;
        (now == original ? old : complete) += 1;
        if (QFileInfo::exists(backup)) {
            EXPECT_EQ(ReadAll(backup), original) << "round " << round;
        }
    }
    std::printf("%lld bytes, rewrite %lld us; killed rewrites left %d old and %d rewritten files\n",
                static_cast<long long>(original.size()), static_cast<long long>(spanUs), old,
                complete);
}

} // namespace
