#include "app/SorrelbyMainForm.h"

#include "AppTestSupport.h"
#include "app/CriteriaForm.h"
#include "app/DeleteDialogForm.h"
#include "app/ProcessListForm.h"
#include "genlibrary/LocationUrl.h"
#include "library/LocalLibraryServer.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

constexpr int kPairs = 10;

/// A player that plays nothing: deletion stops playback first.
class TSilentHost : public ILibraryServerHost {
public:
    void PlayFile(const QString&) override {}
    void Stop() override { ++Stops; }
    QString AskForLibraryFile() override { return {}; }
    int Stops = 0;
};

/// A library of ten pairs of the same song at two bit rates, each with its file,
/// opened by the real library server, searched through the window.
class DeletionFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        std::vector<TFixtureTrack> entries;
        for (int i = 0; i < 2 * kPairs; ++i) {
            const QString path = dir_.WriteFile(QStringLiteral("Music/%1.mp3").arg(i), "audio");
            files_.push_back(path);
            entries.push_back(
                {{QStringLiteral("Track ID"), QString::number(300 + i), QStringLiteral("integer")},
                 {QStringLiteral("Name"), QStringLiteral("Song %1").arg(i / 2)},
                 {QStringLiteral("Artist"), QStringLiteral("Band")},
                 {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
                 {QStringLiteral("Total Time"), QStringLiteral("185600"),
                  QStringLiteral("integer")},
                 {QStringLiteral("Bit Rate"), i % 2 ? QStringLiteral("128") : QStringLiteral("320"),
                  QStringLiteral("integer")},
                 {QStringLiteral("Persistent ID"),
                  QStringLiteral("000000000000A%1").arg(i, 3, 10, QLatin1Char('0'))},
                 {QStringLiteral("Track Type"), QStringLiteral("File")},
                 {QStringLiteral("Location"), EncodeFileUrl(path)}});
        }
        library_ = dir_.WriteLibrary(entries);
        TLibraryServerOptions options;
        options.LibraryPath = library_;
        options.Host = &host_;
        form_ = std::make_unique<TFormSorrelbyMain>();
        form_->SetDeleteDialogs(new TFormDeleteDialog(form_.get()),
                                new TformProcessingList(form_.get()));
        form_->SetCriteriaForm(new TFormCriteria(form_.get()), 0);
        form_->SetConnection(
            ConnectToITunes([options] { return OpenLocalLibraryServer(options); }));
        form_->Run()->XmlReader().WaitTickMs = 20;
        form_->show();
        form_->SearchBtnClick();
        ASSERT_EQ(form_->Results().rowCount(), 2 * kPairs);
        answerer_.Seen.clear();
    }

    /// Answers the confirmation with Yes, with its boxes set as given.
    void ConfirmWith(bool deleteFiles, bool useTrash) {
        QTimer::singleShot(0, form_.get(), [this, deleteFiles, useTrash] {
            TFormDeleteDialog& dialog = *form_->FormDeleteDialog;
            dialog.delFileCK->setChecked(deleteFiles);
            dialog.recycleCK->setChecked(useTrash);
            dialog.okBtn->click();
        });
    }

    /// First, so that it answers the boxes the window shows while it is made.
    TMessageBoxAnswerer answerer_;
    TSilentHost host_;
    TFixtureDir dir_;
    std::vector<QString> files_;
    QString library_;
    std::unique_ptr<TFormSorrelbyMain> form_;
};

} // namespace

TEST_F(DeletionFlowTest, NothingTickedSaysSoAndNoLeavesEverythingAsItWas) {
    form_->DeleteBtn->click();
    EXPECT_EQ(answerer_.Seen,
              QStringList{QStringLiteral("none: Sorrelby: Mark at least a song first")});

    MarkByCriterion(form_->Results(), kMarkLowerBitrate, true);
    QTimer::singleShot(0, form_.get(), [this] { form_->FormDeleteDialog->cancelBtn->click(); });
    form_->DeleteBtn->click();
    EXPECT_EQ(form_->Results().CountMarked(), kPairs);
    EXPECT_EQ(form_->Results().rowCount(), 2 * kPairs);
}

TEST_F(DeletionFlowTest, AbortAfterTheFourthRowLeavesSixTickedAndEachDeletionIsWrittenAtOnce) {
    MarkByCriterion(form_->Results(), kMarkLowerBitrate, true);
    form_->RefreshInfoLabel();

    // Abort as soon as the window reports the fourth row done.
    TformProcessingList& progress = *form_->formProcessingList;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (progress.procLbl->text() == QStringLiteral("4/10")) {
            progress.cancelBtn->click();
            watcher.stop();
        }
    });
    watcher.start();
    ConfirmWith(true, true);
    form_->DeleteBtn->click();
    EXPECT_TRUE(answerer_.Seen.isEmpty()) << answerer_.Seen.join(u'\n').toStdString();
    EXPECT_EQ(host_.Stops, 1); // playback stopped before anything was deleted

    // Four pairs lost their ticked copy and, left with one row, their group.
    TResultsModel& results = form_->Results();
    EXPECT_EQ(results.rowCount(), 2 * (kPairs - 4));
    EXPECT_EQ(results.CountMarked(), kPairs - 4);
    EXPECT_EQ(form_->InfoLabel->text(), QStringLiteral("6 of 12 marked"));
    int trashed = 0;
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash");
    for (int i = 1; i < 2 * kPairs; i += 2) {
        const QString name = QFileInfo(files_[static_cast<size_t>(i)]).fileName();
        if (!QFile::exists(files_[static_cast<size_t>(i)])) {
            ++trashed;
            EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/files/") + name))
                << name.toStdString();
            EXPECT_TRUE(QFile::exists(trash + QStringLiteral("/info/") + name +
                                      QStringLiteral(".trashinfo")));
        }
    }
    EXPECT_EQ(trashed, 4);

    // The library file lost the four tracks before the files went, not a second later.
    TLibraryServerOptions check;
    check.LibraryPath = library_;
    EXPECT_EQ(OpenLocalLibraryServer(check)->LibraryPlaylist()->Tracks()->Count(), 2 * kPairs - 4);

    // A second deletion at once, then a search: both are in the file, which the search
    // reads directly (not track by track through automation).
    ConfirmWith(false, true);
    form_->DeleteBtn->click();
    EXPECT_EQ(results.rowCount(), 0);
    form_->SearchBtnClick();
    EXPECT_TRUE(form_->Run()->ReadFromLibraryXml());
    EXPECT_TRUE(form_->Run()->XmlFailureReason().isEmpty());
    EXPECT_EQ(OpenLocalLibraryServer(check)->LibraryPlaylist()->Tracks()->Count(), kPairs);
}
