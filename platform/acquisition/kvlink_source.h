#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/engineering.h"
#include "platform/acquisition/source.h"

namespace acqserver {

/// The device source's own configuration file in the settings directory
/// (docs/acquisition-server.md, "A measuring device through kvlink").
inline constexpr std::string_view kKvlinkConfigFileName = "kvdevice.ini";

/// One scan-list entry of the device.
struct KvlinkChannel {
    std::uint16_t channelWord = 0;  ///< entry word 0: bits 0-3 the channel, bit 4, bits 5-7
    std::uint16_t range = 0;        ///< entry word 2: bits 0-1 the device's range code
    std::int16_t physical = 0;      ///< the physical channel number the tools see
    std::string unit = "V";
    acq::Scale scale{0.001220703125, 0.0};  ///< +-10 units
};

/// What the device source reads from its configuration file.
struct KvlinkConfig {
    std::string library = "kv000.so";  ///< a plain file name in the program directory
    int deviceNumber = 0;              ///< kvlink's device number, 0 to 99
    std::string deviceString;          ///< empty: "KV" and the device's model string
    std::int32_t modelNumber = 100;
    double sampleRate = 1000.0;  ///< scans per second asked of the library
    double blockPeriodMs = 50.0;
    int ringScans = 65536;                ///< the server's ring for the tools
    std::uint32_t bufferSamples = 65536;  ///< kvlink's input ring, in samples
    std::vector<KvlinkChannel> channels;

    /// Sixteen entries: channels 0 to 15, +-10 V.
    static KvlinkConfig defaults();
};

/// Reads the device source's configuration file; a missing file is created
/// with the defaults and missing keys are added, as for the simulation's.
/// Values out of range are brought into range.
KvlinkConfig loadKvlinkConfig(std::string_view fileName);

/// The acquisition header the server publishes through the library
/// (set_acq_header) while it scans, for other programs that load the same
/// library: little-endian, packed.
namespace header {
inline constexpr std::size_t kChannelCount = 0;     ///< 16-bit
inline constexpr std::size_t kDeviceString = 4;     ///< 24 characters, zero-padded
inline constexpr std::size_t kSecondsPerScan = 28;  ///< 64-bit real: 1 / sample rate
inline constexpr std::size_t kBlockScans = 36;      ///< 32-bit
inline constexpr std::size_t kModelNumber = 40;     ///< 32-bit
inline constexpr std::size_t kChannels = 44;        ///< one entry per channel from here
inline constexpr std::size_t kEntryBytes = 48;      ///< physical (16-bit), channel word
                                                    ///< (16-bit), 4 zero bytes, slope and
                                                    ///< intercept (64-bit reals), unit (24)
inline constexpr std::size_t kMaxBytes = 9552;
}  // namespace header

/// A measuring device driven through kvlink, as a real acquisition server
/// drives it: the library loaded by its file name from the program
/// directory, the device opened, its information read, list lengths, input
/// list, mode and sample rate set, the input ring allocated, the acquisition
/// header published and scanning started. Each produce() asks the library
/// how many samples wait (a status read of 0 scans) and reads only those, so
/// it never waits for the device; digital-output writes go to the device.
/// Stop, restart and the end stop and start scanning, withdraw the header,
/// free the ring, close the device and unload the library.
///
/// Nothing, with `error` set, when any step fails.
std::unique_ptr<Source> kvlinkSource(const KvlinkConfig& config, std::string name,
                                     std::string& error);

/// The program directory (where the library and its companions are).
std::string programDirectory();

}  // namespace acqserver
