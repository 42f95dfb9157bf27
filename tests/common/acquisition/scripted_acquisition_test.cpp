/*
 * Tests ScriptedAcquisition, an acquisition source that tests drive by delivering blocks, setting
 * a history, scheduling failures and firing listener events, and that logs the calls made on it.
 * Data reads need an attach, and new-data events also need delivery mode 1. Blocks delivered while
 * attached wait until a block read takes them. A history of every delivered block serves the
 * newest-scans reads.
 */
#include "tests/support/acquisition/scripted_acquisition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using acq::Error;
using acq::ScriptedAcquisition;
using Member = ScriptedAcquisition::Member;
using ::testing::ElementsAre;

// Counts each listener event so tests can see which ones fired.
struct CountingListener : acq::AcquisitionListener {
    int newData = 0, overruns = 0, stopped = 0, closed = 0;
    void onNewData() override { ++newData; }
    void onDataOverrun() override { ++overruns; }
    void onAcquisitionStopped() override { ++stopped; }
    void onServerClosed() override { ++closed; }
};

// Channel c, scan s holds 100*c + first + s, so ramps whose first values follow on join into one
// longer ramp: ramp(2,3,3) followed by ramp(2,3,6) equals ramp(2,6,3).
acq::CountBlock ramp(int channels, int scans, int first) {
    acq::CountBlock b(channels, scans);
    for (int s = 0; s < scans; ++s) {
        for (int c = 0; c < channels; ++c) {
            b.at(c, s) = static_cast<std::int16_t>(100 * c + first + s);
        }
    }
    return b;
}

TEST(ScriptedAcquisition, DataReadsAndNewDataNeedAnAttachInModeOne) {
    ScriptedAcquisition a(2);
    CountingListener l;
    a.setListener(&l);

    EXPECT_EQ(a.newestBlockCounts().error(), Error::NotAttached);
    EXPECT_EQ(a.newestScansValues(1).error(), Error::NotAttached);
    EXPECT_FALSE(a.deliver(ramp(2, 3, 0)));  // not attached: nobody hears

    ASSERT_TRUE(a.attach());
    EXPECT_FALSE(a.deliver(ramp(2, 3, 3)));  // mode 0: readable but quiet
    EXPECT_EQ(l.newData, 0);
    ASSERT_TRUE(a.setDeliveryMode(1));
    EXPECT_TRUE(a.deliver(ramp(2, 3, 6)));
    EXPECT_EQ(l.newData, 1);

    // Both blocks delivered while attached come back at once, then nothing.
    auto block = a.newestBlockCounts();
    ASSERT_TRUE(block);
    // The block delivered before the attach is not included; only the two delivered while attached
    // come back.
    EXPECT_EQ(*block, ramp(2, 6, 3));
    EXPECT_EQ(a.newestBlockCounts()->scans(), 0);

    // The history holds every block, attached or not.
    EXPECT_EQ(*a.newestScansCounts(9), ramp(2, 9, 0));

    ASSERT_TRUE(a.detach());
    EXPECT_EQ(a.newestScansCounts(1).error(), Error::NotAttached);
    // Data reads and deliveries are not logged, only the control calls.
    EXPECT_THAT(a.calls(), ElementsAre("attach", "mode 1", "detach"));
}

TEST(ScriptedAcquisition, UnreadScansAreWhatTheNextBlockReadGivesUntilANewestReadPassesThem) {
    ScriptedAcquisition a(2);
    EXPECT_EQ(a.unreadScans().error(), Error::NotAttached);
    ASSERT_TRUE(a.attach());
    a.deliver(ramp(2, 3, 0));
    a.deliver(ramp(2, 4, 3));
    EXPECT_EQ(*a.unreadScans(), 7);
    EXPECT_EQ(a.newestBlockCounts()->scans(), 7);
    EXPECT_EQ(*a.unreadScans(), 0);

    a.deliver(ramp(2, 5, 7));
    // Reading the newest 2 scans passes all 5 unread ones, which clears both the unread count and
    // the waiting block.
    EXPECT_EQ(a.newestScansCounts(2)->scans(), 2);
    EXPECT_EQ(*a.unreadScans(), 0);
    EXPECT_EQ(a.newestBlockCounts()->scans(), 0);

    a.failNext(Member::UnreadScans);
    EXPECT_EQ(a.unreadScans().error(), Error::Failed);
}

