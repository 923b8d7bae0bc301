/*
 * Drives the real main window over a fake iTunes object and checks what the window shows, which
 * message boxes come up and which calls reach the fake. Open builds the fake library, the window
 * and the connection between them; Search then clicks through the dialog, and Look turns the state
 * of the widgets into one line of text. A TMessageBoxAnswerer has to exist before Open, because
 * building the window already reports a missing loading picture. Tests clear or copy its Seen list
 * before the step they judge, so that earlier messages do not count.
 */
#include "app/SorrelbyMainForm.h"

#include "AppTestSupport.h"
#include "app/CriteriaForm.h"
#include "app/MainPanel.h"
#include "app/QuitSignals.h"
#include "app/ResultsView.h"
#include "results/ResultsFormat.h"
#include "results/ResultsModel.h"
#include "support/FakeITunes.h"
#include "support/QtPrinting.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Entries in Seen read as kind, window title and text, joined by a colon and a space; the kind
// here is "none", where errors have "critical".
const QString kNoDuplicates = QStringLiteral("none: Sorrelby: No duplicates found");

// One track for Open to put in the fake library. The texts are UTF-8, and an empty Location makes
// a track without a file.
struct TSong {
    const char* Name;
    const char* Artist;
    const char* Location;
};

/// The main window over a fake player read through automation, with the search
/// dialog's defaults.
class MainFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // Can be called again within a test: it replaces both app_ and form_, so pointers to widgets
    // of the earlier window must not be used afterwards. With connected false the window has no
    // library, but app_ is still filled and can be connected later.
    void Open(const std::vector<TSong>& songs, bool connected = true) {
        app_ = std::make_shared<TFakeITunes>();
        app_->VersionText = QStringLiteral("9.0");
        int id = 1;
        for (const TSong& song : songs) {
            TFakeTrackData data;
            data.Name = QString::fromUtf8(song.Name);
            data.Artist = QString::fromUtf8(song.Artist);
            data.Location = QString::fromUtf8(song.Location);
            // Both identifiers get the same number, starting at 1. The increment sits in the
            // second assignment, so these two lines cannot change places without making the
            // numbers differ.
            data.TrackID = id;
            data.TrackDatabaseID = id++;
            data.Time = QStringLiteral("3:00");
            data.Duration = 180;
            app_->AddTrack(data);
        }
        form_ = std::make_unique<TFormSorrelbyMain>();
        form_->SetCriteriaForm(new TFormCriteria(form_.get()), 0);
        // The lambda shares ownership of this particular fake, so a later Open that replaces app_
        // does not change what this connection was made with.
        std::shared_ptr<TFakeITunes> app = app_;
        form_->SetConnection(ConnectToITunes([app, connected]() -> std::shared_ptr<IiTunes> {
            // ConnectToITunes catches this and gives back a connection whose Connected() is false.
            if (!connected)
                throw EAutomationError(QStringLiteral("No library"));
            return app;
        }));
        form_->show();
    }

    /// Search as the user does: the Search button, then OK in the dialog.
    void Search() {
        // Queued before the click, since the click does not return until the dialog has closed and
        // the run is over. The dialog's own event loop runs the timer, which presses OK. The
        // results can therefore be checked as soon as Search returns.
        QTimer::singleShot(0, form_.get(),
                           [this] { Child<QPushButton>(form_->CriteriaForm(), "okBtn")->click(); });
        Child<QPushButton>(form_, "SearchBtn")->click();
    }

    // Asks for visibility relative to the main window, so the answer does not depend on whether
    // the window itself is on screen.
    bool Shown(QWidget* widget) const { return widget->isVisibleTo(form_.get()); }

    /// The look as a short text: which of the parts are shown or enabled.
    QString Look() const {
        // The parts are added in a fixed order, so tests can compare the whole string. A part that
        // is off leaves no trace, and the panel's caption closes the text in quotes: an idle
        // window gives Search Clickable "Perform Search".
        QStringList parts;
        const auto add = [&](const char* name, bool on) {
            if (on)
                parts << QString::fromLatin1(name);
        };
        add("Search", Shown(Child<QPushButton>(form_, "SearchBtn")));
        add("Cancel", Shown(Child<QPushButton>(form_, "CancelBtn")));
        add("AutoMark", Child<QPushButton>(form_, "AutoMarkBtn")->isEnabled());
        add("Delete", Child<QPushButton>(form_, "DeleteBtn")->isEnabled());
        add("Progress", Shown(Child<QProgressBar>(form_, "ProgressBar")));
        add("Loader", Shown(Child<QLabel>(form_, "ProgressImage")));
        add("VST", Shown(Child<TResultsView>(form_, "VST")));
        add("Info", Shown(Child<QLabel>(form_, "InfoLabel")));
        add("Clickable", Child<TMainPanel>(form_, "MainPanel")->Clickable());
        parts << QStringLiteral("\"%1\"").arg(Child<TMainPanel>(form_, "MainPanel")->Caption());
        return parts.join(QLatin1Char(' '));
    }

    // Members are destroyed in reverse order, so the window goes first, while the test still holds
    // the fake.
    std::shared_ptr<TFakeITunes> app_;
    std::unique_ptr<TFormSorrelbyMain> form_;
};

