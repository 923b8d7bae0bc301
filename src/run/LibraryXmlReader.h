#pragma once

#include "library/LibraryUrl.h"
#include "library/LoadedTracks.h"
#include "library/MusicFolderMap.h"
#include "library/PlistValues.h"
#include "search/SearchCriteria.h"
#include "search/SearchView.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

/// The outcome of reading the library file.
enum class TXmlVerdict {
    Succeeded, ///< TrackList is complete and ready for grouping
    Failed,    ///< the caller frees the records and reads through automation instead
    Cancelled  ///< the run was cancelled; it ends
};

/// Reads the tracks of a library XML file into the search state, instead of asking
/// the automation server for every track. Lives as long as the program: the file's
/// last seen stamp and the rewrite flag carry over from one search to the next.
class TLibraryXmlReader {
public:
    /// Set by deletion when it deletes a track that it found by its persistent ID.
    bool XmlRewritePending = false;
    /// The file's stamp when this reader last looked at it; nothing means never
    /// (or the file could not be found then).
    std::optional<TFileStamp> XmlFileAge;

    /// Length of one tick of the rewrite wait.
    int WaitTickMs = 100;
    /// Sleeps for one tick; replaceable so that tests need not wait.
    std::function<void(int ms)> SleepMs;
    /// Where the library's music folder is now, for a library brought from another
    /// machine; locations are mapped as the library server maps them. The search run
    /// sets it from the library server before every read (ILocalLibraryServer::
    /// MusicFolderMap), so the window only tells the server.
    TMusicFolderMap MusicFolder;
    /// The values of every track entry as the library server read them when it
    /// loaded the file. While the file is the one it loaded, unchanged, a read takes
    /// them instead of parsing the file again. The search run sets them from the
    /// server before every read (ILocalLibraryServer::LoadedTracks); a read lets go
    /// of them when it is done.
    std::shared_ptr<const TLoadedTracks> LoadedTracks;

    /// Set by the search run: a record read from the loaded values whose location is
    /// a path gets that path only when asked for it (LocationOf), as it becomes a
    /// result, so that the paths of the tracks found no duplicate are never made. The
    /// loaded locations stay alive for it until ForgetDeferredLocations or the next read.
    bool DeferPaths = false;

    /// Set by a search run that changes nothing: called by a read that takes the loaded
    /// values once it has found that they cannot make it fail, before the records are
    /// made, so that what holds the library (the server, with its tables of entries and
    /// playlist items) can go while the records are made. Such a read never falls back.
    std::function<void()> LetGoOfLibrary;

    TLibraryXmlReader();

    /// Waits for a pending rewrite, parses the file into run.State().TrackList and
    /// post-processes the records. ProgressCount is 0 on entry; ProgressTotal holds the
    /// automation's track count of the library playlist and is not changed.
    /// Failed: the caller frees the records and falls back to automation.
    /// Cancelled: the run ends.
    TXmlVerdict ReadLibraryXml(const QString& libraryXmlPath, const TSearchCriteria& criteria,
                               TRunControl& run);
    /// Why the last ReadLibraryXml failed, in words for the user ("it lists 12 tracks,
    /// but the library holds 13"); empty after one that did not fail.
    const QString& FailureReason() const { return failureReason_; }
    /// True when the last ReadLibraryXml took LoadedTracks instead of parsing the file.
    bool TookLoadedTracks() const { return tookLoadedTracks_; }
    /// The record's location as ReadLibraryXml without DeferPaths would have left it,
    /// for a record of the last read.
    QString LocationOf(const TNodeTagRec& track) const;
    /// The location of a deferred entry of the last read, by its ordinal.
    QString DeferredLocation(int entryOrdinal) const;
    /// Lets go of what LocationOf needs.
    void ForgetDeferredLocations();

    /// When tracks read from the file were deleted since it last changed, waits (at
    /// most about 10.2 s, looking at the file every second) for it to be rewritten.
    /// The first call never waits. Returns false when the run was cancelled meanwhile.
    bool WaitForLibraryRewrite(const QString& libraryXmlPath, TRunControl& run);

    /// Parses the file and appends one record per track entry of its track section
    /// (the dict after the top-level "Tracks" key, wherever that stands), moving the
    /// progress from 0 to 25 %. Fails on any parse or conversion error, on entity
    /// declarations, and when the number of track entries differs from ProgressTotal,
    /// saying why in `failureReason` when given; on success ProgressCount is back at 0.
    static TXmlVerdict ParseLibraryXml(const QString& libraryXmlPath, TRunControl& run,
                                       QString* failureReason = nullptr);
    /// ParseLibraryXml from values read beforehand: the same records, verdicts,
    /// reasons and progress as parsing the file they were read from. The records'
    /// locations are left for PostProcessXmlTracks given the same values.
    /// `freed`: the same values, held by the caller alone; the entries taken are freed
    /// as the records are made (whatever the verdict, they are not to be read again).
    static TXmlVerdict TakeLoadedTracks(const TLoadedTracks& loaded, TRunControl& run,
                                        QString* failureReason = nullptr,
                                        TLoadedTracks* freed = nullptr);

    /// From the last record to the first: drops what is not an audio file track or
    /// what the criteria leave out, turns locations into paths (below the music
    /// folder's new place where `musicFolder` maps them), flags or drops dead tracks
    /// (a location that is no file URL is dead), and converts the duration; progress
    /// from 25 to 50 %. Fails on a malformed escape in a location, saying so in
    /// `failureReason` when given.
    /// `loaded`: the records came from TakeLoadedTracks on these values, and their
    /// locations are taken from them.
    static TXmlVerdict PostProcessXmlTracks(const TSearchCriteria& criteria, TRunControl& run,
                                            const TMusicFolderMap& musicFolder = {},
                                            QString* failureReason = nullptr,
                                            const TLoadedTracks* loaded = nullptr);

private:
    /// One bounded wait of 51 ticks; returns false when cancelled.
    bool WaitTicks(const QString& libraryXmlPath, TRunControl& run);
    /// Stores the stamp and clears the pending flag when the file has changed.
    bool NoteChangedStamp(const std::optional<TFileStamp>& stamp);

    struct TDeferredLocations;

    QString failureReason_;
    bool tookLoadedTracks_ = false;
    std::shared_ptr<TDeferredLocations> deferred_;
};
