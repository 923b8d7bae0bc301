#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>

class QAudioOutput;

/// Plays one file at a time through Qt Multimedia, for the local library server's
/// "play a file" and "stop playback". Only the checks that can be made at once are
/// raised as errors; decoding and output errors come later, through ErrorOccurred.
class TMediaPlayback : public QObject {
    Q_OBJECT

public:
    /// Selects the playback back end (see SelectBackend) and creates the player.
    explicit TMediaPlayback(QObject* parent = nullptr);
    ~TMediaPlayback() override;

    /// Makes Qt Multimedia use its GStreamer back end unless the user chose one with
    /// QT_MEDIA_BACKEND: the ffmpeg back end of Qt 6.4 crashes on a machine without an
    /// audio device. Qt reads the choice once, when the first multimedia object is
    /// made, so a program should call this early in main(); the constructor calls it too.
    static void SelectBackend();

    /// Stops what is playing and starts playing the file at path. Throws
    /// EAutomationError when the file does not exist, is not a regular file or cannot
    /// be read. Clears LastError().
    void PlayFile(const QString& path);
    /// Stops playback; harmless when nothing plays.
    void Stop();

    /// The player's state: playing, paused or stopped.
    QMediaPlayer::PlaybackState State() const;
    /// The last error reported since the last PlayFile, empty when none.
    QString LastError() const { return lastError_; }

signals:
    /// Playback of the current file failed after PlayFile returned.
    void ErrorOccurred(const QString& message);
    /// The player's state changed.
    void StateChanged(QMediaPlayer::PlaybackState state);

private:
    void OnPlayerError(QMediaPlayer::Error error, const QString& errorString);

    QAudioOutput* audioOutput_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QString currentPath_;
    QString lastError_;
};
