/*
 * Gives the program's windows a common look and tab order, and keeps a window disabled under the
 * wait cursor for as long as a busy object lives.
 */
#include "app/WindowLook.h"

#include <QApplication>
#include <QDialog>
#include <QPalette>
#include <QWidget>

QString ColourStyle(QRgb colour) {
    return QStringLiteral("color: rgb(%1, %2, %3);")
        .arg(qRed(colour))
        .arg(qGreen(colour))
        .arg(qBlue(colour));
}

void SetWhiteBackground(QWidget* widget) {
    // Without this a child widget would not paint the palette's window colour itself.
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, Qt::white);
    widget->setPalette(colours);
}

void MakeFixedDialog(QDialog* dialog, const QString& title, QSize designed) {
    dialog->setWindowTitle(title);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    // The size hint is read once, here, so the controls and their layout must be in place before
    // the call.
    dialog->setFixedSize(dialog->sizeHint().expandedTo(designed));
}

void SetTabChain(const std::vector<QWidget*>& controls) {
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

TBusyWindow::TBusyWindow(QWidget& window) : window_(window) {
    window_.setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyWindow::~TBusyWindow() {
    // Undoes the constructor's steps in reverse order; each override cursor set needs one restore.
    QApplication::restoreOverrideCursor();
    window_.setEnabled(true);
}
