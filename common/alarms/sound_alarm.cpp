/*
 * Plays the alarm sound once when it is switched on, then lets a one-second repeat timer count
 * down from the interval and replay at zero; configureSoundAlarm asks for the file, then the
 * interval.
 */
#include "common/alarms/sound_alarm.h"

#include <chrono>
#include <cmath>

#include "common/settings/values.h"

namespace alarms {

SoundAlarm::SoundAlarm(sound::Sound& sound, clk::Timer& repeatTimer)
    : sound_(sound), timer_(repeatTimer) {}

// Stopping here keeps the timer from ticking into a destroyed alarm.
SoundAlarm::~SoundAlarm() {
    timer_.stop();
}

void SoundAlarm::play() {
    sound_.play(file_);
}

void SoundAlarm::on() {
    // A second on() while sounding neither replays nor resets the countdown.
    if (timer_.active()) {
        return;
    }
    play();
    countdown_ = interval_;
    timer_.start(std::chrono::seconds(1), [this] { repeatTick(); });
}

void SoundAlarm::off() {
    timer_.stop();
}

void SoundAlarm::repeatTick() {
    if (countdown_ > 0) {
        --countdown_;
        return;
    }
    countdown_ = interval_;
    play();
}

void configureSoundAlarm(SoundAlarm& alarm, ui::Dialogs& dialogs) {
    const auto file = dialogs.input(kAlarmConfigurationTitle, kSoundFilePrompt, alarm.file());
    if (!file || file->empty()) {
        return;
    }
    alarm.setFile(*file);
    const auto interval = dialogs.input(kAlarmConfigurationTitle, kIntervalPrompt,
                                        settings::integerText(alarm.interval()));
    if (!interval || interval->empty()) {
        return;
    }
    // "2.6" becomes 3; "0.7" would round to 1 but is refused, as the check reads the unrounded
    // number.
    const double seconds = std::round(settings::toNumber(*interval));
    // The interval is a signed 16-bit count; a larger answer is not taken.
    if (settings::toNumber(*interval) >= 1 && seconds <= 32767) {
        alarm.setInterval(static_cast<std::int16_t>(seconds));
    }
}

}  // namespace alarms
