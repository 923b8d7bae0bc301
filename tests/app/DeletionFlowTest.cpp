#include "app/SorrelbyMainForm.h"

#include "AppTestSupport.h"
#include "app/CriteriaForm.h"
#include "app/DeleteDialogForm.h"
#include "app/ProcessListForm.h"
#include "app/QuitSignals.h"
#include "genlibrary/LocationUrl.h"
#include "library/LocalLibraryServer.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "support/LibraryFixture.h"
#include "support/QtPrinting.h"
#include "support/SmallVolume.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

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
            TFormDeleteDialog& dialog = *form_->DeleteDialog();
            Child<QCheckBox>(dialog, "delFileCK")->setChecked(deleteFiles);
            Child<QCheckBox>(dialog, "recycleCK")->setChecked(useTrash);
            Child<QPushButton>(dialog, "okBtn")->click();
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
    Child<QPushButton>(form_, "DeleteBtn")->click();
    EXPECT_EQ(answerer_.Seen,
              QStringList{QStringLiteral("none: Sorrelby: Mark at least a song first")});

    MarkByCriterion(form_->Results(), kMarkLowerBitrate, true);
    QTimer::singleShot(0, form_.get(),
                       [this] { Child<QPushButton>(form_->DeleteDialog(), "cancelBtn")->click(); });
    Child<QPushButton>(form_, "DeleteBtn")->click();
    EXPECT_EQ(form_->Results().CountMarked(), kPairs);
    EXPECT_EQ(form_->Results().rowCount(), 2 * kPairs);
}

TEST_F(DeletionFlowTest, AbortAfterTheFourthRowLeavesSixTickedAndEachDeletionIsWrittenAtOnce) {
    MarkByCriterion(form_->Results(), kMarkLowerBitrate, true);
    form_->RefreshInfoLabel();

    // Abort as soon as the window reports the fourth row done.
    TformProcessingList& progress = *form_->ProgressWindow();
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (Child<QLabel>(progress, "procLbl")->text() == QStringLiteral("4/10")) {
            Child<QPushButton>(progress, "cancelBtn")->click();
            watcher.stop();
        }
    });
    watcher.start();
    ConfirmWith(true, true);
    Child<QPushButton>(form_, "DeleteBtn")->click();
    EXPECT_TRUE(answerer_.Seen.isEmpty()) << answerer_.Seen.join(u'\n').toStdString();
    EXPECT_EQ(host_.Stops, 1); // playback stopped before anything was deleted

    // Four pairs lost their ticked copy and, left with one row, their group.
    TResultsModel& results = form_->Results();
    EXPECT_EQ(results.rowCount(), 2 * (kPairs - 4));
    EXPECT_EQ(results.CountMarked(), kPairs - 4);
    EXPECT_EQ(Child<QLabel>(form_, "InfoLabel")->text(), QStringLiteral("6 of 12 marked"));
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
    Child<QPushButton>(form_, "DeleteBtn")->click();
    EXPECT_EQ(results.rowCount(), 0);
    form_->SearchBtnClick();
    EXPECT_TRUE(form_->Run()->ReadFromLibraryXml());
    EXPECT_TRUE(form_->Run()->XmlFailureReason().isEmpty());
    EXPECT_EQ(OpenLocalLibraryServer(check)->LibraryPlaylist()->Tracks()->Count(), kPairs);
}

