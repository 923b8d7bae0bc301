// The auto-mark dialog's rule codes and type list, the confirmation dialog and the
// progress window.
#include "AppTestSupport.h"
#include "app/AutoMarkForm.h"
#include "app/DeleteDialogForm.h"
#include "app/ProcessListForm.h"
#include "app/SplashForm.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"
#include "support/QtPrinting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <new>

namespace {

class DialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
};

/// Shows the dialog modally, runs `act` once it is up, and returns the modal result.
int ShowAndDo(QDialog& dialog, const std::function<void()>& act) {
    QTimer::singleShot(0, &dialog, act);
    return dialog.exec();
}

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

TEST_F(DialogsTest, AutoMarkRuleCodesFollowTheRadioButtonAndTheComboItem) {
    TFormAutoMark form(QStringLiteral("/music/iTunes Music/"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Auto Mark"));
    EXPECT_TRUE(form.bitrateRB->isChecked());
    EXPECT_TRUE(form.markexoneCK->isChecked());
    EXPECT_EQ(form.folderEdit->text(), QStringLiteral("/music/iTunes Music/"));
    EXPECT_EQ(form.typeCmb->count(), 0);

    const struct {
        QRadioButton* Radio;
        QComboBox* Combo;
        QStringList Items;
        quint8 Even;
    } rules[] = {
        {form.bitrateRB, form.bitrateCmb, {"Lower", "Higher"}, 0},
        {form.timeRB, form.timeCmb, {"Shorter", "Longer"}, 2},
        {form.sizeRB, form.sizeCmb, {"Smaller", "Bigger"}, 4},
        {form.dateARB, form.dateACmb, {"Recent", "Older"}, 6},
        {form.artworkRB, form.artworkCmb, {"No Artwork", "Has Artwork"}, 8},
        {form.ratingRB, form.ratingCmb, {"Lower", "Higher"}, 10},
        {form.playCountRB, form.playCountCmb, {"Lower", "Higher"}, 12},
    };
    for (const auto& rule : rules) {
        QStringList items;
        for (int i = 0; i < rule.Combo->count(); ++i)
            items << rule.Combo->itemText(i);
        EXPECT_EQ(items, rule.Items);
        EXPECT_EQ(rule.Combo->currentIndex(), 0);
        for (const int item : {0, 1}) {
            rule.Radio->setChecked(true);
            rule.Combo->setCurrentIndex(item);
            EXPECT_EQ(ShowAndDo(form, [&] { form.okBtn->click(); }), 1);
            EXPECT_EQ(form.MarkRule, rule.Even + item) << rule.Radio->text().toStdString();
        }
    }
    form.folderRB->setChecked(true);
    form.markexoneCK->setChecked(false);
    EXPECT_EQ(ShowAndDo(form, [&] { form.okBtn->click(); }), 1);
    EXPECT_EQ(form.MarkRule, kMarkInFolder);
    EXPECT_FALSE(form.MarkExceptOne);
    EXPECT_EQ(form.TargetFolder(), QStringLiteral("/music/iTunes Music/"));
    form.folderEdit->setText(QStringLiteral("/music/Rock"));
    EXPECT_EQ(form.TargetFolder(), QStringLiteral("/music/Rock/"));
    form.folderEdit->clear();
    EXPECT_EQ(form.TargetFolder(), QString());
    form.typeRB->setChecked(true);
    EXPECT_EQ(ShowAndDo(form, [&] { form.okBtn->click(); }), 1);
    EXPECT_EQ(form.MarkRule, kMarkOfType);

    // "Unmark All" and Cancel leave the rule as it was.
    EXPECT_EQ(ShowAndDo(form, [&] { form.Button1->click(); }), 9);
    EXPECT_EQ(ShowAndDo(form, [&] { QTest::keyClick(&form, Qt::Key_Escape); }), 2);
    EXPECT_EQ(form.MarkRule, kMarkOfType);
}

TEST_F(DialogsTest, TypeListIsRebuiltOnlyWhenAskedInOrderOfFirstAppearance) {
    TFormAutoMark form{QString()};
    const auto results = ResultsWithLocations(
        {"/m/a.mp3", "/m/b.m4a", "/m/c.MP3", "/m/d", "/m/e.", "/m.x/f", "/m/g.flac"});
    form.RefreshTypeList(*results);
    QStringList types;
    for (int i = 0; i < form.typeCmb->count(); ++i)
        types << form.typeCmb->itemText(i);
    EXPECT_EQ(types, (QStringList{"MP3", "M4A", "FLAC"}));
    EXPECT_EQ(form.SelectedType(), QStringLiteral("MP3"));
    EXPECT_FALSE(form.RebuildTypeList);

    // Without a new search the list stays as it is.
    form.RefreshTypeList(*ResultsWithLocations({"/m/x.ogg"}));
    EXPECT_EQ(form.typeCmb->count(), 3);
    form.RebuildTypeList = true;
    form.RefreshTypeList(*ResultsWithLocations({"/m/x.ogg", "/m/y.wav"}));
    EXPECT_EQ(form.SelectedType(), QStringLiteral("OGG")); // no MP3: the first
    form.RebuildTypeList = true;
    form.RefreshTypeList(*ResultsWithLocations({"/m/none"}));
    EXPECT_EQ(form.typeCmb->count(), 0);
    EXPECT_EQ(form.SelectedType(), QString());
}

TEST_F(DialogsTest, ConfirmationShowsTheTrashChoiceOnlyForFilesAndKeepsItsBoxes) {
    TFormDeleteDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Confirmation"));
    EXPECT_EQ(dialog.Label1->text(),
              QStringLiteral("Are you sure to delete marked items from library ?"));
    EXPECT_FALSE(dialog.delFileCK->isChecked());
    EXPECT_TRUE(dialog.recycleCK->isChecked());
    EXPECT_FALSE(dialog.recycleCK->isVisibleTo(&dialog));
    dialog.delFileCK->setChecked(true);
    EXPECT_TRUE(dialog.recycleCK->isVisibleTo(&dialog));
    dialog.recycleCK->setChecked(false);
    EXPECT_EQ(ShowAndDo(dialog, [&] { dialog.okBtn->click(); }), 1);
    EXPECT_TRUE(dialog.DeleteFiles);
    EXPECT_FALSE(dialog.UseRecycleBin);

    // No changes nothing it reported; the boxes stay for next time.
    dialog.delFileCK->setChecked(false);
    EXPECT_FALSE(dialog.recycleCK->isVisibleTo(&dialog));
    EXPECT_EQ(ShowAndDo(dialog, [&] { dialog.cancelBtn->click(); }), 2);
    EXPECT_TRUE(dialog.DeleteFiles);
    EXPECT_EQ(ShowAndDo(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), 2);
    // Read even while it is hidden.
    EXPECT_EQ(ShowAndDo(dialog, [&] { dialog.okBtn->click(); }), 1);
    EXPECT_FALSE(dialog.DeleteFiles);
    EXPECT_FALSE(dialog.UseRecycleBin);
}

TEST_F(DialogsTest, ProgressWindowRunsItsJobOnceUpAndAbortStopsItAfterTheItemInHand) {
    TformProcessingList window;
    bool cancelled = false;
    window.SetCancelFlag(&cancelled);

    // A job of ten items that reports and pumps after each; Abort is clicked during the fourth.
    int done = 0;
    const auto job = [&] {
        for (int item = 1; item <= 10; ++item) {
            done = item;
            window.onProcessingList(item * 10, item, 10);
            if (item == 4)
                QTimer::singleShot(0, &window, [&] { window.cancelBtn->click(); });
            QCoreApplication::processEvents();
            if (cancelled)
                break;
        }
    };
    window.ShowProcessingList(QStringLiteral("Deleting.."), job);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Deleting.."));
    EXPECT_EQ(done, 4);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(window.procLbl->text(), QStringLiteral("4/10"));
    EXPECT_EQ(window.gauge1->value(), 40);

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
    QTimer::singleShot(0, &window, [&] { window.cancelBtn->click(); });
    window.ShowProcessingList(QStringLiteral("Deleting.."), [&] { started = true; });
    EXPECT_FALSE(started);

    // A report whose counts are -1 moves the bar and leaves the counter.
    window.onProcessingList(55, 3, 9);
    window.onProcessingList(70, -1, 9);
    EXPECT_EQ(window.gauge1->value(), 70);
    EXPECT_EQ(window.procLbl->text(), QStringLiteral("3/9"));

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
