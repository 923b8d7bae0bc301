/*
 * Triggers the Help menu's items and help contexts and checks which addresses they open, that F1
 * opens nothing, and that the settings start with the build's addresses. Opened gathers the
 * addresses in order through the whole test, so its size must stay at three after the key press.
 */
#include "app/WebLinks.h"

#include "HelpMenuFixture.h"

#include <QAction>
#include <QTest>

namespace {

using WebLinksTest = HelpMenuFixture;

} // namespace

TEST_F(WebLinksTest, HelpMenuAndHelpContextOpenTheBuildsAddresses) {
    TMessageBoxAnswerer answerer;
    Child<QAction>(form_, "WebsiteItem")->trigger();
    Child<QAction>(form_, "SupportItem")->trigger();
    // Only context 1, the "Can't access iTunes" messages, has a page.
    form_->ApplicationEvents1Help(0);
    form_->ApplicationEvents1Help(1);
    form_->ApplicationEvents1Help(2);
    EXPECT_EQ(Opened,
              (QStringList{QStringLiteral(SORRELBY_WEBSITE_URL),
                           QStringLiteral("mailto:" SORRELBY_SUPPORT_MAIL "?subject=Contact"),
                           QStringLiteral(SORRELBY_HELP_PAGE_URL)}));

    // F1 looks for no help file and opens nothing.
    form_->show();
    QTest::keyClick(form_.get(), Qt::Key_F1);
    // Gives events queued by the key press time to run before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(Opened.size(), 3);
    EXPECT_TRUE(answerer.Seen.isEmpty()) << answerer.Seen.join(QLatin1Char('|')).toStdString();

    const TWebSettings settings;
    EXPECT_EQ(settings.UpdateInfoUrl, QStringLiteral(SORRELBY_UPDATE_INFO_URL));
    EXPECT_EQ(settings.DownloadUrl, QStringLiteral(SORRELBY_DOWNLOAD_URL));
}

TEST(ProgramVersion, TextHasTheDigitsSeparatedByDots) {
    EXPECT_EQ(ProgramVersionText(), QStringLiteral("2.3.0"));
}
