#include "app/CriteriaForm.h"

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

int argc = 1;
char name[] = "CriteriaFormTest";
char* argv[] = {name, nullptr};

class CriteriaFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
    }
};

/// Types the text into the spin edit as a user would, replacing what is there.
void Type(TSpinEdit* edit, const QString& text) {
    edit->setFocus();
    edit->findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

/// Shows the dialog modally and runs `act` once it is up; returns the modal result.
int ShowAndDo(TFormCriteria& form, const std::function<void()>& act) {
    QTimer::singleShot(0, &form, act);
    return form.exec();
}

} // namespace

TEST_F(CriteriaFormTest, DefaultsAndEnablingRule) {
    TFormCriteria form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Search"));
    EXPECT_EQ(form.criteriaPages->tabText(0), QStringLiteral("Criteria"));
    EXPECT_EQ(form.criteriaPages->tabText(1), QStringLiteral("Options"));
    EXPECT_EQ(form.criteriaPages->currentIndex(), 0);
    EXPECT_TRUE(form.cmpTitleCK->isChecked());
    EXPECT_TRUE(form.cmpArtistCK->isChecked());
    EXPECT_FALSE(form.cmpAlbumCK->isChecked());
    EXPECT_FALSE(form.cmpLengthCK->isChecked());
    EXPECT_FALSE(form.IgnoreDTrackCK->isChecked());
    EXPECT_TRUE(form.titleEdit->isEnabled());
    EXPECT_TRUE(form.artistEdit->isEnabled());
    EXPECT_FALSE(form.albumEdit->isEnabled());
    EXPECT_EQ(form.albumEdit->Value(), 100);
    EXPECT_FALSE(form.difEmptyCK->isChecked());
    EXPECT_FALSE(form.difEmptyCK->isVisibleTo(&form));
    EXPECT_FALSE(form.presetCmb->isVisibleTo(&form));
    EXPECT_TRUE(form.okBtn->isDefault());
    EXPECT_GE(form.width(), 269);
    EXPECT_GE(form.height(), 243);

    const TSearchCriteria defaults = TakeCriteriaSnapshot(form);
    EXPECT_TRUE(defaults.CompareName && defaults.CompareArtist);
    EXPECT_FALSE(defaults.CompareAlbum || defaults.SameTime || defaults.IgnoreDeadTracks ||
                 defaults.EmptyFieldsDiffer);
    EXPECT_EQ(defaults.NameThreshold, 1.0);

    form.show();
    QTest::mouseClick(form.cmpAlbumCK, Qt::LeftButton);
    EXPECT_TRUE(form.albumEdit->isEnabled());
    QTest::mouseClick(form.cmpAlbumCK, Qt::LeftButton);
    EXPECT_FALSE(form.albumEdit->isEnabled());
    QTest::mouseClick(form.cmpTitleCK, Qt::LeftButton);
    EXPECT_FALSE(form.titleEdit->isEnabled());
    // A disabled edit keeps its value, and the run still reads it.
    EXPECT_EQ(TakeCriteriaSnapshot(form).NameThreshold, 1.0);
    // Ticking the other boxes enables nothing.
    // On the box itself: the row is wider than the box and its caption.
    QTest::mouseClick(form.cmpLengthCK, Qt::LeftButton, {},
                      QPoint(8, form.cmpLengthCK->height() / 2));
    EXPECT_TRUE(form.cmpLengthCK->isChecked());
    EXPECT_FALSE(form.titleEdit->isEnabled());
}

TEST_F(CriteriaFormTest, SpinEditsReadTheWrittenNumberAndPullItInOnLeaving) {
    TFormCriteria form;
    form.show();
    QApplication::setActiveWindow(&form);

    Type(form.titleEdit, QStringLiteral("55"));
    EXPECT_EQ(form.titleEditValue(), 55);
    Type(form.titleEdit, QStringLiteral("150"));
    EXPECT_EQ(form.titleEditValue(), 150); // stands while the edit has the focus
    form.artistEdit->setFocus();
    EXPECT_EQ(form.titleEditValue(), 100);
    Type(form.titleEdit, QStringLiteral("5"));
    form.artistEdit->setFocus();
    EXPECT_EQ(form.titleEditValue(), 10);

    // Letters cannot be typed; what is not a whole number reads as 10.
    Type(form.titleEdit, QStringLiteral("7a"));
    EXPECT_EQ(form.titleEdit->text(), QStringLiteral("7"));
    Type(form.titleEdit, QStringLiteral("1.5"));
    EXPECT_EQ(form.titleEditValue(), 10);
    Type(form.titleEdit, QString());
    EXPECT_EQ(form.titleEditValue(), 10);

    // Steps stop at the bounds.
    form.titleEdit->SetValue(99);
    QTest::keyClick(form.titleEdit, Qt::Key_Up);
    QTest::keyClick(form.titleEdit, Qt::Key_Up);
    EXPECT_EQ(form.titleEditValue(), 100);
    form.titleEdit->SetValue(11);
    QTest::keyClick(form.titleEdit, Qt::Key_Down);
    QTest::keyClick(form.titleEdit, Qt::Key_Down);
    EXPECT_EQ(form.titleEditValue(), 10);
}

TEST_F(CriteriaFormTest, EnterWithAnOutOfRangeValueStillSearchesWithinRange) {
    TFormCriteria form;
    const int result = ShowAndDo(form, [&] {
        Type(form.artistEdit, QStringLiteral("150"));
        QTest::keyClick(form.artistEdit, Qt::Key_Return);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(TakeCriteriaSnapshot(form).ArtistThreshold, 1.0);

    // An emptied edit reads as 10 %.
    const int emptied = ShowAndDo(form, [&] {
        Type(form.artistEdit, QString());
        QTest::keyClick(form.artistEdit, Qt::Key_Enter);
    });
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(TakeCriteriaSnapshot(form).ArtistThreshold, 0.1);
}

TEST_F(CriteriaFormTest, CancelKeepsWhatTheUserChangedForNextTime) {
    TFormCriteria form;
    const int cancelled = ShowAndDo(form, [&] {
        QTest::mouseClick(form.cmpArtistCK, Qt::LeftButton);
        form.criteriaPages->setCurrentIndex(1);
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    EXPECT_EQ(cancelled, 2);
    EXPECT_FALSE(form.cmpArtistCK->isChecked());
    EXPECT_FALSE(form.artistEdit->isEnabled());
    EXPECT_EQ(form.criteriaPages->currentIndex(), 1);

    const int closed = ShowAndDo(form, [&] { form.close(); });
    EXPECT_EQ(closed, 2);
    const int ok = ShowAndDo(form, [&] { QTest::mouseClick(form.okBtn, Qt::LeftButton); });
    EXPECT_EQ(ok, 1);
}
