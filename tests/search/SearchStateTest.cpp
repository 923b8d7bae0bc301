#include "search/SearchState.h"

#include "support/RecordingSearchView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(SearchState, RoundHalfEvenSendsTiesToTheEvenNeighbour) {
    struct TCase {
        double Value;
        int Expected;
    };
    const TCase cases[] = {
        {0.0, 0},       {0.5, 0},
        {1.5, 2},       {2.5, 2},
        {3.5, 4},       {-0.5, 0},
        {-1.5, -2},     {-2.5, -2},
        {2.4999999, 2}, {2.5000001, 3},
        {-2.6, -3},     {99.5, 100},
        {100.5, 100},   {1e9 + 0.5, 1000000000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RoundHalfEven(c.Value), c.Expected) << c.Value;
}

TEST(SearchState, ProgressPositionScalesRoundsAndGuardsAZeroTotal) {
    struct TCase {
        int Count;
        int Total;
        int Span;
        int Base;
        int Expected;
    };
    const TCase cases[] = {
        {0, 0, 25, 25, 25},  // no total: the phase's start
        {5, -1, 25, 50, 50}, // nor a negative one
        {0, 10, 25, 0, 0},
        {10, 10, 25, 25, 50},
        {1, 3, 25, 0, 8},                // 8.33
        {1, 4, 10, 0, 2},                // 2.5 to even
        {3, 4, 10, 0, 8},                // 7.5 to even
        {1, 4, 50, 25, 38},              // 37.5 to even
        {3, 4, 50, 25, 62},              // 62.5 to even
        {2000000, 2000000, 50, 50, 100}, // no overflow with large counts
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProgressPosition(c.Count, c.Total, c.Span, c.Base), c.Expected)
            << c.Count << "/" << c.Total << " of " << c.Span << " from " << c.Base;
}

namespace {

class TLongStepView : public TRecordingSearchView {
public:
    explicit TLongStepView(bool pumps) : pumps_(pumps) {}
    bool PumpsDuringLongSteps() const override { return pumps_; }

private:
    bool pumps_;
};

} // namespace

// A long step runs on a second thread, pumping the view, unless the view needs no
// pumps meanwhile: it then runs on the run's own thread, unpumped.
TEST(RunControl, ALongStepPumpsOnlyForAViewThatNeedsIt) {
    for (const bool pumps : {true, false}) {
        SCOPED_TRACE(pumps);
        TLongStepView view(pumps);
        TSearchState state;
        TRunControl run(state, view, 0);
        const std::thread::id ranOn = run.WhilePumping(1000000, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            return std::this_thread::get_id();
        });
        EXPECT_EQ(ranOn == std::this_thread::get_id(), !pumps);
        EXPECT_EQ(view.PumpCount > 0, pumps);
    }
}
