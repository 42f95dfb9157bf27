/*
 * Builds the two lists of the channel-selection dialog from the acquisition, moves selected
 * entries between them and turns the right list back into 256 inclusion flags. The constructor
 * attaches, reads the channel count and each physical channel number, puts each entry on the side
 * its flag picks, then detaches. ">>" and "<<" both go through move(). On OK, acceptable() or
 * accept() must pass before flags() parses the leading number of each right-list entry.
 */
#include "common/recording/channel_selection.h"

#include <algorithm>
#include <charconv>

namespace recording {

// Pads to three digits: channel 7 with physical 12 gives "007 = Lbx Chn 12", while 1000 keeps all
// four digits; flags() reads this leading number back.
std::string selectionEntry(int channel, int physical) {
    std::string number = std::to_string(channel);
    if (number.size() < 3) {
        number.insert(0, 3 - number.size(), '0');
    }
    return number + " = Lbx Chn " + std::to_string(physical);
}

void SelectionList::add(std::string entry) {
    entries.push_back(std::move(entry));
    selected.push_back(false);
}

void SelectionList::clear() {
    entries.clear();
    selected.clear();
    current = -1;
}

bool SelectionList::anySelected() const {
    return std::find(selected.begin(), selected.end(), true) != selected.end();
}

// A failed count reads as 0 and leaves both lists empty; the clamp keeps every index into
// `included` below 256.
ChannelSelection::ChannelSelection(acq::AcquisitionControl& acquisition, const Flags& included) {
    (void)acquisition.attach();
    const int n = std::clamp(acquisition.channelCount().valueOr(0), 0, 256);
    for (int c = 0; c < n; ++c) {
        std::string entry = selectionEntry(c, acquisition.physicalChannel(c).valueOr(0));
        (included[static_cast<std::size_t>(c)] ? right_ : left_).add(std::move(entry));
    }
    (void)acquisition.detach();
}

void ChannelSelection::move(SelectionList& from, SelectionList& to) {
    // Without both a selection and a current entry, nothing moves.
    if (!from.anySelected() || from.current < 0) {
        return;
    }
    // Walking down from the last index keeps the indices still to visit valid while entries are
    // erased; moved entries arrive unselected because add() pushes false.
    for (int i = static_cast<int>(from.entries.size()) - 1; i >= 0; --i) {
        const auto at = static_cast<std::size_t>(i);
        if (!from.selected[at]) {
            continue;
        }
        to.add(from.entries[at]);
        from.entries.erase(from.entries.begin() + i);
        from.selected.erase(from.selected.begin() + i);
    }
    // The current entry stays put but is clipped to the new end: current 4 with 3 entries left
    // becomes 2.
    from.current = from.entries.empty()
                       ? -1
                       : std::min<int>(from.current, static_cast<int>(from.entries.size()) - 1);
}

bool ChannelSelection::acceptable() const {
    return static_cast<int>(right_.entries.size()) <= kMaxIncluded;
}

bool ChannelSelection::accept(ui::Dialogs& dialogs, std::string_view title) const {
    if (acceptable()) {
        return true;
    }
    dialogs.message(kTooManyIncluded, title, ui::Icon::None);
    return false;
}

ChannelSelection::Flags ChannelSelection::flags() const {
    Flags flags{};
    for (const std::string& entry : right_.entries) {
        int channel = -1;
        // from_chars stops at the first non-digit, so "007 = Lbx Chn 12" gives 7; entries without
        // a leading number, or with one outside 0 ... 255, set no flag, and duplicates set the
        // same flag twice.
        const auto result = std::from_chars(entry.data(), entry.data() + entry.size(), channel);
        if (result.ec == std::errc() && channel >= 0 && channel < 256) {
            flags[static_cast<std::size_t>(channel)] = true;
        }
    }
    return flags;
}

}  // namespace recording
