/*
 * Tests of the recorder core, driven through RecorderFixture. Each slot gets an expression and a
 * Max/Min range. start() checks the slots and attaches to the scripted acquisition, and each
 * delivered block is evaluated into int16 counts that the fixture's chart keeps. The tests check
 * those counts, the look-back, running-sum and rate tokens, included acquired channels passed
 * through untouched, and the View flags and editor boxes before, during and after a run.
 * Parameterised suites list the reasons start() refuses and the ways a run ends, and check the
 * shared stopped state each one leaves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tools/quorvexiii/recorder_fixture.h"
#include "tools/quorvexiii/core/texts.h"

namespace quorvexiii {
namespace {

using testing_support::RecorderFixture;
using Member = acq::ScriptedAcquisition::Member;

class PipelineTest : public RecorderFixture {};

// The range [-10, 10] maps 10 and the out-of-range 20 both to 32764 and -10 to -32768. 0 gives 0
// and 5 gives half of 32768. The fifth sample adds only #1/10000 to 5 and still lands on 16384.
TEST_F(PipelineTest, ConvertsValuesToCountsOfTheSlotRange) {
    make();
    configure(0, "#0+#1/10000", "10", "-10");
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(6, {{0, {10, -10, 0, 5, 5, 20}}, {1, {0, 0, 0, 0, 4, 0}}}));
    ASSERT_EQ(chart.blocks().size(), 1u);
    EXPECT_EQ(chart.blocks()[0].channels(), 1);
    EXPECT_EQ(charted(0), (std::vector<std::int16_t>{32764, -32768, 0, 16384, 16384, 32764}));
    // The reading is the active channel's last count back in engineering units.
    ASSERT_TRUE(recorder->view().reading.has_value());
    EXPECT_DOUBLE_EQ(*recorder->view().reading, countValue(32764, 10, -10));
}

// Built with twelve acquired channels so that two-digit channel numbers such as #10 exist.
class TwelveChannels : public RecorderFixture {
  protected:
    TwelveChannels() : RecorderFixture(12) {}
};

TEST_F(TwelveChannels, HigherChannelNumbersAreReplacedFirst) {
    make();
    // If #1 were replaced first, "#10" would become the value of #1 followed by a 0. The expected
    // 100 - 20 = 80 shows that #10 was taken whole.
    configure(0, "#10-#1");
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(1, {{1, {20}}, {10, {100}}}));
    EXPECT_EQ(charted(0), std::vector<std::int16_t>{80});
}

TEST_F(PipelineTest, LookBackReachesIntoThePreviousBlockAndReadsZeroBeforeTheFirst) {
    make();
    // #B0 is channel 0 two scans back and #A1 is channel 1 one scan back. The history depth is set
    // by the deepest look-back, and scans before the run read as 0.
    configure(0, "#B0");
    configure(1, "#A1");
    ASSERT_TRUE(recorder->start());
    EXPECT_EQ(recorder->tables().depth, 2);
    acquisition.deliver(block(3, {{0, {4, 8, 12}}, {1, {40, 44, 48}}}));
    // Channel 0's third scan reads its first, 4; channel 1's second and third scans read 40 and
    // 44.
    EXPECT_EQ(charted(0), (std::vector<std::int16_t>{0, 0, 4}));
    EXPECT_EQ(charted(1), (std::vector<std::int16_t>{0, 40, 44}));
    acquisition.deliver(block(2, {{0, {16, 20}}, {1, {52, 56}}}));
    // The history carries across blocks: two scans before 16 is 8 and one scan before 52 is 48,
    // both from the previous block.
    EXPECT_EQ(charted(0), (std::vector<std::int16_t>{8, 12}));
    EXPECT_EQ(charted(1), (std::vector<std::int16_t>{48, 52}));

    // A new run starts from zeros again.
    recorder->stop();
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(1, {{0, {100}}, {1, {100}}}));
    EXPECT_EQ(charted(0), std::vector<std::int16_t>{0});
    EXPECT_EQ(charted(1), std::vector<std::int16_t>{0});
}

TEST_F(PipelineTest, SlotsShareOneSameSignSumAdvancedOncePerScan) {
    make();
    configure(0, "#intg0");
    configure(1, "#intg0");
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(5, {{0, {4, 8, -4, -8, 12}}}));
    // The sum restarts whenever the sign changes: 4, then 4+8=12, then -4 starts anew, -4-8=-12,
    // then 12 starts anew. Both slots read #intg0 and see the same sums, so the sum advances once
    // per scan, not once per slot.
    const std::vector<std::int16_t> sums{4, 12, -4, -12, 12};
    EXPECT_EQ(charted(0), sums);
    EXPECT_EQ(charted(1), sums);
    // integratorSum(0) holds the last sum, which the next block continues from.
    EXPECT_EQ(recorder->integratorSum(0), 12);
    // The sums carry into the next block and restart at the next Start.
    acquisition.deliver(block(1, {{0, {4}}}));
    // 12 carried from the previous block plus 4.
    EXPECT_EQ(charted(0), std::vector<std::int16_t>{16});
    recorder->stop();
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(1, {{0, {4}}}));
    EXPECT_EQ(charted(0), std::vector<std::int16_t>{4});
}

TEST_F(PipelineTest, RateTokenAndLookBackZeroAreDistinct) {
    acquisition.setSampleRate(1000);
    make();
    // With a sample rate of 1000, "#@" is the rate and "#@0" is channel 0 with a look-back of
    // zero: 100 * 4 + 1000 = 1400.
    configure(0, "#@0*4+#@");
    ASSERT_TRUE(recorder->start());
    // The tables note that the expression uses the rate token.
    EXPECT_TRUE(recorder->tables().rate);
    acquisition.deliver(block(1, {{0, {100}}}));
    EXPECT_EQ(charted(0), std::vector<std::int16_t>{1400});
}

TEST_F(PipelineTest, ScaleAndInterceptOfEachChannelApply) {
    acquisition.channel(2).scale = {8, 100};  // value = 2 * count + 100
    make();
    configure(0, "#2");
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(1, {{2, {50}}}));
    // The count 50 becomes the value 2 * 50 + 100 = 200 before the expression reads it.
    EXPECT_EQ(charted(0), std::vector<std::int16_t>{200});
}

TEST_F(PipelineTest, IncludedChannelsLeadAndPassThroughUntouched) {
    acquisition.channel(3).physical = 17;
    acquisition.channel(3).unit = "degC";
    acquisition.channel(3).scale = {2, 1};
    make();
    // Included channels 1 and 3 come first in the output, then the enabled slots 0 and 2, four
    // outputs in all.
    include({1, 3});
    configure(0, "#1", "10", "-10");
    configure(2, "#3*2", "100", "0");
    recorder->setBox(Box::Unit, "mV");
    recorder->setBox(Box::Annotation, "Double");
    ASSERT_TRUE(recorder->start());

    const auto& outs = recorder->outputChannels();
    ASSERT_EQ(outs.size(), 4u);
    EXPECT_EQ(recorder->includedCount(), 2);
    EXPECT_FALSE(outs[1].calculated);
    EXPECT_EQ(outs[1].source, 3);
    EXPECT_EQ(outs[1].annotation, "Lbx Physical Chn=17");
    EXPECT_EQ(outs[1].unit, "degC");
    // An included channel's range is its scale applied to ±32768 counts: slope 2 gives 2/4 = 0.5
    // per count, plus intercept 1.
    EXPECT_DOUBLE_EQ(outs[1].max, 2.0 / 4 * 32768 + 1);
    EXPECT_DOUBLE_EQ(outs[1].min, 2.0 / 4 * -32768 + 1);
    // For a calculated output, source is the slot index. The Unit and Annotation boxes set just
    // before start() appear on slot 2's output.
    EXPECT_TRUE(outs[3].calculated);
    EXPECT_EQ(outs[3].source, 2);
    EXPECT_EQ(outs[3].unit, "mV");
    EXPECT_EQ(outs[3].annotation, "Double");
    EXPECT_EQ(outs[3].max, 100);
    // Included entries are named by channel number and calculated ones by one-based slot number,
    // so slot 2 shows as "Cal 3".
    EXPECT_EQ(recorder->view().channelBox,
              (std::vector<std::string>{"Lbx #   1", "Lbx #   3", "Cal 1", "Cal 3"}));
    // The run opens on the first calculated output, index 2 after the two included ones.
    EXPECT_EQ(recorder->activeChannel(), 2);
    EXPECT_EQ(recorder->view().channelBoxIndex, 2);
    EXPECT_EQ(chart.activeTrace(), 2);

    acquisition.deliver(block(2, {{1, {12345, -32768}}, {3, {-7, 32767}}}));
    // Included channels are charted as their raw counts, even at the int16 extremes.
    EXPECT_EQ(charted(0), (std::vector<std::int16_t>{12345, -32768}));
    EXPECT_EQ(charted(1), (std::vector<std::int16_t>{-7, 32767}));
    // #1 with value 12345 is far above Max 10; #3 = 0.5 * count + 1.
    EXPECT_EQ(charted(2), (std::vector<std::int16_t>{32764, -32768}));
    // Slot 2 doubles channel 3's value, whose scale gives 0.5 * count + 1.
    const double v0 = (-7 * 0.5 + 1) * 2, v1 = (32767 * 0.5 + 1) * 2;
    EXPECT_EQ(charted(3), (std::vector<std::int16_t>{toCount(v0, scalingFor(100, 0)),
                                                     toCount(v1, scalingFor(100, 0))}));
}

TEST_F(PipelineTest, StartSetsUpDeliveryAndTheRunView) {
    make();
    configure(1, "#0");
    // Only slot 1 stays enabled, so it is the single output and the one the editor shows.
    clearSlot(0);
    ASSERT_TRUE(recorder->start());
    EXPECT_TRUE(recorder->running());
    // The set-up attach with delivery mode 0, then mode 1 for the run.
    const auto& calls = acquisition.calls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(calls.end() - 6, calls.end()),
        (std::vector<std::string>{"detach", "mode 0", "attach", "detach", "mode 1", "attach"}));
    EXPECT_TRUE(acquisition.attached());

    const View& v = recorder->view();
    EXPECT_EQ(v.frameCaption, "Active Channel");
    EXPECT_TRUE(v.displayFrameVisible);
    EXPECT_FALSE(v.startEnabled);
    EXPECT_TRUE(v.stopEnabled);
    EXPECT_TRUE(v.recordEnabled);
    EXPECT_FALSE(v.menuEnabled);
    EXPECT_FALSE(v.maxBoxEnabled);
    EXPECT_FALSE(v.minBoxEnabled);
    EXPECT_FALSE(v.expressionBoxEnabled);
    EXPECT_FALSE(v.unitBoxEnabled);
    // During a run the annotation box is the only slot box left editable.
    EXPECT_TRUE(v.annotationBoxEnabled);
    EXPECT_FALSE(v.channelSelectEnabled);
    EXPECT_TRUE(v.maxLabelEnabled && v.readingLabelEnabled && v.minLabelEnabled);
    EXPECT_TRUE(v.spreadEnabled);
    // The editor shows the first enabled slot.
    EXPECT_EQ(v.editor.expression, "#0");
    // The single output is named after slot 1, one-based as "Cal 2".
    EXPECT_EQ(v.channelBox, std::vector<std::string>{"Cal 2"});
    ASSERT_TRUE(v.swatch.has_value());
    // The swatch shows the colour of the active trace, trace 0 here.
    EXPECT_EQ(*v.swatch, chart.traceColour(0));
}

TEST_F(PipelineTest, SelectingAnEntryDuringARunMakesItActive) {
    acquisition.channel(2).physical = 9;
    make();
    // Entry 0 is included channel 2, and entries 1 and 2 are slots 0 and 1.
    include({2});
    configure(0, "#0", "5", "-5");
    configure(1, "#1", "1", "0");
    ASSERT_TRUE(recorder->start());
    recorder->selectEntry(2);
    EXPECT_EQ(recorder->activeChannel(), 2);
    EXPECT_EQ(chart.activeTrace(), 2);
    EXPECT_EQ(recorder->view().editor.expression, "#1");
    EXPECT_EQ(recorder->view().editor.max, "1");
    recorder->selectEntry(0);
    // Showing an included channel puts its physical channel number in the expression box and its
    // +32768 count in engineering units as Max.
    EXPECT_EQ(recorder->view().editor.expression, "Lumbex Physical Channel:9");
    EXPECT_EQ(recorder->view().editor.max, "32768");
    // The slots themselves are untouched by showing them.
    EXPECT_EQ(recorder->slots()[1].expression, "#1");

    acquisition.deliver(block(1, {{2, {1234}}}));
    ASSERT_TRUE(recorder->view().reading.has_value());
    // With entry 0 active, the reading follows included channel 2, which here equals its count,
    // 1234.
    EXPECT_DOUBLE_EQ(*recorder->view().reading, 1234);
}

TEST_F(PipelineTest, AFormulaThatFailsDuringTheRunStopsItWithAMessage) {
    make();
    configure(0, "sqrt(#0)");
    configure(1, "#0");
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(2, {{0, {16, 4}}}));
    EXPECT_EQ(charted(0), (std::vector<std::int16_t>{4, 0}));
    // sqrt(-4) fails within the second block. That ends the run: it detaches, charts nothing for
    // the block, shows one error message and enables Start again.
    acquisition.deliver(block(2, {{0, {16, -4}}}));
    EXPECT_FALSE(recorder->running());
    EXPECT_FALSE(acquisition.attached());
    EXPECT_EQ(chart.blocks().size(), 1u);  // the failed block is not charted
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text,
              "Failed to evaluate the equation. Please fix the error and start again");
    EXPECT_EQ(dialogs.messages()[0].icon, ui::Icon::Error);
    EXPECT_EQ(dialogs.messages()[0].title, "Quorvexiii");
    EXPECT_TRUE(recorder->view().startEnabled);
}

TEST_F(PipelineTest, ValuesOutsideEveryRangeStillGiveCounts) {
    make();
    configure(0, "1/#0", "10", "-10");          // 1/0 is infinite
    configure(1, "-log10(abs(#0))", "1", "0");  // -log10(0) likewise
    // A range so narrow that its scale is infinite: 0 * infinity is no number.
    configure(2, "#0", "1e-320", "-1e-320");
    ASSERT_TRUE(recorder->start());
    acquisition.deliver(block(2, {{0, {0, -3}}}));
    // If the run stopped, the shown message texts are printed to tell which formula was refused.
    EXPECT_TRUE(recorder->running()) << testing::PrintToString(messageTexts());
    // 1/0 and -log10(0) are both +infinity and give the top count.
    EXPECT_EQ(charted(0)[0], kTopCount);
    EXPECT_EQ(charted(1)[0], kTopCount);
    // Both the no-number from 0 and the -infinity from -3 end at the bottom count.
    EXPECT_EQ(charted(2), (std::vector<std::int16_t>{kBottomCount, kBottomCount}));
}

// --- Start refusals ----------------------------------------------------------

struct Refusal {
    // Used as the test name suffix and by PrintTo.
    const char* name;
    // Sets up slots or the acquisition before the shared Start.
    std::function<void(RecorderFixture&)> arrange;
    // The exact message texts expected, in order.
    std::vector<std::string> messages;
    // The icon that every shown message must carry.
    ui::Icon icon;
};

// Lets gtest print a case by its name.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class RefusedStart : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedStart, ShowsItsMessageAndLeavesTheRecorderStopped) {
    // RecorderFixture is a gtest Test, so a local instance must define TestBody. Sixteen channels
    // let the 16-channel limit be reached.
    struct Fixture : RecorderFixture {
        Fixture() : RecorderFixture(16) {}
        void TestBody() override {}
    } f;
    f.make();
    GetParam().arrange(f);
    // Editing entry 1's annotation checks that even a refused Start stores the selected slot's
    // boxes.
    f.recorder->selectEntry(1);
    f.recorder->setBox(Box::Annotation, "edited");

    EXPECT_FALSE(f.recorder->start());

    EXPECT_EQ(f.messageTexts(), GetParam().messages);
    for (const auto& m : f.dialogs.messages()) {
        EXPECT_EQ(m.icon, GetParam().icon);
        EXPECT_EQ(m.title, "Quorvexiii");
    }
    const View& v = f.recorder->view();
    EXPECT_FALSE(f.recorder->running());
    EXPECT_TRUE(v.startEnabled);
    EXPECT_FALSE(v.stopEnabled);
    EXPECT_FALSE(v.recordEnabled);
    EXPECT_TRUE(v.expressionBoxEnabled);
    EXPECT_EQ(v.frameCaption, "Config Channels");
    EXPECT_FALSE(v.displayFrameVisible);
    EXPECT_FALSE(f.acquisition.attached());
    EXPECT_TRUE(f.chart.blocks().empty());
    // Only the selected slot's boxes were stored; no settings were written.
    EXPECT_EQ(f.recorder->slots()[1].annotation, "edited");
    EXPECT_FALSE(f.settingsDir.read("QuorvexIII.ini").has_value());
    // With nothing attached, delivering a block returns false.
    EXPECT_EQ(f.acquisition.deliver(f.block(1, {})), false);
}

const std::string kNotFound = "Some channels are not found in equation ";

// An empty expression disables a slot, yet its equal Max and Min still refuse the start. A read of
// the newest scans that always fails breaks the trial evaluation just as a bad formula does.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedStart,
    ::testing::Values(
        Refusal{"EqualRangeInADisabledSlot",
                [](RecorderFixture& f) { f.configure(5, "", "3", "3"); },
                {"Min/Max value should not be the same"},
                ui::Icon::None},
        Refusal{"NoEnabledSlot",
                [](RecorderFixture& f) {
                    // "na" in either case disables a slot.
                    f.configure(0, "na");
                    f.configure(3, "NA");
                },
                {"At least one calculated channel has to be assigned"},
                ui::Icon::None},
        Refusal{"ElevenIncludedAndSixSlots",
                [](RecorderFixture& f) {
                    // 11 included plus 6 slots is 17, one more than the limit of 16.
                    f.include({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
                    for (int k = 0; k < 6; ++k) {
                        f.configure(k, "#0");
                    }
                },
                {"Please remove at least 1 Lumbex channels so that the total channel count "
                 "(Lumbex Channels + Calculated Channels) is no more than 16"},
                ui::Icon::None},
        Refusal{"FifteenIncludedAndTwoSlots",
                [](RecorderFixture& f) {
                    // 15 included plus two enabled slots is again 17.
                    f.include({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
                    f.configure(1, "#1");
                },
                {"Please remove at least 1 Lumbex channels so that the total channel count "
                 "(Lumbex Channels + Calculated Channels) is no more than 16"},
                ui::Icon::None},
        Refusal{"ChannelsNotFoundInEverySlot",
                [](RecorderFixture& f) {
                    // #20 is beyond the 16 channels, and upper-case #INTG0 is not taken as the
                    // integrator token. Every slot is checked for missing channels, and each
                    // failing slot gets its own message.
                    f.configure(2, "#20");
                    f.configure(4, "#INTG0");
                    f.configure(6, "#0+");  // not tried once a slot has failed
                },
                {kNotFound + "2: #20", kNotFound + "4: #INTG0"},
                ui::Icon::Error},
        Refusal{"TrialEvaluationFails",
                [](RecorderFixture& f) { f.configure(3, "#0+"); },
                {"Failed to evaluate the equation. Please fix the error and start again"},
                ui::Icon::Error},
        Refusal{"TrialReadFails",
                [](RecorderFixture& f) { f.acquisition.failAlways(Member::NewestScans); },
                {"Failed to evaluate the equation. Please fix the error and start again"},
                ui::Icon::Error}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

class NotFoundTest : public RecorderFixture {};

TEST_F(NotFoundTest, NamesTheZeroBasedSlotIndex) {
    make();
    // The message uses the index 0 itself.
    configure(0, "#20");  // shown to the user as "Cal 1"
    EXPECT_FALSE(recorder->start());
    EXPECT_EQ(messageTexts(),
              std::vector<std::string>{"Some channels are not found in equation 0: #20"});
}

// --- Stop --------------------------------------------------------------------

struct StopCause {
    // Used as the test name suffix and by PrintTo.
    const char* name;
    // Ends the run that the test has started.
    std::function<void(RecorderFixture&)> cause;
    // The message texts the cause must show; empty for a silent stop.
    std::vector<std::string> messages;
};

void PrintTo(const StopCause& c, std::ostream* os) {
    *os << c.name;
}

class StopTest : public ::testing::TestWithParam<StopCause> {};

TEST_P(StopTest, EndsTheRunAndRestoresTheConfigurationView) {
    struct Fixture : RecorderFixture {
        void TestBody() override {}
    } f;
    f.make();
    // Included channel 4 is output 0, slot 0 output 1 and slot 2 output 2. Slot 0's annotation
    // "first" lets the restored editor be checked.
    f.include({4});
    f.configure(0, "#0", "10", "-10");
    f.recorder->setBox(Box::Annotation, "first");
    f.configure(2, "#1");
    ASSERT_TRUE(f.recorder->start());
    // One block is charted so the test can later show that nothing more arrives.
    f.acquisition.deliver(f.block(1, {}));
    ASSERT_EQ(f.chart.blocks().size(), 1u);

    GetParam().cause(f);

    EXPECT_FALSE(f.recorder->running());
    EXPECT_FALSE(f.acquisition.attached());
    EXPECT_EQ(f.messageTexts(), GetParam().messages);
    const View& v = f.recorder->view();
    EXPECT_EQ(v.frameCaption, "Config Channels");
    EXPECT_FALSE(v.displayFrameVisible);
    EXPECT_TRUE(v.startEnabled);
    EXPECT_FALSE(v.stopEnabled || v.recordEnabled || v.closeEnabled || v.pauseEnabled ||
                 v.spreadEnabled);
    EXPECT_TRUE(v.menuEnabled);
    EXPECT_TRUE(v.maxBoxEnabled && v.minBoxEnabled && v.expressionBoxEnabled && v.unitBoxEnabled &&
                v.channelSelectEnabled);
    EXPECT_FALSE(v.maxLabelEnabled || v.readingLabelEnabled || v.minLabelEnabled);
    EXPECT_FALSE(v.swatch.has_value());
    // After a run the channel box lists all sixteen slots again, enabled or not, and selects slot
    // 0.
    ASSERT_EQ(v.channelBox.size(), 16u);
    EXPECT_EQ(v.channelBox.front(), "Cal 1");
    EXPECT_EQ(v.channelBox.back(), "Cal 16");
    EXPECT_EQ(v.channelBoxIndex, 0);
    EXPECT_EQ(f.recorder->selectedSlot(), 0);
    EXPECT_EQ(v.editor.annotation, "first");
    EXPECT_EQ(v.editor.max, "10");
    EXPECT_EQ(f.chart.activeTrace(), 1);  // trace Na
    // Nothing more reaches the chart, and a later Start works.
    f.acquisition.deliver(f.block(1, {}));
    EXPECT_EQ(f.chart.blocks().size(), 1u);
    EXPECT_TRUE(f.recorder->start());
}

// Each cause ends the run the same way; only the overrun shows a message.
INSTANTIATE_TEST_SUITE_P(
    Causes, StopTest,
    ::testing::Values(
        StopCause{"Button", [](RecorderFixture& f) { f.recorder->stop(); }, {}},
        StopCause{
            "AcquisitionStopped", [](RecorderFixture& f) { f.acquisition.fireStopped(); }, {}},
        StopCause{"DataOverrun",
                  [](RecorderFixture& f) { f.acquisition.fireOverrun(); },
                  {"Your PC is too slow for the operation, please lower Lumbex sample rate"}},
        StopCause{"FailedBlockRead",
                  [](RecorderFixture& f) {
                      // A failed read of the newest block during delivery ends the run without a
                      // message, as does a failed slope read.
                      f.acquisition.failNext(Member::NewestBlock);
                      f.acquisition.deliver(f.block(1, {}));
                  },
                  {}},
        StopCause{"FailedScaleRead",
                  [](RecorderFixture& f) {
                      f.acquisition.failNext(Member::Slope);
                      f.acquisition.deliver(f.block(1, {}));
                  },
                  {}},
        StopCause{"ServerClosed",
                  [](RecorderFixture& f) {
                      // A closed server asks the window to quit and writes no settings file.
                      f.acquisition.fireServerClosed();
                      EXPECT_TRUE(f.recorder->view().quit);
                      EXPECT_FALSE(f.settingsDir.read("QuorvexIII.ini").has_value());
                  },
                  {}}),
    [](const ::testing::TestParamInfo<StopCause>& info) { return info.param.name; });

TEST(StoppedEvents, AreIgnoredWhileNoRunIsGoing) {
    struct Fixture : RecorderFixture {
        void TestBody() override {}
    } f;
    f.make();
    // An unstored edit in the box shows whether the events reloaded the editor.
    f.recorder->setBox(Box::Expression, "#3 typed, not stored yet");
    f.acquisition.fireOverrun();
    f.acquisition.fireStopped();
    EXPECT_TRUE(f.dialogs.messages().empty());
    EXPECT_EQ(f.recorder->view().editor.expression, "#3 typed, not stored yet");
}

// --- Editor ------------------------------------------------------------------

class EditorTest : public RecorderFixture {};

TEST_F(EditorTest, SelectingASlotStoresTheBoxesIntoThePreviousOne) {
    make();
    // Mask 0b1011 has bits 0, 1 and 3 set, so slot 2 is not charted and slot 1 is.
    chart.setChannelMask(0b1011);
    // Boxes in the order Max, Min, Expression, Unit, Annotation. " 12abc" is read as 12, dropping
    // the leading space and trailing letters.
    recorder->setBoxes({" 12abc", "-3", "#1*2", "mA", "Current"});
    recorder->selectEntry(2);
    const Slot& first = recorder->slots()[0];
    EXPECT_EQ(first.max, 12);
    EXPECT_EQ(first.min, -3);
    EXPECT_EQ(first.expression, "#1*2");
    EXPECT_EQ(first.unit, "mA");
    EXPECT_EQ(first.annotation, "Current");
    EXPECT_EQ(recorder->selectedSlot(), 2);
    // Slot 2 was never edited, so it shows its defaults.
    EXPECT_EQ(recorder->view().editor, (EditorBoxes{"10", "-10", "", "Volt", "CalChn3"}));
    EXPECT_FALSE(recorder->view().chartIt);  // bit 2 of the mask
    recorder->selectEntry(1);
    EXPECT_TRUE(recorder->view().chartIt);
    recorder->selectEntry(0);
    // Showing slot 0 again writes its stored numbers, so " 12abc" comes back as "12".
    EXPECT_EQ(recorder->view().editor, (EditorBoxes{"12", "-3", "#1*2", "mA", "Current"}));
}

TEST_F(EditorTest, StartKeepsTheEditOfTheSelectedSlotAndStopShowsSlotZero) {
    make();
    configure(2, "#1");
    recorder->setBox(Box::Annotation, "Pressure");
    ASSERT_TRUE(recorder->start());
    // Slot 2 is output 1, after slot 0 with its "#0".
    EXPECT_EQ(recorder->slots()[2].annotation, "Pressure");
    EXPECT_EQ(recorder->outputChannels()[1].annotation, "Pressure");
    recorder->stop();
    EXPECT_EQ(recorder->view().editor.annotation, "CalChn1");
    EXPECT_EQ(recorder->view().editor.expression, "#0");
    EXPECT_EQ(recorder->slots()[2].annotation, "Pressure");
}

}  // namespace
}  // namespace quorvexiii
