// The shared fields of the open device and its scan configuration: the open
// flag, the device's identity read at open, the list lengths and the rates.
// They live in the shared block (SharedFields::device), so every process of
// one library file sees one device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

/// Characters of the model string, terminating zero included.
inline constexpr std::size_t kModelChars = 5;
/// The device's 16 MHz conversion clock.
inline constexpr double kClockHz = 16000000.0;

struct DeviceFields {
    // --- Open device ---
    std::uint32_t openFlag;         ///< nonzero while a process has the device open
    std::uint32_t scanCompanionUp;  ///< the scan companion of this open was started
    std::uint32_t systemAffinity;   ///< the processors of the system, seen at open
    /// The processors the opener could run on before open pinned it to one;
    /// the scan companion runs on these, less the opener's (launch.cpp).
    std::uint32_t openerAffinity;
    std::uint8_t inputChannel;        ///< 9: the device generation this library serves
    std::uint8_t outputChannel;       ///< 9
    std::uint16_t sdkVersion;         ///< 0x394: version 3.94
    char modelString[kModelChars];    ///< the model code's four nibbles as digits
    std::uint8_t channelEnableCount;  ///< entries sharing one second list word, else 0
    std::uint16_t muxWords[16];       ///< the mux table, one byte per word

    // --- Scan configuration ---
    std::uint16_t inputListLength;    ///< at most 256
    std::uint16_t outputListLength;   ///< at most 16
    std::uint32_t aggregateDivisor;   ///< clock ticks per sample of all channels
    std::uint32_t conversionDivisor;  ///< clock ticks per conversion
    std::uint32_t intervalCount;      ///< conversions per scan interval
    double maximumRate;               ///< the achieved maximum rate, Hz
    double sampleRate;                ///< the achieved sample rate, Hz
};

/// The initial contents of the device fields (the block is zero-filled).
inline void initialiseDevice(DeviceFields& d) {
    d.inputChannel = 9;
    d.outputChannel = 9;
    d.sdkVersion = 0x394;
    d.aggregateDivisor = 320;
    d.conversionDivisor = 400;
    d.intervalCount = 1;
    d.maximumRate = 50000.0;
    d.sampleRate = 1000.0;
}

}  // namespace kv
