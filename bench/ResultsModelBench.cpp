// The results model at search scale: filling it in one reset, ticking every row,
// a marking walk by one rule and by keep rules in order, and a deletion of every tenth row, each at
// 10,000 to 100,000 rows with the time per row fitted (linear: BigO should read N).
//
//   build/bench/ResultsModelBench

#include "results/DeletionJob.h"
#include "results/MarkingWalkers.h"
#include "results/ResultsModel.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times filling, ticking, marking and deleting on a results model loaded with generated tracks.
// Fakes replace the player, the files and the progress display, so the deletion figure holds the
// work of the model and the deletion job alone. MakeTracks and Fill both use this group size, so
// rows with the same name also get the same group number. Ticking and marking fill the model once
// and then alternate two opposite choices, so that there is something to change each time;
// deletion uses up its rows, so it refills the model in every iteration with the clock stopped.
constexpr int kGroupSize = 10;

/// A player whose lookups all find one track, whose deletion costs nothing.
class TCheapTrack : public IITFileOrCDTrack {
public:
    QString Name() const override { return {}; }
    int SourceID() const override { return 0; }
    int PlaylistID() const override { return 0; }
    int TrackID() const override { return 0; }
    int TrackDatabaseID() const override { return 0; }
    // Removes nothing. Every lookup leads to this one object, so the count runs over all rows and
    // iterations.
    void Delete() override { ++Deletes; }
    int Kind() const override { return ITTrackKindFile; }
    QString Album() const override { return {}; }
    QString Artist() const override { return {}; }
    int BitRate() const override { return 0; }
    double DateAdded() const override { return 0; }
    int Duration() const override { return 0; }
    int PlayedCount() const override { return 0; }
    int Rating() const override { return 0; }
    int Size() const override { return 0; }
    QString Time() const override { return {}; }
    int ArtworkCount() const override { return 0; }
    std::shared_ptr<IITFileOrCDTrack> AsFileTrack() override { return nullptr; }
    QString Location() const override { return {}; }

    int Deletes = 0;
};

// Holds one track and ignores the index or ID it is asked for, so a lookup cannot fail whatever
// persistent IDs the rows carry.
class TCheapCollection : public IITTrackCollection {
public:
    explicit TCheapCollection(std::shared_ptr<TCheapTrack> track) : track_(std::move(track)) {}
    int Count() const override { return 1; }
    std::shared_ptr<IITTrack> Item(int) const override { return track_; }
    std::shared_ptr<IITTrack> ItemByPersistentID(int, int) const override { return track_; }

private:
    std::shared_ptr<TCheapTrack> track_;
};

class TCheapPlaylist : public IITPlaylist {
public:
    explicit TCheapPlaylist(std::shared_ptr<IITTrackCollection> tracks)
        : tracks_(std::move(tracks)) {}
    QString Name() const override { return {}; }
    int SourceID() const override { return 0; }
    int PlaylistID() const override { return 0; }
    int TrackID() const override { return 0; }
    int TrackDatabaseID() const override { return 0; }
    std::shared_ptr<IITTrackCollection> Tracks() const override { return tracks_; }

private:
    std::shared_ptr<IITTrackCollection> tracks_;
};

class TCheapPlayer : public IiTunes {
public:
    void PlayFile(const QString&) override {}
    void Stop() override {}
    // The four IDs are ignored; any combination finds the shared track.
    std::shared_ptr<IITObject> GetITObjectByID(int, int, int, int) const override { return Track; }
    std::shared_ptr<IITSource> LibrarySource() const override { return nullptr; }
    std::shared_ptr<IITPlaylist> LibraryPlaylist() const override { return playlist_; }
    QString Version() const override { return QStringLiteral("12.0"); }
    QString LibraryXMLPath() const override { return {}; }

    // Must stay declared before playlist_: members are initialised in the order of declaration,
    // and the initialiser of playlist_ copies this pointer into the collection.
    std::shared_ptr<TCheapTrack> Track = std::make_shared<TCheapTrack>();

private:
    std::shared_ptr<IITPlaylist> playlist_ =
        std::make_shared<TCheapPlaylist>(std::make_shared<TCheapCollection>(Track));
};

// Reports trashing and removal as successful without touching the disk, so the deletion job
// follows its success path although the tracks' locations are made up.
class TNoFiles : public IFileDeleter {
public:
    TFileFate MoveToTrash(const QString&) override {
        return {TFileFate::TKind::Trashed, {}, {}, {}};
    }
    TFileFate Remove(const QString&) override { return {TFileFate::TKind::Deleted, {}, {}, {}}; }
    TFileFate RestoreFromTrash(const QString&, const QString&, const QString&) override {
        return {};
    }
};

class TNoProgress : public IDeletionProgress {
public:
    void onProcessingList(int, int, int) override {}
    void PumpEvents() override {}
};

/// Tracks in groups of ten, with texts of a realistic length.
std::vector<TNodeTagRec> MakeTracks(int count) {
    std::vector<TNodeTagRec> tracks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TNodeTagRec& track = tracks[static_cast<std::size_t>(i)];
        // Integer division gives ten rows in a row the same name: rows 20 to 29 are all "Song
        // number 2". The location below uses i itself and so differs in every row.
        track.Name = QStringLiteral("Song number %1").arg(i / kGroupSize);
        track.Artist = QStringLiteral("Some Band");
        track.Album = QStringLiteral("An Album Title");
        track.Time = QStringLiteral("3:45");
        track.Location = QStringLiteral("/home/user/Music/Some Band/An Album Title/%1.mp3").arg(i);
        // Rates run from 128 to 327: row 0 gets 128, row 1 gets 165, and row 6 wraps round to 150.
        // As 37 and 200 share no factor, no two rows of a group have the same rate, so a bit rate
        // rule can always tell them apart.
        track.BitRate = 128 + (i * 37) % 200;
        track.PersistentID = i;
    }
    return tracks;
}

