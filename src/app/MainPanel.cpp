/*
 * Draws a caption centred on a white panel and reports left clicks through a signal while it is
 * clickable. The setters only store state and refresh what depends on it; the paint and mouse
 * handlers read it later.
 */
#include "app/MainPanel.h"

#include "app/WindowLook.h"

#include <QMouseEvent>
#include <QPainter>

TMainPanel::TMainPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("MainPanel"));
    SetWhiteBackground(this);
    QFont captionFont = font();
    captionFont.setBold(true);
    captionFont.setPixelSize(19);
    setFont(captionFont);
}

void TMainPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

void TMainPanel::SetClickable(bool clickable) {
    clickable_ = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TMainPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (caption_.isEmpty())
        return;
    QPainter painter(this);
    painter.setPen(QColor(kCaptionColor));
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

// A click counts on release, and only inside the panel, so dragging off before letting go cancels
// it.
void TMainPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (clickable_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit Clicked();
    QFrame::mouseReleaseEvent(event);
}

void CenterizeControl(QWidget* image) {
    const QWidget* parent = image->parentWidget();
    if (parent == nullptr)
        return;
    // Each axis is limited on its own: in a 400 by 300 parent, a 500 by 100 picture goes to left 0
    // (from -50) and top 100.
    const int left = (parent->width() - image->width()) / 2;
    const int top = (parent->height() - image->height()) / 2;
    image->move(left > 0 ? left : 0, top > 0 ? top : 0);
}
