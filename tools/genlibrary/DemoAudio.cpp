/*
 * Turns the file tracks of a generated library into playable audio without encoding each one. A
 * track is reduced to a clip key of format, encoder bit rate and tune; the keys of files still to
 * be written are gathered first, TClipSet synthesizes the tunes and has one gst-launch process
 * encode them into a temporary folder, and WriteTrackFiles then calls back to link or copy each
 * clip into place. The clips must exist before that second pass and their folder must outlive it.
 * Tunes come from fixed note tables and the persistent IDs of the tracks, so the choice of tune is
 * repeatable.
 */
#include "genlibrary/DemoAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <span>

namespace {

constexpr int kSampleRate = 44100;
// Bounds the whole gst-launch run, which encodes all clips together, not a single clip.
constexpr int kEncodeTimeoutMs = 120000;
constexpr char kGstLaunch[] = "gst-launch-1.0";

// Semitone may be negative: kRiff dips to -2, two semitones under the key.
struct TNote {
    int Semitone; ///< above the tune's key
    double Beats;
};

struct TTune {
    int Key;           ///< MIDI note number of the tonic
    double Tempo;      ///< beats per minute
    double Brightness; ///< weight of each overtone against the one below, 0 to 1
    double Decay;      ///< seconds in which a note falls to about a third
    // A view that owns nothing; the note arrays below have static storage, so it stays valid.
    std::span<const TNote> Notes;
};

constexpr TNote kArpeggio[] = {{0, .5}, {4, .5}, {7, .5},  {12, .5}, {7, .5}, {4, .5}, {2, .5},
                               {5, .5}, {9, .5}, {14, .5}, {9, .5},  {5, .5}, {0, 2}};
constexpr TNote kRiff[] = {{0, .5}, {3, .5},  {5, .5},  {7, 1},  {5, .5},  {3, .5},
                           {0, 1},  {-2, .5}, {0, 1.5}, {7, .5}, {10, .5}, {12, 2}};
constexpr TNote kWaltz[] = {{0, 1}, {4, 1}, {7, 1}, {9, 1.5}, {7, .5},
                            {4, 1}, {2, 1}, {5, 1}, {9, 1},   {7, 3}};
constexpr TNote kFalling[] = {{12, .5}, {11, .5}, {9, .5}, {7, .5},
                              {5, .75}, {4, .25}, {2, .5}, {0, 2}};
constexpr TNote kBells[] = {{0, 1}, {7, 1}, {12, 1}, {11, .5}, {7, .5}, {9, 2}};
constexpr TNote kMinor[] = {{0, .75}, {0, .25}, {3, .5}, {7, .5}, {10, 1},
                            {7, .5},  {5, .5},  {3, 1},  {0, 2}};

// An entry left out here would be zero-filled, and its Tempo of 0 would make TuneWav divide by
// zero. The first tune has 8 beats at 120 a minute and so lasts 4 seconds.
const TTune kTunes[kTuneCount] = {
    {72, 120, 0.5, 0.6, kArpeggio}, {69, 140, 0.7, 0.25, kRiff}, {67, 160, 0.3, 1.5, kWaltz},
    {65, 96, 0.45, 0.5, kFalling},  {74, 100, 0.6, 1.2, kBells}, {64, 112, 0.55, 0.35, kMinor},
};

// Equal temperament from note 69 at 440 Hz: twelve semitones double the frequency, so 81 gives 880
// and 57 gives 220.
double Frequency(int midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

struct TVoice {
    double Brightness;
    double Decay;
    double Gain;
    double Pan; ///< -1 left to 1 right
};

/// Adds one note to the stereo samples: four harmonics under a quick attack, an
/// exponential decay and a short release that keeps the end free of clicks.
void AddNote(std::vector<double>& left, std::vector<double>& right, std::size_t start,
             std::size_t length, double frequency, const TVoice& voice) {
    // Both ramps are in samples: about 353 for the attack and 1323 for the release.
    constexpr double kAttack = 0.008 * kSampleRate;
    constexpr double kRelease = 0.03 * kSampleRate;
    // Phase in radians that the fundamental advances per sample, about 0.063 at 440 Hz.
    const double step = 2.0 * std::numbers::pi * frequency / kSampleRate;
    // The second condition cuts off a note that would run past the buffer. Only left is measured,
    // so right must be at least as long.
    for (std::size_t i = 0; i < length && start + i < left.size(); ++i) {
        const auto at = static_cast<double>(i);
        // The envelope is zero on the first sample, rises linearly, decays to 1/e after Decay
        // seconds and is drawn linearly towards zero over the last 1323 samples. A note that
        // starts or stops at full level would click.
        const double envelope = std::min(1.0, at / kAttack) *
                                std::exp(-at / (voice.Decay * kSampleRate)) *
                                std::min(1.0, (static_cast<double>(length) - at) / kRelease);
        double value = 0;
        double weight = 1;
        for (int harmonic = 1; harmonic <= 4; ++harmonic) {
            // Harmonic n is weighted by Brightness to the power n - 1, divided by n. A Brightness
            // of 0.5 gives 1, 0.25, 0.083 and 0.031.
            value += weight / harmonic * std::sin(step * harmonic * at);
            weight *= voice.Brightness;
        }
        // Samples are added, not assigned, so that the melody and bass can overlap. A Pan of -0.2
        // scales the left side by 1.2 and the right by 0.8.
        left[start + i] += voice.Gain * (1.0 - voice.Pan) * envelope * value;
        right[start + i] += voice.Gain * (1.0 + voice.Pan) * envelope * value;
    }
}

// Writes the lowest byte first whatever the byte order of the machine: 44100 in four bytes becomes
// 44 AC 00 00.
void AppendLittleEndian(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes a 44-byte header and then interleaved left and right samples. Both channels must have the
// same length, since left alone sets the frame count.
QByteArray WavFile(const std::vector<double>& left, const std::vector<double>& right) {
    constexpr quint32 kChannels = 2;
    constexpr quint32 kBytesPerFrame = kChannels * 2;
    const auto dataSize = static_cast<quint32>(left.size()) * kBytesPerFrame;
    QByteArray wav;
    wav.reserve(static_cast<qsizetype>(44 + dataSize));
    wav.append("RIFF");
    // The RIFF size leaves out the eight bytes up to and including itself: 36 more header bytes
    // plus the samples.
    AppendLittleEndian(wav, 36 + dataSize, 4);
    wav.append("WAVEfmt ");
    // Length of the format fields that follow, up to the bits per sample: 2 + 2 + 4 + 4 + 2 + 2.
    AppendLittleEndian(wav, 16, 4);
    AppendLittleEndian(wav, 1, 2); // PCM
    AppendLittleEndian(wav, kChannels, 2);
    AppendLittleEndian(wav, kSampleRate, 4);
    AppendLittleEndian(wav, kSampleRate * kBytesPerFrame, 4);
    AppendLittleEndian(wav, kBytesPerFrame, 2);
    AppendLittleEndian(wav, 16, 2);
    wav.append("data");
    AppendLittleEndian(wav, dataSize, 4);
    // Starts just above zero so that silent or empty input does not divide by zero below.
    double peak = 1e-9;
    for (std::size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    // Scales the loudest sample of either channel to 85% of full scale, about 27852, so the summed
    // notes cannot overflow 16 bits however many overlap.
    const double scale = 0.85 * 32767.0 / peak;
    for (std::size_t i = 0; i < left.size(); ++i)
        for (const double sample : {left[i], right[i]}) {
            // The later cast to unsigned keeps the two's complement bits: -1 is written as FF FF.
            const auto value = static_cast<qint16>(std::lround(sample * scale));
            AppendLittleEndian(wav, static_cast<quint16>(value), 2);
        }
    return wav;
}

QString Extension(TAudioFormat format) {
    switch (format) {
    case TAudioFormat::Mp3:
        return QStringLiteral("mp3");
    case TAudioFormat::Flac:
        return QStringLiteral("flac");
    case TAudioFormat::OggVorbis:
        return QStringLiteral("ogg");
    case TAudioFormat::Wav:
        return QStringLiteral("wav");
    case TAudioFormat::None:
        break;
    }
    return QString();
}

/// One encoded clip: a tune in a format at a bit rate (0 for the lossless formats).
struct TClipKey {
    TAudioFormat Format = TAudioFormat::None;
    int BitRate = 0;
    int Tune = 0;
    // Compares the fields in the order declared. It makes the key usable in std::map, and the
    // equality that comes with it serves std::find.
    auto operator<=>(const TClipKey&) const = default;
};

/// The bit rate the encoder is asked for: the track's, as near as the encoder allows.
int EncoderBitRate(TAudioFormat format, int trackBitRate) {
    if (format == TAudioFormat::Mp3) {
        // The constant bit rates of MPEG-1 layer III.
        static const int kRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        // The strict comparison below keeps the earlier choice on a tie: 144 stays at 128,
        // although 160 is as near. A rate of 170 gives 160, and 1411 gives 320.
        int best = 128;
        for (const int rate : kRates)
            if (std::abs(rate - trackBitRate) < std::abs(best - trackBitRate))
                best = rate;
        return best;
    }
    if (format == TAudioFormat::OggVorbis)
        return std::clamp(trackBitRate, 64, 320);
    // One value for the lossless formats lets tracks share a clip even if their listed bit rates
    // differ, such as FLAC at 700 and at 900.
    return 0;
}

// Gives the elements between audioconvert and filesink, with no "!" at either end because Make
// adds those. Each word is an argument of its own, as no shell splits them.
QStringList EncoderChain(const TClipKey& key) {
    switch (key.Format) {
    case TAudioFormat::Mp3:
        return {QStringLiteral("lamemp3enc"), QStringLiteral("target=bitrate"),
                QStringLiteral("cbr=true"),   QStringLiteral("bitrate=%1").arg(key.BitRate),
                QStringLiteral("!"),          QStringLiteral("xingmux"),
                QStringLiteral("!"),          QStringLiteral("id3v2mux")};
    case TAudioFormat::Flac:
        return {QStringLiteral("flacenc")};
    case TAudioFormat::OggVorbis:
        // vorbisenc takes bits per second while lamemp3enc takes kilobits, hence the factor of
        // 1000.
        return {QStringLiteral("vorbisenc"), QStringLiteral("bitrate=%1").arg(key.BitRate * 1000),
                QStringLiteral("!"), QStringLiteral("oggmux")};
    case TAudioFormat::Wav:
    case TAudioFormat::None:
        break;
    }
    return {};
}

/// The clips, made in a folder of their own that lives as long as this object.
class TClipSet {
public:
    /// Makes every clip of keys; an error text, empty on success.
    QString Make(const std::vector<TClipKey>& keys);
    // Only keys given to a successful Make may be asked for; at() throws for an unknown one.
    QString PathOf(const TClipKey& key) const { return paths_.at(key); }

private:
    QString TunePath(int tune);

    // Deletes the folder and its clips on destruction, after which the stored paths lead nowhere.
    QTemporaryDir folder_;
    std::map<TClipKey, QString> paths_;
    std::map<int, QString> tunePaths_;
    // Carries the failure of TunePath to Make, because TunePath itself returns just a path.
    QString error_;
};

// Synthesizes a tune on its first use and afterwards returns the remembered path, so formats and
// bit rates of one tune share a source file.
QString TClipSet::TunePath(int tune) {
    if (const auto found = tunePaths_.find(tune); found != tunePaths_.end())
        return found->second;
    const QString path = folder_.filePath(QStringLiteral("tune%1.wav").arg(tune));
    QFile file(path);
    const QByteArray wav = TuneWav(tune);
    // A short write counts as a failure too. The file is closed on return, before gst-launch reads
    // it.
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) {
        error_ = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return QString();
    }
    tunePaths_[tune] = path;
    return path;
}

QString TClipSet::Make(const std::vector<TClipKey>& keys) {
    if (!folder_.isValid())
        return QStringLiteral("Cannot make a temporary folder: %1").arg(folder_.errorString());
    // Every clip is one chain of a single pipeline, so one process encodes them all.
    QStringList pipeline{QStringLiteral("-q")};
    std::vector<QString> outputs;
    for (const TClipKey& key : keys) {
        const QString tune = TunePath(key.Tune);
        if (!error_.isEmpty())
            return error_;
        // The tune file already is the WAV clip, so a set of WAV keys alone never needs
        // gst-launch.
        if (key.Format == TAudioFormat::Wav) {
            paths_[key] = tune;
            continue;
        }
        // The name holds all three parts of the key, as in clip-2-192.mp3, so that no two chains
        // write to one file.
        const QString output = folder_.filePath(QStringLiteral("clip-%1-%2.%3")
                                                    .arg(key.Tune)
                                                    .arg(key.BitRate)
                                                    .arg(Extension(key.Format)));
        // No "!" joins this chain to the one before it, so gst-launch runs them side by side as
        // separate branches.
        pipeline << QStringLiteral("filesrc") << QStringLiteral("location=") + tune
                 << QStringLiteral("!") << QStringLiteral("wavparse") << QStringLiteral("!")
                 << QStringLiteral("audioconvert") << QStringLiteral("!") << EncoderChain(key)
                 << QStringLiteral("!") << QStringLiteral("filesink")
                 << QStringLiteral("location=") + output;
        paths_[key] = output;
        outputs.push_back(output);
    }
    if (outputs.empty())
        return QString();

    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kGstLaunch));
    if (program.isEmpty())
        return QStringLiteral("%1 not found: the audio files are encoded with it (Debian "
                              "package gstreamer1.0-tools)")
            .arg(QString::fromLatin1(kGstLaunch));
    QProcess gst;
    gst.setProgram(program);
    gst.setArguments(pipeline);
    gst.start();
    // Also false if the process could not be started. After a timeout it is killed and waited for,
    // so that it no longer runs when the folder is removed.
    if (!gst.waitForFinished(kEncodeTimeoutMs)) {
        gst.kill();
        gst.waitForFinished();
        return QStringLiteral("%1 did not finish encoding the audio files")
            .arg(QString::fromLatin1(kGstLaunch));
    }
    if (gst.exitStatus() != QProcess::NormalExit || gst.exitCode() != 0) {
        const QString said =
            QString::fromLocal8Bit(gst.readAllStandardError() + gst.readAllStandardOutput())
                .trimmed()
                .right(600);
        return QStringLiteral("%1 could not encode the audio files (the encoders come with "
                              "gstreamer1.0-plugins-base and -good): %2")
            .arg(QString::fromLatin1(kGstLaunch), said);
    }
    // Checks the results even after a clean exit; size() is 0 for a file that does not exist as
    // well.
    for (const QString& output : outputs)
        if (QFileInfo(output).size() <= 0)
            return QStringLiteral("%1 wrote no audio to %2")
                .arg(QString::fromLatin1(kGstLaunch), output);
    return QString();
}

} // namespace

