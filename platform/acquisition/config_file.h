#pragma once

#include <string>
#include <string_view>

#include "common/acquisition/result.h"
#include "platform/acquisition/config.h"

namespace acqsim {

/// The simulation's own settings file in the settings directory.
inline constexpr std::string_view kConfigFileName = "acqsim.ini";

/// Setting names of the configuration file: one [Acquisition] section and one
/// [Channel<i>] section per scan-list entry i.
namespace keys {
inline constexpr std::string_view kAcquisition = "Acquisition";
inline constexpr std::string_view kDeviceString = "DeviceString";
inline constexpr std::string_view kModelNumber = "ModelNumber";
inline constexpr std::string_view kSampleRate = "SampleRate";
inline constexpr std::string_view kBlockPeriod = "BlockPeriod";
inline constexpr std::string_view kSeed = "Seed";
inline constexpr std::string_view kRingScans = "RingScans";
inline constexpr std::string_view kChannels = "Channels";
inline constexpr std::string_view kChannelPrefix = "Channel";
inline constexpr std::string_view kPhysical = "Physical";
inline constexpr std::string_view kUnit = "Unit";
inline constexpr std::string_view kSlope = "Slope";
inline constexpr std::string_view kIntercept = "Intercept";
inline constexpr std::string_view kSignal = "Signal";
inline constexpr std::string_view kAmplitude = "Amplitude";
inline constexpr std::string_view kOffset = "Offset";
inline constexpr std::string_view kFrequency = "Frequency";
inline constexpr std::string_view kPhase = "Phase";
}  // namespace keys

/// Reads a configuration file of the settings directory. A missing file is
/// created with the defaults; every key an existing file lacks takes its
/// default and is written back, so the file always shows the whole
/// configuration. Unreadable values take their defaults; the result is
/// normalised.
Config loadConfig(std::string_view fileName);

/// Creates a configuration file holding every key of `config`, in one write;
/// false when the file already exists (it is left alone) or cannot be made.
bool createConfigFile(std::string_view fileName, const Config& config);

/// The configuration file a device selection names (device_selection.h):
/// "sim:<file>" names <file>, anything else (empty, "sim", a device number, a
/// device string ending in one of these) names "acqsim.ini". A <file> that is
/// empty or not a plain file name (a directory part, "." or "..") is refused
/// with Error::InvalidArgument.
acq::Result<std::string> configFileFor(std::string_view selection);

}  // namespace acqsim
