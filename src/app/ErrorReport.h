#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

/// The title of the program's message boxes.
inline constexpr char kApplicationTitle[] = "Sorrelby";

/// The error box's text: the message with a "." appended when its last character
/// comes after "." in character code order (a letter, a digit, "?"), not after
/// ".", "!" or ")".
QString ErrorBoxText(const QString& message);

/// Shows the general error report: a message box with the error icon, titled
/// "Sorrelby", whose text follows ErrorBoxText.
void ShowErrorBox(const QString& message, QWidget* parent = nullptr);

/// A message box titled "Sorrelby"; its texts show as they are, never as markup,
/// since they may come from a library file or a server. Returns the button pressed.
int ShowMessageBox(QMessageBox::Icon icon, const QString& text,
                   QMessageBox::StandardButtons buttons, QWidget* parent,
                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                   const QString& informativeText = {});

/// The same with a Help button, which opens help context 1 through `showHelp` and
/// leaves the box up; returns the other button pressed.
int ShowMessageBoxWithHelp(QMessageBox::Icon icon, const QString& text,
                           QMessageBox::StandardButtons buttons, QWidget* parent,
                           QMessageBox::StandardButton defaultButton,
                           const std::function<void(int)>& showHelp,
                           const QString& informativeText = {});

/// The message of the exception in flight, for the error box.
QString CurrentExceptionMessage(const std::exception_ptr& error);

/// The application: an error that no handler catches ends only the current event
/// and is shown in the error box; the program goes on.
class TSorrelbyApplication : public QApplication {
public:
    TSorrelbyApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

/// Runs a handler so that an error leaving it is shown in the error box instead of
/// crossing the event loop.
template <typename Handler> void RunGuarded(Handler&& handler, QWidget* parent = nullptr) {
    try {
        handler();
    } catch (...) {
        ShowErrorBox(CurrentExceptionMessage(std::current_exception()), parent);
    }
}
