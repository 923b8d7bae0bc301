// The auto-mark dialog's rule codes and type list, the confirmation dialog and the
// progress window.
#include "AppTestSupport.h"
#include "app/AppOptions.h"
#include "app/AutoMarkForm.h"
#include "app/DeleteDialogForm.h"
#include "app/ProcessListForm.h"
#include "app/SplashForm.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "support/QtPrinting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace {

// Tests drive the real dialogs through their child widgets, found by object name with `Child<T>`,
// and then read the public fields and modal results. Each test builds its own windows, so no
// dialog state passes from one test to the next.
class DialogsTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because Qt widgets cannot be constructed until
    // the application object exists.
    static void SetUpTestSuite() { EnsureApplication(); }
};

/// Shows the dialog modally, runs `act` once it is up, and returns the modal result.
int ShowAndDo(QDialog& dialog, const std::function<void()>& act) {
    // Queued before `exec()` since that call blocks; the zero timer fires in the dialog's own
    // event loop. `act` has to end the dialog, otherwise `exec()` does not return.
    QTimer::singleShot(0, &dialog, act);
    return dialog.exec();
}

// Only `Location` is filled in, which is all the type list tests need. The caller owns the model,
// and a temporary passed straight to `RefreshTypeList` lives until that statement ends.
std::unique_ptr<TResultsModel> ResultsWithLocations(const QStringList& locations) {
    auto results = std::make_unique<TResultsModel>(QLocale::c());
    results->BeginUpdate();
    for (const QString& location : locations) {
        TNodeTagRec track;
        track.Location = location;
        results->AddResultNode(track, 1);
    }
    results->EndUpdate();
    return results;
}

} // namespace

