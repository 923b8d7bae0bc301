#pragma once

#include "genlibrary/LibraryGenerator.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

/// The audio formats of a library of playable files, each named by a file
/// extension and encoded by a GStreamer plug-in of the base or good sets.
enum class TAudioFormat { None, Mp3, Flac, OggVorbis, Wav };

/// The format that the extension of path names (letter case ignored); None for
/// any other extension.
TAudioFormat AudioFormatOf(const QString& path);

/// How many different tunes the audio files are made from.
inline constexpr int kTuneCount = 6;

/// Tune number tune (0 to kTuneCount - 1) as a WAV file: a short melody of 3 to 6
/// seconds over a bass, 16-bit stereo PCM at 44.1 kHz.
QByteArray TuneWav(int tune);

/// The tune of every track, by Track ID: the copies of one song (an original and
/// its variants) share one.
QHash<int, int> TunesByTrackID(const std::vector<TGenTrack>& tracks);

/// Like CreateTrackFiles, but every file is a few seconds of real audio in the
/// format its extension names (.mp3, .flac, .ogg or .wav). Each tune is encoded
/// once per format and bit rate by one run of gst-launch-1.0; the track files are
/// hard links to (or, where linking fails, copies of) the first file made from
/// each clip. A file track of any other extension is an error.
TGenFileReport CreateAudioTrackFiles(const std::vector<TGenTrack>& tracks, double missingShare);
