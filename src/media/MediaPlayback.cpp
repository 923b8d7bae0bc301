/*
 * Plays one local file at a time through a QMediaPlayer joined to its own audio output. PlayFile
 * throws for what a look at the file can show, while trouble met later reaches OnPlayerError,
 * which keeps a message, stops the player and tells listeners. The two share currentPath_, which
 * names the file in those later messages.
 */
#include "media/MediaPlayback.h"

#include "library/ITunesAutomation.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

TMediaPlayback::TMediaPlayback(QObject* parent) : QObject(parent) {
    // Has to stay ahead of the player's creation, or the variable would be set too late to count.
    SelectBackend();
    player_ = new QMediaPlayer(this);
    audioOutput_ = new QAudioOutput(this);
    player_->setAudioOutput(audioOutput_);
    connect(player_, &QMediaPlayer::errorOccurred, this, &TMediaPlayback::OnPlayerError);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &TMediaPlayback::StateChanged);
}

TMediaPlayback::~TMediaPlayback() {
    // Wind the pipeline down while the player and its output both still exist.
    player_->stop();
}

void TMediaPlayback::SelectBackend() {
    // A variable that is set but empty counts as no choice and is overwritten.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

void TMediaPlayback::PlayFile(const QString& path) {
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    // The checks come before the player is touched, so a refused path leaves the current playback
    // and LastError() as they were.
    if (path.isEmpty() || !info.exists())
        throw EAutomationError(
            QCoreApplication::translate("TMediaPlayback", "The file \"%1\" does not exist.")
                .arg(shown));
    if (!info.isFile())
        throw EAutomationError(
            QCoreApplication::translate("TMediaPlayback", "\"%1\" is not a regular file.")
                .arg(shown));
    if (!info.isReadable())
        throw EAutomationError(
            QCoreApplication::translate("TMediaPlayback", "The file \"%1\" cannot be read.")
                .arg(shown));

    player_->stop();
    lastError_.clear();
    // Set before setSource(), since an error reported from there on takes the file's name from
    // here.
    currentPath_ = info.absoluteFilePath();
    player_->setSource(QUrl::fromLocalFile(currentPath_));
    player_->play();
}

void TMediaPlayback::Stop() {
    player_->stop();
}

QMediaPlayer::PlaybackState TMediaPlayback::State() const {
    return player_->playbackState();
}

void TMediaPlayback::OnPlayerError(QMediaPlayer::Error error, const QString& errorString) {
    if (error == QMediaPlayer::NoError)
        return;
    const QString shown = QDir::toNativeSeparators(currentPath_);
    // Filled before stop(), so that a StateChanged handler run by it can already read the message.
    // Both texts go into one arg() call, which keeps a "%2" inside a path from being replaced.
    lastError_ =
        errorString.isEmpty()
            ? QCoreApplication::translate("TMediaPlayback", "Could not play \"%1\": error %2")
                  .arg(shown, QString::number(static_cast<int>(error)))
            : QCoreApplication::translate("TMediaPlayback", "Could not play \"%1\": %2")
                  .arg(shown, errorString);
    // The player stays "playing" after an error; stop it so that State() tells the truth.
    player_->stop();
    emit ErrorOccurred(lastError_);
}