// Logout or kill right after a deletion: the window closes as its close box closes
// it, with the deletion in the library file and its files in the trash. One that
// comes while a dialog waits answers the dialog as its close box does.
TEST_F(DeletionFlowTest, AQuitSignalClosesTheWindowAsItsCloseBoxDoes) {
    TQuitSignals quitSignals;
    QObject::connect(&quitSignals, &TQuitSignals::Quit, form_.get(),
                     [this](int) { form_->CloseOnSignal(); });
    const auto waitForClose = [this] {
        for (int i = 0; i < 500 && form_->isVisible(); ++i)
            QTest::qWait(10);
    };
    TLibraryServerOptions check;
    check.LibraryPath = library_;

    // With the confirmation up: it ends as No, and nothing is deleted.
    MarkByCriterion(form_->Results(), kMarkLowerBitrate, true);
    QTimer::singleShot(0, form_.get(), [] { ::raise(SIGHUP); });
    Child<QPushButton>(form_, "DeleteBtn")->click();
    waitForClose();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(OpenLocalLibraryServer(check)->LibraryPlaylist()->Tracks()->Count(), 2 * kPairs);
    EXPECT_EQ(form_->Results().CountMarked(), kPairs);

    form_->show();
    ConfirmWith(true, true);
    Child<QPushButton>(form_, "DeleteBtn")->click();
    ASSERT_EQ(::raise(SIGTERM), 0);
    waitForClose();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(OpenLocalLibraryServer(check)->LibraryPlaylist()->Tracks()->Count(), kPairs);
    for (int i = 1; i < 2 * kPairs; i += 2)
        EXPECT_FALSE(QFile::exists(files_[static_cast<size_t>(i)]));
    EXPECT_TRUE(answerer_.Seen.isEmpty()) << answerer_.Seen.join(u'\n').toStdString();
}

namespace {

/// The window on a library of its own, searched once; what the answerer saw while the
/// window was made (the loading picture, missing beside a test) is forgotten.
std::unique_ptr<TFormSorrelbyMain> WindowOn(const QString& library, ILibraryServerHost& host,
                                            TMessageBoxAnswerer& answerer) {
    TLibraryServerOptions options;
    options.LibraryPath = library;
    options.Host = &host;
    auto form = std::make_unique<TFormSorrelbyMain>();
    form->SetDeleteDialogs(new TFormDeleteDialog(form.get()), new TformProcessingList(form.get()));
    form->SetCriteriaForm(new TFormCriteria(form.get()), 0);
    form->SetConnection(ConnectToITunes([options] { return OpenLocalLibraryServer(options); }));
    form->show();
    form->SearchBtnClick();
    answerer.Seen.clear();
    return form;
}

TFixtureTrack Song(int id, int bitRate, const QString& persistentID, const QString& location) {
    TFixtureTrack entry = {
        {QStringLiteral("Track ID"), QString::number(id), QStringLiteral("integer")},
        {QStringLiteral("Name"), QStringLiteral("Song")},
        {QStringLiteral("Artist"), QStringLiteral("Band")},
        {QStringLiteral("Kind"), QStringLiteral("MPEG audio file")},
        {QStringLiteral("Bit Rate"), QString::number(bitRate), QStringLiteral("integer")},
        {QStringLiteral("Track Type"), QStringLiteral("File")},
        {QStringLiteral("Location"), location}};
    if (!persistentID.isEmpty())
        entry.push_back({QStringLiteral("Persistent ID"), persistentID});
    return entry;
}

/// Reads the list of what did not go as soon as it is up, then closes it; `whenUp`
/// runs while it is up.
class TProblemsWatcher {
public:
    explicit TProblemsWatcher(std::function<void()> whenUp = {}) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, whenUp] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr ||
                dialog->objectName() != QLatin1String("DeletionProblemsDialog"))
                return;
            Heading = dialog->findChild<QLabel*>()->text();
            Listed =
                dialog->findChild<QPlainTextEdit*>(QStringLiteral("problemsEdit"))->toPlainText();
            if (whenUp)
                whenUp();
            dialog->close();
        });
        timer_.start();
    }

    QString Heading;
    QString Listed;

private:
    QTimer timer_;
};

/// Two copies of one song with their files and persistent IDs, 320 and 128 kbit/s.
struct TTwoCopies {
    QString Good;
    QString Poor;
    QString Library;
};

TTwoCopies TwoCopiesWithIDs(TFixtureDir& dir) {
    TTwoCopies copies;
    copies.Good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
    copies.Poor = dir.WriteFile(QStringLiteral("Music/poor.mp3"), "audio");
    copies.Library = dir.WriteLibrary(
        {Song(100, 320, QStringLiteral("00000000000000A1"), EncodeFileUrl(copies.Good)),
         Song(101, 128, QStringLiteral("00000000000000A2"), EncodeFileUrl(copies.Poor))});
    return copies;
}

