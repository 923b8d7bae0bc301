/*
 * Runs the connection to iTunes behind a small dialog and turns the outcome into the dialog's
 * result code. A first timer starts the attempt, which repeats while the library cannot be reached
 * and the user agrees to try again; each attempt replaces connection_. Success starts a second
 * timer that ends the dialog with 1, while a refused retry or an error of another kind ends it
 * with 2.
 */
#include "app/SplashForm.h"

#include "app/ErrorReport.h"
#include "app/WindowLook.h"
#include "run/SearchRun.h"
#include "util/WorkWhilePumping.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr QSize kClientSize(313, 240);
constexpr int kLoadPumpMs = 10;

QLabel* CentredLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(ColourStyle(kHotLightColor));
    return label;
}

} // namespace

// The two sentences are looked up under different translation contexts, so each needs its entry
// under the context named here.
QString SplashRetryText() {
    return QCoreApplication::translate("TSearchRun", kCannotAccessITunesMessage) +
           QStringLiteral("\n\n") +
           QCoreApplication::translate("TFormSplash", "Try access iTunes again ?");
}

TFormSplash::TFormSplash(TITunesFactory factory, std::function<void(int)> showHelp, QWidget* parent)
    : QDialog(parent), factory_(std::move(factory)), showHelp_(std::move(showHelp)) {
    setObjectName(QStringLiteral("FormSplash"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    // CustomizeWindowHint drops the default title bar buttons, leaving a title without a close
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    SetWhiteBackground(this);
    retryQuestion_ = [this](const QString& message) { return AskRetry(message); };

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("productImage"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(QIcon(QStringLiteral(":/product/sorrelby.svg"))
                           .pixmap(QSize(115, 120), devicePixelRatioF()));
    accessingLbl = CentredLabel(tr("Accessing iTunes..."), this);
    warningLbl =
        CentredLabel(tr("Please don't close or modify iTunes while Sorrelby is running"), this);
    accessingLbl->setObjectName(QStringLiteral("accessingLbl"));
    warningLbl->setObjectName(QStringLiteral("warningLbl"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 20, 16, 20);
    layout->setSpacing(10);
    layout->addWidget(picture, 1);
    layout->addWidget(accessingLbl);
    layout->addWidget(warningLbl);
    // The larger of each dimension wins: a hint of 340 by 200 gives 340 by 240, so longer
    // translated labels still fit.
    setFixedSize(sizeHint().expandedTo(kClientSize));

    ConnectTimer = new QTimer(this);
    ConnectTimer->setInterval(100);
    connect(ConnectTimer, &QTimer::timeout, this, &TFormSplash::Timer1Timer);
    ConnectTimer->start();
    CloseTimer = new QTimer(this);
    CloseTimer->setInterval(1000);
    connect(CloseTimer, &QTimer::timeout, this, &TFormSplash::CloseTimerTimer);
}

void TFormSplash::Timer1Timer() {
    // The timer repeats and events are processed during the attempt, so left running it would
    // enter this method again before the first call ended.
    ConnectTimer->stop();
    bool retry = false;
    do {
        retry = false;
        // Loading a large library takes seconds: the window keeps painting meanwhile.
        const auto connect = [this] { return ConnectToITunes(factory_); };
        connection_ = WorkWhilePumping(
            connect, [] { QCoreApplication::processEvents(); }, kLoadPumpMs);
        // Asking again would meet the same error: it is told, and the window opens.
        if (connection_.FailedOtherwise) {
            ShowErrorBox(connection_.ErrorMessage, this);
            done(2);
            return;
        }
        if (!connection_.Connected()) {
            retry = true;
            QApplication::beep();
            if (!retryQuestion_(SplashRetryText())) {
                done(2);
                return;
            }
        }
    } while (retry);
    // Reached only with a connection; the window stays up for one more second.
    CloseTimer->start();
}

void TFormSplash::CloseTimerTimer() {
    CloseTimer->stop();
    done(1);
}

// Any answer but Yes counts as a refusal and ends the loop in Timer1Timer.
bool TFormSplash::AskRetry(const QString& message) {
    // The library's own reason goes below the question, so the user knows what to mend.
    return ShowMessageBoxWithHelp(QMessageBox::Question, message,
                                  QMessageBox::Yes | QMessageBox::No, this, QMessageBox::Yes,
                                  showHelp_, connection_.ErrorMessage) == QMessageBox::Yes;
}

void TFormSplash::keyPressEvent(QKeyEvent* event) {
    // Esc must not end the connection attempt half way.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would answer Esc with reject(), and events processed during an attempt can bring
        // the key here while Timer1Timer is still running.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