// One form is run modally again and again, so this also checks that it can be reused: what a run
// leaves behind must not disturb the next choice.
TEST_F(DialogsTest, AutoMarkRuleCodesFollowTheRadioButtonAndTheComboItem) {
    TFormAutoMark form(QStringLiteral("/music/iTunes Music/"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Auto Mark"));
    EXPECT_TRUE(Child<QRadioButton>(form, "bitrateRB")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form, "markexoneCK")->isChecked());
    EXPECT_EQ(Child<QLineEdit>(form, "folderEdit")->text(), QStringLiteral("/music/iTunes Music/"));
    EXPECT_EQ(Child<QComboBox>(form, "typeCmb")->count(), 0);

    // `Even` is the code of the first combo item and the second item is one higher. For `timeRB`,
    // "Shorter" gives 2 + 0 = 2 and "Longer" gives 2 + 1 = 3, so the seven rows cover codes 0 to
    // 13 without gaps.
    const struct {
        const char* Radio;
        const char* Combo;
        QStringList Items;
        quint8 Even;
    } rules[] = {
        {"bitrateRB", "bitrateCmb", {"Lower", "Higher"}, 0},
        {"timeRB", "timeCmb", {"Shorter", "Longer"}, 2},
        {"sizeRB", "sizeCmb", {"Smaller", "Bigger"}, 4},
        {"dateARB", "dateACmb", {"Recent", "Older"}, 6},
        {"artworkRB", "artworkCmb", {"No Artwork", "Has Artwork"}, 8},
        {"ratingRB", "ratingCmb", {"Lower", "Higher"}, 10},
        {"playCountRB", "playCountCmb", {"Lower", "Higher"}, 12},
    };
    for (const auto& rule : rules) {
        QRadioButton* radio = Child<QRadioButton>(form, rule.Radio);
        QComboBox* combo = Child<QComboBox>(form, rule.Combo);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        EXPECT_EQ(items, rule.Items);
        EXPECT_EQ(combo->currentIndex(), 0);
        for (const int item : {0, 1}) {
            radio->setChecked(true);
            combo->setCurrentIndex(item);
            // The rule is compared after OK has closed the dialog with 1. `MarkRule` is the
            // outcome of an accepted run, not a live view of the radio buttons.
            EXPECT_EQ(ShowAndDo(form, [&] { Child<QPushButton>(form, "okBtn")->click(); }), 1);
            EXPECT_EQ(form.MarkRule, rule.Even + item) << radio->text().toStdString();
        }
    }
    Child<QRadioButton>(form, "folderRB")->setChecked(true);
    Child<QCheckBox>(form, "markexoneCK")->setChecked(false);
    EXPECT_EQ(ShowAndDo(form, [&] { Child<QPushButton>(form, "okBtn")->click(); }), 1);
    EXPECT_EQ(form.MarkRule, kMarkInFolder);
    EXPECT_FALSE(form.MarkExceptOne);
    EXPECT_EQ(form.TargetFolder(), QStringLiteral("/music/iTunes Music/"));
    // A folder typed without its final slash gets one, so "/music/Rock" becomes "/music/Rock/",
    // while the text above that already ended in a slash was returned unchanged.
    Child<QLineEdit>(form, "folderEdit")->setText(QStringLiteral("/music/Rock"));
    EXPECT_EQ(form.TargetFolder(), QStringLiteral("/music/Rock/"));
    // Empty text has to stay empty. Adding the slash here as well would give "/", which names the
    // root folder.
    Child<QLineEdit>(form, "folderEdit")->clear();
    EXPECT_EQ(form.TargetFolder(), QString());
    Child<QRadioButton>(form, "typeRB")->setChecked(true);
    EXPECT_EQ(ShowAndDo(form, [&] { Child<QPushButton>(form, "okBtn")->click(); }), 1);
    EXPECT_EQ(form.MarkRule, kMarkOfType);

    // "Unmark All" and Cancel leave the rule as it was.
    EXPECT_EQ(ShowAndDo(form, [&] { Child<QPushButton>(form, "unmarkAllBtn")->click(); }), 9);
    // Escape gives 2 here, not Qt's usual `QDialog::Rejected`, which is 0. Together with 1 for OK
    // and 9 for "Unmark All", the caller can tell the three ways out apart.
    EXPECT_EQ(ShowAndDo(form, [&] { QTest::keyClick(&form, Qt::Key_Escape); }), 2);
    EXPECT_EQ(form.MarkRule, kMarkOfType);
}

TEST_F(DialogsTest, TypeListIsRebuiltOnlyWhenAskedInOrderOfFirstAppearance) {
    TFormAutoMark form{QString()};
    // "c.MP3" differs from "a.mp3" only in case and adds no second entry. "d" has no extension,
    // "e." has an empty one, and the dot in "/m.x/f" belongs to the folder, so these three add
    // nothing and three types remain.
    const auto results = ResultsWithLocations(
        {"/m/a.mp3", "/m/b.m4a", "/m/c.MP3", "/m/d", "/m/e.", "/m.x/f", "/m/g.flac"});
    form.RefreshTypeList(*results);
    QStringList types;
    for (int i = 0; i < Child<QComboBox>(form, "typeCmb")->count(); ++i)
        types << Child<QComboBox>(form, "typeCmb")->itemText(i);
    EXPECT_EQ(types, (QStringList{"MP3", "M4A", "FLAC"}));
    EXPECT_EQ(form.SelectedType(), QStringLiteral("MP3"));
    // The first refresh filled the list without the test asking for it, and cleared the flag. From
    // here on a caller must set `RebuildTypeList` before a refresh has any effect.
    EXPECT_FALSE(form.RebuildTypeList);

    // Without a new search the list stays as it is.
    form.RefreshTypeList(*ResultsWithLocations({"/m/x.ogg"}));
    EXPECT_EQ(Child<QComboBox>(form, "typeCmb")->count(), 3);
    form.RebuildTypeList = true;
    form.RefreshTypeList(*ResultsWithLocations({"/m/x.ogg", "/m/y.wav"}));
    EXPECT_EQ(form.SelectedType(), QStringLiteral("OGG")); // no MP3: the first
    form.RebuildTypeList = true;
    // With no extension in the results the old entries must go too, and the selected type becomes
    // an empty string.
    form.RefreshTypeList(*ResultsWithLocations({"/m/none"}));
    EXPECT_EQ(Child<QComboBox>(form, "typeCmb")->count(), 0);
    EXPECT_EQ(form.SelectedType(), QString());
}

TEST_F(DialogsTest, ByPriorityEditsTheKeepOrderAndKeepsPresetsInThePreferences) {
    TFormAutoMark form(QStringLiteral("/music/"));
    const auto listed = [&form] {
        QStringList items;
        for (int i = 0; i < Child<QListWidget>(form, "keepRuleList")->count(); ++i)
            items << Child<QListWidget>(form, "keepRuleList")->item(i)->text();
        return items.join(u',');
    };
    // `setCurrentIndex` does not emit `activated`, which Qt sends only for a user's choice, so it
    // is emitted by hand to act as a pick from the list.
    const auto choose = [&form](QComboBox* combo, const QString& text) {
        combo->setCurrentIndex(combo->findText(text));
        emit combo->activated(combo->currentIndex());
    };
    // The tenth choice starts on the first preset; the one-rule choices stay as they were.
    EXPECT_TRUE(Child<QRadioButton>(form, "bitrateRB")->isChecked());
    EXPECT_EQ(Child<QComboBox>(form, "keepPresetCmb")->currentText(),
              QStringLiteral("Best quality"));
    EXPECT_EQ(listed(), QStringLiteral("Lossless,Highest bit rate,Biggest file"));
    // A built-in preset cannot be deleted; the button is enabled further down, once a preset of
    // the user's is selected.
    EXPECT_FALSE(Child<QPushButton>(form, "deletePresetBtn")->isEnabled());
    // Picking a preset also selects the priority choice, so the user need not click its radio
    // button first.
    choose(Child<QComboBox>(form, "keepPresetCmb"), QStringLiteral("Most history"));
    EXPECT_TRUE(Child<QRadioButton>(form, "priorityRB")->isChecked());
    EXPECT_FALSE(Child<QRadioButton>(form, "bitrateRB")->isChecked());
    EXPECT_EQ(KeepRulesText(form.PriorityRules()),
              QStringLiteral("play-count:most,rating:highest,date-added:earliest"));

    // Add (the folder at the left), move up and down, remove.
    Child<QComboBox>(form, "keepRuleCmb")
        ->setCurrentIndex(
            Child<QComboBox>(form, "keepRuleCmb")->findText("In the folder at the left"));
    // The new rule goes to the end, at row 3, and takes its folder from the edit field as it
    // stands at that moment.
    Child<QPushButton>(form, "addRuleBtn")->click();
    Child<QPushButton>(form, "addRuleBtn")
        ->click(); // the same rule twice decides nothing: not added
    // The edited list no longer matches the preset it came from, so no preset is shown as
    // selected.
    EXPECT_EQ(Child<QComboBox>(form, "keepPresetCmb")->currentIndex(), -1);
    // Three moves take the folder rule from row 3 to row 0, which works only if the selection
    // follows the moved rule. At the top the up button is disabled, and one move down then leaves
    // it at row 1, after "play-count:most".
    Child<QPushButton>(form, "ruleUpBtn")->click();
    Child<QPushButton>(form, "ruleUpBtn")->click();
    Child<QPushButton>(form, "ruleUpBtn")->click();
    EXPECT_FALSE(Child<QPushButton>(form, "ruleUpBtn")->isEnabled());
    Child<QPushButton>(form, "ruleDownBtn")->click();
    EXPECT_EQ(KeepRulesText(form.PriorityRules()),
              QStringLiteral("play-count:most,folder:/music/,rating:highest,date-added:earliest"));
    // Row 3 is the last one, "date-added:earliest". After its removal the selection falls back to
    // the new last row, 2.
    Child<QListWidget>(form, "keepRuleList")->setCurrentRow(3);
    Child<QPushButton>(form, "removeRuleBtn")->click();
    EXPECT_EQ(listed(), QStringLiteral("Most played,In folder /music/,Highest rating"));
    EXPECT_EQ(Child<QListWidget>(form, "keepRuleList")->currentRow(), 2);

    // Saved under a name of the user's, over it again, never over a built-in one.
    QString answer = QStringLiteral("Mine");
    // Stands in for the name prompt. `answer` is captured by reference, so assigning it later
    // changes what the next save receives.
    form.AskPresetName = [&answer] { return answer; };
    Child<QPushButton>(form, "savePresetBtn")->click();
    EXPECT_EQ(Child<QComboBox>(form, "keepPresetCmb")->currentText(), QStringLiteral("Mine"));
    EXPECT_TRUE(Child<QPushButton>(form, "deletePresetBtn")->isEnabled());
    // Differs from the built-in "Best quality" only in case, so the name check has to ignore case
    // to refuse it.
    answer = QStringLiteral("best quality");
    {
        // Must exist before the click, because the refusal opens its message box inside that call.
        // The `ASSERT_EQ` on the count guards the access to `Seen[0]`.
        TMessageBoxAnswerer answerer;
        Child<QPushButton>(form, "savePresetBtn")->click();
        ASSERT_EQ(answerer.Seen.size(), 1);
        EXPECT_TRUE(answerer.Seen[0].contains(QStringLiteral("is built in")))
            << answerer.Seen[0].toStdString();
    }
    ASSERT_EQ(form.UserPresets().size(), 1u);
    EXPECT_EQ(form.UserPresets()[0].Name, QStringLiteral("Mine"));

    EXPECT_EQ(ShowAndDo(form, [&] { Child<QPushButton>(form, "okBtn")->click(); }), 1);
    EXPECT_EQ(form.MarkRule, kMarkByPriority);

    // Read back from the preferences file into a new dialog.
    const QString path = QDir::home().filePath(QStringLiteral("sorrelby-presets-test.ini"));
    // A file left by an earlier run that stopped halfway could otherwise supply presets this run
    // never saved.
    QFile::remove(path);
    TApplicationOption saved;
    saved.KeepPresets = form.UserPresets();
    saved.SaveOptions(path);
    TApplicationOption loaded;
    loaded.LoadOptions(path);
    EXPECT_EQ(loaded.KeepPresets, saved.KeepPresets);
    // Built with an empty folder on purpose: the "/music/" in the rules read back below can then
    // only come from the stored preset, not from the folder field.
    TFormAutoMark again{QString()};
    again.SetUserPresets(loaded.KeepPresets);
    choose(Child<QComboBox>(again, "keepPresetCmb"), QStringLiteral("Mine"));
    EXPECT_EQ(KeepRulesText(again.PriorityRules()),
              QStringLiteral("play-count:most,folder:/music/,rating:highest"));
    Child<QPushButton>(again, "deletePresetBtn")->click();
    EXPECT_TRUE(again.UserPresets().empty());
    EXPECT_EQ(Child<QComboBox>(again, "keepPresetCmb")->count(), 2);
    QFile::remove(path);
}

TEST_F(DialogsTest, ConfirmationShowsTheTrashChoiceOnlyForFilesAndKeepsItsBoxes) {
    TFormDeleteDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Confirmation"));
    EXPECT_EQ(Child<QLabel>(dialog, "questionLbl")->text(),
              QStringLiteral("Are you sure to delete marked items from library ?"));
    EXPECT_FALSE(Child<QCheckBox>(dialog, "delFileCK")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "recycleCK")->isChecked());
    // The dialog has not been shown yet, so `isVisible()` would be false for every child.
    // `isVisibleTo` tells whether the box would appear once the dialog does.
    EXPECT_FALSE(Child<QCheckBox>(dialog, "recycleCK")->isVisibleTo(&dialog));
    Child<QCheckBox>(dialog, "delFileCK")->setChecked(true);
    EXPECT_TRUE(Child<QCheckBox>(dialog, "recycleCK")->isVisibleTo(&dialog));
    Child<QCheckBox>(dialog, "recycleCK")->setChecked(false);
    EXPECT_EQ(ShowAndDo(dialog, [&] { Child<QPushButton>(dialog, "okBtn")->click(); }), 1);
    EXPECT_TRUE(dialog.DeleteFiles);
    EXPECT_FALSE(dialog.UseRecycleBin);

    // No changes nothing it reported; the boxes stay for next time.
    Child<QCheckBox>(dialog, "delFileCK")->setChecked(false);
    EXPECT_FALSE(Child<QCheckBox>(dialog, "recycleCK")->isVisibleTo(&dialog));
    EXPECT_EQ(ShowAndDo(dialog, [&] { Child<QPushButton>(dialog, "cancelBtn")->click(); }), 2);
    // The box is now unchecked but the field still holds the value from the last OK, since
    // cancelling does not copy the boxes into the fields.
    EXPECT_TRUE(dialog.DeleteFiles);
    EXPECT_EQ(ShowAndDo(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), 2);
    // Read even while it is hidden.
    EXPECT_EQ(ShowAndDo(dialog, [&] { Child<QPushButton>(dialog, "okBtn")->click(); }), 1);
    EXPECT_FALSE(dialog.DeleteFiles);
    // The box was unchecked before the first OK and has been hidden since. Its value is still
    // taken over, so hiding it does not reset it to checked.
    EXPECT_FALSE(dialog.UseRecycleBin);
}

