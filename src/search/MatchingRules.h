#pragma once

#include "search/Collation.h"
#include "search/SearchCriteria.h"
#include "search/SearchState.h"
#include "search/TrackRecords.h"

#include <unordered_map>
#include <utility>

/// True when a compared text field has a threshold below 1.0: the grouping then
/// compares every remaining record with the first instead of sorted neighbours.
bool IsFuzzySearch(const TSearchCriteria& criteria);

/// The collation of the two names; ignores the criteria.
int CompareByName(const TTextCollator& collator, const TNodeTagRec& a, const TNodeTagRec& b);

/// Name, artist, album (each when compared, by collation), then duration when the
/// same time is asked for; ascending.
int CompareByKeys(const TSearchCriteria& criteria, const TTextCollator& collator,
                  const TNodeTagRec& a, const TNodeTagRec& b);

/// The names and artists that StripNotesForMatching took the notes out of, as the
/// library has them.
class TLibraryTexts {
public:
    /// The record with the library's texts: itself when they were never changed,
    /// else `copy` made from it with its own name and artist back.
    const TNodeTagRec& AsInLibrary(const TNodeTagRec& track, TNodeTagRec& copy) const;

private:
    friend TLibraryTexts StripNotesForMatching(TTrackList& list, const TSearchCriteria& criteria);
    std::unordered_map<const TNodeTagRec*, std::pair<QString, QString>> texts_;
};

/// When the criteria ignore version notes, replaces every record's name and artist by
/// the texts the rules compare (StripVersionNotes, StripFeaturedArtists), before the
/// sort, so that sorting, both groupings and IsSameTag see them alike; the texts the
/// library has are kept aside for the results. Otherwise changes nothing.
TLibraryTexts StripNotesForMatching(TTrackList& list, const TSearchCriteria& criteria);

/// Whether two durations (whole seconds) differ by no more than the time tolerance.
bool IsSameDuration(const TSearchCriteria& criteria, int a, int b);

/// Whether the two records are duplicates: artist, name, album (each when compared:
/// equal apart from case at 1.0, else a similarity of at least the threshold), then
/// durations within the time tolerance when the same time is asked for. Symmetric;
/// not transitive.
bool IsSameTag(const TSearchCriteria& criteria, const TNodeTagRec& a, const TNodeTagRec& b);

/// One compared field of IsSameTag: equality apart from case at a threshold of
/// exactly 1.0, else the similarity of the word characters against the threshold.
bool IsSameField(double threshold, const QString& a, const QString& b);

/// The empty-field admission rule: true when the track must be left out because a
/// compared text is empty (only when the criteria ask for it).
bool IsLeftOutForEmptyField(const TSearchCriteria& criteria, const QString& artist,
                            const QString& name, const QString& album);

/// The dead-track admission rule: true when the track must be left out because its
/// file is missing and the criteria ignore dead tracks.
bool IsLeftOutAsDead(const TSearchCriteria& criteria, bool fileMissing);