// A search finds two groups in these five songs: the first two, which differ only in case, and the
// two Tunes, one of which has no file. "Other" has no partner, so four rows are shown.
const std::vector<TSong> kSongs = {
    {"Song", "Band", "/m/a.mp3"}, {"song", "BAND", "/m/b.mp3"}, {"Other", "Band", "/m/c.mp3"},
    {"Tune", "Duo", "/m/d.m4a"},  {"Tune", "Duo", ""},
};

} // namespace

TEST_F(MainFormTest, StartsIdleWithTheDesignedToolbarAndMenu) {
    TMessageBoxAnswerer answerer;
    Open(kSongs);
    EXPECT_EQ(Look(), QStringLiteral("Search Clickable \"Perform Search\""));
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Sorrelby"));
    EXPECT_EQ(Child<QPushButton>(form_, "SearchBtn")->text(), QStringLiteral("Search"));
    EXPECT_EQ(Child<QPushButton>(form_, "CancelBtn")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Child<QPushButton>(form_, "AutoMarkBtn")->text(), QStringLiteral("Auto Mark"));
    EXPECT_EQ(Child<QPushButton>(form_, "DeleteBtn")->text(), QStringLiteral("Delete"));
    EXPECT_EQ(Child<QPushButton>(form_, "HelpBtn")->text(), QStringLiteral("Help"));
    QStringList entries;
    // Separators have no text of their own worth comparing, so "-" marks their place in the list.
    for (const QAction* action : Child<QMenu>(form_, "HelpPopupMenu")->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList{"Guide...", "-", "Check for Updates...", "Website...",
                                    "Support...", "-", "About..."}));
    QStringList rowMenu;
    for (const QAction* action : Child<QMenu>(form_, "ResPopupMenu")->actions())
        rowMenu << action->text();
    EXPECT_EQ(rowMenu, (QStringList{"Play", "Stop", "Open Folder..."}));
    EXPECT_EQ(Child<QWidget>(form_, "Statusbar")->height(), 19);
    EXPECT_EQ(Child<QWidget>(form_, "toolbar")->height(), 32);

    // No loading picture beside the test program: reported, and start-up went on.
    ASSERT_EQ(answerer.Seen.size(), 1);
    // The path between the two ends depends on where the test program lies, so only the beginning
    // and the end of the message are compared.
    EXPECT_TRUE(
        answerer.Seen[0].startsWith(QStringLiteral("critical: Sorrelby: Cannot open file")));
    EXPECT_TRUE(
        answerer.Seen[0].endsWith(QStringLiteral("Loader.gif\". The file does not exist.")));

    // Maximised 200 ms after it is shown.
    QTRY_VERIFY_WITH_TIMEOUT(form_->isMaximized() || form_->windowState() & Qt::WindowMaximized,
                             2000);
}

