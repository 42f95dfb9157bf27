#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings/profile.h"
#include "common/ui/dialogs.h"

namespace dialface {

/// The data methods, in the order of their settings values.
enum class Method { None = 0, Min = 1, Max = 2, Ave = 3, Rms = 4, AcRms = 5, Math = 6 };

/// The platform's z-order positions the "Always On Top" setting holds.
inline constexpr int kTopMost = -1;
inline constexpr int kNotTopMost = -2;

/// The frame style values of "BorderStyle".
inline constexpr int kFramedStyle = 5;
inline constexpr int kFramelessStyle = 0;

/// Limits of the stored values.
inline constexpr int kMinTransparency = 1;
inline constexpr int kMaxTransparency = 255;
inline constexpr int kMaxBorderWidthRead = 64;
inline constexpr int kMaxBorderWidthDialog = 32;
/// The window's size is kept between these (twips), so that a meter always
/// shows: 30 to 2000 pixels at 96 dots per inch.
inline constexpr int kMinWindowTwips = 450;
inline constexpr int kMaxWindowTwips = 30000;
/// Positions are kept within ± this (twips); the window puts a meter that
/// would lie off every screen back onto one.
inline constexpr int kMaxPositionTwips = 1000000;

/// Everything "dialface.ini" keeps for one meter, as read and applied.
struct MeterSettings {
    std::string caption;
    ui::Colour foreground = 0;
    ui::Colour background = 0xFFFFFF;
    ui::Colour highColour = 0xFF;
    ui::Colour lowColour = 0xFF0000;
    float highLimit = 1000.0F;
    float lowLimit = -1000.0F;
    bool alarm = false;
    /// The data window N as read; the start corrects it against the channels.
    std::int32_t window = 3;
    Method method = Method::None;
    bool showUnit = false;
    bool showCaption = true;
    /// Window size and position in twips; no position: the platform places it.
    int height = 1000;
    int width = 3000;
    std::optional<int> top;
    std::optional<int> left;
    /// kTopMost or kNotTopMost.
    int alwaysOnTop = kTopMost;
    int transparency = 100;
    int borderWidth = 0;
    std::string math = "#0";
    std::string mathUnit = "Unit";
    /// Framed ("BorderStyle" 5) or frameless (anything else).
    bool framed = true;
};

/// The caption a meter gets when the file has none, by physical channel
/// number: "Channel " + the number for 0 or more, "Channel DigIn" for −1,
/// "Channel Cntr" for −2, "Channel RCntr" for −3; any other negative number
/// is shown as a number too.
std::string defaultCaption(int physicalChannel);

/// Reads the meter's section. Every key falls back to its default when it is
/// missing; every value is read so that the meter still shows with sane
/// values whatever text it holds:
/// - numbers leniently, "&H…&" as hexadecimal (also without the closing "&");
/// - a colour outside 0 … 0xFFFFFF (and not a system colour of the form
///   0x800000nn) falls back to that key's default;
/// - limits beyond the largest single are held at it (so that they are
///   written back as numbers);
/// - "AverageLength" is rounded and held in the 32-bit range (the start
///   corrects it against the channels); "AverageMode" above 6 is 6, below 0
///   is 0 (None);
/// - booleans by the platform's conversion ("true"/"false" in any case or a
///   number); other text gives the default;
/// - window sizes are held within kMinWindowTwips … kMaxWindowTwips and
///   positions within ± kMaxPositionTwips; "X" (any case) keeps the platform's
///   position;
/// - "Always On Top" −1 is on top, any other value is not (−2);
/// - "Transparency" is clamped to 1 … 255 and "BorderWidth" to 0 … 64.
MeterSettings readMeterSettings(const settings::Profile& profile, std::string_view section,
                                std::string_view defaultCaptionText);

/// Writes the meter's section in the order "Math", "MathUnit", "Caption",
/// "Foreground Color", "Background Color", "High Limit Color", "Low Limit
/// Color", "High Limit Value", "Low Limit Value", "Alarm Enabled", "Window
/// Height", "Window Width", "Window Top", "Window Left", "Always On Top",
/// "ShowUnit", "ShowCaption", "AverageLength", "AverageMode", "Transparency",
/// "BorderWidth", "BorderStyle". Colours, limits, "AverageLength" and
/// "AverageMode" get one blank before a non-negative number; a position the
/// platform chose is written as "X" only when the window never reported one.
/// False when the file could not be written (the meter ignores it).
bool writeMeterSettings(settings::Profile& profile, std::string_view section,
                        const MeterSettings& s);

/// A single written in plain decimal, the shortest that reads back as the
/// same single, with one blank before a non-negative number (" 1000",
/// " 1000.5", "-1000").
std::string limitText(float value);

}  // namespace dialface
