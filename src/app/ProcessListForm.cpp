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

    gauge1 = new QProgressBar(this);
    gauge1->setObjectName(QStringLiteral("gauge1"));
    gauge1->setRange(0, 100);
    gauge1->setMinimumWidth(274);
    gauge1->setAccessibleName(tr("Progress"));
    Label1 = new QLabel(tr("Progress         : "), this);
    Label1->setStyleSheet(ColourStyle(kHotLightColor));
    procLbl = new QLabel(this);
    procLbl->setObjectName(QStringLiteral("procLbl"));
    procLbl->setStyleSheet(ColourStyle(kLinkColor));
    cancelBtn = new QPushButton(tr("Abort"), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    cancelBtn->setMinimumSize(QSize(75, 25));
    connect(cancelBtn, &QPushButton::clicked, this, &TformProcessingList::cancelBtnClick);

    auto* counter = new QHBoxLayout;
    counter->setSpacing(0);
    counter->addWidget(Label1);
    counter->addWidget(procLbl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelBtn);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 10);
    layout->setSpacing(8);
    layout->addWidget(gauge1);
    layout->addLayout(counter);
    layout->addStretch(1);
    layout->addLayout(buttons);
    MakeFixedDialog(this, tr("Processing List.."), kClientSize);

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TformProcessingList::Timer1Timer);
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
    gauge1->setValue(0);
    procLbl->clear();
    Timer1->start();
}

void TformProcessingList::Timer1Timer() {
    Timer1->stop();
    gauge1->setValue(0);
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
    gauge1->setValue(position);
    if (done != -1 && total != -1)
        procLbl->setText(QStringLiteral("%1/%2").arg(done).arg(total));
}

void TformProcessingList::cancelBtnClick() {
    if (cancelled_ != nullptr)
        *cancelled_ = true;
    // Before the job has started this ends the window at once; during the job the
    // window closes when the job sees the flag and returns.
    if (!running_) {
        Timer1->stop();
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
    Timer1->stop();
    QDialog::closeEvent(event);
}
