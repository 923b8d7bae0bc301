// Two searches in one process on one library, as the window runs them: the library
// server opens the file once, then the same search run searches twice. Prints the
// time to open the library, each search's reading time (from its start until the
// reading has moved the progress bar to 50 %) and each search's whole time.
// Usage: RepeatSearchBench LIBRARY.xml [--fuzzy]   (--fuzzy: name and artist at 80 %)

#include "library/LocalLibraryServer.h"
#include "results/ResultsModel.h"
#include "run/SearchRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

namespace {

/// Notes when the reading phases have filled the first half of the bar.
class TTimingView : public ISearchView {
public:
    QElapsedTimer Clock;
    double ReadSeconds = 0.0;

    void ShowRunningLook() override {
        Clock.start();
        ReadSeconds = 0.0;
    }
    void SetProgress(int position) override {
        if (position >= 50 && ReadSeconds == 0.0)
            ReadSeconds = static_cast<double>(Clock.nsecsElapsed()) / 1e9;
    }
    void PumpEvents() override {}
    void ShowResults() override {}
    void ShowIdleLook(bool) override {}
    void ShowFinishedLook() override {}
    void ShowAccessFailed(const QString& message) override {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    void ShowNoDuplicatesFound() override {}
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "Usage: RepeatSearchBench LIBRARY.xml [--fuzzy]\n");
        return 2;
    }
    TDefaultCriteriaSource criteria;
    if (argc > 2 && std::strcmp(argv[2], "--fuzzy") == 0) {
        criteria.NamePercent = 80;
        criteria.ArtistPercent = 80;
    }
    QElapsedTimer clock;
    clock.start();
    TLibraryServerOptions options;
    options.LibraryPath = QString::fromLocal8Bit(argv[1]);
    const TITunesConnection connection =
        ConnectToITunes([&options] { return OpenLocalLibraryServer(options); });
    if (!connection.Connected()) {
        std::fprintf(stderr, "%s\n", qPrintable(connection.ErrorMessage));
        return 1;
    }
    const double openSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    TTimingView view;
    TResultsModel results(QLocale::c());
    TSearchRun run(view, results, criteria, connection);
    double read[2] = {};
    double whole[2] = {};
    for (int i = 0; i < 2; ++i) {
        run.SearchBtnClick();
        whole[i] = static_cast<double>(view.Clock.nsecsElapsed()) / 1e9;
        read[i] = view.ReadSeconds;
        if (!run.ReadFromLibraryXml())
            std::fprintf(stderr, "search %d read through automation: %s\n", i + 1,
                         qPrintable(run.XmlFailureReason()));
    }
    std::printf("open %.3f read1 %.3f read2 %.3f search1 %.3f search2 %.3f rows %d\n", openSeconds,
                read[0], read[1], whole[0], whole[1], results.rowCount());
    return 0;
}
