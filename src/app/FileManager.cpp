/*
 * Asks the desktop over D-Bus to show a file in its folder, and opens just the folder when there
 * is no session bus or the call returns an error. The caller never waits for the answer.
 */
#include "app/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

void OpenFolderOf(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

void ShowInFileManager(const QString& path) {
    if (path.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OpenFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: starting a file manager may take a while, and the window must
    // not hang meanwhile.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // By the time the reply arrives the function has returned, so the path is captured by value.
    // The watcher has no parent and must delete itself, here through deleteLater because it is
    // still emitting its signal.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [path](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             OpenFolderOf(path);
                         done->deleteLater();
                     });
}
