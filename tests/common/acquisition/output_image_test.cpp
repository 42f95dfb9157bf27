/*
 * Tests how the eight outputs D0 to D7 are packed into the value sent to the device, and when
 * OutputPort sends that value. OutputImage holds the bits and gives them either in the low byte
 * (byte layout) or in the high byte (word layout). The layout comes from the third character of
 * the device string. OutputPort keeps an image and the last value written in each layout. It
 * writes through the device only when the value differs from that last value or a write has been
 * forced.
 */
#include "common/acquisition/output_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/acquisition/scripted_acquisition.h"

namespace {

using acq::OutputLayout;

// Only a '7' at index 2 selects the word layout; a 7 anywhere else, or a string shorter than three
// characters, gives byte layout.
TEST(OutputImage, LayoutFollowsTheThirdCharacterOfTheDeviceString) {
    EXPECT_EQ(acq::outputLayout("KV7x"), OutputLayout::Word);
    EXPECT_EQ(acq::outputLayout("ab7"), OutputLayout::Word);
    EXPECT_EQ(acq::outputLayout("ab6"), OutputLayout::Byte);
    EXPECT_EQ(acq::outputLayout("7ab"), OutputLayout::Byte);
    EXPECT_EQ(acq::outputLayout("a7"), OutputLayout::Byte);
    EXPECT_EQ(acq::outputLayout(""), OutputLayout::Byte);
}

TEST(OutputImage, EachOutputSetsItsBitInBothLayouts) {
    for (int i = 0; i < 8; ++i) {
        acq::OutputImage image;
        image.set(i, true);
        // Output i is 1<<i in the byte image and 1<<(i+8) in the word image, so D3 is 8 in byte
        // layout and 0x0800 in word layout.
        EXPECT_EQ(static_cast<std::uint16_t>(image.byteImage()), 1u << i) << "D" << i;
        EXPECT_EQ(static_cast<std::uint16_t>(image.wordImage()), 1u << (i + 8)) << "D" << i;
        EXPECT_TRUE(image.isOn(i));
        image.set(i, false);
        EXPECT_EQ(image, acq::OutputImage{});
    }
}

TEST(OutputImage, WordLayoutPutsD7InTheSignBit) {
    acq::OutputImage image;
    image.set(7, true);
    // In word layout D7 is bit 15, which reads as -32768 in a signed 16-bit value; in byte layout
    // it is 128, and adding D3 gives 128 + 8 = 136.
    EXPECT_EQ(image.value(OutputLayout::Word), -32768);
    EXPECT_EQ(image.value(OutputLayout::Byte), 128);
    image.set(3, true);
    EXPECT_EQ(image.value(OutputLayout::Byte), 136);
    EXPECT_EQ(image.value(OutputLayout::Word), -32768 + 0x0800);
    image.set(7, false);
    EXPECT_EQ(image.value(OutputLayout::Word), 0x0800);
    EXPECT_FALSE(image.isOn(7));
    EXPECT_TRUE(image.isOn(3));
}

TEST(OutputImage, OutputsOutsideD0ToD7AreIgnored) {
    acq::OutputImage image;
    image.set(2, true);
    const acq::OutputImage before = image;
    // Indices outside 0 to 7 change nothing and always read back as off.
    for (int i : {-1, 8, 15, 100}) {
        image.set(i, true);
        EXPECT_FALSE(image.isOn(i));
    }
    EXPECT_EQ(image, before);
}

// The write rules, against a device that records every write.
class OutputPortTest : public ::testing::Test {
  protected:
    std::vector<std::int16_t> writes() const { return device.writes(); }
    // A four-channel scripted device that records each value written to it.
    acq::ScriptedAcquisition device{4};
};

TEST_F(OutputPortTest, FlushWritesChangesAndForcedWritesOnly) {
    acq::OutputPort port(OutputLayout::Byte);
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::NotNeeded);  // 0 equals the last written 0
    port.forceNextWrite();
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Written);  // forced: 0 again
    EXPECT_FALSE(port.forcePending());
    port.set(3, true);
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Written);
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::NotNeeded);
    port.set(3, false);
    port.set(3, true);  // changed and back within one cycle: nothing to write
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::NotNeeded);
    port.forceNextWrite();
    port.set(3, false);
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Written);
    // A forced write followed by a change back to the value written before
    // the force still reaches the device.
    port.forceNextWrite();
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Written);
    port.set(3, true);
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Written);
    // The log traces the steps: the forced 0, D3 on (8), D3 off under a force (0), the bare force
    // writing 0 again, and D3 on (8).
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{0, 8, 0, 0, 8}));
}

// request sets one output and writes at once, but only when that output's state changes; a request
// that writes nothing leaves the pending force in place.
TEST_F(OutputPortTest, RequestWritesAtOnceAndOnlyWhenTheOutputChanges) {
    acq::OutputPort port(OutputLayout::Word);
    port.forceNextWrite();
    // Asking for the state the output already has writes nothing, forced or not.
    EXPECT_EQ(port.request(7, false, device), acq::WriteOutcome::NotNeeded);
    EXPECT_TRUE(port.forcePending());
    EXPECT_EQ(port.request(7, true, device), acq::WriteOutcome::Written);
    EXPECT_EQ(port.request(7, true, device), acq::WriteOutcome::NotNeeded);
    EXPECT_EQ(port.request(7, false, device), acq::WriteOutcome::Written);
    // D8 lies outside D0 to D7, so nothing changes and nothing is written.
    EXPECT_EQ(port.request(8, true, device), acq::WriteOutcome::NotNeeded);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{-32768, 0}));
    EXPECT_EQ(port.lastWritten(OutputLayout::Word), 0);
}

// After the switch to word layout, the same D0 bit is 256, which differs from the 0 remembered for
// that layout, so it is written even though byte 1 was already sent.
TEST_F(OutputPortTest, EachLayoutRemembersItsOwnLastValue) {
    acq::OutputPort port(OutputLayout::Byte);
    port.set(0, true);
    ASSERT_EQ(port.flush(device), acq::WriteOutcome::Written);
    port.setLayout(OutputLayout::Word);
    // The word value 256 was never written in word layout.
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Written);
    EXPECT_EQ(port.lastWritten(OutputLayout::Byte), 1);
    EXPECT_EQ(port.lastWritten(OutputLayout::Word), 256);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{1, 256}));
}

TEST_F(OutputPortTest, AFailedWriteIsNotRepeatedUntilTheNextChangeOrForce) {
    acq::OutputPort port(OutputLayout::Byte);
    device.failNext(acq::ScriptedAcquisition::Member::WriteOutputs);
    port.set(1, true);
    // After the failed write of 2 the next flush reports NotNeeded, so a failure is not retried on
    // its own. The force sends 2 again; calls() logs both attempts, while writes() keeps only the
    // one that succeeded.
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Failed);
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::NotNeeded);
    port.forceNextWrite();
    EXPECT_EQ(port.flush(device), acq::WriteOutcome::Written);
    EXPECT_EQ(writes(), (std::vector<std::int16_t>{2}));
    EXPECT_EQ(device.calls(), (std::vector<std::string>{"write 2", "write 2"}));
}

}  // namespace
