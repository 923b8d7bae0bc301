#include "library/AtomicRewrite.h"

#include "library/ITunesAutomation.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"
#include "support/SmallVolume.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

/// Reads from bytes in memory; throws once a read reaches `failAt`.
TRangeReader ReaderOf(const QByteArray& bytes, qint64 failAt = -1) {
    return [bytes, failAt](qint64 begin, qint64 end, char* out) {
        if (failAt >= 0 && end > failAt)
            throw EAutomationError(QStringLiteral("cannot read"));
        std::memcpy(out, bytes.constData() + begin, static_cast<size_t>(end - begin));
    };
}

TByteEdit Edit(qint64 begin, qint64 end, const char* bytes = "") {
    return {begin, end, bytes};
}

mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class AtomicRewriteTest : public ::testing::Test {
protected:
    void SetUp() override { Start(dir_.Path(QString())); }

    void Start(const QString& folder) {
        path_ = folder + QStringLiteral("/lib.xml");
        QFile::remove(path_);
        QFile::remove(path_ + QStringLiteral(".bak"));
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original_);
        file.close();
        const std::optional<TFileIdentity> loaded = FileIdentityOf(path_);
        ASSERT_TRUE(loaded);
        rewrite_ = std::make_unique<TAtomicRewrite>(path_, *loaded);
    }

    /// Nothing but the file and, when written, its backup.
    QStringList Files() const {
        return QDir(QFileInfo(path_).absolutePath())
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    const QByteArray original_ = "0123456789abcdefghij";
    TFixtureDir dir_;
    QString path_;
    std::unique_ptr<TAtomicRewrite> rewrite_;
};

TEST_F(AtomicRewriteTest, AppliesTheEditsAndKeepsTheFirstContentOnce) {
    rewrite_->Write(original_.size(), ReaderOf(original_),
                    {Edit(2, 5), Edit(7, 7, "<in>"), Edit(10, 11, "XY")});
    EXPECT_EQ(ReadAll(path_), "0156<in>789XYbcdefghij");
    EXPECT_EQ(ReadAll(rewrite_->BackupPath()), original_);

    // A later write starts from what the caller reads; the backup stays as it was.
    const QByteArray now = ReadAll(path_);
    rewrite_->Write(now.size(), ReaderOf(now), {Edit(0, now.size())});
    EXPECT_EQ(ReadAll(path_), "");
    EXPECT_EQ(ReadAll(rewrite_->BackupPath()), original_);
    EXPECT_EQ(Files(), QStringList({"lib.xml", "lib.xml.bak"}));
}

TEST_F(AtomicRewriteTest, AnOlderBackupIsNeverReplaced) {
    dir_.WriteFile(QStringLiteral("lib.xml.bak"), "older backup");
    rewrite_->Write(original_.size(), ReaderOf(original_), {Edit(0, 10)});
    EXPECT_EQ(ReadAll(path_), "abcdefghij");
    EXPECT_EQ(ReadAll(rewrite_->BackupPath()), "older backup");
}

