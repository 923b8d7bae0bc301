/*
 * Builds the about box once in the constructor and refreshes its changing texts at each showing:
 * showEvent calls FormShow, which sets the caption and fills the two link labels from links_.
 * QLabel reports no plain clicks, so the box filters the link labels' events and turns a left
 * release into titleLblClick or Label2Click, which pass the work to links_. A left release on a
 * spot no child covers reaches FormClick and closes the box.
 */
#include "app/AboutForm.h"

#include "app/WindowLook.h"

#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize kClientSize(343, 320);
constexpr QSize kPictureSize(134, 140);
constexpr int kPictureTop = 19;
constexpr int kLinkPointSize = 10;

QLabel* BoxLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text keeps an address or a translation from being read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(kLinkPointSize);
    label->setFont(font);
    return label;
}

QLabel* CaptionLabel(const char* name, const QString& text, QWidget* parent) {
    QLabel* label = BoxLabel(name, text, parent);
    // Starts from the label's current font, so the point size set by BoxLabel survives.
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(ColourStyle(kHotLightColor));
    return label;
}

// Starts empty, because FormShow supplies the text. The look alone does not make it clickable: the
// constructor must also install the event filter.
QLabel* LinkLabel(const char* name, QWidget* parent) {
    QLabel* label = BoxLabel(name, QString(), parent);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setStyleSheet(ColourStyle(kLinkColor));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TformAbout::TformAbout(TWebLinks links, QWidget* parent)
    : QDialog(parent), links_(std::move(links)) {
    setObjectName(QStringLiteral("formAbout"));
    // CustomizeWindowHint turns off the default title bar buttons, so just the ones named here
    // appear.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetWhiteBackground(this);

    productImage = new QLabel(this);
    productImage->setObjectName(QStringLiteral("productImage"));
    productImage->setFixedSize(kPictureSize);
    productImage->setAlignment(Qt::AlignCenter);
    // Passing the screen's pixel ratio gets a pixmap with enough pixels to stay sharp on a scaled
    // display.
    productImage->setPixmap(
        QIcon(QStringLiteral(":/product/sorrelby.svg")).pixmap(kPictureSize, devicePixelRatioF()));

    lblWebsite = CaptionLabel("lblWebsite", tr("Website"), this);
    lblMail = CaptionLabel("lblMail", tr("Support"), this);
    lblWebInfo = LinkLabel("lblWebInfo", this);
    lblMailInfo = LinkLabel("lblMailInfo", this);
    lblWebInfo->setAccessibleDescription(tr("Click to open the website"));
    lblMailInfo->setAccessibleDescription(tr("Click to write to support"));
    lblWebInfo->installEventFilter(this);
    lblMailInfo->installEventFilter(this);
    lblCopyright = new QLabel(tr("Copyright \u00A9 Marrowick. All rights reserved."), this);
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    lblCopyright->setAlignment(Qt::AlignCenter);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->addWidget(lblWebsite, 0, 0);
    grid->addWidget(lblWebInfo, 0, 1);
    grid->addWidget(lblMail, 1, 0);
    grid->addWidget(lblMailInfo, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, kPictureTop, 12, 16);
    layout->setSpacing(0);
    layout->addWidget(productImage, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addLayout(grid);
    layout->setAlignment(grid, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(lblCopyright);
    // The designed size, wider when a translation's texts need it.
    setFixedSize(sizeHint().expandedTo(kClientSize));
}

// The texts are set before the base class handles the event, so the box does not appear with an
// empty caption or empty links.
void TformAbout::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TformAbout::FormShow() {
    setWindowTitle(tr("About Sorrelby ") + ProgramVersionText());
    lblWebInfo->setText(links_.Settings.WebsiteUrl);
    lblMailInfo->setText(links_.Settings.SupportMail);
}

void TformAbout::titleLblClick() {
    links_.Open(QUrl(lblWebInfo->text()));
}

void TformAbout::Label2Click() {
    links_.OpenSupportMail(false);
}

void TformAbout::FormClick() {
    close();
}

// Acts on the release, as a button does. The label that took the press also gets the release when
// the pointer has moved off it, so the position is checked against its rectangle and dragging away
// cancels the click. Returning true ends the event here; other buttons go on to the base class.
bool TformAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == lblWebInfo || watched == lblMailInfo)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* label = static_cast<QLabel*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            if (watched == lblWebInfo)
                titleLblClick();
            else
                Label2Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TformAbout::mouseReleaseEvent(QMouseEvent* event) {
    // Only the box's own surface closes it; its pictures and texts keep their clicks.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr)
        FormClick();
    QDialog::mouseReleaseEvent(event);
}
