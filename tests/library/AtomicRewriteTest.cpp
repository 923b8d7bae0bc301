#include "library/AtomicRewrite.h"

#include "library/ITunesAutomation.h"
#include "support/FileBytes.h"
#include "support/LibraryFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

namespace {

/// Reads from bytes in memory; throws once a read reaches `failAt`.
TRangeReader ReaderOf(const QByteArray& bytes, qint64 failAt = -1) {
    return [bytes, failAt](qint64 begin, qint64 end, char* out) {
        if (failAt >= 0 && end > failAt)
            throw EAutomationError(QStringLiteral("cannot read"));
        std::memcpy(out, bytes.constData() + begin, static_cast<size_t>(end - begin));
    };
}

class AtomicRewriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.IsValid());
        path_ = dir_.WriteFile(QStringLiteral("lib.xml"), original_);
        const std::optional<TFileStamp> loaded = FileStampOf(path_);
        ASSERT_TRUE(loaded);
        rewrite_ = std::make_unique<TAtomicRewrite>(path_, *loaded);
    }

    /// Nothing but the file and, when written, its backup.
    QStringList Files() const {
        return QDir(dir_.Path(QString())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    const QByteArray original_ = "0123456789abcdefghij";
    TFixtureDir dir_;
    QString path_;
    std::unique_ptr<TAtomicRewrite> rewrite_;
};

TEST_F(AtomicRewriteTest, LeavesOutTheRangesAndKeepsTheFirstContentOnce) {
    const TRangeReader read = ReaderOf(original_);
    rewrite_->Write(original_.size(), read, {{2, 5}, {10, 11}});
    EXPECT_EQ(ReadAll(path_), "0156789bcdefghij");
    EXPECT_EQ(ReadAll(rewrite_->BackupPath()), original_);

    // Every later write starts from the original again; the backup stays as it was.
    dir_.WriteFile(QStringLiteral("lib.xml.bak"), "older backup");
    rewrite_->Write(original_.size(), read, {{0, 20}});
    EXPECT_EQ(ReadAll(path_), "");
    EXPECT_EQ(ReadAll(rewrite_->BackupPath()), "older backup");
    EXPECT_EQ(Files(), QStringList({"lib.xml", "lib.xml.bak"}));
}

TEST_F(AtomicRewriteTest, AnOlderBackupIsNeverReplaced) {
    dir_.WriteFile(QStringLiteral("lib.xml.bak"), "older backup");
    rewrite_->Write(original_.size(), ReaderOf(original_), {{0, 10}});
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
        QFile::remove(rewrite_->BackupPath());
        QDir(rewrite_->BackupPath()).removeRecursively();
        if (c.Backup != nullptr)
            dir_.WriteFile(QStringLiteral("lib.xml.bak"), c.Backup);
        if (c.BackupIsFolder)
            QDir().mkpath(rewrite_->BackupPath());
        EXPECT_THROW(rewrite_->Write(original_.size(), ReaderOf(original_, c.FailAt), {{0, 1}}),
                     EAutomationError);
        EXPECT_EQ(ReadAll(path_), original_);
        // No half-written file is left beside it.
        QStringList expected = {"lib.xml"};
        if (c.Backup != nullptr)
            expected << "lib.xml.bak";
        EXPECT_EQ(Files(), expected);
    }
}

TEST_F(AtomicRewriteTest, AnotherProgramsChangeIsNeverOverwritten) {
    rewrite_->Write(original_.size(), ReaderOf(original_), {{0, 1}});
    // Changed after our last write: refused, whatever the change.
    dir_.WriteFile(QStringLiteral("lib.xml"), "theirs");
    EXPECT_THROW(rewrite_->Write(original_.size(), ReaderOf(original_), {}), EAutomationError);
    EXPECT_EQ(ReadAll(path_), "theirs");
    QFile::remove(path_);
    EXPECT_THROW(rewrite_->Write(original_.size(), ReaderOf(original_), {}), EAutomationError);
    EXPECT_FALSE(QFile::exists(path_));
}

} // namespace