TEST_F(MainFormTest, LooksAfterACompletedAnEmptyAFailedAndACancelledRun) {
    TMessageBoxAnswerer answerer;
    Open(kSongs);
    // Drops the start-up message about the loading picture, so that the emptiness checks below
    // speak for the searches alone.
    answerer.Seen.clear();

    // Must be connected before the search, or the reset would be missed.
    QSignalSpy resets(&form_->Results(), &QAbstractItemModel::modelReset);
    Search();
    EXPECT_EQ(resets.count(), 1); // the whole result shows in one go
    EXPECT_EQ(Look(), QStringLiteral("Search AutoMark Delete VST Info \"Perform Search\""));
    // Counts the rows shown, not the five songs in the library.
    EXPECT_EQ(Child<QLabel>(form_, "InfoLabel")->text(), QStringLiteral("4 songs"));
    EXPECT_TRUE(answerer.Seen.isEmpty());

    // Cancel while the library is read: the idle look, the rows of the last run gone.
    QTimer::singleShot(0, form_.get(), [this] { Child<QPushButton>(form_, "CancelBtn")->click(); });
    form_->SearchBtnClick(); // the dialog's own event loop would take the click too early
    EXPECT_EQ(Look(), QStringLiteral("Search Clickable \"Perform Search\""));
    EXPECT_TRUE(answerer.Seen.isEmpty());

    // Nothing alike: the empty list is shown, and the user is told.
    Open({{"One", "A", "/m/1.mp3"}, {"Two", "B", "/m/2.mp3"}});
    answerer.Seen.clear();
    Search();
    // With no rows there is nothing to mark or delete, so both buttons stay disabled, though the
    // list and the blank info label are visible.
    EXPECT_EQ(Look(), QStringLiteral("Search VST Info \"Perform Search\""));
    EXPECT_EQ(answerer.Seen, QStringList{kNoDuplicates});
    EXPECT_EQ(Child<QLabel>(form_, "InfoLabel")->text(), QString());

    // No library: the access message with its Help button, then the idle look.
    Open(kSongs, false);
    answerer.Seen.clear();
    Search();
    EXPECT_EQ(Look(), QStringLiteral("Search Clickable \"Perform Search\""));
    // An ASSERT, because the next check reads the first entry and must not run on an empty list.
    ASSERT_EQ(answerer.Seen.size(), 1);
    EXPECT_TRUE(
        answerer.Seen[0].startsWith(QStringLiteral("critical: Sorrelby: Can't access iTunes.If")));
}

// Start-up left no library open (it could not be loaded): a search says so, offers to
// choose a library file, and searches the one chosen.
TEST_F(MainFormTest, WithNoLibraryASearchOffersToChooseOne) {
    TMessageBoxAnswerer answerer;
    Open(kSongs, false);
    answerer.Seen.clear();
    int asked = 0;
    // The first choice fails with a message and the second connects to the fake, so one function
    // serves both searches below.
    form_->ChooseLibrary = [&]() {
        ++asked;
        TITunesConnection none;
        none.ErrorMessage = QStringLiteral("That is no library file");
        return asked == 1 ? none : ConnectToITunes([app = app_] { return app; });
    };
    Search();
    EXPECT_EQ(asked, 1);
    // In order: the access message, the offer to choose a library, and the reason why the chosen
    // one could not be opened.
    ASSERT_EQ(answerer.Seen.size(), 3);
    EXPECT_EQ(
        answerer.Seen[1],
        QStringLiteral("question: Sorrelby: No library is open. Choose an iTunes library file?"));
    // The full stop is not in ErrorMessage; it is added on the way to the box.
    EXPECT_EQ(answerer.Seen[2], QStringLiteral("critical: Sorrelby: That is no library file."));
    EXPECT_FALSE(form_->Connection().Connected());

    // The failed choice left the window unconnected, so this search asks again. Once connected, it
    // goes straight on to search, which gives the four rows of kSongs.
    Search();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(form_->Connection().Connected());
    EXPECT_EQ(form_->Results().rowCount(), 4);
}

TEST_F(MainFormTest, AnErrorLeavingTheRunIsShownAndTheWindowRecovers) {
    TMessageBoxAnswerer answerer;
    Open(kSongs);
    // Done after Open, so the connection itself stands and the failure comes from within the run.
    app_->ClearPlaylists(); // no music playlist: reading cannot start
    answerer.Seen.clear();
    Search();
    EXPECT_EQ(answerer.Seen, QStringList{QStringLiteral(
                                 "critical: Sorrelby: The library has no music playlist.")});
    // Differs from the idle look: the info label stays and the panel is not clickable, but Search
    // is back for another try.
    EXPECT_EQ(Look(), QStringLiteral("Search Info \"Perform Search\""));
    EXPECT_FALSE(form_->SearchRunning());
}

