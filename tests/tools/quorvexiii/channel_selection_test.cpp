/*
 * Checks the channel selection model on its own and inside the recorder. A selection built from an
 * acquisition and a set of flags lists the included channels on the right and the rest as
 * available. Add and remove move the selected entries between the two lists, accept enforces the
 * channel limit and reports through dialogs, and flags gives the result back. The recorder test
 * feeds those flags into applyChannelSelection and checks that they show in the next run and
 * survive a restart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/recording/channel_selection.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/tools/quorvexiii/recorder_fixture.h"

namespace quorvexiii {
namespace {

using Flags = ChannelSelection::Flags;
using Strings = std::vector<std::string>;

Flags flagsOf(std::initializer_list<int> channels) {
    Flags flags{};
    for (int c : channels) {
        flags[static_cast<std::size_t>(c)] = true;
    }
    return flags;
}

// Marks each row selected and leaves the last one current. Remove moves nothing without a current
// entry, and add moves nothing without a selected one.
void select(SelectionList& list, std::initializer_list<int> rows) {
    for (int r : rows) {
        list.selected[static_cast<std::size_t>(r)] = true;
        list.current = r;
    }
}

// Each entry shows the three-digit channel index and the physical channel, so channel 3, set to
// physical 17, reads "003 = Lbx Chn 17". Flag 200 lies beyond the five channels, so it is neither
// listed nor kept.
TEST(ChannelSelection, OpensWithIncludedChannelsOnTheRight) {
    acq::ScriptedAcquisition acquisition(5);
    acquisition.channel(3).physical = 17;
    ChannelSelection selection(acquisition, flagsOf({1, 3, 200}));
    EXPECT_EQ(selection.includedList().entries, (Strings{"001 = Lbx Chn 1", "003 = Lbx Chn 17"}));
    EXPECT_EQ(selection.available().entries,
              (Strings{"000 = Lbx Chn 0", "002 = Lbx Chn 2", "004 = Lbx Chn 4"}));
    // The acquisition is attached only while the lists are built, then detached again.
    EXPECT_EQ(acquisition.calls(), (Strings{"attach", "detach"}));
    // Channels beyond the acquisition's drop out of the result.
    EXPECT_EQ(selection.flags(), flagsOf({1, 3}));
}

TEST(ChannelSelection, MovedEntriesArriveInReverseOrderWithTheSameFlags) {
    acq::ScriptedAcquisition acquisition(5);
    ChannelSelection selection(acquisition, Flags{});
    select(selection.available(), {1, 3});
    // Rows 1 and 3 arrive last first, while the available list keeps its remaining order.
    selection.add();
    EXPECT_EQ(selection.includedList().entries, (Strings{"003 = Lbx Chn 3", "001 = Lbx Chn 1"}));
    EXPECT_EQ(selection.available().entries,
              (Strings{"000 = Lbx Chn 0", "002 = Lbx Chn 2", "004 = Lbx Chn 4"}));
    EXPECT_EQ(selection.flags(), flagsOf({1, 3}));

    // "<<" back: again last first; without a current entry nothing moves.
    select(selection.includedList(), {0, 1});
    // The rows stay selected, but with no current entry remove does nothing.
    selection.includedList().current = -1;
    selection.remove();
    EXPECT_EQ(selection.includedList().entries.size(), 2u);
    selection.includedList().current = 0;
    selection.remove();
    EXPECT_TRUE(selection.includedList().entries.empty());
    EXPECT_EQ(selection.available().entries,
              (Strings{"000 = Lbx Chn 0", "002 = Lbx Chn 2", "004 = Lbx Chn 4", "001 = Lbx Chn 1",
                       "003 = Lbx Chn 3"}));
    // Nothing selected: nothing moves.
    selection.available().current = 0;
    // After the earlier move no row of the available list is selected, so a current entry alone
    // moves nothing.
    selection.add();
    EXPECT_TRUE(selection.includedList().entries.empty());
}

TEST(ChannelSelection, OkTakesFifteenAndRefusesSixteen) {
    for (int count : {15, 16}) {
        acq::ScriptedAcquisition acquisition(20);
        Flags flags{};
        for (int c = 0; c < count; ++c) {
            flags[static_cast<std::size_t>(c)] = true;
        }
        ChannelSelection selection(acquisition, flags);
        support::ScriptedDialogs dialogs;
        // Fifteen included channels are accepted; sixteen are refused with a single message naming
        // the limit of 15.
        EXPECT_EQ(selection.accept(dialogs, "Quorvexiii"), count == 15) << count;
        if (count == 15) {
            EXPECT_TRUE(dialogs.messages().empty());
            EXPECT_EQ(selection.flags(), flags);
        } else {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_EQ(dialogs.messages()[0].text,
                      "Please make sure the total Lumbex channel count is no more than 15");
        }
    }
}

class SelectionInRecorder : public testing_support::RecorderFixture {};

TEST_F(SelectionInRecorder, TheFlagsApplyFromTheNextStartAndAreKept) {
    make();
    ChannelSelection selection = recorder->openChannelSelection();
    select(selection.available(), {2, 5});
    selection.add();
    recorder->applyChannelSelection(selection.flags());
    EXPECT_EQ(recorder->included(), flagsOf({2, 5}));
    ASSERT_TRUE(recorder->start());
    // The included channels show as "Lbx #" entries, followed by the calculated one.
    EXPECT_EQ(recorder->view().channelBox, (Strings{"Lbx #   2", "Lbx #   5", "Cal 1"}));
    recorder->exit();
    // Destroying the recorder after exit and making a new one shows that the flags were kept.
    recorder.reset();
    make();
    EXPECT_EQ(recorder->included(), flagsOf({2, 5}));
}

}  // namespace
}  // namespace quorvexiii
