/*
 * Shows messages and errors in modal boxes and turns exceptions into text for them. An exception
 * that leaves an event handler is caught in notify, worded by CurrentExceptionMessage, given its
 * full stop by ErrorBoxText and shown through ShowMessageBox, which the other box functions here
 * use too.
 */
#include "app/ErrorReport.h"

#include "library/ITunesAutomation.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

// "Disk full" becomes "Disk full.", while "Stopped!" and an empty message come back unchanged.
QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message, QWidget* parent) {
    ShowMessageBox(QMessageBox::Critical, ErrorBoxText(message), QMessageBox::Ok, parent);
}

int ShowMessageBox(QMessageBox::Icon icon, const QString& text,
                   QMessageBox::StandardButtons buttons, QWidget* parent,
                   QMessageBox::StandardButton defaultButton, const QString& informativeText) {
    QMessageBox box(icon, QString::fromLatin1(kApplicationTitle), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (!informativeText.isEmpty()) {
        box.setInformativeText(informativeText);
        // QMessageBox creates this label only when an informative text is set, and setTextFormat
        // on the box does not reach it, so it is looked up by name afterwards.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}

int ShowMessageBoxWithHelp(QMessageBox::Icon icon, const QString& text,
                           QMessageBox::StandardButtons buttons, QWidget* parent,
                           QMessageBox::StandardButton defaultButton,
                           const std::function<void(int)>& showHelp,
                           const QString& informativeText) {
    // Help shows the help page and leaves the message up, until another button.
    for (;;) {
        // Help ends the box like any other button, so each round builds a new one with the same
        // texts.
        const int answer = ShowMessageBox(icon, text, buttons | QMessageBox::Help, parent,
                                          defaultButton, informativeText);
        if (answer != QMessageBox::Help)
            return answer;
        if (showHelp)
            showHelp(1);
    }
}

// The error must not be null. Rethrowing it lets the handlers pick the text by type; they are
// tried in order, so the specific one stands first.
QString CurrentExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAutomationError& automation) {
        return automation.Message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QCoreApplication::translate("TErrorReport", "An unexpected error occurred");
    }
}

TSorrelbyApplication::TSorrelbyApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TSorrelbyApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowErrorBox(CurrentExceptionMessage(std::current_exception()), activeWindow());
        return false;
    }
}
