#include "app/LibraryHost.h"

#include "media/MediaPlayback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QThread>

TProgramLibraryHost::TProgramLibraryHost() = default;
TProgramLibraryHost::~TProgramLibraryHost() = default;

TMediaPlayback& TProgramLibraryHost::Playback() {
    // Made on first use: starting the audio back end costs time at start-up.
    if (!playback_)
        playback_ = std::make_unique<TMediaPlayback>();
    return *playback_;
}

void TProgramLibraryHost::PlayFile(const QString& path) {
    Playback().PlayFile(path);
}

void TProgramLibraryHost::Stop() {
    if (playback_)
        playback_->Stop();
}

QString TProgramLibraryHost::AskForLibraryFile() {
    if (!HasDisplay())
        return {};
    // The splash window opens the library on a second thread; the dialog belongs to
    // the window's thread, which pumps while it waits.
    if (QThread::currentThread() != qApp->thread()) {
        QString chosen;
        QMetaObject::invokeMethod(
            qApp, [this, &chosen] { chosen = AskForLibraryFile(); }, Qt::BlockingQueuedConnection);
        return chosen;
    }
    const QString music = QDir::homePath() + QStringLiteral("/Music");
    return QFileDialog::getOpenFileName(
        nullptr,
        QCoreApplication::translate("TProgramLibraryHost", "Where is your iTunes library file?"),
        QDir(music).exists() ? music : QDir::homePath(),
        QCoreApplication::translate("TProgramLibraryHost",
                                    "iTunes library (*.xml);;All files (*)"));
}

bool HasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}
