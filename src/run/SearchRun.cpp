#include "run/SearchRun.h"

#include "library/LibraryDocument.h"
#include "library/LocalLibraryServer.h"
#include "run/AutomationReader.h"
#include "search/Grouping.h"
#include "search/MatchingRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>

namespace {

/// How often freeing the records pumps the window's events, at most.
constexpr int kReleasePumpMs = 10;

} // namespace

const char* const kCannotAccessITunesMessage = QT_TRANSLATE_NOOP(
    "TSearchRun", "Can't access iTunes.If there is a dialog window (eg. update notification, "
                  "info, preferences, etc) showing on iTunes, please close it first.");

TSearchRun::TSearchRun(ISearchView& view, IResultSink& results,
                       const ICriteriaSource& criteriaSource, TITunesConnection connection,
                       int pumpIntervalMs)
    : view_(view), results_(results), criteriaSource_(criteriaSource),
      connection_(std::move(connection)), pumpIntervalMs_(pumpIntervalMs) {}

void TSearchRun::SearchBtnClick() {
    view_.ShowRunningLook();
    criteria_ = TakeCriteriaSnapshot(criteriaSource_);
    state_.SearchCancelled = false;
    accessFailed_ = false;
    accessError_.clear();
    groupedTrackCount_ = 0;
    readFromLibraryXml_ = false;
    xmlFailureReason_.clear();
    TRunControl run(state_, view_, pumpIntervalMs_);
    try {
        Perform(run);
    } catch (...) {
        WrapUp(true);
        throw;
    }
    WrapUp(false);
}

void TSearchRun::Perform(TRunControl& run) {
    results_.ClearResults();
    loadID_ = 0;
    if (const auto server = std::dynamic_pointer_cast<ILocalLibraryServer>(connection_.iTunesApp)) {
        // Never a search of an old copy: deletions made here are written, and a file
        // another program changed is loaded again.
        server->Flush();
        // Loading a changed file again takes seconds at a million tracks.
        if (run.Pumping([&server] { return server->Refresh(); }))
            view_.ShowLibraryReloaded();
        loadID_ = server->LoadID();
    }
    if (!ReadTrackTotal()) {
        accessFailed_ = true;
        view_.ShowAccessFailed(
            QCoreApplication::translate("TSearchRun", kCannotAccessITunesMessage));
        return;
    }
    state_.ProgressCount = 0;

    if (connection_.ITunesMajorVersion < 10) {
        ReadTracksThroughAutomation(*connection_.iTunesApp, criteria_, run, 0, 50);
    } else {
        // Both reading paths map a moved library's locations alike.
        // The server has read the file once already; while it is unchanged, that
        // reading serves every search.
        xmlReader_.LetGoOfLibrary = nullptr;
        if (ILocalLibraryServer* server = LocalServer()) {
            xmlReader_.MusicFolder = server->MusicFolderMap();
            // Kept packed, they are unpacked for this search (a fifth of a second
            // at a million tracks).
            xmlReader_.LoadedTracks = server->LoadedTracks();
            // The server in this process has written what it deleted already, so
            // there is no rewrite to wait for.
            xmlReader_.XmlRewritePending = false;
            xmlReader_.DeferPaths = true;
            // A reading of its values that cannot fall back needs the server no more.
            if (letGoOfLibrary_)
                xmlReader_.LetGoOfLibrary = [this] { connection_.iTunesApp.reset(); };
        } else {
            xmlReader_.LoadedTracks.reset();
        }
        const TXmlVerdict verdict =
            xmlReader_.ReadLibraryXml(connection_.LibraryXmlPath, criteria_, run);
        xmlReader_.LetGoOfLibrary = nullptr;
        if (verdict == TXmlVerdict::Succeeded && !xmlReader_.TookLoadedTracks())
            if (ILocalLibraryServer* server = LocalServer())
                NameEntries(*server);
        if (verdict == TXmlVerdict::Cancelled || state_.SearchCancelled)
            return;
        readFromLibraryXml_ = verdict == TXmlVerdict::Succeeded;
        if (verdict == TXmlVerdict::Failed) {
            // Every doubt about the file ends in the automation path, silently; the
            // reason is kept for a front end that wants to say it.
            xmlFailureReason_ = xmlReader_.FailureReason();
            state_.ProgressCount = 0;
            state_.TrackList.clear();
            // A reading that let go of the library found that it could not fail.
            if (!connection_.iTunesApp)
                throw EAutomationError(QStringLiteral("The library is no longer open"));
            ReadTracksThroughAutomation(*connection_.iTunesApp, criteria_, run, 25, 25);
        }
    }
    if (state_.SearchCancelled)
        return;
    // The records hold all the rest of the run needs from the library.
    if (letGoOfLibrary_ && readFromLibraryXml_)
        connection_.iTunesApp.reset();
    // Whatever path read them, the records belong to this load of the library.
    for (const auto& track : state_.TrackList) {
        if (loadID_ == 0 || track->LoadID != loadID_) {
            // A deferred location is found by the entry's ordinal.
            if (track->LocationDeferred) {
                track->Location = xmlReader_.LocationOf(*track);
                track->LocationDeferred = false;
            }
            track->EntryOrdinal = -1;
        }
        track->LoadID = loadID_;
    }

    // Seconds at a million records, with no pump of their own.
    run.WhilePumping(state_.TrackList.size(), [this] {
        libraryTexts_ = StripNotesForMatching(state_.TrackList, criteria_);
        SortForGrouping(state_.TrackList, criteria_, collator_);
        ReleaseFreedMemory();
    });
    if (state_.SearchCancelled)
        return;

    Group(run);
    if (state_.SearchCancelled)
        return;
    // The search is over: a Cancel pressed while the records go changes nothing.
    ReleaseRecords(true);
    state_.SearchCancelled = false;
    view_.ShowResults();
}

