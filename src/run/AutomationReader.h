#pragma once

#include "library/ITunesAutomation.h"
#include "search/SearchCriteria.h"
#include "search/SearchView.h"

#include <memory>

/// The library source's first playlist whose name, lower-cased, is "music"; null
/// when there is none. Automation errors are not caught.
std::shared_ptr<IITPlaylist> FindMusicPlaylist(const IiTunes& app);

/// Reads the music playlist track by track into run.State().TrackList, applying the
/// admission rules, and moves the progress bar from base to base + span. A track that
/// is not a file track or that cannot be read is skipped but counted. Returns early,
/// keeping the records read so far, when the run is cancelled. Throws
/// EAutomationError when the playlist or its tracks cannot be reached, or when the
/// library has no music playlist.
void ReadTracksThroughAutomation(const IiTunes& app, const TSearchCriteria& criteria,
                                 TRunControl& run, int base, int span);
