/*
 * Collects every text the meter uses as string_view constants: the settings file and station name,
 * the key names, the defaults, channel captions, messages and dialog labels. The keys and defaults
 * are used in pairs by the settings reader and writer. The defaults are written as the settings
 * file would hold them and go through the same lenient readers as file text, so each must parse to
 * the value the MeterSettings initialisers give.
 */
#pragma once

#include <string_view>

/// The meter's own texts: setting keys, defaults, messages and captions,
/// spelled exactly as users and settings files see them.
namespace dialface::text {

// Settings file; the section is the station name followed by the channel
// index + 1 ("Dialface1", "Oven A3").
inline constexpr std::string_view kSettingsFile = "dialface.ini";
// The station name main hands to startup::identify when the command line names none.
inline constexpr std::string_view kDefaultStation = "Dialface";
/// The title of every message box the meter shows.
inline constexpr std::string_view kMessageTitle = "Dialface";

// Setting keys.
inline constexpr std::string_view kCaption = "Caption";
// Keys must match existing files exactly, blanks and case included; renaming one makes stored
// values of that key be read as missing, so its default applies.
inline constexpr std::string_view kForegroundColor = "Foreground Color";
inline constexpr std::string_view kBackgroundColor = "Background Color";
inline constexpr std::string_view kHighLimitColor = "High Limit Color";
inline constexpr std::string_view kLowLimitColor = "Low Limit Color";
inline constexpr std::string_view kHighLimitValue = "High Limit Value";
inline constexpr std::string_view kLowLimitValue = "Low Limit Value";
inline constexpr std::string_view kAlarmEnabled = "Alarm Enabled";
// Some keys have blanks and some do not; both forms are part of the file format and must stay as
// spelled.
inline constexpr std::string_view kAverageLength = "AverageLength";
inline constexpr std::string_view kAverageMode = "AverageMode";
inline constexpr std::string_view kShowUnit = "ShowUnit";
inline constexpr std::string_view kShowCaption = "ShowCaption";
inline constexpr std::string_view kWindowHeight = "Window Height";
inline constexpr std::string_view kWindowWidth = "Window Width";
inline constexpr std::string_view kWindowTop = "Window Top";
inline constexpr std::string_view kWindowLeft = "Window Left";
inline constexpr std::string_view kAlwaysOnTop = "Always On Top";
inline constexpr std::string_view kTransparency = "Transparency";
inline constexpr std::string_view kBorderWidth = "BorderWidth";
inline constexpr std::string_view kMath = "Math";
inline constexpr std::string_view kMathUnit = "MathUnit";
inline constexpr std::string_view kBorderStyle = "BorderStyle";

// Defaults, as the settings file would hold them.
inline constexpr std::string_view kDefaultForeground = "0";
// Colours use the "&H…&" hexadecimal form the reader accepts; "&HFF&" and "&HFF0000&" give 0xFF
// and 0xFF0000, the MeterSettings defaults for the high and low colours.
inline constexpr std::string_view kDefaultBackground = "&HFFFFFF&";
inline constexpr std::string_view kDefaultHighColor = "&HFF&";
inline constexpr std::string_view kDefaultLowColor = "&HFF0000&";
// Plain decimals that read back as the 1000.0F and -1000.0F initial limits.
inline constexpr std::string_view kDefaultHighLimit = "1000";
inline constexpr std::string_view kDefaultLowLimit = "-1000";
// Booleans are read by settings::toBoolOrNumber, so these must stay texts it accepts.
inline constexpr std::string_view kDefaultAlarmEnabled = "false";
// "3" gives the initial data window of 3, and "0" below gives Method::None.
inline constexpr std::string_view kDefaultAverageLength = "3";
inline constexpr std::string_view kDefaultAverageMode = "0";
inline constexpr std::string_view kDefaultShowUnit = "false";
inline constexpr std::string_view kDefaultShowCaption = "true";
// Both sizes lie inside kMinWindowTwips..kMaxWindowTwips, so the clamp leaves them unchanged.
inline constexpr std::string_view kDefaultWindowHeight = "1000";
inline constexpr std::string_view kDefaultWindowWidth = "3000";
/// "X": the platform places the window.
inline constexpr std::string_view kPlatformPosition = "X";
// "-1" equals kTopMost, so a meter without this key stays on top.
inline constexpr std::string_view kDefaultAlwaysOnTop = "-1";
// Within the 1..255 range the reader clamps to.
inline constexpr std::string_view kDefaultTransparency = "100";
inline constexpr std::string_view kDefaultBorderWidth = "0";
inline constexpr std::string_view kDefaultMath = "#0";
inline constexpr std::string_view kDefaultMathUnit = "Unit";
// "5" equals kFramedStyle, so a meter without this key is framed.
inline constexpr std::string_view kDefaultBorderStyle = "5";

// Captions by channel kind.
inline constexpr std::string_view kChannelPrefix = "Channel ";
// defaultCaption uses these three for channels -1, -2 and -3.
inline constexpr std::string_view kChannelDigIn = "Channel DigIn";
inline constexpr std::string_view kChannelCntr = "Channel Cntr";
inline constexpr std::string_view kChannelRCntr = "Channel RCntr";

// The label.
inline constexpr std::string_view kError = "Error!";

// Messages (information icon, title "Dialface").
inline constexpr std::string_view kWindowInvalid = "Data Window is invalid, adjustment applied";
inline constexpr std::string_view kWindowTooLarge =
    "Data Window is too large for this Lumbex configuration, adjustment applied";

// The configuration dialog.
inline constexpr std::string_view kDialogTitle = "Dialface Configuration";
inline constexpr std::string_view kPaletteFrame = "Palette";
inline constexpr std::string_view kForeground = "Foreground";
inline constexpr std::string_view kBackground = "Background";
inline constexpr std::string_view kHighLimit = "High Limit";
inline constexpr std::string_view kLowLimit = "Low Limit";
inline constexpr std::string_view kVisualAlarmFrame = "Visual Alarm";
inline constexpr std::string_view kEnableVisualAlarm = "Enable Visual Alarm";
inline constexpr std::string_view kDataMethodFrame = "Data Method";
inline constexpr std::string_view kChannelIndexLabel = "ChnIdx:";
inline constexpr std::string_view kWindowSizeLabel = "Window Size";
inline constexpr std::string_view kDisplayFrame = "Display";
inline constexpr std::string_view kShowUnitBox = "Show Unit";
// The range in this label repeats kMinTransparency and kMaxTransparency; it must change along with
// them.
inline constexpr std::string_view kTransparencyLabel = "Transparency (1..255)";
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "Cancel";

}  // namespace dialface::text
