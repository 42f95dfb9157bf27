/*
 * Tests the simulated acquisition by advancing a manual clock and calling tick, which makes the
 * simulation produce the scans that fell due since it started; results are observed through
 * SimControl objects bound to it. Several controls can share one simulation, and each keeps its
 * own attachment, delivery mode and read position. Data and overrun events arrive only at a
 * control attached in mode 1, while stop, run and close notices reach unattached controls too.
 * Channel 0 in most configurations holds the scan index as a count, so countsFrom can prove a
 * block has no gap, repeat or reordering. Tests follow the order setListener, setDeliveryMode,
 * attach, then tick and read.
 */
#include "platform/acquisition/simulation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/acquisition/sim_control.h"
#include "tests/support/clock/manual_clock.h"

namespace {

using namespace std::chrono_literals;
using acq::Error;
using acqsim::ChannelConfig;
using acqsim::Config;
using acqsim::Signal;
using acqsim::SimControl;
using acqsim::Simulation;
using ::testing::ElementsAre;

// Channel 0 counts one per scan, so its count is the scan index (mod 2^16):
// any gap, repeat or reordering in what a read returns shows at once.
ChannelConfig scanIndexChannel(double rate) {
    ChannelConfig c;
    c.physical = 0;
    c.unit = "";
    // The tests expect this scale to read a count back as the same engineering value, so value
    // reads of channel 0 also give plain scan indices.
    c.scale = {4.0, 0.0};
    c.signal = Signal::Count;
    c.frequency = rate;
    return c;
}

// By default this is 1000 scans/s with 50 ms blocks, which makes 50-scan blocks; 20000 scans/s
// with the same period gives 1000-scan blocks. Channel 0 is the scan index and the rest come from
// acqsim::defaultChannel.
Config indexConfig(double rate = 1000.0, double periodMs = 50.0, int extraChannels = 1) {
    Config config;
    config.sampleRate = rate;
    config.blockPeriodMs = periodMs;
    config.channels.push_back(scanIndexChannel(rate));
    for (int i = 0; i < extraChannels; ++i) {
        config.channels.push_back(acqsim::defaultChannel(i));
    }
    return config;
}

// Checks that channel 0 of a block counts up by one from `first`.
::testing::AssertionResult countsFrom(const acq::CountBlock& block, std::uint64_t first) {
    for (int s = 0; s < block.scans(); ++s) {
        // Going through uint16 and then int16 matches a 16-bit count. For example, first + s =
        // 40000 expects 40000 − 65536 = −25536.
        const auto expected = static_cast<std::int16_t>(static_cast<std::uint16_t>(first + s));
        if (block.at(0, s) != expected) {
            return ::testing::AssertionFailure()
                   << "scan " << s << " holds " << block.at(0, s) << ", expected " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// Records every event in order; optionally reads the newest block in the
// new-data event, as a recorder does.
struct Recorder : acq::AcquisitionListener {
    // Because it registers in the constructor, the recorder sees every event from its creation on.
    // The referenced control must outlive it, since onNewData reads through it.
    explicit Recorder(acq::AcquisitionControl& c, bool read = true) : control(c), readBlocks(read) {
        control.setListener(this);
    }
    void onNewData() override {
        events.push_back("data");
        if (readBlocks) {
            auto b = control.newestBlockCounts();
            // ASSERT_TRUE here returns only from onNewData, so a failed read is reported but the
            // tick goes on.
            ASSERT_TRUE(b);
            blocks.push_back(std::move(b).value());
        }
    }
    void onDataOverrun() override { events.push_back("overrun"); }
    void onAcquisitionStopped() override { events.push_back("stopped"); }
    void onAcquisitionRunning() override { events.push_back("running"); }
    void onServerClosed() override { events.push_back("closed"); }

    acq::AcquisitionControl& control;
    bool readBlocks;
    std::vector<std::string> events;
    std::vector<acq::CountBlock> blocks;
};

// ManualClock moves only when advanced, so nothing is produced until a test advances it and calls
// tick.
struct SimulationTest : ::testing::Test {
    clk::ManualClock clock;
};

TEST_F(SimulationTest, EventDrivenRunDeliversOneBlockPerPeriodAfterModeOneAttach) {
    auto sim = Simulation::create(indexConfig(), clock);
    SimControl control(sim);
    Recorder rec(control);

    // Set-up attach in mode 0: values readable, no events.
    ASSERT_TRUE(control.setDeliveryMode(0));
    ASSERT_TRUE(control.attach());
    EXPECT_EQ(*control.channelCount(), 2);
    EXPECT_EQ(*control.sampleRate(), 1000.0);
    EXPECT_EQ(*control.blockScans(), 50);
    // 100 ms of scans are produced while attached in mode 0, yet the recorder stays empty.
    clock.advance(100ms);
    sim->tick();
    EXPECT_TRUE(rec.events.empty());
    ASSERT_TRUE(control.detach());

    // The mode is changed while detached, and the next attach uses it.
    ASSERT_TRUE(control.setDeliveryMode(1));
    clock.advance(20ms);  // time passes between detach and attach
    sim->tick();
    // The clock stands at 120 ms at this attach, so the next boundary on the 50 ms timeline is 150
    // ms.
    ASSERT_TRUE(control.attach());
    // Blocks fall due on the acquisition's own timeline (every 50 ms since
    // it started), not the consumer's.
    clock.advance(29ms);
    // At 149 ms no boundary has passed yet.
    sim->tick();
    EXPECT_TRUE(rec.events.empty()) << "a block is not due before its period has passed";
    clock.advance(1ms);
    // Reaching 150 ms completes the block of scans 100 to 149, the block that contains the attach
    // point.
    sim->tick();
    clock.advance(100ms);
    // The next 100 ms add the blocks that end at 200 ms and 250 ms.
    sim->tick();

    EXPECT_THAT(rec.events, ElementsAre("data", "data", "data"));
    ASSERT_EQ(rec.blocks.size(), 3u);
    // The first block begins at the attach; blocks follow without gaps.
    std::uint64_t next = 100;
    // Starting at scan 100, each block must begin where the previous one ended.
    for (const auto& b : rec.blocks) {
        EXPECT_EQ(b.channels(), 2);
        ASSERT_EQ(b.scans(), 50);
        EXPECT_TRUE(countsFrom(b, next));
        next += 50;
    }
    // 250 ms at 1000 scans/s is 250 scans, counted from the simulation's start and not from the
    // attach.
    EXPECT_EQ(sim->produced(), 250u);
}

TEST_F(SimulationTest, DataReadsFailOutsideAttach) {
    auto sim = Simulation::create(indexConfig(), clock);
    SimControl control(sim);
    Recorder rec(control, false);
    // Mode 1 without an attach gives neither events nor reads, even though 1000 scans are
    // produced.
    ASSERT_TRUE(control.setDeliveryMode(1));
    clock.advance(1s);
    sim->tick();

    EXPECT_EQ(control.newestBlockCounts().error(), Error::NotAttached);
    EXPECT_EQ(control.newestBlockValues().error(), Error::NotAttached);
    EXPECT_EQ(control.newestScansCounts(1).error(), Error::NotAttached);
    EXPECT_EQ(control.newestScansValues(1).error(), Error::NotAttached);
    EXPECT_TRUE(rec.events.empty());
    // Set-up values do not need an attach.
    EXPECT_TRUE(control.slope(0));

    // After the attach a newest-1 read succeeds. After the detach the same read fails again, and
    // another second of production raises no event.
    ASSERT_TRUE(control.attach());
    EXPECT_TRUE(control.newestScansCounts(1));
    ASSERT_TRUE(control.detach());
    clock.advance(1s);
    sim->tick();
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(control.newestScansCounts(1).error(), Error::NotAttached);
}

TEST_F(SimulationTest, NewestBlockIsWhatArrivedSinceThePreviousRead) {
    auto sim = Simulation::create(indexConfig(), clock);
    SimControl control(sim);
    ASSERT_TRUE(control.attach());  // mode 0: read from a timer, as a polling tool does

    // Before any tick the read succeeds with an empty block rather than an error.
    EXPECT_EQ(control.newestBlockCounts()->scans(), 0);
    clock.advance(120ms);
    sim->tick();
    auto first = control.newestBlockCounts();
    ASSERT_TRUE(first);
    // At 120 ms only the two completed 50-scan blocks count; the 20 scans of the open period are
    // not returned.
    EXPECT_EQ(first->scans(), 100);
    EXPECT_TRUE(countsFrom(*first, 0));
    // The read moved this control's position, so a second read straight after it returns nothing.
    EXPECT_EQ(control.newestBlockCounts()->scans(), 0);
    clock.advance(30ms);
    sim->tick();
    auto second = control.newestBlockValues();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->scans(), 50);
    // The block completed at 150 ms starts at scan 100, and under channel 0's scale its value
    // equals the count.
    EXPECT_EQ(second->at(0, 0), 100.0);
}

TEST_F(SimulationTest, UnreadScansCountWhatNoReadHasPassedYet) {
    auto sim = Simulation::create(indexConfig(), clock);  // 50-scan blocks
    SimControl control(sim), other(sim);
    // While unattached the count is an error, not zero.
    EXPECT_EQ(control.unreadScans().error(), Error::NotAttached);
    ASSERT_TRUE(control.attach());
    ASSERT_TRUE(other.attach());
    EXPECT_EQ(*control.unreadScans(), 0);

    clock.advance(120ms);
    sim->tick();
    // The count is 100 because two blocks have completed by 120 ms.
    EXPECT_EQ(*control.unreadScans(), 100);
    // A newest-N read passes every scan produced so far, however few it returns.
    EXPECT_EQ(control.newestScansCounts(30)->scans(), 30);
    EXPECT_EQ(*control.unreadScans(), 0);
    // The newest-N read moved the same position that newestBlockCounts uses, so nothing is left
    // for it.
    EXPECT_EQ(control.newestBlockCounts()->scans(), 0);

    clock.advance(50ms);
    sim->tick();
    // By 170 ms one more block, scans 100 to 149, has completed.
    EXPECT_EQ(*control.unreadScans(), 50);
    auto block = control.newestBlockCounts();
    ASSERT_EQ(block->scans(), 50);
    EXPECT_TRUE(countsFrom(*block, 100));
    EXPECT_EQ(*control.unreadScans(), 0);
    // Each control keeps its own count.
    EXPECT_EQ(*other.unreadScans(), 150);

    // Scans that left the ring are not counted: at most a ring's worth.
    clock.advance(100s);
    sim->tick();
    // After 100 s far more than the ring has been produced, so the count stops at ringScans.
    EXPECT_EQ(*control.unreadScans(), sim->ringScans());
}

TEST_F(SimulationTest, RingWrapsAndNewestScansReadAcrossTheWrap) {
    // 1000-scan blocks: 70 of them pass the 65536-scan ring.
    auto sim = Simulation::create(indexConfig(20000.0, 50.0), clock);
    // 3500 ms at 20000 scans/s is 70 blocks of 1000, or 70000 scans, which wraps the 65536-slot
    // ring once.
    ASSERT_EQ(sim->ringScans(), 65536);
    SimControl control(sim);
    ASSERT_TRUE(control.attach());
    clock.advance(3500ms);
    sim->tick();
    ASSERT_EQ(sim->produced(), 70000u);

    auto across = control.newestScansCounts(30000);  // scans 40000 .. 69999, slot 65535 -> 0
    ASSERT_TRUE(across);
    EXPECT_EQ(across->scans(), 30000);
    // At the join the count goes from scan 65535 (count −1) to scan 65536 (count 0), which
    // countsFrom checks through its 16-bit wrap.
    EXPECT_TRUE(countsFrom(*across, 40000));

    auto whole = control.newestScansCounts(65536);
    ASSERT_TRUE(whole);
    // A full-ring read returns scans 4464 to 69999.
    EXPECT_TRUE(countsFrom(*whole, 70000 - 65536));
    // One scan more than the ring holds is rejected, as is a negative count; zero gives an empty
    // block.
    EXPECT_EQ(control.newestScansCounts(65537).error(), Error::InvalidArgument);
    EXPECT_EQ(control.newestScansCounts(-1).error(), Error::InvalidArgument);
    EXPECT_EQ(control.newestScansCounts(0)->scans(), 0);

    auto values = control.newestScansValues(3);
    ASSERT_TRUE(values);
    // The newest scan, 69999, holds count 69999 − 65536 = 4463, which channel 0's scale reads as
    // 4463.0. currentValue(0) returns that same newest value.
    EXPECT_EQ(values->at(0, 2), static_cast<double>(static_cast<std::int16_t>(69999)));
    EXPECT_EQ(*control.currentValue(0), values->at(0, 2));
    // Channel 1's newest scan is also the last scan of the full-ring read, converted with the
    // simulation's own scale.
    EXPECT_EQ(values->at(1, 2), acq::engineeringValue(whole->at(1, 65535), sim->scales()[1]));
}

TEST_F(SimulationTest, ScansBeforeTheFirstReadAsZero) {
    auto sim = Simulation::create(indexConfig(), clock);
    SimControl control(sim);
    ASSERT_TRUE(control.attach());
    clock.advance(50ms);
    // At 50 ms only scans 0 to 49 exist. Asking for 80 scans puts 30 never-written slots first,
    // which read as count 0, and the last scan is 49.
    sim->tick();
    auto b = control.newestScansCounts(80);
    ASSERT_TRUE(b);
    for (int s = 0; s < 30; ++s) {
        EXPECT_EQ(b->at(0, s), 0);
    }
    EXPECT_EQ(b->at(0, 79), 49);
}

TEST_F(SimulationTest, OverrunWhenAConsumerLeavesMoreThanTheRingUnread) {
    auto sim = Simulation::create(indexConfig(20000.0, 50.0), clock);  // 1000-scan blocks
    // All three controls share the simulation. lazy gets events without reading, busy reads each
    // block in its handler, and polling attaches in mode 0.
    SimControl lazy(sim), busy(sim), polling(sim);
    Recorder lazyRec(lazy, false), busyRec(busy, true), pollingRec(polling, false);
    for (SimControl* c : {&lazy, &busy}) {
        ASSERT_TRUE(c->setDeliveryMode(1));
        ASSERT_TRUE(c->attach());
    }
    ASSERT_TRUE(polling.attach());  // mode 0: no blocks delivered, so none to miss

    // 65 blocks unread fit in the ring; the 66th does not.
    for (int i = 0; i < 65; ++i) {
        clock.advance(50ms);
        sim->tick();
    }
    // 65 unread blocks are 65000 scans, which still fit in the 65536-slot ring.
    EXPECT_EQ(std::count(lazyRec.events.begin(), lazyRec.events.end(), "overrun"), 0);
    clock.advance(50ms);
    sim->tick();
    // The 66th block makes 66000 unread scans, so a single overrun event comes just before that
    // block's data event.
    EXPECT_EQ(lazyRec.events.back(), "data");
    EXPECT_EQ(lazyRec.events.end()[-2], "overrun");
    EXPECT_EQ(std::count(lazyRec.events.begin(), lazyRec.events.end(), "overrun"), 1);

    // After the overrun the lazy consumer goes on with the newest block.
    auto after = lazy.newestBlockCounts();
    ASSERT_TRUE(after);
    ASSERT_EQ(after->scans(), 1000);
    // The read returns only the newest block, scans 65000 to 65999, and not the backlog.
    EXPECT_TRUE(countsFrom(*after, 65000));

    // busy reads each block as it arrives, so it sees 66 data events and no overrun.
    EXPECT_THAT(busyRec.events, ::testing::Each("data"));
    EXPECT_EQ(busyRec.blocks.size(), 66u);
    EXPECT_TRUE(pollingRec.events.empty());
}

TEST_F(SimulationTest, LongGapProducesOnlyTheNewestRingAndReportsOverrun) {
    auto sim = Simulation::create(indexConfig(1000.0, 50.0), clock);
    SimControl control(sim);
    Recorder rec(control, true);
    ASSERT_TRUE(control.setDeliveryMode(1));
    ASSERT_TRUE(control.attach());
    clock.advance(100s);  // 100000 scans due, far past the ring
    sim->tick();

    // The produced count covers all 100000 due scans, although the ring keeps only the newest
    // 65536.
    EXPECT_EQ(sim->produced(), 100000u);
    // The overrun is reported before any block is delivered.
    EXPECT_EQ(rec.events.front(), "overrun");
    // Delivered blocks stay within about one ring's worth: 65536 / 50 = 1310 blocks, plus 2.
    EXPECT_LE(rec.blocks.size(), 65536u / 50u + 2u);
    auto whole = control.newestScansCounts(65536);
    ASSERT_TRUE(whole);
    // The ring holds scans 34464 to 99999.
    EXPECT_TRUE(countsFrom(*whole, 100000 - 65536));
}

TEST_F(SimulationTest, SameSeedSameDataWhateverTheTicks) {
    Config config = Config::defaults();
    config.seed = 42;
    clk::ManualClock otherClock;
    auto a = Simulation::create(config, clock);
    auto b = Simulation::create(config, otherClock);
    config.seed = 43;
    // c uses b's clock, so it differs from b only in its seed.
    auto c = Simulation::create(config, otherClock);
    // Forty 50 ms ticks and one 2 s tick both cover 2000 scans, so the data must not depend on
    // tick size.
    for (int i = 0; i < 40; ++i) {
        clock.advance(50ms);
        a->tick();
    }
    otherClock.advance(2s);
    b->tick();
    c->tick();

    SimControl ca(a), cb(b), cc(c);
    for (SimControl* x : {&ca, &cb, &cc}) {
        // Attaching after production still gives access to the history held in the ring.
        ASSERT_TRUE(x->attach());
    }
    const acq::CountBlock fromA = *ca.newestScansCounts(2000);
    EXPECT_EQ(fromA, *cb.newestScansCounts(2000));
    const acq::CountBlock fromC = *cc.newestScansCounts(2000);
    EXPECT_NE(fromA, fromC);
    // Only the noise channels (5 and 11) depend on the seed.
    for (int ch = 0; ch < fromA.channels(); ++ch) {
        bool same = true;
        for (int s = 0; s < 2000; ++s) {
            same = same && fromA.at(ch, s) == fromC.at(ch, s);
        }
        // Every channel must match between seeds except the noise channels.
        EXPECT_EQ(same, ch != 5 && ch != 11) << "channel " << ch;
    }
}

// One expected engineering value, at one scan, for a single-channel simulation with these signal
// parameters. Phase is in degrees, as the 90 and 180 cases show.
struct SignalCase {
    Signal signal;
    double amplitude, offset, frequency, phase;
    int scan;
    double expected;
};

// Worked values: a sine with amplitude 2 and offset 1 gives 1 at scan 0, 3 at the quarter and −1
// at three quarters. The square switches from high to low at scan 500, and the triangle rises from
// −2 at scan 0 to 2 at scan 500. The ramp climbs 0.004 per scan from −2 and returns to −2 at scan
// 1000. An amplitude of 40 clamps to count 32767, which reads as 32.767.
TEST_F(SimulationTest, SignalShapes) {
    // 1000 scans/s, 1 Hz: scan 250 is a quarter period. Resolution 0.001 per count.
    const SignalCase cases[] = {
        {Signal::Sine, 2, 1, 1, 0, 0, 1},
        {Signal::Sine, 2, 1, 1, 0, 250, 3},
        {Signal::Sine, 2, 1, 1, 90, 0, 3},
        {Signal::Sine, 2, 1, 1, 0, 750, -1},
        {Signal::Square, 2, 1, 1, 0, 0, 3},
        {Signal::Square, 2, 1, 1, 0, 499, 3},
        {Signal::Square, 2, 1, 1, 0, 500, -1},
        {Signal::Square, 2, 1, 1, 180, 0, -1},
        {Signal::Triangle, 2, 0, 1, 0, 0, -2},
        {Signal::Triangle, 2, 0, 1, 0, 250, 0},
        {Signal::Triangle, 2, 0, 1, 0, 500, 2},
        {Signal::Triangle, 2, 0, 1, 0, 750, 0},
        {Signal::Ramp, 2, 0, 1, 0, 0, -2},
        {Signal::Ramp, 2, 0, 1, 0, 500, 0},
        {Signal::Ramp, 2, 0, 1, 0, 999, 1.996},
        {Signal::Ramp, 2, 0, 1, 0, 1000, -2},
        {Signal::Constant, 2, -4.5, 1, 0, 123, -4.5},
        {Signal::Sine, 40, 0, 1, 0, 250, 32.767},  // beyond the range: the top count
    };
    for (const auto& c : cases) {
        // Each case builds its own simulation on a fresh clock. A scale of 0.004 gives 0.001 per
        // count.
        Config config;
        ChannelConfig ch;
        ch.scale = {0.004, 0.0};
        ch.signal = c.signal;
        ch.amplitude = c.amplitude;
        ch.offset = c.offset;
        ch.frequency = c.frequency;
        ch.phase = c.phase;
        config.channels = {ch};
        clk::ManualClock local;
        auto sim = Simulation::create(config, local);
        // Two seconds produce 2000 scans, enough to reach scan 1000, the highest case.
        local.advance(2s);
        sim->tick();
        // copy reads straight from the simulation, with no control or attach.
        const double v = acq::engineeringValue(sim->copy(c.scan, 1).at(0, 0), ch.scale);
        // A tolerance of 0.0011 allows just over one count of 0.001.
        EXPECT_NEAR(v, c.expected, 0.0011)
            << acqsim::signalName(c.signal) << " phase " << c.phase << " scan " << c.scan;
    }
}

TEST_F(SimulationTest, NoiseStaysWithinItsAmplitudeAndVaries) {
    Config config;
    ChannelConfig ch;
    ch.scale = {0.004, 0.0};
    ch.signal = Signal::Noise;
    ch.amplitude = 0.5;
    ch.offset = 2.0;
    config.channels = {ch};
    auto sim = Simulation::create(config, clock);
    clock.advance(2s);
    sim->tick();
    // After 2 s at the default rate, 2000 scans are available.
    const acq::CountBlock b = sim->copy(0, 2000);
    double low = 1e9, high = -1e9, sum = 0;
    for (int s = 0; s < 2000; ++s) {
        const double v = acq::engineeringValue(b.at(0, s), ch.scale);
        low = std::min(low, v);
        high = std::max(high, v);
        sum += v;
    }
    // Every value must stay within offset ± amplitude, that is between 1.5 and 2.5.
    EXPECT_GE(low, 1.5);
    EXPECT_LE(high, 2.5);
    // The extremes must come within 0.1 of each bound, which shows the noise actually spreads.
    EXPECT_LT(low, 1.6);
    EXPECT_GT(high, 2.4);
    EXPECT_NEAR(sum / 2000, 2.0, 0.05);
}

TEST_F(SimulationTest, CountWrapsAtSixteenBitsAndEchoReadsTheOutputs) {
    Config config;
    ChannelConfig count = scanIndexChannel(1000.0);
    // With the count starting at 32760, scan 7 reaches 32767 and scan 8 wraps to −32768.
    count.offset = 32760;
    ChannelConfig echo = count;
    // A physical number of −1 with Signal::Echo makes the channel repeat the last written digital
    // outputs.
    echo.physical = -1;
    echo.signal = Signal::Echo;
    config.channels = {count, echo};
    auto sim = Simulation::create(config, clock);
    SimControl control(sim);
    ASSERT_TRUE(control.attach());

    // This is written before the first tick, so scans 0 to 49 carry −32765.
    ASSERT_TRUE(control.writeDigitalOutputs(-32765));
    clock.advance(50ms);
    sim->tick();
    // This is written before the second tick, so it shows from scan 50 on.
    ASSERT_TRUE(control.writeDigitalOutputs(0x0100));
    clock.advance(50ms);
    sim->tick();

    const acq::CountBlock b = *control.newestScansCounts(100);
    EXPECT_EQ(b.at(0, 0), 32760);
    EXPECT_EQ(b.at(0, 7), 32767);
    EXPECT_EQ(b.at(0, 8), -32768);
    EXPECT_EQ(b.at(1, 49), -32765);
    EXPECT_EQ(b.at(1, 50), 0x0100);
    EXPECT_EQ(*control.physicalChannel(1), -1);
}

TEST_F(SimulationTest, StopRestartAndClose) {
    auto sim = Simulation::create(indexConfig(), clock);
    // idle has a listener but never attaches.
    SimControl attached(sim), idle(sim);
    Recorder rec(attached, true), idleRec(idle, false);
    ASSERT_TRUE(attached.setDeliveryMode(1));
    ASSERT_TRUE(attached.attach());
    clock.advance(50ms);
    sim->tick();

    sim->stop();
    sim->stop();  // already stopped: no second event
    clock.advance(10s);
    // Ten seconds while stopped produce no scans and no blocks.
    sim->tick();
    EXPECT_THAT(rec.events, ElementsAre("data", "stopped"));
    // idle gets the stop notice without being attached.
    EXPECT_THAT(idleRec.events, ElementsAre("stopped"));
    EXPECT_EQ(attached.newestBlockCounts()->scans(), 0);
    EXPECT_TRUE(attached.newestScansCounts(10)) << "the ring stays readable while stopped";

    // Scanning resumes from the restart, announced at every control: no
    // burst for the stopped time, and the scan index continues.
    sim->restart();
    sim->restart();  // already running: no second notice
    clock.advance(50ms);
    sim->tick();
    EXPECT_THAT(rec.events, ElementsAre("data", "stopped", "running", "data"));
    ASSERT_EQ(rec.blocks.size(), 2u);
    // The second block starts at scan 50, straight after the stop, despite the 10 s gap.
    EXPECT_TRUE(countsFrom(rec.blocks[1], 50));

    // close notifies both controls at once, without a tick.
    sim->close();
    EXPECT_THAT(rec.events, ElementsAre("data", "stopped", "running", "data", "closed"));
    EXPECT_THAT(idleRec.events, ElementsAre("stopped", "running", "closed"));
    clock.advance(1s);
    sim->tick();
    // After close, neither tick nor restart raises any event.
    sim->restart();
    sim->tick();
    EXPECT_EQ(rec.events.size(), 5u);
    // After close the control reports itself detached, and every call fails with ServerClosed,
    // set-up queries included.
    EXPECT_FALSE(attached.attached());
    EXPECT_EQ(attached.attach().error(), Error::ServerClosed);
    EXPECT_EQ(attached.channelCount().error(), Error::ServerClosed);
    EXPECT_EQ(attached.slope(0).error(), Error::ServerClosed);
    EXPECT_EQ(attached.newestScansCounts(1).error(), Error::ServerClosed);
    EXPECT_EQ(attached.writeDigitalOutputs(1).error(), Error::ServerClosed);
}

TEST_F(SimulationTest, ChannelQueriesFollowTheConfiguration) {
    Config config = Config::defaults();
    auto sim = Simulation::create(config, clock);
    SimControl control(sim);
    EXPECT_EQ(*control.deviceString(), "SIM16");
    EXPECT_EQ(*control.modelNumber(), 100);
    ASSERT_EQ(*control.channelCount(), 16);
    EXPECT_EQ(*control.physicalChannel(14), -1);
    EXPECT_EQ(*control.physicalChannel(15), -2);
    EXPECT_EQ(*control.unitName(3), "V");
    EXPECT_DOUBLE_EQ(*control.rangeHigh(0), 10.0);
    EXPECT_DOUBLE_EQ(*control.rangeLow(0), -10.0);
    EXPECT_EQ(*control.slope(14), 4.0);
    // The values −1 and 16 lie just outside the 16 channels 0 to 15.
    for (int bad : {-1, 16}) {
        EXPECT_EQ(control.slope(bad).error(), Error::NoSuchChannel);
        EXPECT_EQ(control.unitName(bad).error(), Error::NoSuchChannel);
        EXPECT_EQ(control.currentValue(bad).error(), Error::NoSuchChannel);
    }
    // Delivery mode 2 is rejected.
    EXPECT_EQ(control.setDeliveryMode(2).error(), Error::InvalidArgument);
    EXPECT_TRUE(control.setDeviceSelection("anything")) << "a bound control takes any selection";
    // The selection is accepted but does not change the device string.
    EXPECT_EQ(*control.deviceString(), "SIM16");
}

// A listener that destroys its own control, or stops the acquisition, from
// inside an event, as a tool ending on an event does.
TEST_F(SimulationTest, HandlersMayDestroyTheirControlOrStopTheAcquisition) {
    auto sim = Simulation::create(indexConfig(), clock);
    struct SelfDestruct : acq::AcquisitionListener {
        std::unique_ptr<SimControl> control;
        int calls = 0;
        void onNewData() override {
            ++calls;
            // Resetting the pointer destroys the control from inside its own event. The simulation
            // must not reach it afterward, so only one call arrives.
            control.reset();
        }
    } selfDestruct;
    selfDestruct.control = std::make_unique<SimControl>(sim);
    selfDestruct.control->setListener(&selfDestruct);
    ASSERT_TRUE(selfDestruct.control->setDeliveryMode(1));
    ASSERT_TRUE(selfDestruct.control->attach());

    struct Stopper : acq::AcquisitionListener {
        Simulation* sim = nullptr;
        int calls = 0;
        void onNewData() override {
            ++calls;
            sim->tick();  // nested: does nothing
            // Stopping from inside the handler ends the running tick.
            sim->stop();
        }
    } stopper;
    stopper.sim = sim.get();
    SimControl other(sim);
    other.setListener(&stopper);
    ASSERT_TRUE(other.setDeliveryMode(1));
    ASSERT_TRUE(other.attach());

    clock.advance(500ms);  // ten blocks due
    sim->tick();
    // Ten blocks were due, yet each listener saw exactly one.
    EXPECT_EQ(selfDestruct.calls, 1);
    EXPECT_EQ(selfDestruct.control, nullptr);
    EXPECT_EQ(stopper.calls, 1);
    EXPECT_EQ(sim->produced(), 50u) << "stopping inside the event ends the tick";
}

TEST_F(SimulationTest, OverrunHandlerThatDetachesGetsNoBlock) {
    auto sim = Simulation::create(indexConfig(20000.0, 50.0), clock);
    struct Detacher : acq::AcquisitionListener {
        SimControl* control = nullptr;
        std::vector<std::string> events;
        void onNewData() override { events.push_back("data"); }
        void onDataOverrun() override {
            events.push_back("overrun");
            // Detaching from inside the overrun handler drops the block that caused the overrun.
            ASSERT_TRUE(control->detach());
        }
    } l;
    SimControl control(sim);
    l.control = &control;
    control.setListener(&l);
    ASSERT_TRUE(control.setDeliveryMode(1));
    ASSERT_TRUE(control.attach());
    clock.advance(3300ms);  // 66 blocks of 1000 scans, none read
    sim->tick();
    // The events are 65 data events plus the overrun; the 66th block's data event never comes.
    EXPECT_EQ(l.events.size(), 66u);
    EXPECT_EQ(l.events.back(), "overrun");
}

}  // namespace
