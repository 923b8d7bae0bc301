#include "app/GuideForm.h"

#include "HelpMenuFixture.h"

#include <QAction>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <set>

namespace {

const QByteArray kGuidePage = R"(<html><head><title>Test guide</title></head><body>
<p><a href="https://example.org/more">Outside</a> <a href="#keys">Keys</a></p>
<p>First part of the guide.</p>
<p style="margin-top: 3000px"><a name="keys"></a>Keyboard section</p>
</body></html>)";

/// Moves the browser's keyboard focus to its next link and follows it.
void FollowNextLink(QTextBrowser* browser) {
    QTest::keyClick(browser, Qt::Key_Tab);
    QTest::keyClick(browser, Qt::Key_Return);
}

class GuideFormTest : public HelpMenuFixture {
protected:
    QString PagePath() const { return form_->ProgramFolder + QStringLiteral("help/guide.html"); }
};

} // namespace

TEST_F(GuideFormTest, ShowsThePageKeepsLocalLinksInsideAndCloseClearsThePreference) {
    WriteTestFile(PagePath(), kGuidePage);
    bool shown = false;
    OnModal<TformGuide>([&](TformGuide& guide) {
        shown = true;
        EXPECT_EQ(guide.windowTitle(), QStringLiteral("Guide"));
        EXPECT_FALSE(guide.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(guide.windowFlags() & Qt::WindowSystemMenuHint);
        QTextBrowser* browser = Child<QTextBrowser>(guide, "WebBrowser");
        EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("First part of the guide.")));

        // No cancel button: Esc leaves the guide open.
        QTest::keyClick(browser, Qt::Key_Escape);
        EXPECT_TRUE(guide.isVisible());

        // An outside page goes to the desktop's browser; the guide stays where it was.
        // Links take the keyboard only in the active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&guide));
        browser->setFocus();
        FollowNextLink(browser);
        EXPECT_EQ(Opened, QStringList{QStringLiteral("https://example.org/more")});
        EXPECT_EQ(browser->source(), QUrl::fromLocalFile(PagePath()));
        // An anchor of the guide scrolls inside it.
        FollowNextLink(browser);
        EXPECT_EQ(Opened.size(), 1);
        EXPECT_EQ(browser->source().fragment(), QStringLiteral("keys"));
        EXPECT_GT(browser->verticalScrollBar()->value(), 0);

        Child<QPushButton>(guide, "continueBtn")->click();
    });
    Child<QAction>(form_, "GuideItem")->trigger();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(form_->AppOptions.ShowGuide);
    // Made for one showing and freed after it.
    EXPECT_EQ(form_->findChild<TformGuide*>(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TformGuide*>(window), nullptr);

    // The preference is saved when the main window closes.
    form_->close();
    QFile ini(form_->DataFolder + QStringLiteral("sorrelby100.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), QByteArray("[Preferences]\nisShowGuide=0\nisCarryOver=1\n"));
}

TEST_F(GuideFormTest, AMissingPageSaysWhereItWasLookedForAndEnterStillCloses) {
    OnModal<TformGuide>([&](TformGuide& guide) {
        const QString text = Child<QTextBrowser>(guide, "WebBrowser")->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("The guide was not found"))) << text.toStdString();
        EXPECT_TRUE(text.contains(PagePath())) << text.toStdString();
        // Enter in the page presses the default button, Close.
        QTest::keyClick(Child<QTextBrowser>(guide, "WebBrowser"), Qt::Key_Return);
        if (guide.isVisible()) {
            ADD_FAILURE() << "Enter left the guide open";
            guide.done(0);
        }
    });
    Child<QAction>(form_, "GuideItem")->trigger();
    EXPECT_FALSE(form_->AppOptions.ShowGuide);
}

TEST(GuideNotFoundPage, ShowsAPathWithMarkupCharactersAsText) {
    EnsureApplication();
    QTextDocument page;
    page.setHtml(GuideNotFoundPage(QStringLiteral("/opt/<b>odd</b> & co/help/guide.html")));
    EXPECT_TRUE(
        page.toPlainText().contains(QStringLiteral("/opt/<b>odd</b> & co/help/guide.html")));
}

// The guides as they are copied beside the program, English and German: every
// picture each shows is there and every one of its own links leads to a place in it.
TEST(ShippedGuide, PicturesAndLinksResolve) {
    EnsureApplication();
    TApplicationOption options;
    const QString programFolder = QStringLiteral(SORRELBY_PROGRAM_FOLDER "/");
    TformGuide guide(programFolder, options, {});
    EXPECT_EQ(Child<QTextBrowser>(guide, "WebBrowser")->source(),
              QUrl::fromLocalFile(programFolder + QStringLiteral("help/guide.html")));

    for (const char* name : {"help/guide.html", "help/guide.de.html"}) {
        SCOPED_TRACE(name);
        QTextBrowser browser;
        browser.setSource(QUrl::fromLocalFile(programFolder + QString::fromLatin1(name)));
        const QTextDocument* page = browser.document();
        EXPECT_FALSE(page->metaInformation(QTextDocument::DocumentTitle).isEmpty());

        std::set<QString> anchors;
        std::set<QString> localLinks;
        QStringList pictures;
        for (QTextBlock block = page->begin(); block.isValid(); block = block.next()) {
            // An empty anchor before a heading names the heading's block.
            for (const QString& anchor : block.charFormat().anchorNames())
                anchors.insert(anchor);
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextCharFormat format = fragment.fragment().charFormat();
                for (const QString& anchor : format.anchorNames())
                    anchors.insert(anchor);
                const QString href = format.anchorHref();
                if (href.startsWith(QLatin1Char('#')))
                    localLinks.insert(href.mid(1));
                if (format.isImageFormat())
                    pictures << format.toImageFormat().name();
            }
        }
        EXPECT_FALSE(localLinks.empty());
        EXPECT_FALSE(pictures.isEmpty());
        for (const QString& link : localLinks)
            EXPECT_TRUE(anchors.count(link) == 1) << "no anchor " << link.toStdString();
        for (const QString& picture : pictures) {
            const QString path = programFolder + QStringLiteral("help/") + picture;
            EXPECT_TRUE(QFileInfo(path).isFile()) << "no picture " << path.toStdString();
        }
    }
}
