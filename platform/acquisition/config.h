#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/engineering.h"

namespace acqsim {

/// What a simulated channel produces. The periodic shapes and Noise and
/// Constant are engineering values (converted to counts with the channel's
/// slope and intercept); Count and Echo produce counts directly.
enum class Signal {
    Sine,      ///< offset + amplitude * sin(2 pi (f t + phase / 360))
    Square,    ///< offset + amplitude in the first half period, offset - amplitude after
    Triangle,  ///< offset - amplitude at the period start, offset + amplitude at half period
    Ramp,      ///< rises from offset - amplitude to offset + amplitude each period
    Noise,     ///< offset + amplitude * uniform(-1, 1), from the seed
    Constant,  ///< offset
    Count,     ///< the count offset + floor(f t), wrapping at 16 bits
    Echo,      ///< the value last written to the digital-output port
};

std::string_view signalName(Signal signal);
/// Any case; nothing for an unknown name.
std::optional<Signal> parseSignal(std::string_view name);

/// One scan-list entry of the simulation.
struct ChannelConfig {
    std::int16_t physical = 0;
    std::string unit = "V";
    acq::Scale scale{};
    Signal signal = Signal::Sine;
    double amplitude = 1.0;
    double offset = 0.0;
    double frequency = 1.0;  ///< periods (or counts, for Count) per second
    double phase = 0.0;      ///< degrees

    bool operator==(const ChannelConfig&) const = default;
};

/// The whole simulated acquisition.
struct Config {
    static constexpr int kMinRingScans = 65536;
    static constexpr int kMaxRingScans = 1 << 24;
    static constexpr int kMaxChannels = 256;
    /// The ring never holds more samples than this (128 MiB of counts).
    static constexpr long long kMaxRingSamples = 1LL << 26;
    static constexpr double kMaxSampleRate = 10'000'000.0;

    std::string deviceString = "SIM16";
    std::int32_t modelNumber = 100;  ///< not in the model table: every output usable
    double sampleRate = 1000.0;      ///< scans per second
    double blockPeriodMs = 50.0;
    std::uint64_t seed = 1;
    int ringScans = kMinRingScans;
    std::vector<ChannelConfig> channels;

    /// Sixteen entries: fourteen analog channels in volts with varied
    /// signals, a digital-input word (physical -1) and a counter (-2).
    static Config defaults();

    /// Scans in one block: the sample rate times the block period, at least 1.
    int blockScans() const;

    /// The largest ring for this many channels: the sample budget, but never
    /// below 65536 scans.
    int maxRingScans() const;

    /// Brings every value into its valid range so that a hand-edited file can
    /// never make the simulation misbehave: a rate or period that is not
    /// positive takes its default; the ring holds at least 65536 scans and
    /// two blocks, within the sample budget (a block period too long for it
    /// is shortened); 1 to 256 channels; numbers that are not finite become 0.
    void normalise();

    bool operator==(const Config&) const = default;
};

/// The default entry for scan-list index `index` (entries past the sixteen
/// defaults are quiet sine waves), used to fill what a file leaves out.
ChannelConfig defaultChannel(int index);

}  // namespace acqsim
