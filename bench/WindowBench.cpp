// The window at scale: a search of a large library shown in the results list,
// scrolling through the list, and a bulk tick of every row. Prints the figures;
// peak memory is measured around it with /usr/bin/time -v (see README.md).
// Usage: WindowBench LIBRARY.xml   (with QT_QPA_PLATFORM=offscreen, or a display)
#include "app/CriteriaForm.h"
#include "app/ResultsView.h"
#include "app/SorrelbyMainForm.h"
#include "library/LocalLibraryServer.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

/// Milliseconds to paint the list's visible rows once, at the current scroll position.
double PaintOnce(TResultsView& view) {
    QElapsedTimer timer;
    timer.start();
    const QPixmap painted = view.viewport()->grab();
    Q_UNUSED(painted);
    return Ms(timer);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc != 2) {
        out << "Usage: WindowBench LIBRARY.xml\n";
        return 2;
    }
    TLibraryServerOptions options;
    options.LibraryPath = QString::fromLocal8Bit(argv[1]);

    TFormSorrelbyMain form(QStringLiteral(SORRELBY_PROGRAM_FOLDER "/"));
    form.SetCriteriaForm(new TFormCriteria(&form));
    form.SetConnection(ConnectToITunes([&options] { return OpenLocalLibraryServer(options); }));
    form.resize(1280, 800);
    form.show();
    QCoreApplication::processEvents();

    TResultsModel& results = form.Results();
    QSignalSpy resets(&results, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&results, &QAbstractItemModel::rowsInserted);
    QElapsedTimer timer;
    timer.start();
    form.SearchBtnClick();
    const double searchMs = Ms(timer);
    out << "search: " << searchMs << " ms, " << results.rowCount() << " rows, " << resets.count()
        << " model resets, " << inserts.count() << " row inserts\n";

    // Paint page after page, from the top to the bottom of the list.
    TResultsView& view = *form.findChild<TResultsView*>(QStringLiteral("VST"));
    QScrollBar& bar = *view.verticalScrollBar();
    std::vector<double> top;
    std::vector<double> bottom;
    for (int i = 0; i < 20; ++i)
        top.push_back(PaintOnce(view));
    const int pages = 200;
    timer.restart();
    for (int page = 1; page <= pages; ++page) {
        bar.setValue(static_cast<int>(static_cast<qint64>(bar.maximum()) * page / pages));
        PaintOnce(view);
    }
    const double scrollMs = Ms(timer);
    for (int i = 0; i < 20; ++i)
        bottom.push_back(PaintOnce(view));
    out << "paint of the visible rows: " << Median(top) << " ms at the top, " << Median(bottom)
        << " ms at the bottom; " << pages << " pages scrolled in " << scrollMs << " ms ("
        << scrollMs / pages << " ms a page)\n";

    QSignalSpy changes(&results, &QAbstractItemModel::dataChanged);
    timer.restart();
    results.SetAllChecks(std::vector<bool>(static_cast<size_t>(results.rowCount()), true));
    form.RefreshInfoLabel();
    const double tickMs = Ms(timer);
    timer.restart();
    MarkNone(results);
    form.RefreshInfoLabel();
    const double untickMs = Ms(timer);
    timer.restart();
    MarkByCriterion(results, kMarkLowerBitrate, true);
    const double walkMs = Ms(timer);
    out << "tick all: " << tickMs << " ms, untick all: " << untickMs
        << " ms, auto-mark by bit rate: " << walkMs << " ms; " << changes.count()
        << " dataChanged signals for the three\n";
    return 0;
}
