#include "search/MatchingRules.h"

#include "search/StringComparison.h"
#include "search/VersionNotes.h"
#include "util/TextCase.h"

bool IsFuzzySearch(const TSearchCriteria& criteria) {
    return (criteria.CompareArtist && criteria.ArtistThreshold < 1.0) ||
           (criteria.CompareName && criteria.NameThreshold < 1.0) ||
           (criteria.CompareAlbum && criteria.AlbumThreshold < 1.0);
}

int CompareByName(const TTextCollator& collator, const TNodeTagRec& a, const TNodeTagRec& b) {
    return collator.Compare(a.Name, b.Name);
}

int CompareByKeys(const TSearchCriteria& criteria, const TTextCollator& collator,
                  const TNodeTagRec& a, const TNodeTagRec& b) {
    int result = 0;
    if (criteria.CompareName)
        result = collator.Compare(a.Name, b.Name);
    if (result == 0 && criteria.CompareArtist)
        result = collator.Compare(a.Artist, b.Artist);
    if (result == 0 && criteria.CompareAlbum)
        result = collator.Compare(a.Album, b.Album);
    if (result == 0 && criteria.SameTime)
        result = (a.Duration > b.Duration) - (a.Duration < b.Duration);
    return result;
}

bool IsSameField(double threshold, const QString& a, const QString& b) {
    if (threshold == 1.0)
        return SameTextIgnoringCase(a, b);
    return StringSimilarity(WordCharsOnly(a), WordCharsOnly(b)) >= threshold;
}

QString TNodeTagRec::*MatchedName(const TSearchCriteria& criteria) {
    return criteria.IgnoreVersionNotes ? &TNodeTagRec::MatchName : &TNodeTagRec::Name;
}

QString TNodeTagRec::*MatchedArtist(const TSearchCriteria& criteria) {
    return criteria.IgnoreVersionNotes ? &TNodeTagRec::MatchArtist : &TNodeTagRec::Artist;
}

void PrepareMatchTexts(TTrackList& list, const TSearchCriteria& criteria) {
    if (!criteria.IgnoreVersionNotes)
        return;
    for (const auto& track : list) {
        track->MatchName = StripVersionNotes(track->Name);
        track->MatchArtist = StripFeaturedArtists(track->Artist);
    }
}

bool IsSameDuration(const TSearchCriteria& criteria, int a, int b) {
    const qint64 difference = qint64{a} - qint64{b};
    return difference <= criteria.TimeTolerance && -difference <= criteria.TimeTolerance;
}

bool IsSameTag(const TSearchCriteria& criteria, const TNodeTagRec& a, const TNodeTagRec& b) {
    const auto artist = MatchedArtist(criteria);
    const auto name = MatchedName(criteria);
    if (criteria.CompareArtist && !IsSameField(criteria.ArtistThreshold, a.*artist, b.*artist))
        return false;
    if (criteria.CompareName && !IsSameField(criteria.NameThreshold, a.*name, b.*name))
        return false;
    if (criteria.CompareAlbum && !IsSameField(criteria.AlbumThreshold, a.Album, b.Album))
        return false;
    if (criteria.SameTime)
        return IsSameDuration(criteria, a.Duration, b.Duration);
    return true;
}

bool IsLeftOutForEmptyField(const TSearchCriteria& criteria, const QString& artist,
                            const QString& name, const QString& album) {
    if (!criteria.EmptyFieldsDiffer)
        return false;
    return (criteria.CompareArtist && artist.isEmpty()) ||
           (criteria.CompareName && name.isEmpty()) || (criteria.CompareAlbum && album.isEmpty());
}

bool IsLeftOutAsDead(const TSearchCriteria& criteria, bool fileMissing) {
    return criteria.IgnoreDeadTracks && fileMissing;
}
