/*
 * Drives the search dialog with mouse and key events and checks its controls together with the
 * criteria that TakeCriteriaSnapshot reads from them. Type fills a spin edit by keystrokes, and
 * ShowAndDo runs one modal round and returns its result. Percentages of 10 to 100 reach the
 * snapshot as fractions of 0.1 to 1.0. A form keeps its state between rounds, and some tests build
 * on that by showing the same form again.
 */
#include "app/CriteriaForm.h"

#include "AppTestSupport.h"
#include "app/SpinEdit.h"
#include "search/SearchCriteria.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// QApplication keeps a reference to argc and goes on using argv, so both must live as long as the
// application does.
int argc = 1;
char name[] = "CriteriaFormTest";
char* argv[] = {name, nullptr};

class CriteriaFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A process may hold only one QApplication, and another suite in the same program may
        // already have made it.
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
    }
};

/// Types the text into the spin edit as a user would, replacing what is there.
void Type(TSpinEdit* edit, const QString& text) {
    edit->setFocus();
    // Without the selection, Backspace would take away one character and the new digits would join
    // what is left of the old number.
    edit->findChild<QLineEdit*>()->selectAll();
    // Needed for an empty text: keyClicks then sends nothing, and this key alone empties the edit.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

/// Shows the dialog modally and runs `act` once it is up; returns the modal result.
int ShowAndDo(TFormCriteria& form, const std::function<void()>& act) {
    // exec() blocks, so the action is queued first and runs once the dialog's event loop turns.
    // The action must end the dialog, or exec() does not return.
    QTimer::singleShot(0, &form, act);
    return form.exec();
}

} // namespace

// Checks a fresh form first and then the rule that ticking a comparison's box enables its spin
// edit. Album starts unticked, so two clicks enable and disable its edit; title starts ticked, so
// one click disables it.
TEST_F(CriteriaFormTest, DefaultsAndEnablingRule) {
    TFormCriteria form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(Child<QTabWidget>(form, "criteriaPages")->tabText(0), QStringLiteral("Criteria"));
    EXPECT_EQ(Child<QTabWidget>(form, "criteriaPages")->tabText(1), QStringLiteral("Options"));
    EXPECT_EQ(Child<QTabWidget>(form, "criteriaPages")->currentIndex(), 0);
    EXPECT_TRUE(Child<QCheckBox>(form, "cmpTitleCK")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(form, "cmpArtistCK")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(form, "cmpAlbumCK")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(form, "cmpLengthCK")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(form, "IgnoreDTrackCK")->isChecked());
    EXPECT_TRUE(Child<TSpinEdit>(form, "titleEdit")->isEnabled());
    EXPECT_TRUE(Child<TSpinEdit>(form, "artistEdit")->isEnabled());
    EXPECT_FALSE(Child<TSpinEdit>(form, "albumEdit")->isEnabled());
    EXPECT_EQ(Child<TSpinEdit>(form, "albumEdit")->Value(), 100);
    EXPECT_FALSE(Child<QCheckBox>(form, "difEmptyCK")->isChecked());
    // The form has not been shown yet, so isVisible() would be false for every control.
    // isVisibleTo() tells whether this one would appear once the form is up.
    EXPECT_FALSE(Child<QCheckBox>(form, "difEmptyCK")->isVisibleTo(&form));
    EXPECT_FALSE(Child<QComboBox>(form, "presetCmb")->isVisibleTo(&form));
    EXPECT_TRUE(Child<QPushButton>(form, "okBtn")->isDefault());
    EXPECT_GE(form.width(), 269);
    EXPECT_GE(form.height(), 243);

    const TSearchCriteria defaults = TakeCriteriaSnapshot(form);
    EXPECT_TRUE(defaults.CompareName && defaults.CompareArtist);
    EXPECT_FALSE(defaults.CompareAlbum || defaults.SameTime || defaults.IgnoreDeadTracks ||
                 defaults.EmptyFieldsDiffer);
    EXPECT_EQ(defaults.NameThreshold, 1.0);

    form.show();
    QTest::mouseClick(Child<QCheckBox>(form, "cmpAlbumCK"), Qt::LeftButton);
    EXPECT_TRUE(Child<TSpinEdit>(form, "albumEdit")->isEnabled());
    QTest::mouseClick(Child<QCheckBox>(form, "cmpAlbumCK"), Qt::LeftButton);
    EXPECT_FALSE(Child<TSpinEdit>(form, "albumEdit")->isEnabled());
    QTest::mouseClick(Child<QCheckBox>(form, "cmpTitleCK"), Qt::LeftButton);
    EXPECT_FALSE(Child<TSpinEdit>(form, "titleEdit")->isEnabled());
    // A disabled edit keeps its value, and the run still reads it.
    EXPECT_EQ(TakeCriteriaSnapshot(form).NameThreshold, 1.0);
    // Ticking the other boxes enables nothing.
    // On the box itself: the row is wider than the box and its caption.
    QTest::mouseClick(Child<QCheckBox>(form, "cmpLengthCK"), Qt::LeftButton, {},
                      QPoint(8, Child<QCheckBox>(form, "cmpLengthCK")->height() / 2));
    EXPECT_TRUE(Child<QCheckBox>(form, "cmpLengthCK")->isChecked());
    EXPECT_FALSE(Child<TSpinEdit>(form, "titleEdit")->isEnabled());
}