// Looks only at what follows the last dot of the file name: "a.b.MP3" is Mp3.
TAudioFormat AudioFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mp3"))
        return TAudioFormat::Mp3;
    if (suffix == QLatin1String("flac"))
        return TAudioFormat::Flac;
    if (suffix == QLatin1String("ogg"))
        return TAudioFormat::OggVorbis;
    if (suffix == QLatin1String("wav"))
        return TAudioFormat::Wav;
    return TAudioFormat::None;
}

// A number out of range is clamped to the first or last tune instead of failing.
QByteArray TuneWav(int tune) {
    const TTune& chosen = kTunes[std::clamp(tune, 0, kTuneCount - 1)];
    // Samples per beat: 22050 at 120 beats a minute.
    const double beat = 60.0 / chosen.Tempo * kSampleRate;
    double beats = 0;
    for (const TNote& note : chosen.Notes)
        beats += note.Beats;
    const auto frames = static_cast<std::size_t>(std::ceil(beats * beat));
    std::vector<double> left(frames);
    std::vector<double> right(frames);

    const TVoice melody{chosen.Brightness, chosen.Decay, 0.5, -0.2};
    // Stays fractional so that rounding does not add up: at 96 beats a minute a beat is 27562.5
    // samples, and each start is truncated only when used.
    double at = 0;
    for (const TNote& note : chosen.Notes) {
        AddNote(left, right, static_cast<std::size_t>(at),
                static_cast<std::size_t>(note.Beats * beat), Frequency(chosen.Key + note.Semitone),
                melody);
        at += note.Beats * beat;
    }
    // A soft bass on the tonic every two beats.
    const TVoice bass{0.3, 0.6, 0.35, 0.3};
    // The loop advances by this, so it must be above zero. The last bass note is shortened to the
    // frames left, which keeps its release inside the buffer.
    const auto bar = static_cast<std::size_t>(2 * beat);
    for (std::size_t start = 0; start < frames; start += bar)
        AddNote(left, right, start, std::min(bar, frames - start), Frequency(chosen.Key - 24),
                bass);
    return WavFile(left, right);
}

