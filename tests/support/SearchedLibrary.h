#pragma once

#include "library/LocalLibraryServer.h"
#include "results/DeletionJob.h"
#include "results/ResultsModel.h"
#include "run/ITunesConnection.h"
#include "run/SearchRun.h"
#include "search/SearchCriteria.h"
#include "support/RecordingSearchView.h"

#include <QLocale>

#include <memory>

/// Progress of a deletion that nobody watches.
class TNoProgress : public IDeletionProgress {
public:
    void onProcessingList(int, int, int) override {}
    void PumpEvents() override {}
};

/// A library file opened by the real library server and searched once with the default
/// criteria, its rows ready to be ticked and deleted.
class TSearchedLibrary {
public:
    explicit TSearchedLibrary(const QString& path)
        : Server(Open(path)), Model(QLocale::c()),
          run_(view_, Model, criteria_, ConnectToITunes([server = Server] { return server; }), 0) {
        run_.SearchBtnClick();
    }

    /// Deletes the ticked rows through the deletion sequence.
    TDeletionOutcome Delete(const TDeletionOptions& options) {
        TFileDeleter files;
        TNoProgress progress;
        bool cancelled = false;
        bool pending = false;
        return DeleteMusic(Model, Server.get(), options, files, progress, cancelled, pending);
    }

    std::shared_ptr<ILocalLibraryServer> Server;
    TResultsModel Model;

private:
    static std::shared_ptr<ILocalLibraryServer> Open(const QString& path) {
        TLibraryServerOptions options;
        options.LibraryPath = path;
        return std::dynamic_pointer_cast<ILocalLibraryServer>(OpenLocalLibraryServer(options));
    }

    TRecordingSearchView view_;
    TDefaultCriteriaSource criteria_;
    TSearchRun run_;
};
