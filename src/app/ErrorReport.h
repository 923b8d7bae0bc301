#pragma once

#include <QApplication>
#include <QString>

#include <exception>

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