QHash<int, int> TunesByTrackID(const std::vector<TGenTrack>& tracks) {
    QHash<int, int> tunes;
    tunes.reserve(static_cast<qsizetype>(tracks.size()));
    for (const TGenTrack& track : tracks)
        if (track.VariantOf == 0)
            // Golden-ratio hashing spreads neighbouring persistent IDs over the tunes.
            tunes.insert(track.TrackID,
                         static_cast<int>(((track.PersistentID * 0x9E3779B97F4A7C15ULL) >> 32) %
                                          kTuneCount));
    // Needs the finished first loop, since a variant looks up the tune of its original. One whose
    // original is not in the list gets tune 0.
    for (const TGenTrack& track : tracks)
        if (track.VariantOf != 0)
            tunes.insert(track.TrackID, tunes.value(track.VariantOf, 0));
    return tunes;
}

TGenFileReport CreateAudioTrackFiles(const std::vector<TGenTrack>& tracks, double missingShare) {
    const QHash<int, int> tunes = TunesByTrackID(tracks);
    // Both passes build their keys here, so the callback asks for the same clips that the first
    // pass ordered.
    auto keyOf = [&](const TGenTrack& track) {
        TClipKey key;
        key.Format = AudioFormatOf(track.FilePath);
        key.BitRate = EncoderBitRate(key.Format, track.BitRate);
        key.Tune = tunes.value(track.TrackID, 0);
        return key;
    };

    // First the clips that the files still to be written need.
    std::vector<TClipKey> needed;
    // Skips the same tracks as WriteTrackFiles does, so no clip is encoded for a file that would
    // not be written. An unknown extension ends the run before any file is made.
    for (const TGenTrack& track : tracks) {
        if (track.TrackType != QLatin1String("File") || track.FilePath.isEmpty() ||
            IsLeftMissing(track, missingShare) || QFileInfo::exists(track.FilePath))
            continue;
        const TClipKey key = keyOf(track);
        if (key.Format == TAudioFormat::None) {
            TGenFileReport report;
            report.Error =
                QStringLiteral("No audio format has the extension of %1").arg(track.FilePath);
            return report;
        }
        if (std::find(needed.begin(), needed.end(), key) == needed.end())
            needed.push_back(key);
    }
    TClipSet clips;
    if (const QString error = clips.Make(needed); !error.isEmpty()) {
        TGenFileReport report;
        report.Error = error;
        return report;
    }

    // Then every file: a hard link to the first file made from its clip, so that two
    // thousand files take the room of a few dozen.
    std::map<TClipKey, QString> firstFiles;
    // An empty string tells WriteTrackFiles to go on; any other text stops it. The link goes to a
    // file already in the library, as the temporary folder may lie on another file system. Linked
    // files share their data, so a change in place to one shows in the others.
    return WriteTrackFiles(tracks, missingShare, [&](const TGenTrack& track) {
        const TClipKey key = keyOf(track);
        const auto first = firstFiles.find(key);
        if (first != firstFiles.end() && ::link(QFile::encodeName(first->second).constData(),
                                                QFile::encodeName(track.FilePath).constData()) == 0)
            return QString();
        // Reached for the first file of a clip and whenever linking fails. QFile::copy does not
        // overwrite an existing target.
        if (!QFile::copy(clips.PathOf(key), track.FilePath))
            return QStringLiteral("Cannot write %1").arg(track.FilePath);
        if (first == firstFiles.end())
            firstFiles[key] = track.FilePath;
        return QString();
    });
}