TEST_F(DialogsTest, ProgressWindowRunsItsJobOnceUpAndAbortStopsItAfterTheItemInHand) {
    TformProcessingList window;
    bool cancelled = false;
    // The window keeps a pointer to the caller's flag, so the flag must outlive its use. Stopping
    // is cooperative: Abort sets the flag and the job has to look at it.
    window.SetCancelFlag(&cancelled);

    // A job of ten items that reports and pumps after each; Abort is clicked during the fourth.
    int done = 0;
    const auto job = [&] {
        for (int item = 1; item <= 10; ++item) {
            done = item;
            window.onProcessingList(item * 10, item, 10);
            // The click is only queued here and is delivered by `processEvents()` in the same
            // pass. As the flag is tested right after that, `done` stays at 4; testing it before
            // pumping would let a fifth item start.
            if (item == 4)
                QTimer::singleShot(0, &window,
                                   [&] { Child<QPushButton>(window, "cancelBtn")->click(); });
            QCoreApplication::processEvents();
            if (cancelled)
                break;
        }
    };
    window.ShowProcessingList(QStringLiteral("Deleting.."), job);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Deleting.."));
    EXPECT_EQ(done, 4);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(Child<QLabel>(window, "procLbl")->text(), QStringLiteral("4/10"));
    EXPECT_EQ(Child<QProgressBar>(window, "progressGauge")->value(), 40);

    // Esc is Abort.
    cancelled = false;
    done = 0;
    window.ShowProcessingList(QStringLiteral("Deleting.."), [&] {
        for (int item = 1; item <= 10 && !cancelled; ++item) {
            done = item;
            if (item == 2)
                QTimer::singleShot(0, &window, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
            QCoreApplication::processEvents();
        }
    });
    EXPECT_EQ(done, 2);

    // The close box during the job does not stop it; the window goes when it returns.
    cancelled = false;
    done = 0;
    window.ShowProcessingList(QStringLiteral("Deleting.."), [&] {
        for (int item = 1; item <= 5 && !cancelled; ++item) {
            done = item;
            if (item == 1)
                QTimer::singleShot(0, &window, [&] { window.close(); });
            QCoreApplication::processEvents();
        }
    });
    EXPECT_EQ(done, 5);
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(window.isVisible());

    // Abort before the job starts (within its first 200 ms): the job never runs.
    bool started = false;
    // Queued before the call, which blocks, so the click arrives while the window is still waiting
    // to start the job.
    QTimer::singleShot(0, &window, [&] { Child<QPushButton>(window, "cancelBtn")->click(); });
    window.ShowProcessingList(QStringLiteral("Deleting.."), [&] { started = true; });
    EXPECT_FALSE(started);

    // A report whose counts are -1 moves the bar and leaves the counter.
    window.onProcessingList(55, 3, 9);
    window.onProcessingList(70, -1, 9);
    EXPECT_EQ(Child<QProgressBar>(window, "progressGauge")->value(), 70);
    EXPECT_EQ(Child<QLabel>(window, "procLbl")->text(), QStringLiteral("3/9"));

    // An error out of the job reaches the caller after the window has closed.
    EXPECT_THROW(window.ShowProcessingList(QStringLiteral("Deleting.."),
                                           [] { throw std::runtime_error("player gone"); }),
                 std::runtime_error);
    EXPECT_FALSE(window.isVisible());
}

// A loading error that is not the player's (memory, say) ends the splash window with
// the error box; the retry question is not asked, and start-up goes on unconnected.
TEST_F(DialogsTest, ALoadingErrorOtherThanThePlayersEndsTheSplashWithTheErrorBox) {
    TFormSplash splash([]() -> std::shared_ptr<IiTunes> { throw std::bad_alloc(); }, {});
    int retries = 0;
    // Says yes at most twice, so a question asked by mistake is counted and still cannot retry
    // forever.
    splash.SetRetryQuestion([&retries](const QString&) { return ++retries < 3; });
    TMessageBoxAnswerer answerer;
    // Should the window stay up, the test ends all the same.
    QTimer::singleShot(10000, &splash, [&splash] { splash.done(99); });
    EXPECT_EQ(splash.exec(), 2);
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(answerer.Seen,
              QStringList{QStringLiteral(
                  "critical: Sorrelby: There is not enough memory to open the library.")});
    EXPECT_FALSE(splash.Connection().Connected());
}

// A library that takes seconds to load does not freeze the splash window: its events
// are processed while the library is read.
TEST_F(DialogsTest, TheSplashWindowKeepsProcessingEventsWhileTheLibraryLoads) {
    // Atomic because the loader may run on another thread than the ticker's slot, and both use
    // these two variables.
    std::atomic<bool> loading = false;
    std::atomic<int> ticksWhileLoading = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Only ticks that fall inside the load are counted; those before it starts or after it returns
    // prove nothing about a frozen window.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (loading)
            ++ticksWhileLoading;
    });
    ticker.start();
    TFormSplash splash(
        [&]() -> std::shared_ptr<IiTunes> {
            // The load lasts until three ticks have been seen. At 5 ms each that is roughly 15 ms
            // when events keep flowing, and the full 3000 waits of 1 ms when they do not.
            loading = true;
            // A window that waits for this load sees no tick: give up after 3 s.
            for (int i = 0; i < 3000 && ticksWhileLoading < 3; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            loading = false;
            return nullptr;
        },
        {});
    // The loader returns no connection, so the answer is no: the splash ends with 2 rather than
    // loading again.
    splash.SetRetryQuestion([](const QString&) { return false; });
    QTimer::singleShot(10000, &splash, [&splash] { splash.done(99); });
    EXPECT_EQ(splash.exec(), 2);
    EXPECT_GE(ticksWhileLoading, 3);
}
