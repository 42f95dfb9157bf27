/*
 * Tests Liveness, which decides when an acquisition run has been silent too long to watch and
 * which halt reason to report. start sets a silence limit, and check measures it from the start or
 * from the latest fresh or running call. check reports a halt only once; fresh lifts any halt
 * except a stop, and only running lifts a stop. After end, nothing reports a halt.
 */
#include "common/acquisition/liveness.h"

#include <gtest/gtest.h>

namespace {

using acq::Halt;
using acq::Liveness;
using namespace std::chrono_literals;
using TimePoint = Liveness::TimePoint;

const TimePoint t0{};

// The limit is two block periods (block scans over rate), never under one second and never over an
// hour; a zero or negative rate, or a zero block size, gives the one-second floor. For 501 scans
// at 1000 scans/s one block takes 501 ms, so two take 1002 ms.
TEST(Liveness, SilenceLimitIsOneSecondOrTwoBlockPeriods) {
    struct Case {
        double rate;
        std::int32_t block;
        long long ms;
    } cases[] = {
        {1000, 50, 1000},       // 50 ms blocks
        {1000, 500, 1000},      // exactly 1 s for two blocks
        {1000, 501, 1002},      // just over
        {10, 100, 20000},       // 10 s blocks
        {31250, 1, 1000},       //
        {0, 50, 1000},          // no rate: the floor
        {-5, 50, 1000},         //
        {1000, 0, 1000},        // no block size
        {1e-9, 1000, 3600000},  // absurd: capped at an hour
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Liveness::silenceLimit(c.rate, c.block).count(), c.ms)
            << c.rate << " scans/s, " << c.block << " scans a block";
    }
}

TEST(Liveness, SilenceHaltsOnceAndFreshDataResumes) {
    Liveness live;
    EXPECT_FALSE(live.check(t0 + 10s)) << "not started: never a halt";
    EXPECT_EQ(live.reason(), Halt::None);
    live.start(t0, 1000ms);
    EXPECT_TRUE(live.watching());
    EXPECT_FALSE(live.check(t0 + 1000ms)) << "the limit itself is still in time";
    // fresh returns false here because there was no halt to lift, yet it still restarts the
    // silence count.
    EXPECT_FALSE(live.fresh(t0 + 900ms));
    // Counting from 900 ms, the 1000 ms limit ends at 1900 ms, so only 1901 ms passes it.
    EXPECT_FALSE(live.check(t0 + 1900ms));
    EXPECT_TRUE(live.check(t0 + 1901ms));
    EXPECT_FALSE(live.check(t0 + 5s)) << "one halt, told once";
    EXPECT_EQ(live.reason(), Halt::NoData);
    EXPECT_EQ(live.text(), "Not watching: no new data for 1 s.");
    EXPECT_TRUE(live.fresh(t0 + 6s));
    EXPECT_TRUE(live.watching());
    EXPECT_EQ(live.text(), "");
    // Silence counts again from the fresh call at 6 s, so the limit ends at 7 s.
    EXPECT_FALSE(live.check(t0 + 7s));
    EXPECT_TRUE(live.check(t0 + 7001ms));
}

TEST(Liveness, AStopIsLiftedOnlyByTheRunningNotice) {
    Liveness live;
    live.start(t0, 2500ms);
    EXPECT_TRUE(live.halt(Halt::Stopped));
    EXPECT_FALSE(live.fresh(t0 + 1s)) << "a stopped acquisition's reads still answer";
    EXPECT_EQ(live.reason(), Halt::Stopped);
    EXPECT_FALSE(live.halt(Halt::NoData));
    EXPECT_EQ(live.reason(), Halt::Stopped) << "a later reason does not replace the stop";
    EXPECT_EQ(live.text(), "Not watching: the acquisition stopped.");
    EXPECT_TRUE(live.running(t0 + 20s));
    EXPECT_TRUE(live.watching());
    EXPECT_FALSE(live.check(t0 + 22s)) << "silence counts from the notice";
    // The notice at 20 s plus the 2.5 s limit puts the halt between 22 s and 23 s.
    EXPECT_TRUE(live.check(t0 + 23s));
    EXPECT_EQ(live.text(), "Not watching: no new data for 2.5 s.");
}

TEST(Liveness, OtherHaltsAndTheirUpgradeToAStop) {
    for (Halt why : {Halt::ReadFailed, Halt::Overrun, Halt::NoData}) {
        Liveness live;
        live.start(t0, 1000ms);
        EXPECT_TRUE(live.halt(why));
        EXPECT_FALSE(live.halt(why)) << "already halted";
        EXPECT_FALSE(live.watching());
        EXPECT_FALSE(live.text().empty());
        EXPECT_TRUE(live.fresh(t0 + 1ms)) << "data flowing again lifts it";

        EXPECT_TRUE(live.halt(why));
        // A stop on top of another halt returns false because the run is already halted, but it
        // replaces the reason, so after that only running lifts it.
        EXPECT_FALSE(live.halt(Halt::Stopped));
        EXPECT_EQ(live.reason(), Halt::Stopped) << "the stop that follows is the reason now";
        EXPECT_FALSE(live.fresh(t0 + 2ms));
        EXPECT_TRUE(live.running(t0 + 3ms));
    }
}

TEST(Liveness, NothingIsReportedOutsideARun) {
    Liveness live;
    EXPECT_FALSE(live.halt(Halt::Stopped));
    EXPECT_FALSE(live.running(t0));
    EXPECT_FALSE(live.fresh(t0));
    live.start(t0, 1000ms);
    EXPECT_TRUE(live.halt(Halt::Overrun));
    // end drops the halt along with the run.
    live.end();
    EXPECT_FALSE(live.started());
    EXPECT_EQ(live.reason(), Halt::None);
    EXPECT_EQ(live.text(), "");
    EXPECT_FALSE(live.check(t0 + 1h));
    EXPECT_FALSE(live.running(t0 + 1h));
}

}  // namespace
