// Sorting and grouping of generated libraries, printed as a table.
//
//   GroupingBench [--sizes 10000,50000,100000] [--literal-size 20000] [--no-stress]
//
// For each size and library (realistic, and titles from 200 common words) it times
// the sort and the grouping in three modes. --literal-size N also runs the literal
// all-pairs grouping once on N realistic tracks, beside the indexed one (0 skips it;
// at 20,000 tracks it takes minutes).

#include "genlibrary/LibraryGenerator.h"
#include "search/Collation.h"
#include "search/Grouping.h"
#include "search/MatchingRules.h"
#include "support/LiteralGrouping.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Times sorting and grouping on generated track lists. The main function builds each library once,
// and every run works on its own deep copy, so that none starts from a list an earlier run has
// sorted. SortAndGroup sorts before it groups, with the same criteria for both, and a view whose
// methods do nothing keeps drawing out of the figures. The groupings share one signature and are
// passed as function pointers, so the exact, the indexed and the literal one go through the same
// timing code.
class TQuietView : public ISearchView {
public:
    void ShowRunningLook() override {}
    void SetProgress(int) override {}
    void PumpEvents() override {}
    void ShowResults() override {}
    void ShowIdleLook(bool) override {}
    void ShowFinishedLook() override {}
    void ShowAccessFailed(const QString&) override {}
    void ShowNoDuplicatesFound() override {}
};

using TGroupingFn = void (*)(const TSearchCriteria&, TRunControl&, const TGroupNodeFn&);

// Title is only a pointer and is not copied, so it must outlive the table; the string literals in
// main do.
struct TMode {
    const char* Title;
    TSearchCriteria Criteria;
};

// Thresholds are fractions: the "80" in a mode's title is passed as 0.8, and 1.0 stands for 100.
// Criteria not set here keep their defaults.
TSearchCriteria NameArtist(double name, double artist) {
    TSearchCriteria criteria;
    criteria.CompareName = true;
    criteria.CompareArtist = true;
    criteria.NameThreshold = name;
    criteria.ArtistThreshold = artist;
    return criteria;
}

TSearchCriteria NameArtistAlbum(double name, double artist, double album) {
    TSearchCriteria criteria = NameArtist(name, artist);
    criteria.CompareAlbum = true;
    criteria.AlbumThreshold = album;
    return criteria;
}

/// CPU time of the process, the fuzzy grouping's helper threads included: steadier
/// than the wall clock on a busy machine.
double CpuNow() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Adds whole seconds and nanoseconds: 2 s and 500,000,000 ns give 2.5. Threads add up, so two
    // threads busy for one second count as 2 s.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A deep copy: each record is duplicated into a new owner, so sorting the copy leaves the source
// list's order alone. Every entry must be non-null, as it is dereferenced.
TTrackList Clone(const TTrackList& list) {
    TTrackList copy;
    copy.reserve(list.size());
    for (const auto& track : list)
        copy.push_back(std::make_unique<TNodeTagRec>(*track));
    return copy;
}

struct TTiming {
    double Sort = 0.0;
    double Group = 0.0;
    int Nodes = 0;
};

TTiming SortAndGroup(const TTrackList& records, const TSearchCriteria& criteria,
                     const TTextCollator& collator, TGroupingFn grouping) {
    TSearchState state;
    // Copied before the first clock reading, so the cost of cloning is in neither figure.
    state.TrackList = Clone(records);
    TQuietView view;
    TRunControl run(state, view);
    TTiming timing;
    double start = CpuNow();
    SortTrackList(state.TrackList, criteria, collator);
    timing.Sort = CpuNow() - start;
    // Progress is set up again between the two timed spans, once the list to be grouped is in
    // place.
    state.ProgressCount = 0;
    state.ProgressTotal = static_cast<int>(state.TrackList.size());
    start = CpuNow();
    // The callback only counts, so storing results adds nothing to Group, and the count lets two
    // groupings of one library be compared.
    grouping(criteria, run, [&](const TNodeTagRec&, int) { ++timing.Nodes; });
    timing.Group = CpuNow() - start;
    return timing;
}

