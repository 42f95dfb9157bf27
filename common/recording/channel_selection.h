#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/ui/dialogs.h"

/// The logic of the "Select Lumbex Channels" dialog, free of widgets: the two
/// lists, the moves between them and the inclusion flags they give on OK.
namespace recording {

inline constexpr std::string_view kSelectionTitle = "Select Lumbex Channels";
inline constexpr std::string_view kAvailableFrame = "Lumbex Channels";
inline constexpr std::string_view kAvailableTip = "Available Lumbex Channels";
inline constexpr std::string_view kIncludedFrame = "Included with CalChannels";
inline constexpr std::string_view kIncludedTip =
    "Lumbex Channels to be included to the chart and .LBX file";
inline constexpr std::string_view kAddCaption = ">>";
inline constexpr std::string_view kAddTip = "Add selected Lumbex channels ";
inline constexpr std::string_view kRemoveCaption = "<<";
inline constexpr std::string_view kRemoveTip = "Remove selected Lumbex Channels";
inline constexpr std::string_view kOkCaption = "OK";
inline constexpr std::string_view kSelectButtonTip =
    "Add or Remove Lumbex Channels to/from the Chart and .LBX file";
inline constexpr std::string_view kTooManyIncluded =
    "Please make sure the total Lumbex channel count is no more than 15";
/// The most acquired channels the dialog accepts on its right list.
inline constexpr int kMaxIncluded = 15;

/// The dialog's entry for acquired channel c: c in three digits, then
/// " = Lbx Chn " and its physical channel number.
std::string selectionEntry(int channel, int physical);

/// One list box of the dialog: its entries, which of them are selected, and
/// the current entry (-1 for none).
struct SelectionList {
    std::vector<std::string> entries;
    std::vector<bool> selected;
    int current = -1;

    void add(std::string entry);
    void clear();
    bool anySelected() const;
};

/// The dialog's state between opening and closing.
class ChannelSelection {
  public:
    using Flags = std::array<bool, 256>;

    /// Opening: attaches `acquisition`, lists every acquired channel on the
    /// right when `included` flags it, else on the left, and detaches.
    ChannelSelection(acq::AcquisitionControl& acquisition, const Flags& included);

    SelectionList& available() { return left_; }
    SelectionList& includedList() { return right_; }
    const SelectionList& available() const { return left_; }
    const SelectionList& includedList() const { return right_; }

    /// ">>": every selected entry of the left list, from the last up, is
    /// appended to the right list and leaves the left one, so that moved
    /// entries arrive in reverse order. Needs a selected and a current entry.
    void add() { move(left_, right_); }
    /// "<<": the same from the right list to the left one.
    void remove() { move(right_, left_); }

    /// "OK": with more than kMaxIncluded entries on the right, nothing (the
    /// dialog shows kTooManyIncluded and stays open); otherwise the flags of
    /// the channel numbers at the start of the right list's entries.
    bool acceptable() const;
    Flags flags() const;
    /// "OK" as the dialog does it: shows kTooManyIncluded (titled `title`)
    /// and returns false when the right list is too long, else true.
    bool accept(ui::Dialogs& dialogs, std::string_view title) const;

  private:
    static void move(SelectionList& from, SelectionList& to);

    SelectionList left_;
    SelectionList right_;
};

}  // namespace recording