// The number stands as typed while the edit has the focus and is pulled into 10 to 100 when the
// focus leaves: 150 reads as 150 and then as 100, and 5 ends as 10.
TEST_F(CriteriaFormTest, SpinEditsReadTheWrittenNumberAndPullItInOnLeaving) {
    TFormCriteria form;
    form.show();
    // Focus changes reach the edits only in the active window, and the pulling into range depends
    // on them.
    QApplication::setActiveWindow(&form);

    Type(Child<TSpinEdit>(form, "titleEdit"), QStringLiteral("55"));
    EXPECT_EQ(form.titleEditValue(), 55);
    Type(Child<TSpinEdit>(form, "titleEdit"), QStringLiteral("150"));
    EXPECT_EQ(form.titleEditValue(), 150); // stands while the edit has the focus
    // Moving the focus to the other edit is what triggers the correction; nothing else happens
    // between the two readings.
    Child<TSpinEdit>(form, "artistEdit")->setFocus();
    EXPECT_EQ(form.titleEditValue(), 100);
    Type(Child<TSpinEdit>(form, "titleEdit"), QStringLiteral("5"));
    Child<TSpinEdit>(form, "artistEdit")->setFocus();
    EXPECT_EQ(form.titleEditValue(), 10);

    // Letters cannot be typed; what is not a whole number reads as 10.
    Type(Child<TSpinEdit>(form, "titleEdit"), QStringLiteral("7a"));
    EXPECT_EQ(Child<TSpinEdit>(form, "titleEdit")->text(), QStringLiteral("7"));
    // The dot is accepted where a letter is not. Were it dropped, the text would be 15 and the
    // value 15, not the 10 expected for something that is not a whole number.
    Type(Child<TSpinEdit>(form, "titleEdit"), QStringLiteral("1.5"));
    EXPECT_EQ(form.titleEditValue(), 10);
    Type(Child<TSpinEdit>(form, "titleEdit"), QString());
    EXPECT_EQ(form.titleEditValue(), 10);

    // Steps stop at the bounds.
    Child<TSpinEdit>(form, "titleEdit")->SetValue(99);
    // The first Up goes from 99 to 100 and the second must neither pass the bound nor wrap round.
    // The two Downs from 11 check the same at 10.
    QTest::keyClick(Child<TSpinEdit>(form, "titleEdit"), Qt::Key_Up);
    QTest::keyClick(Child<TSpinEdit>(form, "titleEdit"), Qt::Key_Up);
    EXPECT_EQ(form.titleEditValue(), 100);
    Child<TSpinEdit>(form, "titleEdit")->SetValue(11);
    QTest::keyClick(Child<TSpinEdit>(form, "titleEdit"), Qt::Key_Down);
    QTest::keyClick(Child<TSpinEdit>(form, "titleEdit"), Qt::Key_Down);
    EXPECT_EQ(form.titleEditValue(), 10);
}

