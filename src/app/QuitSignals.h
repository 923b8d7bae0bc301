#pragma once

#include <QObject>

class QSocketNotifier;

/// SIGTERM, SIGINT and SIGHUP (logout, kill, Ctrl-C in the terminal that started the
/// program): the handler only writes the signal's number to a pipe, and the event
/// loop tells Quit, so that the program ends as its close box ends it.
class TQuitSignals : public QObject {
    Q_OBJECT

public:
    /// Catches the three signals until destroyed (then they end the program again).
    explicit TQuitSignals(QObject* parent = nullptr);
    ~TQuitSignals() override;
    TQuitSignals(const TQuitSignals&) = delete;
    TQuitSignals& operator=(const TQuitSignals&) = delete;

signals:
    void Quit(int signal);

private:
    void ReadSignals();

    QSocketNotifier* notifier_ = nullptr;
};
