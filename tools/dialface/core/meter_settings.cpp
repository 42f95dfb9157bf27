/*
 * Converts one meter's settings section between profile text and a MeterSettings value.
 * readMeterSettings fetches each key with a text default and passes it through small lenient
 * readers that round, clamp or fall back, so every field lands in a usable range whatever the file
 * holds. writeMeterSettings goes the other way: it formats each field, collects the texts in a
 * settings::Batch in a fixed key order, and hands the whole batch to the profile in one put whose
 * result it returns. The two functions share no state.
 */
#include "tools/dialface/core/meter_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "common/settings/ini.h"
#include "common/settings/values.h"
#include "tools/dialface/core/texts.h"

namespace dialface {

namespace {

// A number of the file rounded to an integer and held within [lo, hi].
long long roundedWithin(double v, long long lo, long long hi) {
    // NaN maps to 0 held within [lo, hi]: with lo = 450 it gives 450, with the range [-5, -1] it
    // gives -1.
    if (std::isnan(v)) {
        return 0 < lo ? lo : (0 > hi ? hi : 0);
    }
    // Under the default rounding mode halves go to the even neighbour, so 2.5 becomes 2 and 3.5
    // becomes 4.
    const double r = std::nearbyint(v);
    // Comparing in double before the cast keeps huge values and infinities such as 1e30 away from
    // the conversion to long long, which they would overflow.
    if (r <= static_cast<double>(lo)) {
        return lo;
    }
    if (r >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<long long>(r);
}

long long readInteger(std::string_view text, long long lo, long long hi) {
    return roundedWithin(settings::toNumberOrHex(text), lo, hi);
}

// Accepts plain RGB values 0 to 0xFFFFFF, or a negative value whose 32-bit pattern is 0x800000nn;
// for example -2147483643 is 0x80000005 and passes.
bool validColour(long long v) {
    if (v >= 0 && v <= 0xFFFFFF) {
        return true;
    }
    // A system colour: the top bit and an index in the low byte.
    const auto u = static_cast<std::uint32_t>(v);
    return v < 0 && (u & 0xFFFFFF00u) == 0x80000000u;
}

ui::Colour readColour(std::string_view text, std::string_view fallback) {
    // The read is held to the int32 range so that the cast to uint32 below gives back the exact
    // bit pattern of a stored negative system colour.
    const long long v = readInteger(text, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    if (validColour(v)) {
        return static_cast<ui::Colour>(static_cast<std::uint32_t>(v));
    }
    // The fallback is read within 0 to 0xFFFFFF, so a rejected colour always becomes a plain RGB
    // colour.
    return static_cast<ui::Colour>(static_cast<std::uint32_t>(readInteger(fallback, 0, 0xFFFFFF)));
}

float readSingle(std::string_view text) {
    const double v = settings::toNumberOrHex(text);
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(v)) {
        return 0.0F;
    }
    // Clamping to the largest float keeps the narrowing defined and finite: a value of 1e40 or an
    // infinity becomes about 3.4e38 rather than an infinity.
    return static_cast<float>(std::clamp(v, -kMax, kMax));
}

// An unreadable value uses the key's default text instead; if that fails too, the result is false.
bool readBool(std::string_view text, std::string_view fallback) {
    if (const auto b = settings::toBoolOrNumber(text)) {
        return *b;
    }
    return settings::toBoolOrNumber(fallback).value_or(false);
}

// An "X" after leading blanks and followed only by blanks, in either case (e.g. "  x  "), gives no
// position; any other text is read as a number, so "X1" does not count.
std::optional<int> readPosition(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    const std::string_view trimmed = first == std::string_view::npos ? "" : text.substr(first);
    if (!trimmed.empty() && (trimmed.front() == 'X' || trimmed.front() == 'x') &&
        trimmed.find_first_not_of(' ', 1) == std::string_view::npos) {
        return std::nullopt;
    }
    // The untrimmed text is read, held within ±1000000 twips, so "-5000000" gives -1000000.
    return static_cast<int>(readInteger(text, -kMaxPositionTwips, kMaxPositionTwips));
}

std::string colourText(ui::Colour c) {
    // Stored as the signed 32-bit value (a system colour is negative).
    return settings::integerText(static_cast<std::int32_t>(c), true);
}

}  // namespace

std::string defaultCaption(int physicalChannel) {
    switch (physicalChannel) {
        case -1:
            return std::string(text::kChannelDigIn);
        case -2:
            return std::string(text::kChannelCntr);
        case -3:
            return std::string(text::kChannelRCntr);
        default:
            return std::string(text::kChannelPrefix) + std::to_string(physicalChannel);
    }
}

MeterSettings readMeterSettings(const settings::Profile& profile, std::string_view section,
                                std::string_view defaultCaptionText) {
    // Each default is passed twice for colours and booleans: once here for a missing key, and once
    // more to the reader for a key whose text cannot be used.
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(section, key, fallback);
    };
    MeterSettings s;
    s.caption = get(text::kCaption, defaultCaptionText);
    s.foreground =
        readColour(get(text::kForegroundColor, text::kDefaultForeground), text::kDefaultForeground);
    s.background =
        readColour(get(text::kBackgroundColor, text::kDefaultBackground), text::kDefaultBackground);
    s.highColour =
        readColour(get(text::kHighLimitColor, text::kDefaultHighColor), text::kDefaultHighColor);
    s.lowColour =
        readColour(get(text::kLowLimitColor, text::kDefaultLowColor), text::kDefaultLowColor);
    s.highLimit = readSingle(get(text::kHighLimitValue, text::kDefaultHighLimit));
    s.lowLimit = readSingle(get(text::kLowLimitValue, text::kDefaultLowLimit));
    s.alarm =
        readBool(get(text::kAlarmEnabled, text::kDefaultAlarmEnabled), text::kDefaultAlarmEnabled);
    // Only held to the int32 range here, so zero and negative windows pass through unchanged.
    s.window = static_cast<std::int32_t>(readInteger(
        get(text::kAverageLength, text::kDefaultAverageLength),
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    // Clamping to 0..6 always yields a defined Method enumerator: "9" gives Math (6), "-1" gives
    // None.
    s.method =
        static_cast<Method>(readInteger(get(text::kAverageMode, text::kDefaultAverageMode), 0, 6));
    s.showUnit = readBool(get(text::kShowUnit, text::kDefaultShowUnit), text::kDefaultShowUnit);
    s.showCaption =
        readBool(get(text::kShowCaption, text::kDefaultShowCaption), text::kDefaultShowCaption);
    // A stored "100" becomes 450, so the window never shrinks below the minimum.
    s.height = static_cast<int>(readInteger(get(text::kWindowHeight, text::kDefaultWindowHeight),
                                            kMinWindowTwips, kMaxWindowTwips));
    s.width = static_cast<int>(readInteger(get(text::kWindowWidth, text::kDefaultWindowWidth),
                                           kMinWindowTwips, kMaxWindowTwips));
    s.top = readPosition(get(text::kWindowTop, text::kPlatformPosition));
    s.left = readPosition(get(text::kWindowLeft, text::kPlatformPosition));
    // Read within the 16-bit range and compared with kTopMost, so 0, 1 or -2 all give kNotTopMost.
    s.alwaysOnTop =
        readInteger(get(text::kAlwaysOnTop, text::kDefaultAlwaysOnTop), -32768, 32767) == kTopMost
            ? kTopMost
            : kNotTopMost;
    s.transparency = static_cast<int>(readInteger(
        get(text::kTransparency, text::kDefaultTransparency), kMinTransparency, kMaxTransparency));
    s.borderWidth = static_cast<int>(
        readInteger(get(text::kBorderWidth, text::kDefaultBorderWidth), 0, kMaxBorderWidthRead));
    // Math and MathUnit are kept verbatim, without any parsing.
    s.math = get(text::kMath, text::kDefaultMath);
    s.mathUnit = get(text::kMathUnit, text::kDefaultMathUnit);
    // Only 5 gives a framed meter, and 0 is what the writer stores for frameless, so a read
    // followed by a write keeps the state.
    s.framed = readInteger(get(text::kBorderStyle, text::kDefaultBorderStyle), -32768, 32767) ==
               kFramedStyle;
    return s;
}

// With fixed format and no precision, to_chars writes the shortest digits that read back as the
// same float: 1000.5F gives "1000.5", and 64 chars hold even the largest float's 39 digits plus
// sign.
std::string limitText(float value) {
    std::array<char, 64> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    std::string text;
    // Infinities and NaN are written as " 0" so the file always holds a number.
    if (ec != std::errc{} || !std::isfinite(value)) {
        return " 0";
    }
    if (!std::signbit(value) || value == 0.0F) {
        text += ' ';
    }
    text.append(buf.data(), end);
    // -0.0F has its sign bit set but equals zero, so it got the blank and printed as " -0"; it is
    // stored as plain " 0".
    if (text == " -0") {
        text = " 0";
    }
    return text;
}

bool writeMeterSettings(settings::Profile& profile, std::string_view section,
                        const MeterSettings& s) {
    settings::Batch batch;
    // Values are only collected here; nothing reaches the file until profile.put(batch) at the
    // end.
    const auto put = [&](std::string_view key, std::string_view value) {
        // A text that cannot be stored (a line end in it) is left as it was.
        if (settings::ini::writable(section, key, value)) {
            batch.put(section, key, value);
        }
    };
    // No position is written as "X", which readPosition turns back into no position.
    const auto position = [](const std::optional<int>& v) {
        return v ? settings::integerText(*v) : std::string(text::kPlatformPosition);
    };
    put(text::kMath, s.math);
    put(text::kMathUnit, s.mathUnit);
    put(text::kCaption, s.caption);
    put(text::kForegroundColor, colourText(s.foreground));
    put(text::kBackgroundColor, colourText(s.background));
    put(text::kHighLimitColor, colourText(s.highColour));
    put(text::kLowLimitColor, colourText(s.lowColour));
    put(text::kHighLimitValue, limitText(s.highLimit));
    put(text::kLowLimitValue, limitText(s.lowLimit));
    put(text::kAlarmEnabled, settings::boolText(s.alarm));
    put(text::kWindowHeight, settings::integerText(s.height));
    put(text::kWindowWidth, settings::integerText(s.width));
    put(text::kWindowTop, position(s.top));
    put(text::kWindowLeft, position(s.left));
    put(text::kAlwaysOnTop, settings::integerText(s.alwaysOnTop));
    put(text::kShowUnit, settings::boolText(s.showUnit));
    put(text::kShowCaption, settings::boolText(s.showCaption));
    put(text::kAverageLength, settings::integerText(s.window, true));
    put(text::kAverageMode, settings::integerText(static_cast<int>(s.method), true));
    put(text::kTransparency, settings::integerText(s.transparency));
    put(text::kBorderWidth, settings::integerText(s.borderWidth));
    // Framed writes 5 and frameless 0, the two values the reader tells apart.
    put(text::kBorderStyle, settings::integerText(s.framed ? kFramedStyle : kFramelessStyle));
    return profile.put(batch);
}

}  // namespace dialface
