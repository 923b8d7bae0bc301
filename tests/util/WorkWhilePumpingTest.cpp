#include "util/WorkWhilePumping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

// A long step is pumped while it runs and gives back its result; a short one is not
// pumped at all, so that runs over small libraries pump exactly as before.
TEST(WorkWhilePumping, PumpsWhileTheWorkRunsAndReturnsItsResult) {
    std::atomic<int> pumps = 0;
    const auto pump = [&pumps] { ++pumps; };

    int pumpsSeenByWork = 0;
    auto slow = [&] {
        // Ends once this thread has seen the other one pump a few times.
        for (int i = 0; i < 5000 && pumps < 3; ++i)
            std::this_thread::sleep_for(1ms);
        pumpsSeenByWork = pumps;
        return 42;
    };
    EXPECT_EQ(WorkWhilePumping(slow, pump, 5), 42);
    EXPECT_GE(pumpsSeenByWork, 3);

    pumps = 0;
    auto quick = [] { return 7; };
    EXPECT_EQ(WorkWhilePumping(quick, pump, 1000), 7);
    EXPECT_EQ(pumps, 0);
}

// The work's error reaches the caller; an error of a pump leaves only once the work
// is done, so that nothing the work still uses goes away under it.
TEST(WorkWhilePumping, ErrorsOfTheWorkAndOfThePumpReachTheCaller) {
    auto failing = []() -> int { throw std::runtime_error("work failed"); };
    EXPECT_THROW(WorkWhilePumping(
                     failing, [] {}, 5),
                 std::runtime_error);

    std::atomic<bool> finished = false;
    auto work = [&finished] {
        std::this_thread::sleep_for(50ms);
        finished = true;
    };
    EXPECT_THROW(WorkWhilePumping(
                     work, [] { throw std::logic_error("pump failed"); }, 1),
                 std::logic_error);
    EXPECT_TRUE(finished);
}
