#pragma once

#include "AppTestSupport.h"
#include "app/SorrelbyMainForm.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// Runs act once on the first modal window of type TDialog that comes up, as a
/// user would act on it, while the code that opened it waits in its event loop.
template <typename TDialog> void OnModal(std::function<void(TDialog&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

/// Writes bytes to path, creating its folders.
inline void WriteTestFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

/// The main window with program and data folders of its own, whose Help menu
/// records the addresses it would open instead of starting a browser.
class HelpMenuFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        {
            // The loading picture is not beside the test program: its error box is answered.
            TMessageBoxAnswerer loaderMissing;
            form_ = std::make_unique<TFormSorrelbyMain>();
        }
        form_->ProgramFolder = programDir_.path() + QLatin1Char('/');
        form_->DataFolder = dataDir_.path() + QLatin1Char('/');
        form_->WebLinks.Open = [this](const QUrl& url) { Opened << url.toString(); };
    }

    QTemporaryDir programDir_;
    QTemporaryDir dataDir_;
    std::unique_ptr<TFormSorrelbyMain> form_;
    QStringList Opened;
};