TEST_F(CriteriaFormTest, EnterWithAnOutOfRangeValueStillSearchesWithinRange) {
    TFormCriteria form;
    const int result = ShowAndDo(form, [&] {
        Type(Child<TSpinEdit>(form, "artistEdit"), QStringLiteral("150"));
        // Return is pressed while the edit still has the focus, so it was not corrected by
        // leaving. Confirming has to pull 150 to 100 itself, or the threshold would come out as
        // 1.5.
        QTest::keyClick(Child<TSpinEdit>(form, "artistEdit"), Qt::Key_Return);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TakeCriteriaSnapshot(form).ArtistThreshold, 1.0);

    // An emptied edit reads as 10 %.
    const int emptied = ShowAndDo(form, [&] {
        Type(Child<TSpinEdit>(form, "artistEdit"), QString());
        // Key_Enter is the key on the number pad and Key_Return, used above, the main one; both
        // have to confirm the dialog.
        QTest::keyClick(Child<TSpinEdit>(form, "artistEdit"), Qt::Key_Enter);
    });
    EXPECT_EQ(emptied, 1);
    // Compared exactly, so the conversion of 10 % has to give the same value as the literal 0.1.
    EXPECT_EQ(TakeCriteriaSnapshot(form).ArtistThreshold, 0.1);
}

// Cancelling ends the round but does not restore the controls: the unticked artist box, its
// disabled edit and the chosen page are all still there afterwards.
TEST_F(CriteriaFormTest, CancelKeepsWhatTheUserChangedForNextTime) {
    TFormCriteria form;
    const int cancelled = ShowAndDo(form, [&] {
        QTest::mouseClick(Child<QCheckBox>(form, "cmpArtistCK"), Qt::LeftButton);
        Child<QTabWidget>(form, "criteriaPages")->setCurrentIndex(1);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    // The dialog returns 1 for a confirmed search and 2 for a cancelled one. Escape and closing
    // the window both give 2, not the 0 of QDialog::Rejected.
    EXPECT_EQ(cancelled, 2);
    EXPECT_FALSE(Child<QCheckBox>(form, "cmpArtistCK")->isChecked());
    EXPECT_FALSE(Child<TSpinEdit>(form, "artistEdit")->isEnabled());
    EXPECT_EQ(Child<QTabWidget>(form, "criteriaPages")->currentIndex(), 1);

    const int closed = ShowAndDo(form, [&] { form.close(); });
    EXPECT_EQ(closed, 2);
    // A third round on the same form shows that two cancelled ones do not affect the result of a
    // later OK.
    const int ok = ShowAndDo(
        form, [&] { QTest::mouseClick(Child<QPushButton>(form, "okBtn"), Qt::LeftButton); });
    EXPECT_EQ(ok, 1);
}

TEST_F(CriteriaFormTest, TimeToleranceFollowsSameTimeAndVersionNotesReachTheSnapshot) {
    TFormCriteria form;
    // Off by default: the search is today's.
    EXPECT_EQ(Child<TSpinEdit>(form, "timeTolEdit")->Value(), 0);
    EXPECT_FALSE(Child<TSpinEdit>(form, "timeTolEdit")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(form, "IgnoreNotesCK")->isChecked());
    TSearchCriteria criteria = TakeCriteriaSnapshot(form);
    EXPECT_EQ(criteria.TimeTolerance, 0);
    EXPECT_FALSE(criteria.IgnoreVersionNotes);

    Child<QCheckBox>(form, "cmpLengthCK")->click();
    EXPECT_TRUE(Child<TSpinEdit>(form, "timeTolEdit")->isEnabled());
    // Unticked from code this time, after a click above, so the edit has to follow the state of
    // the box and not only the user's clicks.
    Child<QCheckBox>(form, "cmpLengthCK")->setChecked(false);
    EXPECT_FALSE(Child<TSpinEdit>(form, "timeTolEdit")->isEnabled());
    Child<QCheckBox>(form, "cmpLengthCK")->click();

    // Typed out of range and confirmed with Enter: pulled to 10; kept for next time.
    const int result = ShowAndDo(form, [&] {
        Type(Child<TSpinEdit>(form, "timeTolEdit"), QStringLiteral("25"));
        // click() does not move the focus, so the tolerance edit still holds its uncorrected 25
        // when Return is pressed.
        Child<QCheckBox>(form, "IgnoreNotesCK")->click();
        QTest::keyClick(Child<TSpinEdit>(form, "timeTolEdit"), Qt::Key_Return);
    });
    EXPECT_EQ(result, 1);
    criteria = TakeCriteriaSnapshot(form);
    EXPECT_TRUE(criteria.SameTime);
    EXPECT_EQ(criteria.TimeTolerance, 10);
    EXPECT_TRUE(criteria.IgnoreVersionNotes);
    // Starts from the corrected value, not from the 25 that was typed: 10 - 8 = 2.
    Child<TSpinEdit>(form, "timeTolEdit")->stepBy(-8);
    EXPECT_EQ(TakeCriteriaSnapshot(form).TimeTolerance, 2);
}