void Fill(TResultsModel& model, const std::vector<TNodeTagRec>& tracks) {
    // Clearing first lets the same model be filled again and again without rows piling up.
    model.ClearResults();
    model.BeginUpdate();
    // Group numbers start at 1: rows 0 to 9 go into group 1, and row 25 into 25 / 10 + 1 = 3.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        model.AddResultNode(tracks[i], static_cast<int>(i) / kGroupSize + 1);
    model.EndUpdate();
}

// The tracks are made before the loop and are not timed. From the second iteration on, the time
// includes clearing the rows of the one before.
void BM_FillOneReset(benchmark::State& state) {
    const std::vector<TNodeTagRec> tracks = MakeTracks(static_cast<int>(state.range(0)));
    TResultsModel model(QLocale::c());
    for (auto _ : state)
        Fill(model, tracks);
    state.SetComplexityN(state.range(0));
}

void BM_TickAll(benchmark::State& state) {
    const auto rows = static_cast<std::size_t>(state.range(0));
    TResultsModel model(QLocale::c());
    Fill(model, MakeTracks(static_cast<int>(rows)));
    // Both tick lists are built before the loop, so only applying them is timed. Each has one
    // entry per row.
    const std::vector<bool> all(rows, true);
    const std::vector<bool> none(rows, false);
    bool tick = true;
    for (auto _ : state) {
        // Switches between all and none: applying the same list twice would leave the second call
        // no tick to change.
        model.SetAllChecks(tick ? all : none);
        tick = !tick;
    }
    state.SetComplexityN(state.range(0));
}

void BM_Walker(benchmark::State& state) {
    TResultsModel model(QLocale::c());
    Fill(model, MakeTracks(static_cast<int>(state.range(0))));
    bool lower = true;
    for (auto _ : state) {
        // Alternating rules change the ticks every time.
        MarkByCriterion(model, lower ? kMarkLowerBitrate : kMarkHigherBitrate, true);
        lower = !lower;
    }
    state.SetComplexityN(state.range(0));
}

/// Keep rules in order, the texts' rules among them: each row's location is looked at
/// for its type and its folder before the bit rate decides.
void BM_PriorityWalker(benchmark::State& state) {
    TResultsModel model(QLocale::c());
    Fill(model, MakeTracks(static_cast<int>(state.range(0))));
    // The two rule lists differ only in the direction of the bit rate and are parsed before the
    // loop, so parsing is not timed.
    TKeepRules highest;
    TKeepRules lowest;
    QString error;
    // No generated location is a flac file and all lie in the folder named, so these rules do not
    // separate the rows of a group. The bit rates do differ there, so the decision falls to the
    // fourth rule.
    ParseKeepRules(QStringLiteral("lossless,type:flac,folder:/home/user/Music/Some Band/,"
                                  "bitrate:highest,size:biggest"),
                   highest, error);
    ParseKeepRules(QStringLiteral("lossless,type:flac,folder:/home/user/Music/Some Band/,"
                                  "bitrate:lowest,size:biggest"),
                   lowest, error);
    bool high = true;
    for (auto _ : state) {
        MarkByPriority(model, high ? highest : lowest, true);
        high = !high;
    }
    state.SetComplexityN(state.range(0));
}

/// Deletes one ticked row per group of ten: 10,000 of 100,000.
void BM_DeleteEveryTenthRow(benchmark::State& state) {
    const std::vector<TNodeTagRec> tracks = MakeTracks(static_cast<int>(state.range(0)));
    TResultsModel model(QLocale::c());
    TCheapPlayer player;
    TNoFiles files;
    TNoProgress progress;
    // The first row of each group: 0, 10, 20 and so on. Computed once, since every refill puts the
    // rows in the same places.
    std::vector<int> firsts;
    for (int row = 0; row < static_cast<int>(tracks.size()); row += kGroupSize)
        firsts.push_back(row);
    TDeletionOptions options;
    // Takes the job through the file deleter as well, which here is the fake one.
    options.DeleteFiles = true;
    for (auto _ : state) {
        // The last iteration removed the ticked rows, so the model is filled and ticked again off
        // the clock. The ticks must come after Fill, which clears the model.
        state.PauseTiming();
        Fill(model, tracks);
        model.SetChecked(firsts, true);
        state.ResumeTiming();
        // Fresh flags for each call, so that what one deletion reports is not carried into the
        // next.
        bool cancelled = false;
        bool rewritePending = false;
        const TDeletionOutcome outcome =
            DeleteMusic(model, &player, options, files, progress, cancelled, rewritePending);
        benchmark::DoNotOptimize(outcome.Done);
    }
    state.SetComplexityN(state.range(0));
}

// Several sizes are needed to fit time against N. The fit is fixed to the linear form, so a large
// reported error means that the time does not grow in line with the rows. Every benchmark it is
// applied to must call SetComplexityN.
void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Arg(10000)
        ->Arg(50000)
        ->Arg(100000)
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_FillOneReset)->Apply(Sizes);
BENCHMARK(BM_TickAll)->Apply(Sizes);
BENCHMARK(BM_Walker)->Apply(Sizes);
BENCHMARK(BM_PriorityWalker)->Apply(Sizes);
BENCHMARK(BM_DeleteEveryTenthRow)->Apply(Sizes);

BENCHMARK_MAIN();
