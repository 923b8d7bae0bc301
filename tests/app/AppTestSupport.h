#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <stdexcept>
#include <string>

/// The child of parent (a window, a pointer to one) named objectName, of type T;
/// the test fails when there is none.
template <typename T, typename Parent>
requires requires(const Parent& pointer) {
    *pointer;
}
T* Child(const Parent& parent, const char* objectName) {
    const QObject* object = &*parent;
    T* child = object->template findChild<T*>(QString::fromLatin1(objectName));
    if (child == nullptr)
        throw std::runtime_error(std::string("no child named ") + objectName);
    return child;
}
template <typename T> T* Child(const QObject& parent, const char* objectName) {
    return Child<T>(&parent, objectName);
}

/// Makes the QApplication the window tests need, once per test program.
inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "sorrelby-test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

/// Answers every message box that comes up while it lives, as a user would with the
/// box's default button (or the given button when the box has it), and records
/// "<icon>: <title>: <text>" of each.
class TMessageBoxAnswerer {
public:
    explicit TMessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::NoButton)
        : answer_(answer) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }

    QStringList Seen;

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        static const char* const icons[] = {"none", "information", "warning", "critical",
                                            "question"};
        Seen << QStringLiteral("%1: %2: %3")
                    .arg(QString::fromLatin1(icons[box->icon()]), box->windowTitle(), box->text());
        QAbstractButton* button = answer_ != QMessageBox::NoButton ? box->button(answer_) : nullptr;
        if (button == nullptr)
            button = box->defaultButton();
        if (button == nullptr && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button != nullptr)
            button->click();
    }

    QMessageBox::StandardButton answer_;
    QTimer timer_;
};