/// Deletes the lower bit rate through the window, answering the confirmation.
void DeleteLowerBitRate(TFormSorrelbyMain& form, bool deleteFiles, bool useTrash) {
    MarkByCriterion(form.Results(), kMarkLowerBitrate, true);
    QTimer::singleShot(0, &form, [&form, deleteFiles, useTrash] {
        Child<QCheckBox>(form.DeleteDialog(), "delFileCK")->setChecked(deleteFiles);
        Child<QCheckBox>(form.DeleteDialog(), "recycleCK")->setChecked(useTrash);
        Child<QPushButton>(form.DeleteDialog(), "okBtn")->click();
    });
    Child<QPushButton>(form, "DeleteBtn")->click();
}

} // namespace

// The copy without a persistent ID leaves the library with its file, as asked; the
// kept copy and its file stay.
TEST(DeletionFlowEntries, ATrackWithoutAPersistentIDLeavesTheLibraryWithItsFile) {
    EnsureApplication();
    for (const int files : {0, 1, 2}) { // kept, trashed, deleted
        SCOPED_TRACE(files);
        TMessageBoxAnswerer answerer;
        TSilentHost host;
        TFixtureDir dir;
        const QString good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
        const QString poor = dir.WriteFile(QStringLiteral("Music/poor.mp3"), "audio");
        const TFixtureTrack kept =
            Song(100, 320, QStringLiteral("00000000000000A1"), EncodeFileUrl(good));
        const QString library =
            dir.WriteLibrary({kept, Song(101, 128, QString(), EncodeFileUrl(poor))});
        const auto form = WindowOn(library, host, answerer);
        ASSERT_EQ(form->Results().rowCount(), 2);
        DeleteLowerBitRate(*form, files != 0, files == 1);
        EXPECT_TRUE(answerer.Seen.isEmpty()) << answerer.Seen.join(u'\n').toStdString();
        EXPECT_EQ(form->Results().rowCount(), 0);
        QFile written(library);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), BuildLibraryXml({kept}));
        EXPECT_TRUE(QFile::exists(good));
        EXPECT_EQ(QFile::exists(poor), files == 0);
    }
}

// Whatever did not go is told: a library file that cannot be written in a message
// that says what to do (the rows stay ticked, no file touched), and files that had to
// stay in one list with their reasons.
TEST(DeletionFlowEntries, WhatDidNotGoIsToldAndTheRowsStay) {
    EnsureApplication();
    TMessageBoxAnswerer answerer;
    TSilentHost host;
    TFixtureDir dir;
    const QString good = dir.WriteFile(QStringLiteral("Music/good.mp3"), "audio");
    const QString notes = dir.WriteFile(QStringLiteral("notes.txt"), "mine");
    const QString climbing = dir.Path(QStringLiteral("Music/../notes.txt"));
    const QString library =
        dir.WriteLibrary({Song(100, 320, {}, EncodeFileUrl(good)),
                          Song(101, 128, {}, QStringLiteral("file://") + climbing)});
    const auto form = WindowOn(library, host, answerer);
    ASSERT_EQ(form->Results().rowCount(), 2);

    // The list of what stayed: plain text, one line per file.
    QString countShown = QStringLiteral("not seen");
    TProblemsWatcher watcher([&] { countShown = Child<QLabel>(form, "InfoLabel")->text(); });
    DeleteLowerBitRate(*form, true, false);
    const QString listed = watcher.Listed;
    // The status bar counts the rows left while the list is up.
    EXPECT_EQ(countShown, QString());
    EXPECT_TRUE(listed.contains(QStringLiteral("the file of \"Song\"")) &&
                listed.contains(QStringLiteral("\"..\"")))
        << listed.toStdString();
    EXPECT_EQ(QFile(notes).size(), 4);
    EXPECT_EQ(Child<QLabel>(form, "InfoLabel")->text(), QString());
}

