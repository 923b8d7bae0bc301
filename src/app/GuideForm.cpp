/*
 * Builds the guide window and decides what its browser shows. The constructor loads the guide page
 * if it is a readable file, or else a built-in page that names the path tried. Links then pass
 * through TGuideBrowser, which loads local ones and gives the others to the callback. Closing by
 * the button also changes the shared options.
 */
#include "app/GuideForm.h"

#include "app/AppOptions.h"
#include "app/Translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize kClientSize(464, 410);
constexpr int kPanelHeight = 50;
constexpr QRect kContinueBtnRect(200, 13, 81, 25);

/// Follows the guide's own pages and anchors inside; hands every other address to
/// the desktop instead of trying to show it here.
class TGuideBrowser : public QTextBrowser {
public:
    TGuideBrowser(TOpenUrl openUrl, QWidget* parent)
        : QTextBrowser(parent), openUrl_(std::move(openUrl)) {}

protected:
    // QTextBrowser sends both setSource and clicked links through here. A relative link or a bare
    // anchor has no scheme and stays inside, as do file and qrc addresses; an https link goes to
    // the callback, or is dropped when none was given.
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override {
        const QString scheme = name.scheme();
        if (scheme.isEmpty() || scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
            QTextBrowser::doSetSource(name, type);
        else if (openUrl_)
            openUrl_(name);
    }

private:
    TOpenUrl openUrl_;
};

} // namespace

// The path is escaped before it is inserted, so that a folder name with "&" or "<" shows as
// written instead of being read as markup.
QString GuideNotFoundPage(const QString& path) {
    return QCoreApplication::translate(
               "TformGuide", "<html><body>"
                             "<h3>The guide was not found</h3>"
                             "<p>Sorrelby looked for its guide here:</p>"
                             "<p><tt>%1</tt></p>"
                             "<p>The file belongs beside the program. Installing Sorrelby again "
                             "puts it back.</p>"
                             "</body></html>")
        .arg(path.toHtmlEscaped());
}

// The options are kept by reference and written on closing, so they must outlive the window.
TformGuide::TformGuide(const QString& programFolder, TApplicationOption& options, TOpenUrl openUrl,
                       QWidget* parent)
    : QDialog(parent), options_(options) {
    setObjectName(QStringLiteral("formGuide"));
    setWindowTitle(tr("Guide"));
    // CustomizeWindowHint switches off the default title bar buttons, so only the title is asked
    // for and no close box appears.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(kClientSize);

    WebBrowser = new TGuideBrowser(std::move(openUrl), this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));

    auto* panel = new QWidget(this);
    panel->setFixedHeight(kPanelHeight);
    continueBtn = new QPushButton(tr("Close"), panel);
    continueBtn->setObjectName(QStringLiteral("continueBtn"));
    continueBtn->setGeometry(kContinueBtnRect);
    continueBtn->setDefault(true);
    connect(continueBtn, &QPushButton::clicked, this, &TformGuide::continueBtnClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(WebBrowser, 1);
    layout->addWidget(panel);

    const QString page = GuidePagePath(programFolder);
    const QFileInfo pageInfo(page);
    if (pageInfo.isFile() && pageInfo.isReadable())
        WebBrowser->setSource(QUrl::fromLocalFile(page));
    else
        WebBrowser->setHtml(GuideNotFoundPage(page));
}

void TformGuide::continueBtnClick() {
    options_.ShowGuide = false;
    done(1);
}

void TformGuide::keyPressEvent(QKeyEvent* event) {
    // There is no cancel button: Esc leaves the guide open.
    if (event->matches(QKeySequence::Cancel)) {
        // QDialog would reject the dialog on this key. Accepting the event also keeps it from
        // travelling on to a parent widget.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
