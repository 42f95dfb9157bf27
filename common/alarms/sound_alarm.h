#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/clock/timer.h"
#include "common/sound/sound.h"
#include "common/ui/dialogs.h"

namespace alarms {

/// The repeating sound alarm of the alarm tools: while it is on, its sound
/// file plays at once and then every interval + 1 seconds, counted down by a
/// one-second repeat timer. Switching it off stops the repeat timer; a sound
/// already playing is not cut. A file that cannot be played stays silent.
class SoundAlarm {
  public:
    SoundAlarm(sound::Sound& sound, clk::Timer& repeatTimer);
    ~SoundAlarm();
    SoundAlarm(const SoundAlarm&) = delete;
    SoundAlarm& operator=(const SoundAlarm&) = delete;

    /// The sound file, as the setting holds it; applies at the next play.
    void setFile(std::string file) { file_ = std::move(file); }
    const std::string& file() const { return file_; }
    /// The repeat interval in seconds; applies at the next countdown start.
    void setInterval(std::int16_t seconds) { interval_ = seconds; }
    std::int16_t interval() const { return interval_; }

    /// Sound alarm on: when the repeat timer is not running, plays the file
    /// once and sets the countdown to the interval; then the timer runs.
    void on();
    /// Sound alarm off: stops the repeat timer.
    void off();
    bool isOn() const { return timer_.active(); }
    std::int16_t countdown() const { return countdown_; }

    /// One second of the repeat timer: counts down, or plays and starts the
    /// countdown again when it reached 0. A countdown below 0 (a negative
    /// interval) counts as reached, so such an alarm repeats every second.
    void repeatTick();

  private:
    void play();

    sound::Sound& sound_;
    clk::Timer& timer_;
    std::string file_{sound::kSystemAlarm};
    std::int16_t interval_ = 1;
    std::int16_t countdown_ = 0;
};

/// The sound alarm's configuration dialog, two input boxes titled
/// "Alarm Configuration": the sound file (an empty answer or a cancel ends the
/// dialog), then the repeat interval (an answer whose numeric value is at
/// least 1, and at most 32767, becomes the interval rounded to the nearest
/// integer; other answers change nothing). Nothing is stored here.
void configureSoundAlarm(SoundAlarm& alarm, ui::Dialogs& dialogs);

inline constexpr std::string_view kAlarmConfigurationTitle = "Alarm Configuration";
inline constexpr std::string_view kSoundFilePrompt =
    "You may modify the filepath for the Alarm sound (.wav) file";
inline constexpr std::string_view kIntervalPrompt =
    "Please specify the interval (in seconds) between each alarm";

}  // namespace alarms
