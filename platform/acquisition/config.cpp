/*
 * Provides the simulation's configuration rules: the default channel table, the text names of
 * signal shapes, and the clamps that keep a Config within range. defaultChannel supplies sixteen
 * fixed entries and quiet sines beyond them, and Config::defaults collects the first sixteen.
 * normalise brings a loaded Config into range using blockScans and maxRingScans. Their results
 * depend on fields normalise is still adjusting, so the order of its steps matters.
 */
#include "platform/acquisition/config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace acqsim {
namespace {

struct SignalEntry {
    Signal signal;
    std::string_view name;
};

// Serves both directions: signalName looks up by signal, parseSignal by name. All names are lower
// case, which parseSignal's comparison relies on.
constexpr std::array<SignalEntry, 8> kSignals{{
    {Signal::Sine, "sine"},
    {Signal::Square, "square"},
    {Signal::Triangle, "triangle"},
    {Signal::Ramp, "ramp"},
    {Signal::Noise, "noise"},
    {Signal::Constant, "constant"},
    {Signal::Count, "count"},
    {Signal::Echo, "echo"},
}};

// A count of 4 per unit of slope: +-10 V over the whole 16-bit range.
constexpr double kVoltSlope = 10.0 * 4.0 / 32768.0;

// A volt channel with the shared slope and a zero intercept.
ChannelConfig analog(std::int16_t physical, Signal signal, double amplitude, double offset,
                     double frequency, double phase) {
    ChannelConfig c;
    c.physical = physical;
    c.unit = "V";
    c.scale = {kVoltSlope, 0.0};
    c.signal = signal;
    c.amplitude = amplitude;
    c.offset = offset;
    c.frequency = frequency;
    c.phase = phase;
    return c;
}

// An unscaled count channel. frequency holds counts per second, as Signal::Count reads it.
ChannelConfig counting(std::int16_t physical, double countsPerSecond) {
    ChannelConfig c;
    c.physical = physical;
    c.unit = "";
    c.scale = {4.0, 0.0};  // value = count
    c.signal = Signal::Count;
    c.amplitude = 0.0;
    c.offset = 0.0;
    c.frequency = countsPerSecond;
    c.phase = 0.0;
    return c;
}

bool finite(double v) {
    return std::isfinite(v);
}

}  // namespace

std::string_view signalName(Signal signal) {
    for (const auto& e : kSignals) {
        if (e.signal == signal) {
            return e.name;
        }
    }
    // Reached only for a value outside the table.
    return "sine";
}

std::optional<Signal> parseSignal(std::string_view name) {
    for (const auto& e : kSignals) {
        if (e.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), e.name.begin(), [](char a, char b) {
                // Only the input is lowered, against lower-case table names. "SINE" and "Sine"
                // both match; the length test runs first, so "sin" does not.
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return e.signal;
        }
    }
    return std::nullopt;
}

ChannelConfig defaultChannel(int index) {
    switch (index) {
        case 0:
            return analog(0, Signal::Sine, 5.0, 0.0, 1.0, 0.0);
        case 1:
            return analog(1, Signal::Sine, 2.0, 1.0, 0.5, 90.0);
        case 2:
            return analog(2, Signal::Square, 4.0, 0.0, 0.5, 0.0);
        case 3:
            return analog(3, Signal::Triangle, 6.0, 0.0, 0.25, 0.0);
        case 4:
            return analog(4, Signal::Ramp, 5.0, 0.0, 0.1, 0.0);
        case 5:
            return analog(5, Signal::Noise, 0.5, 2.0, 0.0, 0.0);
        case 6:
            return analog(6, Signal::Constant, 0.0, 2.5, 0.0, 0.0);
        case 7:
            return analog(7, Signal::Sine, 1.0, 0.0, 10.0, 0.0);
        case 8:
            return analog(8, Signal::Square, 2.5, 2.5, 2.0, 0.0);
        case 9:
            return analog(9, Signal::Sine, 8.0, 0.0, 0.1, 0.0);
        case 10:
            // Kept above 0 V, so that a logarithm of it is defined at every scan.
            return analog(10, Signal::Triangle, 4.0, 5.0, 1.0, 0.0);
        case 11:
            return analog(11, Signal::Noise, 0.05, 0.0, 0.0, 0.0);
        case 12:
            return analog(12, Signal::Constant, 0.0, -5.0, 0.0, 0.0);
        case 13:
            return analog(13, Signal::Sine, 0.5, 0.0, 50.0, 0.0);
        case 14:
            return counting(-1, 10.0);
        case 15:
            return counting(-2, 100.0);
        default:
            // Any other index gives a 1 V, 1 Hz sine on the physical channel of the same number,
            // clamped to the int16 range: index 20 gives physical 20, a negative index gives 0.
            return analog(static_cast<std::int16_t>(std::clamp(index, 0, 32767)), Signal::Sine, 1.0,
                          0.0, 1.0, 0.0);
    }
}

