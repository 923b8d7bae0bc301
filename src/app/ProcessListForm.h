#pragma once

#include <QDialog>

#include <exception>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

/// A small modal window that runs one long job on the user-interface thread: the
/// job starts from its timer once the window is up and keeps it alive by processing
/// events after each item, so that "Abort" (or Esc) can stop it. Created once and
/// reused.
class TformProcessingList : public QDialog {
    Q_OBJECT

public:
    /// The job, run once per showing; it reports through onProcessingList and ends by
    /// returning (the window then closes).
    using TJob = std::function<void()>;

    explicit TformProcessingList(QWidget* parent = nullptr);

    /// The cancel flag that "Abort" sets and the job polls.
    void SetCancelFlag(bool* cancelled) { cancelled_ = cancelled; }

    /// Sets the caption and the job and shows the window modally; returns when it has
    /// closed. An error that left the job is raised again here, after the window closed.
    void ShowProcessingList(const QString& caption, TJob job);

    /// The job's progress report: the bar's position; the counter "done/total" unless
    /// either is -1.
    void onProcessingList(int position, int done, int total);

    void Timer1Timer();
    void cancelBtnClick();
    void reject() override;

    QTimer* StartTimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* progressGauge = nullptr;
    QLabel* progressLbl = nullptr;
    QLabel* procLbl = nullptr;
    QPushButton* cancelBtn = nullptr;

    TJob OnStart;
    bool* cancelled_ = nullptr;
    bool running_ = false;
    std::exception_ptr error_;
};