TEST_F(MainFormTest, SpaceTicksTheSelectedRowsUnlessAllAreTicked) {
    TMessageBoxAnswerer answerer;
    Open(kSongs);
    Search();
    TResultsView* view = Child<TResultsView>(form_, "VST");
    TResultsModel& results = form_->Results();
    ASSERT_EQ(results.rowCount(), 4);

    // No selection: nothing changes, and the focused row is not toggled.
    view->setCurrentIndex(results.index(0, ColName));
    view->selectionModel()->clearSelection();
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_EQ(results.CountMarked(), 0);

    // Row 1 starts ticked so that the selection below is mixed. Space then has to tick all three
    // rows; toggling each one would untick row 1.
    results.SetChecked({1}, true);
    // Replaces the selection with whole rows. Going through the selection model avoids simulated
    // mouse clicks and their positions.
    const auto select = [&](std::initializer_list<int> rows) {
        view->selectionModel()->clearSelection();
        for (const int row : rows)
            view->selectionModel()->select(results.index(row, ColName),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select({0, 1, 2});
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(results.IsChecked(0) && results.IsChecked(1) && results.IsChecked(2));
    EXPECT_EQ(Child<QLabel>(form_, "InfoLabel")->text(), QStringLiteral("3 of 4 marked"));
    // All three are ticked now, so the same key unticks them, with Shift held as well. The label
    // falls back from the marked count to the number of songs.
    QTest::keyClick(view, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(results.CountMarked(), 0);
    EXPECT_EQ(Child<QLabel>(form_, "InfoLabel")->text(), QStringLiteral("4 songs"));
}

TEST_F(MainFormTest, PlayStopsThenPlaysTheFocusedRowAndRefusesAMissingFile) {
    TMessageBoxAnswerer answerer;
    Open(kSongs);
    Search();
    TResultsModel& results = form_->Results();
    // An invalid index takes the focus away from every row.
    Child<TResultsView>(form_, "VST")->setCurrentIndex(QModelIndex());
    Child<QAction>(form_, "PlayItem")->trigger();
    EXPECT_EQ(app_->StopCount, 0); // no focused row: nothing

    // Looks for the row without a file instead of assuming its place in the results.
    int dead = -1;
    for (int row = 0; row < results.rowCount(); ++row) {
        if (results.Row(row).Location.isEmpty())
            dead = row;
    }
    ASSERT_GE(dead, 0);
    // Any row but the dead one will do: row 0, or row 1 if the dead row comes first.
    Child<TResultsView>(form_, "VST")->setCurrentIndex(results.index(dead == 0 ? 1 : 0, ColName));
    answerer.Seen.clear();
    Child<QAction>(form_, "PlayItem")->trigger();
    EXPECT_EQ(app_->StopCount, 1);
    ASSERT_EQ(app_->PlayedFiles.size(), 1u);

    Child<TResultsView>(form_, "VST")->setCurrentIndex(results.index(dead, ColName));
    Child<QAction>(form_, "PlayItem")->trigger();
    // Playback is stopped before the file is checked, so the count rises even though nothing new
    // is played.
    EXPECT_EQ(app_->StopCount, 2);
    EXPECT_EQ(app_->PlayedFiles.size(), 1u);
    EXPECT_EQ(answerer.Seen, QStringList{QStringLiteral("critical: Sorrelby: File not found.")});

    Child<QAction>(form_, "StopItem")->trigger();
    EXPECT_EQ(app_->StopCount, 3);
}

TEST_F(MainFormTest, SaveResultsWritesTheScanFormatsWithTheMarks) {
    TMessageBoxAnswerer answerer;
    Open(kSongs);
    EXPECT_FALSE(Child<QPushButton>(form_, "SaveBtn")->isEnabled());
    Search();
    ASSERT_TRUE(Child<QPushButton>(form_, "SaveBtn")->isEnabled());
    TResultsModel& results = form_->Results();
    ASSERT_EQ(results.rowCount(), 4);
    // One row in each group of two, so the marks can be checked across a group boundary.
    results.SetChecked({1, 3}, true);
    // What was said before (a missing loading picture) is not the saving's.
    const QStringList before = answerer.Seen;
    // The lambdas below hold this variable by reference: each new value steers the next save and
    // the next read. An empty path stands for a cancelled file dialog.
    QString path;
    form_->AskResultsFile = [&path] { return path; };
    const auto read = [&path] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    };
    // The expected marks are built by hand, one flag for each of the four rows, rather than read
    // back from the window.
    TScanActions marks;
    marks.Marking = true;
    marks.Marked = std::vector<bool>(4, false);
    marks.Marked[1] = true;
    marks.Marked[3] = true;

    // CSV by the button, JSON by Ctrl+S (its shortcut); both exactly what sorrelby-scan prints.
    path = QDir::home().filePath(QStringLiteral("results.csv"));
    Child<QPushButton>(form_, "SaveBtn")->click();
    EXPECT_EQ(QString::fromUtf8(read()),
              FormatScanResults(TScanFormat::Csv, results.Rows(), 5, marks));
    // The ending picks the format, and the capitals show that its case does not matter.
    path = QDir::home().filePath(QStringLiteral("results.JSON"));
    const auto shortcuts = form_->findChildren<QShortcut*>();
    // Finds the shortcut by its key sequence. Emitting its signal directly needs neither keyboard
    // focus nor an active window.
    const auto save = std::find_if(shortcuts.begin(), shortcuts.end(), [](QShortcut* shortcut) {
        return shortcut->key() == QKeySequence(Qt::CTRL | Qt::Key_S);
    });
    ASSERT_NE(save, shortcuts.end());
    emit(*save)->activated();
    const QByteArray json = read();
    EXPECT_EQ(QString::fromUtf8(json),
              FormatScanResults(TScanFormat::Json, results.Rows(), 5, marks));
    const QJsonArray groups =
        QJsonDocument::fromJson(json).object()[QStringLiteral("groups")].toArray();
    ASSERT_EQ(groups.size(), 2);
    // The second track of the first group is row 1, which was ticked above.
    EXPECT_TRUE(groups[0][QStringLiteral("tracks")][1][QStringLiteral("marked")].toBool());
    EXPECT_EQ(answerer.Seen, before);

    // A folder that is not there: said, and nothing is left behind.
    path = QDir::home().filePath(QStringLiteral("no/such/folder/results.csv"));
    Child<QPushButton>(form_, "SaveBtn")->click();
    // Exactly one new message, counted from the copy taken before the first save.
    ASSERT_EQ(answerer.Seen.size(), before.size() + 1);
    EXPECT_TRUE(answerer.Seen.back().contains(QStringLiteral("could not be saved")))
        << answerer.Seen.back().toStdString();
    EXPECT_FALSE(QFile::exists(path));
    // Cancelled: nothing happens.
    path.clear();
    Child<QPushButton>(form_, "SaveBtn")->click();
    EXPECT_EQ(answerer.Seen.size(), before.size() + 1);
}

// A rating far beyond five stars paints as five stars, in one picture, whatever
// reading path let it through.
TEST(ResultsDelegate, ARatingBeyondFiveStarsPaintsFive) {
    EnsureApplication();
    TResultsModel model(QLocale::c());
    // 100 is the reference for five stars. 60 must look different, which shows that the comparison
    // does not merely match blank pictures.
    for (const int rating : {100, 2000000000, 60}) {
        TNodeTagRec track;
        track.Rating = rating;
        model.AddResultNode(track, 1);
    }
    TResultsDelegate delegate;
    const auto paint = [&](int row) {
        QImage image(80, TResultsDelegate::kRowHeight, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so without the fill two equal paintings could
        // compare as different.
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, model.index(row, ColRating));
        // The painter has to let go of the image before it is returned.
        painter.end();
        return image;
    };
    EXPECT_EQ(paint(1), paint(0));
    EXPECT_NE(paint(2), paint(0));
}

// A quit signal while a message box with no cancel button waits (the access message
// with its Help button): the box ends, then the window closes.
TEST_F(MainFormTest, AQuitSignalEndsEvenABoxWithoutACancelButton) {
    {
        // The answerer lives only while the window is built. After this block nobody answers
        // boxes, so the access message really waits on screen.
        TMessageBoxAnswerer answerer;
        Open(kSongs, false);
    }
    // Has to exist before the signal is raised, since the default action of SIGTERM would end the
    // test program.
    TQuitSignals quitSignals;
    QObject::connect(&quitSignals, &TQuitSignals::Quit, form_.get(),
                     [this](int) { form_->CloseOnSignal(); });
    // Fires inside the box's event loop, because SearchBtnClick does not return while the box is
    // open.
    QTimer::singleShot(50, form_.get(), [] { ::raise(SIGTERM); });
    form_->SearchBtnClick();
    // The window may close only after the call has returned, so events are run for up to 500 times
    // 10 ms, about five seconds, stopping early once it is gone.
    for (int i = 0; i < 500 && form_->isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(form_->isVisible());
}
