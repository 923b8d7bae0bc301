/*
 * Reads the music playlist through the automation interface into the run's track list, one record
 * per admitted track. ReadTracksThroughAutomation gets the playlist from FindMusicPlaylist and
 * calls ReadOneTrack for each index, whose outcome decides whether the record is kept and whether
 * the track counts as progress. Errors on a single track end in a skip, while errors in reaching
 * the playlist or its track collection go to the caller.
 */
#include "run/AutomationReader.h"

#include "search/MatchingRules.h"

#include <QHash>

namespace {

enum class TTrackReadOutcome { Read, Skipped, LeftOutAsDead };

// Turns a null track into the exception that ReadOneTrack already handles, so both kinds of
// failure end as a skip.
std::shared_ptr<IITTrack> TrackAt(const IITTrackCollection& tracks, int index) {
    auto track = tracks.Item(index);
    if (!track)
        throw EAutomationError(QStringLiteral("Track %1 cannot be reached").arg(index));
    return track;
}

/// `times`: the duration texts read so far, each held once for all its records.
TTrackReadOutcome ReadOneTrack(const IITTrackCollection& tracks, int index,
                               const TSearchCriteria& criteria, TNodeTagRec& record,
                               QHash<QString, TSharedText>& times) {
    try {
        if (TrackAt(tracks, index)->Kind() != ITTrackKindFile)
            return TTrackReadOutcome::Skipped;
        const auto track = TrackAt(tracks, index);
        const auto fileTrack = track->AsFileTrack();
        if (!fileTrack)
            return TTrackReadOutcome::Skipped;
        // The location is read first because it alone settles whether a dead track is left out;
        // such a track costs no further property calls.
        record.Location = fileTrack->Location();
        if (IsLeftOutAsDead(criteria, record.Location.isEmpty()))
            return TTrackReadOutcome::LeftOutAsDead;
        record.IsDeadTrack = record.Location.isEmpty();
        record.Artist = track->Artist();
        record.Name = track->Name();
        record.Album = track->Album();
        record.BitRate = track->BitRate();
        record.Duration = track->Duration();
        const QString time = track->Time();
        // The first sight of a text inserts a null entry, which is then filled; a second track of
        // "3:45" finds it and shares the text. The reference stays valid as nothing else is
        // inserted before its use.
        TSharedText& shared = times[time];
        if (shared.isNull())
            shared = time;
        record.Time = shared;
        record.Size = fileTrack->Size();
        record.DateAdded = fileTrack->DateAdded();
        record.TrackID = track->TrackID();
        record.SourceID = track->SourceID();
        record.PlaylistID = track->PlaylistID();
        record.TrackDatabaseID = track->TrackDatabaseID();
        record.HasArtwork = track->ArtworkCount() > 0;
        record.Rating = RatingInRange(track->Rating());
        record.PlayedCount = track->PlayedCount();
        record.PersistentID = -1;
        return TTrackReadOutcome::Read;
    } catch (const EAutomationError&) {
        // The record may be half filled by now; the caller keeps it only on Read.
        return TTrackReadOutcome::Skipped;
    }
}

} // namespace

std::shared_ptr<IITPlaylist> FindMusicPlaylist(const IiTunes& app) {
    const auto source = app.LibrarySource();
    if (!source)
        throw EAutomationError(QStringLiteral("The library source cannot be reached"));
    const auto playlists = source->Playlists();
    if (!playlists)
        throw EAutomationError(QStringLiteral("The library's playlists cannot be reached"));
    const int count = playlists->Count();
    // The collection counts from 1, so `count` itself is a valid index.
    for (int i = 1; i <= count; ++i) {
        auto playlist = playlists->Item(i);
        // The whole name must match, whatever its case: "MUSIC" does, "Music Videos" does not. A
        // playlist that comes back null is passed over.
        if (playlist && playlist->Name().toLower() == QLatin1String("music"))
            return playlist;
    }
    return nullptr;
}

void ReadTracksThroughAutomation(const IiTunes& app, const TSearchCriteria& criteria,
                                 TRunControl& run, int base, int span) {
    const auto playlist = FindMusicPlaylist(app);
    if (!playlist)
        throw EAutomationError(QStringLiteral("The library has no music playlist"));
    const auto tracks = playlist->Tracks();
    if (!tracks)
        throw EAutomationError(QStringLiteral("The music playlist's tracks cannot be reached"));
    TSearchState& state = run.State();
    state.ProgressTotal = tracks->Count();
    if (state.ProgressTotal <= 0)
        return;
    // Lives for the whole loop, so that equal duration texts are shared across all records of this
    // run.
    QHash<QString, TSharedText> times;
    for (int i = 1; i <= state.ProgressTotal; ++i) {
        auto record = std::make_unique<TNodeTagRec>();
        const TTrackReadOutcome outcome = ReadOneTrack(*tracks, i, criteria, *record, times);
        // A track left out as dead neither moves the bar nor gives the window a turn.
        if (outcome == TTrackReadOutcome::LeftOutAsDead)
            continue;
        // A track with a field the criteria want filled is dropped here but still counted below,
        // as are skipped ones.
        if (outcome == TTrackReadOutcome::Read &&
            !IsLeftOutForEmptyField(criteria, record->Artist, record->Name, record->Album))
            state.TrackList.push_back(std::move(record));
        ++state.ProgressCount;
        run.ShowProgress(span, base);
        // Asked after the record is stored, so a cancelled run keeps the current track too.
        if (run.PumpAndCheckCancel())
            return;
    }
}
