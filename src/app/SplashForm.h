#pragma once

#include "run/ITunesConnection.h"

#include <QDialog>

#include <functional>

class QLabel;
class QTimer;

/// The small window shown at start-up while the program connects to the library.
/// It retries as often as the user asks and never stops start-up: answering No
/// leaves the program without a connection.
class TFormSplash : public QDialog {
    Q_OBJECT

public:
    /// Asks whether to try again after a failed attempt: true for Yes. Replaceable so
    /// that tests need not click.
    using TRetryQuestion = std::function<bool(const QString& message)>;

    TFormSplash(TITunesFactory factory, std::function<void(int)> showHelp,
                QWidget* parent = nullptr);

    /// What the last attempt learned; not connected when the user gave up.
    const TITunesConnection& Connection() const { return connection_; }

    void SetRetryQuestion(TRetryQuestion question) { retryQuestion_ = std::move(question); }

    void Timer1Timer();
    void CloseTimerTimer();

    QTimer* ConnectTimer = nullptr;
    QTimer* CloseTimer = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* accessingLbl = nullptr;
    QLabel* warningLbl = nullptr;

    /// The retry confirmation with Yes, No and Help.
    bool AskRetry(const QString& message);

    TITunesFactory factory_;
    std::function<void(int)> showHelp_;
    TRetryQuestion retryQuestion_;
    TITunesConnection connection_;
};

/// The retry question's text.
QString SplashRetryText();