Config Config::defaults() {
    Config config;
    for (int i = 0; i < 16; ++i) {
        config.channels.push_back(defaultChannel(i));
    }
    return config;
}

int Config::blockScans() const {
    // For example, 1000 scans/s times 50 ms gives 50 scans. A product that rounds to 0 gives 1,
    // and NaN fails the >= test and gives 1 too. The result is capped at half of kMaxRingScans.
    const double scans = std::round(sampleRate * blockPeriodMs / 1000.0);
    if (!(scans >= 1.0)) {
        return 1;
    }
    return static_cast<int>(std::min(scans, static_cast<double>(kMaxRingScans / 2)));
}

int Config::maxRingScans() const {
    // The sample budget divided by the channel count. 16 channels give 2^26/16 = 4194304 scans;
    // 256 give 262144. One channel gives 2^26, clamped to 2^24.
    const long long n = std::max<long long>(1, static_cast<long long>(channels.size()));
    return static_cast<int>(
        std::clamp<long long>(kMaxRingSamples / n, kMinRingScans, kMaxRingScans));
}

void Config::normalise() {
    // A plain Config, with no channels, serves only for the default rate and period.
    const Config fallback;
    if (channels.empty()) {
        channels.push_back(defaultChannel(0));
    }
    if (channels.size() > static_cast<std::size_t>(kMaxChannels)) {
        channels.resize(kMaxChannels);
    }
    if (!finite(sampleRate) || sampleRate <= 0.0) {
        sampleRate = fallback.sampleRate;
    }
    sampleRate = std::min(sampleRate, kMaxSampleRate);
    if (!finite(blockPeriodMs) || blockPeriodMs <= 0.0) {
        blockPeriodMs = fallback.blockPeriodMs;
    }
    blockPeriodMs = std::clamp(blockPeriodMs, 1.0, 10'000.0);
    // Computed only after the channel count is settled, since it depends on it.
    const int maxRing = maxRingScans();
    // For example, 256 channels give maxRing 262144, half of it 131072. At 10,000,000 scans/s and
    // 50 ms a block would hold 500000 scans. The period becomes floor(131072 / 10,000,000 * 1000)
    // = 13 ms, giving 130000 scans per block.
    if (blockScans() > maxRing / 2) {
        // Two blocks must fit the ring: the period shrinks to make them.
        blockPeriodMs = std::floor(maxRing / 2 / sampleRate * 1000.0);
        blockPeriodMs = std::max(blockPeriodMs, 1.0);
    }
    ringScans = std::clamp(ringScans, kMinRingScans, maxRing);
    // Raised to hold two blocks, then capped again by the budget. Under the defaults the 65536
    // floor dominates: 2 x 50 scans is far less.
    ringScans = std::min(std::max(ringScans, 2 * blockScans()), maxRing);
    for (auto& c : channels) {
        // Only non-finite values are zeroed. Finite values, such as a negative amplitude or slope,
        // are kept as given.
        for (double* v : {&c.scale.slope, &c.scale.intercept, &c.amplitude, &c.offset, &c.frequency,
                          &c.phase}) {
            if (!finite(*v)) {
                *v = 0.0;
            }
        }
    }
}

}  // namespace acqsim
