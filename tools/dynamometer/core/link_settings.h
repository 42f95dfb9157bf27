#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/recording/display_controls.h"
#include "common/settings/profile.h"

namespace dynamometer {

/// The serial link's settings as the dialog edits them. Multi-line texts
/// hold CR LF between their lines; "<cr>" and "<lf>" stay escaped until the
/// port is started.
struct LinkSettings {
    std::string com{"1"};
    std::string baud{"9600"};
    std::string init{"H<cr>"};
    std::string read{"OD<cr>"};
    std::string interval{"40"};
    /// "L+ R-": a line holding "R" negates its torque; otherwise "L" does.
    bool leftPositive = true;
    bool operator==(const LinkSettings&) const = default;
};

/// Reads the link's keys from `section` (defaults for missing ones).
LinkSettings readLinkSettings(const settings::Profile& profile, std::string_view section);
/// Writes the link's keys through `put`, which leaves out a value the
/// settings file cannot hold (and only that one).
void writeLinkSettings(const recording::SettingPut& put, const LinkSettings& s);

/// "<p>" in the settings file and CR LF in memory.
std::string fromFileText(std::string_view text);
std::string toFileText(std::string_view text);

/// "<cr>" becomes character 13 and "<lf>" character 10; nothing else changes.
std::string applyEscapes(std::string_view text);
/// The lines of a multi-line text, split at CR LF; none for an empty text.
std::vector<std::string> splitLines(std::string_view text);

/// The integer part of the interval setting, read leniently and limited to
/// what a timer takes.
long long intervalSetting(std::string_view text);
/// The polling timer's period for an interval setting: its magnitude, or
/// 1 ms for 0. Negative settings select character-by-character sending.
std::chrono::milliseconds pollingPeriod(long long interval);

/// The port number: the integer part of `COM`, read leniently.
int portNumber(std::string_view com);

}  // namespace dynamometer