// A group that keeps two copies cannot carry its history over: the window says which
// group and why, after the deletion that went as asked.
TEST(DeletionFlowEntries, AGroupThatCarriedNothingOverIsTold) {
    EnsureApplication();
    TMessageBoxAnswerer answerer;
    TSilentHost host;
    TFixtureDir dir;
    std::vector<TFixtureTrack> songs;
    for (int i = 0; i < 3; ++i)
        songs.push_back(
            Song(100 + i, 128, {},
                 EncodeFileUrl(dir.WriteFile(QStringLiteral("Music/%1.mp3").arg(i), "audio"))));
    const QString library = dir.WriteLibrary(songs);
    const auto form = WindowOn(library, host, answerer);
    ASSERT_EQ(form->Results().rowCount(), 3);

    TProblemsWatcher watcher;
    form->Results().SetChecked({0}, true);
    QTimer::singleShot(0, form.get(), [&form] {
        Child<QCheckBox>(form->DeleteDialog(), "carryOverCK")->setChecked(true);
        Child<QPushButton>(form->DeleteDialog(), "okBtn")->click();
    });
    Child<QPushButton>(form, "DeleteBtn")->click();
    EXPECT_EQ(form->Results().rowCount(), 2);
    EXPECT_EQ(
        watcher.Heading,
        QStringLiteral("0 groups carried their history over to the kept copy; these did not:"));
    EXPECT_EQ(watcher.Listed,
              QStringLiteral("Group 1: nothing carried over, more than one copy is kept"));
}

TEST(DeletionFlowEntries, AFailedWriteIsToldAndChangesNothing) {
    EnsureApplication();
    TSmallVolume volume(1024);
    if (!volume.IsMounted())
        GTEST_SKIP() << "mounting a small volume needs root";
    TMessageBoxAnswerer answerer;
    TSilentHost host;
    const QString folder = volume.Path(QStringLiteral("lib"));
    QDir().mkpath(folder + QStringLiteral("/Music"));
    const QString poor = folder + QStringLiteral("/Music/poor.mp3");
    QFile(poor).open(QIODevice::WriteOnly);
    const QString library = folder + QStringLiteral("/Library.xml");
    const QByteArray original = BuildLibraryXml(
        {Song(100, 320, {}, EncodeFileUrl(poor)), Song(101, 128, {}, EncodeFileUrl(poor))});
    {
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    const auto form = WindowOn(library, host, answerer);
    ASSERT_EQ(form->Results().rowCount(), 2);
    ASSERT_TRUE(volume.SetReadOnly(true));
    DeleteLowerBitRate(*form, true, false);
    ASSERT_EQ(answerer.Seen.size(), 1);
    EXPECT_TRUE(answerer.Seen[0].startsWith(QStringLiteral("warning: Sorrelby: The library file")))
        << answerer.Seen[0].toStdString();
    EXPECT_TRUE(answerer.Seen[0].contains(QStringLiteral("Read-only file system")));
    EXPECT_TRUE(answerer.Seen[0].contains(QStringLiteral("then press Delete again")));
    EXPECT_EQ(form->Results().CountMarked(), 1);
    EXPECT_EQ(Child<QLabel>(form, "InfoLabel")->text(), QStringLiteral("1 of 2 marked"));
    EXPECT_TRUE(QFile::exists(poor));
    QFile after(library);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
    ASSERT_TRUE(volume.SetReadOnly(false));
}

// Undo after a deletion in the window: it asks, puts the library file back as it was,
// brings the file back from the trash and searches again; then there is nothing left.
TEST(DeletionFlowEntries, UndoPutsTheDeletionBackAndSearchesAgain) {
    EnsureApplication();
    TMessageBoxAnswerer answerer(QMessageBox::Yes);
    TSilentHost host;
    TFixtureDir dir;
    const TTwoCopies copies = TwoCopiesWithIDs(dir);
    const QString& poor = copies.Poor;
    const QString& library = copies.Library;
    const QByteArray original = [&] {
        QFile file(library);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const auto form = WindowOn(library, host, answerer);
    // A data folder of this test's own, for the journal.
    form->DataFolder = dir.Path(QStringLiteral("data/"));
    form->RefreshUndoBtn();
    EXPECT_FALSE(Child<QPushButton>(form, "UndoBtn")->isEnabled());
    DeleteLowerBitRate(*form, true, true);
    ASSERT_FALSE(QFile::exists(poor));
    EXPECT_TRUE(Child<QPushButton>(form, "UndoBtn")->isEnabled());
    // A search afterwards leaves the deletion to be undone.
    form->SearchBtnClick();
    EXPECT_TRUE(Child<QPushButton>(form, "UndoBtn")->isEnabled());
    answerer.Seen.clear();

    // Ctrl+Z is the button's shortcut.
    const auto shortcuts = form->findChildren<QShortcut*>();
    EXPECT_TRUE(std::any_of(shortcuts.begin(), shortcuts.end(), [](const QShortcut* shortcut) {
        return shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_Z);
    }));
    const QByteArray deleted = [&] {
        QFile file(library);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // "Abort" as soon as the undo has begun: nothing changes, and it can be undone later.
    TformProcessingList& progress = *form->ProgressWindow();
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (progress.isVisible() &&
            Child<QLabel>(progress, "procLbl")->text() == QStringLiteral("0/1")) {
            Child<QPushButton>(progress, "cancelBtn")->click();
            watcher.stop();
        }
    });
    watcher.start();
    Child<QPushButton>(form, "UndoBtn")->click();
    ASSERT_EQ(answerer.Seen.size(), 2) << answerer.Seen.join(u'\n').toStdString();
    EXPECT_TRUE(
        answerer.Seen[1].startsWith(QStringLiteral("warning: Sorrelby: Nothing was undone")))
        << answerer.Seen[1].toStdString();
    {
        QFile file(library);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), deleted);
    }
    EXPECT_FALSE(QFile::exists(poor));
    EXPECT_TRUE(Child<QPushButton>(form, "UndoBtn")->isEnabled());
    answerer.Seen.clear();

    Child<QPushButton>(form, "UndoBtn")->click();
    ASSERT_EQ(answerer.Seen.size(), 1);
    EXPECT_TRUE(answerer.Seen[0].startsWith(
        QStringLiteral("question: Sorrelby: Undo the deletion of 1 track made on ")))
        << answerer.Seen[0].toStdString();
    QFile after(library);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
    EXPECT_TRUE(QFile::exists(poor));
    EXPECT_EQ(form->Results().rowCount(), 2); // searched again
    EXPECT_FALSE(Child<QPushButton>(form, "UndoBtn")->isEnabled());
}

