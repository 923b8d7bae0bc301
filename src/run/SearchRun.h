#pragma once

#include "run/ITunesConnection.h"
#include "run/LibraryXmlReader.h"
#include "search/Collation.h"
#include "search/MatchingRules.h"
#include "search/ResultSink.h"
#include "search/SearchCriteria.h"
#include "search/SearchState.h"
#include "search/SearchView.h"

#include <QString>

class ILocalLibraryServer;

/// The message shown when the library's track total cannot be read.
extern const char* const kCannotAccessITunesMessage;

/// One search at a time: snapshots the criteria, reads the library (the library
/// file for a player of version 10 or more, falling back to automation; automation
/// alone otherwise), sorts and groups the records into the results, and restores the
/// window however the run ends. Talks to the window only through ISearchView.
class TSearchRun {
public:
    /// pumpIntervalMs: see TRunControl (0 pumps at every item).
    TSearchRun(ISearchView& view, IResultSink& results, const ICriteriaSource& criteriaSource,
               TITunesConnection connection, int pumpIntervalMs = 5);

    /// Performs one whole run. An error that escapes the reading set-up leaves
    /// the run after its wrap-up.
    void SearchBtnClick();
    /// Asks the running search to stop at its next pump.
    void CancelBtnClick() { state_.SearchCancelled = true; }

    void SetConnection(TITunesConnection connection) { connection_ = std::move(connection); }
    /// For a program that searches once and changes nothing (sorrelby-scan without a
    /// deletion): once a run has read the records from the library file, it lets go of
    /// the connection's application object, so that the library server, with its
    /// tables of entries and playlist items, goes before the sorting and grouping; a
    /// reading of the server's values that cannot fall back to automation lets go of it
    /// before the records are made. Connection() then has no application object.
    void LetGoOfTheLibraryAfterReading(bool letGo) { letGoOfLibrary_ = letGo; }
    const TITunesConnection& Connection() const { return connection_; }

    TSearchState& State() { return state_; }
    const TSearchState& State() const { return state_; }
    /// The snapshot the last run took.
    const TSearchCriteria& SearchCriteria() const { return criteria_; }
    /// Lives as long as the run object, so its stamp and rewrite flag carry over.
    TLibraryXmlReader& XmlReader() { return xmlReader_; }

    /// Number of records that took part in the last run's grouping; 0 when it never
    /// got there.
    int GroupedTrackCount() const { return groupedTrackCount_; }
    /// True when the last run could not read the library's track total.
    bool AccessFailed() const { return accessFailed_; }
    /// Why the last run could not read the track total (the automation error).
    const QString& AccessError() const { return accessError_; }
    /// True when the last run read through the library file (no fallback).
    bool ReadFromLibraryXml() const { return readFromLibraryXml_; }
    /// Why the last run's reading of the library file failed, so that it read through
    /// automation instead; empty when it did not fall back.
    const QString& XmlFailureReason() const { return xmlFailureReason_; }

private:
    /// Steps from clearing the results to showing them; returns at any exit.
    void Perform(TRunControl& run);
    /// The library playlist's track total into ProgressTotal; false when unreachable.
    bool ReadTrackTotal();
    void Group(TRunControl& run);
    /// The connection's application object when it is the library server; null otherwise.
    ILocalLibraryServer* LocalServer() const;
    /// Records parsed from the file itself learn the server's ordinals of their entries.
    void NameEntries(ILocalLibraryServer& server);
    /// Frees the records, then makes the rows' deferred paths and lets go of what they
    /// were made from. pump: events are pumped meanwhile.
    void ReleaseRecords(bool pump);
    /// Frees the records and restores the window. failed: an error escapes the run.
    void WrapUp(bool failed);

    ISearchView& view_;
    IResultSink& results_;
    const ICriteriaSource& criteriaSource_;
    TITunesConnection connection_;
    int pumpIntervalMs_;
    TSearchState state_;
    TSearchCriteria criteria_;
    TLibraryXmlReader xmlReader_;
    TTextCollator collator_;
    /// The library's names and artists of the records whose version notes the rules ignore.
    TLibraryTexts libraryTexts_;
    bool accessFailed_ = false;
    QString accessError_;
    int groupedTrackCount_ = 0;
    bool readFromLibraryXml_ = false;
    QString xmlFailureReason_;
    /// The server's load that the last run read; 0 when the player is no local server.
    quint64 loadID_ = 0;
    bool letGoOfLibrary_ = false;
};
