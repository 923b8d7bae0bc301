/*
 * Opens the about box from the form's AboutItem action and, while it is up, checks its texts and
 * what each click does. The addresses are set on the form before the trigger, and those collected
 * in Opened are compared once the box has closed.
 */
#include "app/AboutForm.h"

#include "HelpMenuFixture.h"

#include <QAction>
#include <QLabel>
#include <QTest>

namespace {

using AboutFormTest = HelpMenuFixture;

} // namespace

TEST_F(AboutFormTest, ShowsTheVersionAndAddressesAndItsLinksOpenThem) {
    form_->WebLinks.Settings.WebsiteUrl = QStringLiteral("https://www.example.com/sorrelby");
    form_->WebLinks.Settings.SupportMail = QStringLiteral("help@example.com");
    // Set in the callback, so the ASSERT after the trigger catches a box that never came up and
    // whose checks were all skipped.
    bool shown = false;
    OnModal<TformAbout>([&](TformAbout& about) {
        shown = true;
        EXPECT_EQ(about.windowTitle(), QStringLiteral("About Sorrelby 2.3.0"));
        EXPECT_EQ(Child<QLabel>(about, "lblWebsite")->text(), QStringLiteral("Website"));
        EXPECT_EQ(Child<QLabel>(about, "lblMail")->text(), QStringLiteral("Support"));
        EXPECT_EQ(Child<QLabel>(about, "lblWebInfo")->text(),
                  QStringLiteral("https://www.example.com/sorrelby"));
        EXPECT_EQ(Child<QLabel>(about, "lblMailInfo")->text(), QStringLiteral("help@example.com"));

        QTest::mouseClick(Child<QLabel>(about, "lblWebInfo"), Qt::LeftButton);
        QTest::mouseClick(Child<QLabel>(about, "lblMailInfo"), Qt::LeftButton);
        // The texts around the links keep their clicks; the box stays.
        QTest::mouseClick(Child<QLabel>(about, "lblWebsite"), Qt::LeftButton);
        QTest::mouseClick(Child<QLabel>(about, "productImage"), Qt::LeftButton);
        EXPECT_TRUE(about.isVisible());
        // A click on the box itself closes it.
        QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(3, 3));
        // A box that ignored the click is ended by hand, so the test reports the failure instead
        // of waiting on an open dialog.
        if (about.isVisible()) {
            ADD_FAILURE() << "a click on the box left it open";
            about.done(0);
        }
    });
    Child<QAction>(form_, "AboutItem")->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(Opened, (QStringList{QStringLiteral("https://www.example.com/sorrelby"),
                                   QStringLiteral("mailto:help@example.com")}));
    // topLevelWidgets() lists hidden windows too, so closing must destroy the box and not merely
    // hide it.
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TformAbout*>(window), nullptr);
}
