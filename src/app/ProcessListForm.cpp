#include "app/ProcessListForm.h"

#include "app/WindowLook.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr QSize kClientSize(290, 110);

} // namespace

TformProcessingList::TformProcessingList(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("formProcessingList"));
    SetWhiteBackground(this);

    progressGauge = new QProgressBar(this);
    progressGauge->setObjectName(QStringLiteral("progressGauge"));
    progressGauge->setRange(0, 100);
    progressGauge->setMinimumWidth(274);
    progressGauge->setAccessibleName(tr("Progress"));
    progressLbl = new QLabel(tr("Progress         : "), this);
    progressLbl->setObjectName(QStringLiteral("progressLbl"));
    progressLbl->setStyleSheet(ColourStyle(kHotLightColor));
    procLbl = new QLabel(this);
    procLbl->setObjectName(QStringLiteral("procLbl"));
    procLbl->setStyleSheet(ColourStyle(kLinkColor));
    cancelBtn = new QPushButton(tr("Abort"), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setMinimumSize(QSize(75, 25));
    connect(cancelBtn, &QPushButton::clicked, this, &TformProcessingList::cancelBtnClick);

    auto* counter = new QHBoxLayout;
    counter->setSpacing(0);
    counter->addWidget(progressLbl);
    counter->addWidget(procLbl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelBtn);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(8);
    layout->addWidget(progressGauge);
    layout->addLayout(counter);
    layout->addStretch(1);
    layout->addLayout(buttons);
    MakeFixedDialog(this, tr("Processing List.."), kClientSize);

    StartTimer = new QTimer(this);
    StartTimer->setSingleShot(true);
    StartTimer->setInterval(200);
    connect(StartTimer, &QTimer::timeout, this, &TformProcessingList::Timer1Timer);
}

void TformProcessingList::ShowProcessingList(const QString& caption, TJob job) {
    setWindowTitle(caption);
    OnStart = std::move(job);
    error_ = nullptr;
    exec();
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
}

void TformProcessingList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    progressGauge->setValue(0);
    procLbl->clear();
    StartTimer->start();
}

void TformProcessingList::Timer1Timer() {
    StartTimer->stop();
    progressGauge->setValue(0);
    if (!OnStart)
        return;
    running_ = true;
    try {
        OnStart();
    } catch (...) {
        // Kept for the caller: no error may cross the event loop.
        error_ = std::current_exception();
    }
    running_ = false;
    done(2);
}

void TformProcessingList::onProcessingList(int position, int done, int total) {
    progressGauge->setValue(position);
    if (done != -1 && total != -1)
        procLbl->setText(QStringLiteral("%1/%2").arg(done).arg(total));
}

void TformProcessingList::cancelBtnClick() {
    if (cancelled_ != nullptr)
        *cancelled_ = true;
    // Before the job has started this ends the window at once; during the job the
    // window closes when the job sees the flag and returns.
    if (!running_) {
        StartTimer->stop();
        done(2);
    }
}

void TformProcessingList::reject() {
    // Esc is the Abort button; the close box ends the window only when no job runs.
    cancelBtnClick();
}

void TformProcessingList::closeEvent(QCloseEvent* event) {
    // The close box does not stop a running job: the window goes when the job returns.
    if (running_) {
        event->ignore();
        return;
    }
    StartTimer->stop();
    QDialog::closeEvent(event);
}
