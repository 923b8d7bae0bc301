// What a screen reader finds: every control a user can reach in every window has a
// name, the results read their marks and stars, and Tab goes through the controls
// in the order they are laid out.
#include "AppTestSupport.h"
#include "app/AboutForm.h"
#include "app/AutoMarkForm.h"
#include "app/CriteriaForm.h"
#include "app/DeleteDialogForm.h"
#include "app/GuideForm.h"
#include "app/ProcessListForm.h"
#include "app/SorrelbyMainForm.h"
#include "app/SplashForm.h"
#include "results/ResultsModel.h"
#include "support/QtPrinting.h"

#include <QAccessible>
#include <QCheckBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Makes the QApplication before the first test of the suite, as no widget can be constructed
// without one.
class AccessibilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
};

// Picks the roles for which a missing name is an error. A role not listed is not reported itself,
// though UnnamedControls still walks into its children.
bool Interactive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::Slider:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::ProgressBar:
    case QAccessible::ColumnHeader:
    case QAccessible::Document:
        return true;
    default:
        return false;
    }
}

/// "<role> in <window>" of every shown control a user can reach that has no name.
QStringList UnnamedControls(QWidget& window) {
    QStringList unnamed;
    // A std::function, because the lambda has to call itself. It captures itself by reference and
    // so must not outlive this call.
    const std::function<void(QAccessibleInterface*, const QString&)> walk =
        [&](QAccessibleInterface* node, const QString& path) {
            // An invisible node ends the walk for its whole subtree. Controls on a tab page that
            // is not in front are therefore not checked, and the caller has to bring that page
            // forward and walk again.
            if (node == nullptr || !node->isValid() || node->state().invisible)
                return;
            // Each step of the path is the role in hex, a colon and the object name: a push button
            // named okBtn adds "/2b:okBtn". Nodes without an object leave the name empty.
            const QString here = path + u'/' + QString::number(node->role(), 16) + u':' +
                                 (node->object() ? node->object()->objectName() : QString());
            // Trimmed first, so a name made of blanks counts as missing.
            if (Interactive(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << here;
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), here);
        };
    // The window must be up before the walk. Hidden, its root would be invisible, the walk would
    // return at once, and the empty list would pass as a success.
    window.show();
    QCoreApplication::processEvents();
    walk(QAccessible::queryAccessibleInterface(&window), window.objectName());
    window.hide();
    return unnamed;
}

/// The main window with rows in its results: a dead track, one with three stars.
struct TMainWithResults {
    // Fills the results model directly, without a search or a library. The order of the two
    // additions matters: the tests read the dead track as row 0 and the starred one as row 1.
    TMainWithResults() : Form(QStringLiteral(SORRELBY_PROGRAM_FOLDER "/")) {
        Form.SetCriteriaForm(new TFormCriteria(&Form));
        Form.SetAutoMarkForm(new TFormAutoMark(QStringLiteral("/music/"), &Form));
        Form.SetDeleteDialogs(new TFormDeleteDialog(&Form), new TformProcessingList(&Form));
        TResultsModel& results = Form.Results();
        results.BeginUpdate();
        TNodeTagRec dead;
        dead.Name = QStringLiteral("Gone");
        dead.IsDeadTrack = true;
        results.AddResultNode(dead, 1);
        TNodeTagRec starred;
        starred.Name = QStringLiteral("Kept");
        // A star is worth 20, so 60 / 20 = 3 is read out as "3 of 5 stars". The dead track sets no
        // rating and reads as "0 of 5 stars".
        starred.Rating = 60;
        starred.Location = QStringLiteral("/music/kept.mp3");
        results.AddResultNode(starred, 1);
        results.EndUpdate();
        Form.ShowResults();
    }
    TFormSorrelbyMain Form;
};

} // namespace