TEST(ScriptedAcquisition, ScriptedFailuresAndRecordedCalls) {
    ScriptedAcquisition a(1);
    // failNext fails the given number of coming calls; failAlways fails every call with the given
    // error until clearFailures.
    a.failNext(Member::WriteOutputs, 2);
    a.failAlways(Member::Slope, Error::ServerClosed);

    EXPECT_FALSE(a.writeDigitalOutputs(1));
    EXPECT_FALSE(a.writeDigitalOutputs(2));
    EXPECT_TRUE(a.writeDigitalOutputs(-32765));
    EXPECT_EQ(a.slope(0).error(), Error::ServerClosed);
    EXPECT_EQ(a.slope(0).error(), Error::ServerClosed);
    EXPECT_TRUE(a.intercept(0));
    // A one-channel source has no channel 1.
    EXPECT_EQ(a.intercept(1).error(), Error::NoSuchChannel);
    a.clearFailures();
    EXPECT_TRUE(a.slope(0));

    EXPECT_TRUE(a.setDeviceSelection("sim"));
    EXPECT_FALSE(a.setDeliveryMode(2));
    // Failed writes and the refused mode 2 are still logged; writes() holds only the write that
    // succeeded.
    EXPECT_THAT(a.calls(),
                ElementsAre("write 1", "write 2", "write -32765", "select sim", "mode 2"));
    EXPECT_THAT(a.writes(), ElementsAre(-32765));
    EXPECT_EQ(a.selection(), "sim");
}

TEST(ScriptedAcquisition, NewestScansAreTheEndOfTheHistoryInBothForms) {
    ScriptedAcquisition a(2, acq::Scale{2.0, 1.0});
    ASSERT_TRUE(a.attach());
    a.setHistory(ramp(2, 4, 10));

    auto counts = a.newestScansCounts(2);
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, ramp(2, 2, 12));
    auto values = a.newestScansValues(2);
    ASSERT_TRUE(values);
    // Under this Scale the expectations read count k as k*2/4 + 1, so count 113 (channel 1, last
    // scan of the ramp from 10) gives 57.5.
    EXPECT_EQ(values->at(1, 1), 113 * 2.0 / 4.0 + 1.0);

    // More than the history: the missing oldest scans read as count 0.
    auto padded = a.newestScansValues(6);
    ASSERT_TRUE(padded);
    // The oldest two of the six scans are padding, count 0, which reads as 1.0; the real history
    // starts at index 2.
    EXPECT_EQ(padded->at(0, 0), 1.0);
    EXPECT_EQ(padded->at(0, 2), 10 * 2.0 / 4.0 + 1.0);
    EXPECT_EQ(*a.currentValue(1), 113 * 2.0 / 4.0 + 1.0);

    // A block of values reaches count readers as the nearest counts.
    acq::ValueBlock v(2, 1);
    v.at(0, 0) = 3.0;
    v.at(1, 0) = -1.0;
    a.deliver(v);
    auto newest = a.newestBlockCounts();
    ASSERT_TRUE(newest);
    // 3.0 maps back to count 4, since 4*2/4 + 1 = 3, and -1.0 maps to -4.
    EXPECT_EQ(newest->at(0, 0), 4);
    EXPECT_EQ(newest->at(1, 0), -4);
}

TEST(ScriptedAcquisition, EventsFireOnDemand) {
    // Events fired on demand reach the listener without an attach or a delivery mode.
    ScriptedAcquisition a;
    CountingListener l;
    a.setListener(&l);
    a.fireNewData();
    a.fireOverrun();
    a.fireStopped();
    a.fireServerClosed();
    EXPECT_EQ(l.newData + l.overruns + l.stopped + l.closed, 4);
    EXPECT_EQ(l.closed, 1);
}

}  // namespace
