/*
 * Reads each control once into a plain value, so that later changes in the dialog do not reach the
 * criteria already taken.
 */
#include "search/SearchCriteria.h"

#include <algorithm>

TSearchCriteria TakeCriteriaSnapshot(const ICriteriaSource& source) {
    TSearchCriteria criteria;
    criteria.CompareName = source.cmpTitleChecked();
    criteria.CompareArtist = source.cmpArtistChecked();
    criteria.CompareAlbum = source.cmpAlbumChecked();
    criteria.SameTime = source.cmpLengthChecked();
    criteria.IgnoreDeadTracks = source.IgnoreDTrackChecked();
    // A percentage becomes a fraction: 85 gives 0.85. Unlike the tolerance, thresholds are not
    // clamped here.
    criteria.NameThreshold = source.titleEditValue() / 100.0;
    criteria.ArtistThreshold = source.artistEditValue() / 100.0;
    criteria.AlbumThreshold = source.albumEditValue() / 100.0;
    criteria.EmptyFieldsDiffer = source.difEmptyChecked();
    // -3 becomes 0 and 25 becomes 10.
    criteria.TimeTolerance = std::clamp(source.timeToleranceValue(), 0, kMaxTimeTolerance);
    criteria.IgnoreVersionNotes = source.IgnoreVersionNotesChecked();
    return criteria;
}
