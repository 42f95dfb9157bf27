#pragma once

#include <string_view>

namespace sound {

/// Plays sound files for the alarm tools. play() returns at once and the
/// sound plays on its own; a file that cannot be played stays silent and
/// nothing is reported, since an alarm must never stop its tool.
class Sound {
  public:
    virtual ~Sound() = default;
    virtual void play(std::string_view path) = 0;
};

/// The sound file the alarm tools name by default. It stands for the
/// system's alarm sound: the players play the short alarm sound that the
/// suite ships for it, while the setting keeps this text as written.
inline constexpr std::string_view kSystemAlarm = "c:\\windows\\media\\ding.wav";

/// Whether `path` names the system's alarm sound (kSystemAlarm in any letter
/// case, with "/" or "\" between its parts).
bool isSystemAlarm(std::string_view path);

}  // namespace sound