TEST_F(AtomicRewriteTest, FailuresLeaveTheFileAsItWas) {
    struct TCase {
        const char* Name;
        qint64 FailAt;
        const char* Backup; ///< what to put at the backup path; null: nothing
        bool BackupIsFolder;
    };
    const TCase cases[] = {
        {"read fails while backing up", 4, nullptr, false},
        {"read fails while rewriting", 15, "older backup", false},
        {"backup path is a folder", -1, nullptr, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        QDir(rewrite_->BackupPath()).removeRecursively();
        if (c.Backup != nullptr)
            dir_.WriteFile(QStringLiteral("lib.xml.bak"), c.Backup);
        if (c.BackupIsFolder)
            QDir().mkpath(rewrite_->BackupPath());
        EXPECT_THROW(rewrite_->Write(original_.size(), ReaderOf(original_, c.FailAt), {Edit(0, 1)}),
                     EAutomationError);
        EXPECT_EQ(ReadAll(path_), original_);
        // No half-written file is left beside it.
        QStringList expected = {"lib.xml"};
        if (c.Backup != nullptr)
            expected << "lib.xml.bak";
        EXPECT_EQ(Files(), expected);
    }
}

// A write of megabytes calls back after each one, through the backup and the file, and
// a caller that gives up there leaves the file as it was.
TEST_F(AtomicRewriteTest, AWriteCallsBackByTheMegabyteAndMayBeGivenUp) {
    const QByteArray big(3 << 20, 'x');
    dir_.WriteFile(QStringLiteral("lib.xml"), big);
    TAtomicRewrite rewrite(path_, *FileIdentityOf(path_));
    std::vector<TByteEdit> edits;
    for (qint64 at = 0; at < big.size(); at += 100)
        edits.push_back(Edit(at, at + 1, "y"));
    int calls = 0;
    const auto giveUpAtFifth = [&calls] {
        if (++calls == 5)
            throw EAutomationError(QStringLiteral("given up"));
    };
    EXPECT_THROW(rewrite.Write(big.size(), ReaderOf(big), edits, {}, giveUpAtFifth),
                 EAutomationError);
    EXPECT_EQ(ReadAll(path_), big);
    EXPECT_EQ(Files(), QStringList({"lib.xml", "lib.xml.bak"}));

    // The backup is kept now: three megabytes written, three calls, not one an edit.
    calls = 0;
    rewrite.Write(big.size(), ReaderOf(big), edits, {}, [&calls] { ++calls; });
    EXPECT_EQ(calls, 3);
}

TEST_F(AtomicRewriteTest, AnotherProgramsChangeIsNeverOverwritten) {
    rewrite_->Write(original_.size(), ReaderOf(original_), {Edit(0, 1)});
    // Changed after our last write: refused, whatever the change.
    dir_.WriteFile(QStringLiteral("lib.xml"), "theirs");
    EXPECT_THROW(rewrite_->Write(original_.size(), ReaderOf(original_), {}), EAutomationError);
    EXPECT_EQ(ReadAll(path_), "theirs");
    QFile::remove(path_);
    EXPECT_THROW(rewrite_->Write(original_.size(), ReaderOf(original_), {}), EAutomationError);
    EXPECT_FALSE(QFile::exists(path_));
}

// The check is made again just before the rename: a change made while the new file
// was being written wins, and nothing of ours is left behind.
TEST_F(AtomicRewriteTest, AChangeDuringTheWriteIsSeenBeforeTheRename) {
    const QByteArray big(4 << 20, 'x');
    Start(dir_.Path(QString()));
    bool changed = false;
    const TRangeReader read = [&](qint64 begin, qint64 end, char* out) {
        std::memset(out, 'x', static_cast<size_t>(end - begin));
        if (!changed && begin > 0) {
            changed = true;
            // Another program replaces the file between our check and our rename.
            QFile theirs(path_ + QStringLiteral(".theirs"));
            ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
            theirs.write("theirs");
            theirs.close();
            ::rename(QFile::encodeName(theirs.fileName()).constData(),
                     QFile::encodeName(path_).constData());
        }
    };
    EXPECT_THROW(rewrite_->Write(big.size(), read, {}), EAutomationError);
    EXPECT_EQ(ReadAll(path_), "theirs");
    EXPECT_EQ(Files(), QStringList({"lib.xml", "lib.xml.bak"}));
}

TEST_F(AtomicRewriteTest, TheFileAndItsBackupKeepTheLibrarysModeAndALinkStaysALink) {
    ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0600), 0);
    // Root rewriting a user's library leaves it the user's.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(path_).constData(), 4321, 4321), 0);
    }
    rewrite_ = std::make_unique<TAtomicRewrite>(path_, *FileIdentityOf(path_));
    rewrite_->Write(original_.size(), ReaderOf(original_), {Edit(0, 1)});
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(ModeOf(rewrite_->BackupPath()), 0600u);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &info), 0);
    if (root) {
        EXPECT_EQ(info.st_uid, 4321u);
    }

    // A library reached through a link is written where the link points.
    const QString target = dir_.WriteFile(QStringLiteral("real/lib.xml"), original_);
    const QString link = dir_.Path(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(target, link));
    TAtomicRewrite throughLink(link, *FileIdentityOf(link));
    throughLink.Write(original_.size(), ReaderOf(original_), {Edit(0, 10)});
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), "abcdefghij");
}

TEST_F(AtomicRewriteTest, AFullOrReadOnlyDiskLeavesTheFileAsItWas) {
    TSmallVolume volume(256);
    if (!volume.IsMounted())
        GTEST_SKIP() << "mounting a small volume needs root";
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        ASSERT_TRUE(volume.SetReadOnly(false));
        QFile::remove(volume.Path(QStringLiteral("filler")));
        Start(volume.Path(QString()));
        if (readOnly) {
            ASSERT_TRUE(volume.SetReadOnly(true));
        } else {
            ASSERT_TRUE(volume.Fill());
        }
        try {
            rewrite_->Write(original_.size(), ReaderOf(original_), {Edit(0, 1)});
            ADD_FAILURE() << "written";
        } catch (const EAutomationError& error) {
            // The system's own words, not "Unknown error".
            EXPECT_TRUE(error.Message().contains(readOnly ? "Read-only file system"
                                                          : "No space left on device"))
                << error.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(path_), original_);
        EXPECT_EQ(Files(),
                  readOnly ? QStringList({"lib.xml"}) : QStringList({"filler", "lib.xml"}));
    }
}

TEST(EditedOffsetTest, BytesMoveByTheEditsBeforeThem) {
    const std::vector<TByteEdit> edits = {Edit(2, 4), Edit(6, 6, "abc"), Edit(8, 9, "XY")};
    const std::pair<qint64, qint64> cases[] = {{0, 0}, {1, 1}, {4, 2},  {5, 3},
                                               {6, 7}, {7, 8}, {9, 11}, {12, 14}};
    for (const auto& [before, after] : cases)
        EXPECT_EQ(EditedOffset(edits, before), after) << before;
}

TEST(FileLockTest, OneHolderAtATimeAndAReplacedFileIsLockedAnew) {
    TFixtureDir dir;
    const QString path = dir.WriteFile(QStringLiteral("lib.xml"), "x");
    {
        const TFileLock first(path, 0);
        EXPECT_THROW(TFileLock(path, 50), EAutomationError);
        // Cancelled while waiting: given up at once.
        EXPECT_THROW(TFileLock(path, 60000, [] { return true; }), EAutomationError);
    }
    // Released with its holder.
    EXPECT_NO_THROW(TFileLock(path, 0));

    // The holder replaces the file: a waiter that locked the old one locks the new.
    auto holder = std::make_unique<TFileLock>(path, 0);
    std::thread replace([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        dir.WriteFile(QStringLiteral("new.xml"), "y");
        ::rename(QFile::encodeName(dir.Path(QStringLiteral("new.xml"))).constData(),
                 QFile::encodeName(path).constData());
        holder.reset();
    });
    EXPECT_NO_THROW(TFileLock(path, 5000));
    replace.join();
}

} // namespace