ILocalLibraryServer* TSearchRun::LocalServer() const {
    return dynamic_cast<ILocalLibraryServer*>(connection_.iTunesApp.get());
}

void TSearchRun::NameEntries(ILocalLibraryServer& server) {
    // The file parsed is the server's load when nobody changed it meanwhile: its n-th
    // entry is the load's n-th live entry.
    const bool current = server.Document().IsCurrent();
    const std::vector<int> ordinals =
        current ? server.Document().LiveOrdinals() : std::vector<int>();
    for (const auto& track : state_.TrackList) {
        const auto index = static_cast<std::size_t>(track->EntryOrdinal);
        const bool known = current && track->EntryOrdinal >= 0 && index < ordinals.size();
        track->EntryOrdinal = known ? ordinals[index] : -1;
        track->LoadID = known ? server.LoadID() : 0;
    }
}

bool TSearchRun::ReadTrackTotal() {
    try {
        if (!connection_.iTunesApp)
            throw EAutomationError(connection_.ErrorMessage.isEmpty()
                                       ? QStringLiteral("No connection to the media player")
                                       : connection_.ErrorMessage);
        const auto playlist = connection_.iTunesApp->LibraryPlaylist();
        if (!playlist)
            throw EAutomationError(QStringLiteral("The library playlist cannot be reached"));
        const auto tracks = playlist->Tracks();
        if (!tracks)
            throw EAutomationError(QStringLiteral("The library's tracks cannot be reached"));
        state_.ProgressTotal = tracks->Count();
        return true;
    } catch (const EAutomationError& error) {
        accessError_ = error.Message();
        return false;
    }
}

void TSearchRun::Group(TRunControl& run) {
    groupedTrackCount_ = static_cast<int>(state_.TrackList.size());
    results_.BeginUpdate();
    // Every record may become a row, none twice.
    results_.ExpectRows(state_.TrackList.size());
    // The rows show the library's texts, whatever the rules compared. A path is
    // made for the tracks that are found only, once the records are gone
    // (ReleaseRecords), so that the paths take up the records' memory.
    TNodeTagRec copy;
    const TGroupNodeFn addNode = [this, &copy](const TNodeTagRec& track, int groupNo) {
        results_.AddResultNode(libraryTexts_.AsInLibrary(track, copy), groupNo);
    };
    try {
        GroupTracks(criteria_, run, addNode);
    } catch (...) {
        results_.EndUpdate();
        results_.TidyGroups();
        throw;
    }
    results_.EndUpdate();
    results_.TidyGroups();
}

void TSearchRun::ReleaseRecords(bool pump) {
    // A million records take most of a second to free. Freed here, by the thread that
    // made them, and pumping in between, unless an error is on its way out; freed by a
    // second thread, they would hold the window's allocations up instead.
    // In the order they were made, so that freeing walks memory forward instead of
    // jumping about it in the sorted order: several times faster at a million.
    std::sort(state_.TrackList.begin(), state_.TrackList.end(),
              [](const auto& a, const auto& b) { return std::less<>()(a.get(), b.get()); });
    QElapsedTimer sincePump;
    sincePump.start();
    std::size_t freed = 0;
    for (auto& track : state_.TrackList) {
        track.reset();
        if (pump && (++freed & 1023u) == 0 && sincePump.elapsed() >= kReleasePumpMs) {
            view_.PumpEvents();
            sincePump.restart();
        }
    }
    state_.TrackList.clear();
    // Every row that stays gets its path, whatever ended the search.
    results_.MakeDeferredLocations([this](const TResultNodeRec& row) {
        return xmlReader_.DeferredLocation(row.EntryOrdinal);
    });
    xmlReader_.ForgetDeferredLocations();
    libraryTexts_ = TLibraryTexts();
}

void TSearchRun::WrapUp(bool failed) {
    // A Cancel pressed while the records go comes after the search: it changes nothing.
    const bool cancelled = state_.SearchCancelled;
    ReleaseRecords(!failed);
    const bool hasResults = results_.ResultCount() > 0;
    view_.ShowIdleLook(hasResults);
    if (cancelled || accessFailed_)
        return;
    view_.ShowFinishedLook();
    // A run whose error escapes has not looked at the whole library, so it must not
    // report that nothing was found.
    if (!hasResults && !failed)
        view_.ShowNoDuplicatesFound();
}
