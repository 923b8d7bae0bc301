/*
 * Turns track records into result rows that no longer need the record, and decides whether a track
 * is lossless, from its kind text first and its file extension second.
 */
#include "search/TrackRecords.h"

TResultNodeRec MakeResultNode(const TNodeTagRec& track, int groupNo) {
    TResultNodeRec node;
    node.Location = track.Location;
    node.Size = track.Size;
    node.DateAdded = track.DateAdded;
    node.GroupNo = groupNo;
    node.Artist = track.Artist;
    node.Name = track.Name;
    node.Album = track.Album;
    node.Time = track.Time;
    node.BitRate = track.BitRate;
    node.Duration = track.Duration;
    node.TrackID = track.TrackID;
    node.SourceID = track.SourceID;
    node.PlaylistID = track.PlaylistID;
    node.TrackDatabaseID = track.TrackDatabaseID;
    node.PersistentID = track.PersistentID;
    node.HasPersistentID = track.HasPersistentID;
    node.HasArtwork = track.HasArtwork;
    node.Rating = track.Rating;
    node.PlayedCount = track.PlayedCount;
    node.IsDeadTrack = track.IsDeadTrack;
    node.EntryOrdinal = track.EntryOrdinal;
    node.LoadID = track.LoadID;
    // A location still deferred may not show its extension yet, so the kind may decide alone here;
    // MakeDeferredLocations repeats the test once the path is made and never turns a true back to
    // false.
    node.IsLossless = IsLosslessTrack(track.Kind.Text(), track.Location);
    node.LocationDeferred = track.LocationDeferred;
    return node;
}

bool IsLosslessTrack(const QString& kind, const QString& location) {
    // The kind tells Apple Lossless from AAC, which share ".m4a".
    for (const char* word : {"lossless", "flac", "wav", "aiff"})
        if (kind.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    const qsizetype dot = location.lastIndexOf(u'.');
    // A slash after the last dot puts the dot in a folder name: "/Music/Vol.2/song" has no
    // extension.
    if (dot < 0 || location.indexOf(u'/', dot) >= 0)
        return false;
    // A location ending in a dot gives an empty extension, which matches nothing below.
    const QStringView extension = QStringView(location).mid(dot + 1);
    for (const char16_t* lossless : {u"flac", u"wav", u"aif", u"aiff", u"aifc"})
        if (extension.compare(QStringView(lossless), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
