/*
 * Feeds an acq::Liveness with the clock's time: begin() starts it with a silence limit from the
 * acquisition's rate and block size, check() and freshWhileHalted() report new scans, and a
 * refused resume keeps its own text, which line() shows before the liveness text.
 */
#include "common/alarms/watch.h"

#include <cstdio>

namespace alarms {

void Watch::begin(acq::AcquisitionControl& acquisition) {
    // A stale refusal line would otherwise hide the new state in line().
    refused_.clear();
    const auto limit = acq::Liveness::silenceLimit(acquisition.sampleRate().valueOr(0.0),
                                                   acquisition.blockScans().valueOr(0));
    liveness_.start(clock_.now(), limit);
}

void Watch::end() {
    refused_.clear();
    liveness_.end();
}

std::optional<bool> Watch::newScans(acq::AcquisitionControl& acquisition) {
    const auto unread = acquisition.unreadScans();
    if (unread) {
        return *unread > 0;
    }
    // Not attached counts as no new scans, so the silence limit can still run out.
    if (unread.error() == acq::Error::NotAttached) {
        return false;
    }
    return std::nullopt;  // the acquisition does not keep the count
}

bool Watch::check(acq::AcquisitionControl& acquisition) {
    const auto fresh = newScans(acquisition);
    // An acquisition that cannot say is taken as delivering; its reads and
    // events still halt the tool.
    if (!fresh || *fresh) {
        (void)liveness_.fresh(clock_.now());
    }
    (void)liveness_.check(clock_.now());
    return liveness_.watching();
}

bool Watch::halt(acq::Halt why) {
    return liveness_.halt(why);
}

bool Watch::running() {
    return liveness_.running(clock_.now());
}

bool Watch::freshWhileHalted(acq::AcquisitionControl& acquisition) {
    if (!halted()) {
        return false;
    }
    const auto fresh = newScans(acquisition);
    // An acquisition that cannot count unread scans never lifts a halt here, unlike in check().
    return fresh && *fresh && liveness_.fresh(clock_.now());
}

void Watch::refused(std::string_view reason) {
    liveness_.end();
    refused_ = std::string(kResumeRefused);
    refused_ += reason;
}

std::string Watch::line() const {
    if (!refused_.empty()) {
        return refused_;
    }
    return liveness_.text();
}

std::string outputWordText(std::optional<std::int16_t> word) {
    if (!word) {
        return "Outputs written: none yet";
    }
    char hex[8];
    // Casting through uint16_t prints a negative word as its four hex digits: -1 gives FFFF.
    std::snprintf(hex, sizeof hex, "%04X",
                  static_cast<unsigned>(static_cast<std::uint16_t>(*word)));
    return std::string("Outputs written: 0x") + hex;
}

}  // namespace alarms