TTrackList Library(int count, bool stress) {
    TGenOptions options;
    options.TrackCount = count;
    options.StressVocabulary = stress;
    return ToTrackRecords(GenerateTracks(options));
}

// Empty parts are dropped, so "10000,,50000" gives two sizes; a part that is not a number becomes
// 0 and stays in the list.
std::vector<int> ParseSizes(const char* text) {
    std::vector<int> sizes;
    for (const QString& part : QString::fromUtf8(text).split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.push_back(part.toInt());
    return sizes;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> sizes = {10000, 50000, 100000};
    int literalSize = 20000;
    bool stress = true;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but comes last fails this test and falls through to the
        // usage message. The ++i below consumes the value, so the loop does not take it for an
        // option.
        if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc)
            sizes = ParseSizes(argv[++i]);
        else if (std::strcmp(argv[i], "--literal-size") == 0 && i + 1 < argc)
            literalSize = QString::fromUtf8(argv[++i]).toInt();
        else if (std::strcmp(argv[i], "--no-stress") == 0)
            stress = false;
        else {
            std::fprintf(stderr, "usage: %s [--sizes N,N,...] [--literal-size N] [--no-stress]\n",
                         argv[0]);
            return 2;
        }
    }

    const TTextCollator collator;
    const std::vector<TMode> modes = {
        {"exact name+artist 100", NameArtist(1.0, 1.0)},
        {"fuzzy name 80 artist 80", NameArtist(0.8, 0.8)},
        {"fuzzy name 60 artist 100", NameArtist(0.6, 1.0)},
        {"fuzzy 60, 60, album 60", NameArtistAlbum(0.6, 0.6, 0.6)},
    };
    std::printf("%-8s %-9s %-26s %9s %9s %9s %8s\n", "library", "tracks", "mode", "sort s",
                "group s", "total s", "nodes");
    std::printf("(seconds of CPU time)\n");
    for (const int size : sizes) {
        for (const bool stressed : {false, true}) {
            if (stressed && !stress)
                continue;
            // Built once for all modes and outside the timing, so the modes are compared on the
            // same tracks.
            const TTrackList records = Library(size, stressed);
            for (const TMode& mode : modes) {
                const TTiming timing =
                    SortAndGroup(records, mode.Criteria, collator,
                                 IsFuzzySearch(mode.Criteria) ? GroupFuzzy : GroupExact);
                std::printf("%-8s %-9zu %-26s %9.3f %9.3f %9.3f %8d\n",
                            stressed ? "stress" : "real", records.size(), mode.Title, timing.Sort,
                            timing.Group, timing.Sort + timing.Group, timing.Nodes);
                // Shows each row as soon as it is measured, even when the output goes to a file or
                // pipe.
                std::fflush(stdout);
            }
        }
    }

    if (literalSize > 0) {
        const TTrackList records = Library(literalSize, false);
        const TSearchCriteria criteria = NameArtist(0.8, 0.8);
        // Both runs start from the same records and criteria, so their node counts can be
        // compared. The ratio leaves out sorting: 0.5 s against 100 s of grouping prints as 200
        // times faster.
        const TTiming fast = SortAndGroup(records, criteria, collator, GroupFuzzy);
        const TTiming literal = SortAndGroup(records, criteria, collator, LiteralGroupFuzzy);
        std::printf("\nfuzzy name 80 artist 80 on %zu tracks: indexed %.3f s, literal %.1f s "
                    "(grouping only), %.0f times faster; nodes %d and %d\n",
                    records.size(), fast.Group, literal.Group, literal.Group / fast.Group,
                    fast.Nodes, literal.Nodes);
    }
    return 0;
}
