// Load time of the local library server against a bare expat pass over the same
// file (1 MiB chunks, no handlers), at 10,000 and 100,000 tracks.
//
//   build/bench/LibraryServerBench
//   /usr/bin/time -v build/bench/LibraryServerBench --benchmark_filter='ServerLoad/100000'

#include "genlibrary/LibraryGenerator.h"
#include "library/LocalLibraryServer.h"
#include "library/PlistValues.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <map>

namespace {

/// One generated library file per size, made on first use and kept for the run.
const QString& LibraryFile(int tracks) {
    // Both live until the program ends; the folder, with the libraries in it, is removed when dir
    // is destroyed.
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    auto found = files.find(tracks);
    if (found != files.end())
        return found->second;
    // Each benchmark asks for its file before it opens a server, so data looked up through this
    // variable lies in the temporary folder and not in the user's own.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    TGenOptions options;
    options.TrackCount = tracks;
    options.MusicFolder = dir.filePath(QStringLiteral("music"));
    const QString path = dir.filePath(QStringLiteral("Library-%1.xml").arg(tracks));
    WriteLibraryXml(GenerateTracks(options), options, path);
    // A reference into the map can be handed out because adding another size to a std::map does
    // not move the entries already there.
    return files.emplace(tracks, path).first->second;
}

void XMLCALL OnStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void*, const XML_Char*, int) {}

qint64 FileSize(const QString& path) {
    return QFile(path).size();
}

void BM_BareExpat(benchmark::State& state) {
    const QString path = LibraryFile(static_cast<int>(state.range(0)));
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        // A new parser for each pass: after its final chunk an expat parser takes no further
        // document unless it is reset. The owner frees it at the end of the iteration.
        const TExpatParser parser(XML_ParserCreate(nullptr));
        XML_SetElementHandler(parser.get(), OnStart, OnEnd);
        XML_SetCharacterDataHandler(parser.get(), OnText);
        for (;;) {
            const qint64 n = file.read(buffer.data(), qint64(buffer.size()));
            // The end shows as a read of 0 bytes, and a failed read gives -1; both are passed to
            // expat as an empty final chunk. A file of 2.5 MiB takes three reads with data and a
            // fourth, empty one.
            const bool final = n <= 0;
            XML_Parse(parser.get(), buffer.data(), final ? 0 : static_cast<int>(n), final ? 1 : 0);
            if (final)
                break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
}

void BM_ServerLoad(benchmark::State& state) {
    TLibraryServerOptions options;
    options.LibraryPath = LibraryFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Opened afresh in each iteration and let go at its end, so releasing the server is timed
        // along with loading.
        const auto server = OpenLocalLibraryServer(options);
        benchmark::DoNotOptimize(server->LibraryPlaylist()->Tracks()->Count());
    }
    state.SetBytesProcessed(state.iterations() * FileSize(options.LibraryPath));
}

/// Reading every property of every track through the server (the automation path).
void BM_ServerReadAllTracks(benchmark::State& state) {
    TLibraryServerOptions options;
    options.LibraryPath = LibraryFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Opening the server is inside the timed loop too, so the figure is loading plus reading.
        const auto server = OpenLocalLibraryServer(options);
        const auto tracks = server->LibraryPlaylist()->Tracks();
        qint64 sum = 0;
        // Items are numbered from 1, so the last index is Count itself.
        for (int i = 1; i <= tracks->Count(); ++i) {
            const auto track = tracks->Item(i);
            // Takes the lengths of two texts and two numbers from each track; the sum gives every
            // value a use, so the compiler cannot drop the reads.
            sum +=
                track->Name().size() + track->Artist().size() + track->Size() + track->Duration();
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_BareExpat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerReadAllTracks)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
