#pragma once

#include "search/SearchState.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

/// One generated library track, with the properties an iTunes-format library
/// file holds for it.
struct TGenTrack {
    int TrackID = 0;
    quint64 PersistentID = 0;
    QString Name;
    QString Artist;
    QString AlbumArtist;
    QString Album;
    QString Genre;
    QString Kind;      ///< e.g. "MPEG audio file", "AAC audio file", "MPEG-4 video file"
    QString TrackType; ///< "File", "Remote" or "URL"
    qint64 Size = 0;
    int TotalTimeMs = 0;
    int BitRate = 0;
    int SampleRate = 44100;
    int TrackNumber = 0;
    int Year = 0;
    QDateTime DateAdded; ///< UTC; invalid means no "Date Added" key
    int Rating = 0;      ///< 0 means no key
    int PlayCount = 0;   ///< 0 means no key
    int ArtworkCount = 0;
    bool IsVideo = false;
    QString Location;       ///< file URL (percent-encoded) or http URL; empty means no key
    QString FilePath;       ///< the decoded path of a file track, for creating the file
    int TrackCount = 0;     ///< tracks on the album; 0 means no key
    QDateTime DateModified; ///< UTC; invalid means no key
    bool Compilation = false;
    int VariantOf = 0; ///< Track ID of the track this one is a variant of; 0 for an original
};

struct TGenOptions {
    int TrackCount = 1000;
    double DuplicateShare = 0.15;  ///< share of tracks that are variants of another
    bool StressVocabulary = false; ///< titles only from 200 common words
    quint32 Seed = 1;
    QString MusicFolder = QStringLiteral("/tmp/sorrelby-music"); ///< absolute; files go here
    /// Where the library says its music folder is, as a file URL ending with "/", for
    /// a library brought from another machine (such as
    /// "file://localhost/C:/Users/Ann/Music/iTunes/iTunes%20Media/"): its "Music Folder"
    /// and the locations name this folder, while the files go into MusicFolder. Empty:
    /// MusicFolder's own URL.
    QString LocationFolderUrl;
    bool Crlf = false; ///< Windows line endings
    /// Track and playlist keys in the older name-first order (with the top-level key
    /// order of that time) instead of the numbers-first order of current versions.
    bool NameFirstKeys = false;
    /// Only kinds whose files can be made as real audio (MPEG, FLAC, Ogg Vorbis and
    /// WAV audio files) and no videos, for a library whose files play.
    bool PlayableFormats = false;
};

/// Realistic tracks: titles, artists and albums from word lists, with about
/// DuplicateShare of them variants of another track (same text, other case,
/// punctuation, " - Live" or "(Remastered)" suffixes, another album, another
/// bit rate), some videos, remote and URL tracks and some missing keys.
/// Deterministic for a seed.
std::vector<TGenTrack> GenerateTracks(const TGenOptions& options);

/// The tracks as an iTunes-format library XML file, laid out as iTunes writes it
/// (tabs, key order, &#38;, a master "Library" playlist, "Music" with
/// Distinguished Kind 4, a few user playlists).
QByteArray RenderLibraryXml(const std::vector<TGenTrack>& tracks, const TGenOptions& options);

/// Writes RenderLibraryXml to a file; returns false when it cannot be written.
bool WriteLibraryXml(const std::vector<TGenTrack>& tracks, const TGenOptions& options,
                     const QString& path);

/// The tracks as the XML reading path would build its records (audio file tracks
/// only, Duration in seconds, Time filled, IsDeadTrack false), for benchmarks and
/// tests of the grouping.
TTrackList ToTrackRecords(const std::vector<TGenTrack>& tracks);

/// What CreateTrackFiles or CreateAudioTrackFiles did.
struct TGenFileReport {
    int Created = 0;     ///< files written
    int Existing = 0;    ///< files that were there already and were left alone
    int LeftMissing = 0; ///< file tracks left without a file (dead tracks)
    QString Error;       ///< empty on success
};

/// Writes a small placeholder file for every file track, except about missingShare
/// of them (chosen by persistent ID, so the same for a seed), which stay dead
/// tracks. Existing files are never overwritten. Stops at the first error.
TGenFileReport CreateTrackFiles(const std::vector<TGenTrack>& tracks, double missingShare);

/// True for the file tracks that CreateTrackFiles leaves without a file: about
/// missingShare of them, chosen by persistent ID.
bool IsLeftMissing(const TGenTrack& track, double missingShare);

/// Writes one track's file at its FilePath; returns an error text, empty on success.
using TTrackFileWriter = std::function<QString(const TGenTrack& track)>;

/// The walk of CreateTrackFiles with another writer: calls write for every file
/// track that is not left missing and has no file yet, after making its folder.
TGenFileReport WriteTrackFiles(const std::vector<TGenTrack>& tracks, double missingShare,
                               const TTrackFileWriter& write);
