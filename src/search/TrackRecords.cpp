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
    return node;
}
