#pragma once

#include "util/Rating.h"
#include "util/SharedText.h"

#include <QString>
#include <QtGlobal>

/// One library track as a search run reads it. Every field starts at zero,
/// false or empty; a reading path fills what it knows.
struct TNodeTagRec {
    // Ordered so that no padding stands between fields: a search holds one per track.
    QString Location;        ///< full path of the track's file; empty when there is none
    qint64 Size = 0;         ///< file size in bytes
    double DateAdded = 0.0;  ///< days since 1899-12-30; -1.0 or less means no date
    qint64 PersistentID = 0; ///< the library's persistent ID; -1 (all bits set) means none
    QString Artist;
    QString Name;
    QString Album;
    TSharedText Time; ///< duration as display text
    int BitRate = 0;  ///< kbit/s
    int Duration = 0; ///< whole seconds once reading is done
    int TrackID = 0;  ///< the four object IDs of the track's automation object
    int SourceID = 0;
    int PlaylistID = 0;
    int TrackDatabaseID = 0;
    int Rating = 0; ///< 20 per star
    int PlayedCount = 0;
    /// Which entry of the library file the record was read from: its ordinal in
    /// the load LoadID of the library server; -1 when it was read otherwise.
    int EntryOrdinal = -1;
    // One bit each: a search holds one record per track.
    /// The library file gave the track a persistent ID (XML path only), which may be
    /// -1 (all bits set) too.
    bool HasPersistentID : 1 = false;
    bool HasArtwork : 1 = false;
    bool IsFileTrack : 1 = false; ///< the library says the track is a file (XML path only)
    bool IsDeadTrack : 1 = false; ///< the track's file is missing
    /// The location of entry EntryOrdinal is made into a path only when the record
    /// becomes a result (TLibraryXmlReader::DeferPaths); false: Location holds it.
    bool LocationDeferred : 1 = false;
    TSharedText Kind;   ///< the library's kind text (XML path only)
    quint64 LoadID = 0; ///< 0: not read from a load of the library server
};

/// The data of one row of the results: a copy of a track record stamped with its group.
struct TResultNodeRec {
    // Ordered so that no padding stands between fields: a search keeps one per track found.
    QString Location;
    QString Artist;
    QString Name;
    QString Album;
    TSharedText Time; ///< shared with the record, as most tracks' times are alike
    qint64 Size = 0;
    double DateAdded = 0.0;
    qint64 PersistentID = 0;
    quint64 LoadID = 0;
    int GroupNo = 0; ///< 1 for the first group, counting up
    int BitRate = 0;
    int Duration = 0;
    int TrackID = 0;
    int SourceID = 0;
    int PlaylistID = 0;
    int TrackDatabaseID = 0;
    int Rating = 0;
    int PlayedCount = 0;
    int EntryOrdinal = -1;
    bool GroupShade = false; ///< computed by the results after a search or a deletion
    bool HasPersistentID = false;
    bool HasArtwork = false;
    bool IsDeadTrack = false;
    /// Apple Lossless, FLAC, WAV or AIFF (by the library's kind, else the extension).
    bool IsLossless = false;
    /// Location is still to be made from entry EntryOrdinal of the last read, once
    /// the search's records are gone (IResultSink::MakeDeferredLocations).
    bool LocationDeferred = false;
};

/// Whether a track of this kind text and location is stored without loss.
bool IsLosslessTrack(const QString& kind, const QString& location);

/// Copies a track record into a result record field by field and sets its group number;
/// `GroupShade` is left for the results to compute.
TResultNodeRec MakeResultNode(const TNodeTagRec& track, int groupNo);
