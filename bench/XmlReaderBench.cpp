// The library XML reading path (parse and post-processing) against a bare expat
// parse of the same file, on generated libraries of 10,000 and 100,000 tracks
// (or, for every size, the file named by SORRELBY_BENCH_LIBRARY).

#include "genlibrary/LibraryGenerator.h"
#include "library/PlistValues.h"
#include "run/LibraryXmlReader.h"
#include "support/RecordingSearchView.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace {

struct TBenchLibrary {
    QString Path;
    int Entries = 0;
    qint64 Bytes = 0;
};

void EmptyStart(void*, const XML_Char*, const XML_Char**) {}
void EmptyEnd(void*, const XML_Char*) {}
void EmptyCharacters(void*, const XML_Char*, int) {}

/// expat in 1 MiB chunks with the given element handlers and empty character data.
bool ParseWith(const QString& path, XML_StartElementHandler start, XML_EndElementHandler end,
               void* data) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const TExpatParser parser(XML_ParserCreate("UTF-8"));
    XML_SetUserData(parser.get(), data);
    XML_SetElementHandler(parser.get(), start, end);
    XML_SetCharacterDataHandler(parser.get(), EmptyCharacters);
    bool ok = true;
    for (;;) {
        void* buffer = XML_GetBuffer(parser.get(), 1 << 20);
        const qint64 got = file.read(static_cast<char*>(buffer), 1 << 20);
        if (got < 0 ||
            XML_ParseBuffer(parser.get(), static_cast<int>(got), got == 0) != XML_STATUS_OK) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
    }
    return ok;
}

/// expat alone: 1 MiB chunks, empty handlers.
bool BareParse(const QString& path) {
    return ParseWith(path, EmptyStart, EmptyEnd, nullptr);
}

/// Track entries: the dicts at depth 3 inside the first depth-2 dict.
struct TEntryCount {
    int Depth = 0;
    bool SectionSeen = false;
    bool SectionClosed = false;
    int Entries = 0;
};

void CountStart(void* data, const XML_Char* name, const XML_Char**) {
    auto* count = static_cast<TEntryCount*>(data);
    if (std::strcmp(name, "dict") != 0)
        return;
    ++count->Depth;
    count->SectionSeen = count->SectionSeen || count->Depth == 2;
    if (count->Depth == 3 && !count->SectionClosed)
        ++count->Entries;
}

void CountEnd(void* data, const XML_Char* name) {
    auto* count = static_cast<TEntryCount*>(data);
    if (std::strcmp(name, "dict") != 0)
        return;
    --count->Depth;
    count->SectionClosed = count->SectionClosed || (count->SectionSeen && count->Depth < 2);
}

int CountTrackEntries(const QString& path) {
    TEntryCount count;
    ParseWith(path, CountStart, CountEnd, &count);
    return count.Entries;
}

/// One generated library per size, with its music files, kept for the whole run.
const TBenchLibrary& Library(int trackCount) {
    static QTemporaryDir dir;
    static std::map<int, TBenchLibrary> libraries;
    auto found = libraries.find(trackCount);
    if (found != libraries.end())
        return found->second;
    // A library written beforehand (sorrelby-genlib), so that peak memory shows the
    // reading alone and not the generator.
    const QString given = qEnvironmentVariable("SORRELBY_BENCH_LIBRARY");
    if (!given.isEmpty()) {
        TBenchLibrary library{given, CountTrackEntries(given), QFile(given).size()};
        return libraries.emplace(trackCount, library).first->second;
    }
    TGenOptions options;
    options.TrackCount = trackCount;
    options.MusicFolder = dir.filePath(QStringLiteral("Music%1").arg(trackCount));
    const std::vector<TGenTrack> tracks = GenerateTracks(options);
    TBenchLibrary library;
    library.Path = dir.filePath(QStringLiteral("Library%1.xml").arg(trackCount));
    library.Entries = static_cast<int>(tracks.size());
    if (!WriteLibraryXml(tracks, options, library.Path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(library.Path));
    const TGenFileReport files = CreateTrackFiles(tracks, 0.03);
    if (!files.Error.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(files.Error));
    library.Bytes = QFile(library.Path).size();
    return libraries.emplace(trackCount, library).first->second;
}

void BM_BareExpat(benchmark::State& bench) {
    const TBenchLibrary& library = Library(static_cast<int>(bench.range(0)));
    for (auto _ : bench) {
        if (!BareParse(library.Path))
            bench.SkipWithError("parse failed");
    }
    bench.SetBytesProcessed(bench.iterations() * library.Bytes);
}

void BM_XmlPath(benchmark::State& bench) {
    const TBenchLibrary& library = Library(static_cast<int>(bench.range(0)));
    const TSearchCriteria criteria;
    std::size_t kept = 0;
    TSearchState state;
    TRecordingSearchView view;
    for (auto _ : bench) {
        // Freeing the previous records belongs to the end of a search run, not here.
        bench.PauseTiming();
        state = TSearchState();
        bench.ResumeTiming();
        TRunControl run(state, view);
        state.ProgressTotal = library.Entries;
        if (TLibraryXmlReader::ParseLibraryXml(library.Path, run) != TXmlVerdict::Succeeded ||
            TLibraryXmlReader::PostProcessXmlTracks(criteria, run) != TXmlVerdict::Succeeded)
            bench.SkipWithError("reading failed");
        kept = state.TrackList.size();
    }
    bench.SetBytesProcessed(bench.iterations() * library.Bytes);
    bench.counters["entries"] = library.Entries;
    bench.counters["kept"] = static_cast<double>(kept);
    bench.counters["MB"] = static_cast<double>(library.Bytes) / 1e6;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// Both, one after the other in every iteration, so that a busy machine slows
/// both alike: the ratio of their CPU times is the figure to watch (at most 2).
void BM_PairedRatio(benchmark::State& bench) {
    const TBenchLibrary& library = Library(static_cast<int>(bench.range(0)));
    const TSearchCriteria criteria;
    TSearchState state;
    TRecordingSearchView view;
    double bare = 0.0;
    double path = 0.0;
    for (auto _ : bench) {
        state = TSearchState();
        const double start = CpuSeconds();
        BareParse(library.Path);
        const double middle = CpuSeconds();
        TRunControl run(state, view);
        state.ProgressTotal = library.Entries;
        TLibraryXmlReader::ParseLibraryXml(library.Path, run);
        TLibraryXmlReader::PostProcessXmlTracks(criteria, run);
        const double end = CpuSeconds();
        bare += middle - start;
        path += end - middle;
    }
    bench.counters["bare_ms"] = bare * 1e3 / static_cast<double>(bench.iterations());
    bench.counters["path_ms"] = path * 1e3 / static_cast<double>(bench.iterations());
    bench.counters["ratio"] = path / bare;
}

BENCHMARK(BM_BareExpat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlPath)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedRatio)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
