#pragma once

#include <string_view>

/// The recorder's own texts, spelled exactly as users and settings files see
/// them; the family's are in common/recording (channel_recorder.h,
/// captions.h, scan_expressions.h).
namespace quorvexiii::text {

// Settings file and section.
inline constexpr std::string_view kSettingsFile = "QuorvexIII.ini";
inline constexpr std::string_view kDefaultStation = "Quorvexiii";

// Messages (plain boxes).
inline constexpr std::string_view kNoChannel = "At least one calculated channel has to be assigned";

/// The channel-box entry of a slot, followed by its number from 1.
inline constexpr std::string_view kSlotPrefix = "Cal ";

}  // namespace quorvexiii::text