// Walks each window in the state given here. Comparing with an empty list, not just testing for
// emptiness, makes a failure print the paths of the nameless controls.
TEST_F(AccessibilityTest, EveryControlOfEveryWindowHasAName) {
    TMainWithResults main;
    EXPECT_EQ(UnnamedControls(main.Form), QStringList());

    TFormCriteria criteria;
    EXPECT_EQ(UnnamedControls(criteria), QStringList());
    // The controls of the second page were skipped as invisible in the walk above, so the form is
    // walked again with that page in front.
    criteria.findChild<QTabWidget*>(QStringLiteral("criteriaPages"))->setCurrentIndex(1);
    EXPECT_EQ(UnnamedControls(criteria), QStringList());

    TFormAutoMark autoMark(QStringLiteral("/music/"));
    EXPECT_EQ(UnnamedControls(autoMark), QStringList());
    TFormDeleteDialog confirmation;
    // The dialog is walked only with this box ticked; a control that shows only while it is clear
    // would not be covered.
    confirmation.findChild<QCheckBox*>(QStringLiteral("delFileCK"))->setChecked(true);
    EXPECT_EQ(UnnamedControls(confirmation), QStringList());
    TformProcessingList progress;
    EXPECT_EQ(UnnamedControls(progress), QStringList());
    TformAbout about{TWebLinks()};
    EXPECT_EQ(UnnamedControls(about), QStringList());
    TApplicationOption options;
    TformGuide guide(QStringLiteral(SORRELBY_PROGRAM_FOLDER "/"), options, {});
    EXPECT_EQ(UnnamedControls(guide), QStringList());
    // The connector yields null, so the splash window is checked without an iTunes object behind
    // it.
    TFormSplash splash([]() -> std::shared_ptr<IiTunes> { return nullptr; }, {});
    EXPECT_EQ(UnnamedControls(splash), QStringList());
}

// Asks the view's accessible table for its cells, as a screen reader does, so view and model are
// tested together and not the model's data alone.
TEST_F(AccessibilityTest, TheResultsReadTheirMarkTheirStarsAndTheTickColumn) {
    TMainWithResults main;
    main.Form.show();
    auto* view = main.Form.findChild<QTreeView*>(QStringLiteral("VST"));
    ASSERT_NE(view, nullptr);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(table, nullptr);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    // A missing cell gives a text that no expectation uses. An empty string would pass for the
    // unmarked row, whose mark cell is expected to have no name.
    const auto name = [&](int row, int column) {
        QAccessibleInterface* cell = cells->cellAt(row, column);
        return cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
    };
    EXPECT_EQ(name(0, ColCheck), QStringLiteral("file missing"));
    EXPECT_EQ(name(1, ColCheck), QString());
    EXPECT_EQ(name(1, ColRating), QStringLiteral("3 of 5 stars"));
    EXPECT_EQ(name(0, ColRating), QStringLiteral("0 of 5 stars"));
    EXPECT_EQ(name(1, ColName), QStringLiteral("Kept"));
    const TResultsModel& results = main.Form.Results();
    // The tick column has no visible caption. Its name is given only under AccessibleTextRole,
    // while the plain request below stays empty.
    EXPECT_EQ(results.headerData(ColCheck, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
              QStringLiteral("Marked"));
    EXPECT_EQ(results.headerData(ColCheck, Qt::Horizontal).toString(), QString());
}

// Sends real Tab presses and compares object names, so a control added, moved, enabled or disabled
// along the way changes the list and has to be reflected here.
TEST_F(AccessibilityTest, TabGoesThroughTheControlsInTheirLayoutOrder) {
    // The controls that Tab reaches from first on, as a user presses it.
    const auto order = [](QWidget& window, QWidget* first, int steps) {
        // QApplication::focusWidget() is null unless a window of the program is active, so the
        // helper waits for activation before it sets the first focus.
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::TabFocusReason);
        QStringList names;
        for (int i = 0; i < steps; ++i) {
            // Losing the focus ends the list early, and the comparison then fails on a shorter
            // list rather than on a null pointer.
            QWidget* focused = QApplication::focusWidget();
            if (focused == nullptr)
                break;
            // A spin edit's focus is in its line edit.
            if (focused->objectName() == u"qt_spinbox_lineedit")
                focused = focused->parentWidget();
            names << focused->objectName();
            // The key goes to the widget that really holds the focus, which for a spin edit is its
            // inner line edit and not the parent whose name was recorded.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        window.hide();
        return names;
    };
    TFormCriteria criteria;
    // albumEdit is disabled by default, so Tab passes from cmpAlbumCK straight to cmpLengthCK. The
    // time tolerance edit is left out for the same reason before okBtn.
    EXPECT_EQ(order(criteria, criteria.findChild<QWidget*>(QStringLiteral("cmpTitleCK")), 7),
              (QStringList{QStringLiteral("cmpTitleCK"), QStringLiteral("titleEdit"),
                           QStringLiteral("cmpArtistCK"), QStringLiteral("artistEdit"),
                           QStringLiteral("cmpAlbumCK"), QStringLiteral("cmpLengthCK"),
                           QStringLiteral("okBtn")}));

    TFormAutoMark autoMark(QStringLiteral("/music/"));
    EXPECT_EQ(order(autoMark, autoMark.findChild<QWidget*>(QStringLiteral("bitrateRB")), 4),
              (QStringList{QStringLiteral("bitrateRB"), QStringLiteral("bitrateCmb"),
                           QStringLiteral("timeCmb"), QStringLiteral("sizeCmb")}));
}
