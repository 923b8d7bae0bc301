#include "app/ErrorReport.h"

#include "library/ITunesAutomation.h"

#include <QMessageBox>

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString& message, QWidget* parent) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                    ErrorBoxText(message), QMessageBox::Ok, parent);
    box.exec();
}

QString CurrentExceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAutomationError& automation) {
        return automation.Message();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("An unexpected error occurred");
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