// An undo that cannot bring everything back lists what stayed away: here the file that
// was deleted for good, whose track comes back all the same. The deletion was made by
// an earlier start of the window, and is offered at once.
TEST(DeletionFlowEntries, APartialUndoListsWhatCouldNotComeBack) {
    EnsureApplication();
    TMessageBoxAnswerer answerer(QMessageBox::Yes);
    TSilentHost host;
    TFixtureDir dir;
    const TTwoCopies copies = TwoCopiesWithIDs(dir);
    const QString& poor = copies.Poor;
    const QString& library = copies.Library;
    const QString data = dir.Path(QStringLiteral("data/"));
    {
        const auto earlier = WindowOn(library, host, answerer);
        earlier->DataFolder = data;
        DeleteLowerBitRate(*earlier, true, false);
        ASSERT_FALSE(QFile::exists(poor));
    }

    // The next start offers the undo before any search.
    const auto form = std::make_unique<TFormSorrelbyMain>();
    form->SetDeleteDialogs(new TFormDeleteDialog(form.get()), new TformProcessingList(form.get()));
    form->SetCriteriaForm(new TFormCriteria(form.get()), 0);
    form->DataFolder = data;
    TLibraryServerOptions options;
    options.LibraryPath = library;
    options.Host = &host;
    form->SetConnection(ConnectToITunes([options] { return OpenLocalLibraryServer(options); }));
    form->show();
    EXPECT_TRUE(Child<QPushButton>(form, "UndoBtn")->isEnabled());
    TProblemsWatcher watcher;
    Child<QPushButton>(form, "UndoBtn")->click();
    EXPECT_EQ(watcher.Heading,
              QStringLiteral("The deletion was undone, but these could not come back:"));
    EXPECT_TRUE(watcher.Listed.contains(QStringLiteral("poor.mp3")) &&
                watcher.Listed.contains(QStringLiteral("deleted for good")))
        << watcher.Listed.toStdString();
    // The track is back (a dead one) and the search shows it again.
    EXPECT_EQ(form->Results().rowCount(), 2);
    EXPECT_FALSE(Child<QPushButton>(form, "UndoBtn")->isEnabled());
}
