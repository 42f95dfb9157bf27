#pragma once

// The simulated measuring device behind the port-I/O driver: it interprets the
// driver command lists the library sends, runs the device commands they carry
// and keeps the replies for the block reads that follow. Plain logic without
// sockets, so it can be driven directly.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace portio {

/// The device's settable values (the program's options).
struct DeviceSettings {
    std::uint16_t modelCode = 0x0300;
    std::uint8_t revisionByte2 = 0;
    std::uint8_t revisionByte3 = 0;
    std::uint16_t dspWord = 0x1394;
    std::uint16_t revisionWord = 0;
    std::uint32_t serialNumber = 10001;
    std::uint32_t calibrationTime = 1'600'000'000;
    std::array<std::uint8_t, 16> muxTable{};
    std::uint16_t digitalInput = 0;
    std::array<std::uint16_t, 16> analogReadings{};  ///< by channel, bits 0-3 of the parameter
    std::uint32_t busyPolls = 0;                     ///< polls that answer busy after each command
    std::uint32_t portAddress = 0x300;
    std::uint8_t triggerState = 0;  ///< byte 8 of the status block
    std::array<std::uint16_t, 6> outputBlock{0, 15000, 0, 0xFE01, 0, 0};
    /// The scanned signal: channel c at scan k reads analogReadings[c] + k x
    /// ramps[c] (16-bit, wrapping); c is bits 0-3 of the scan-list word.
    std::array<std::uint16_t, 16> ramps{};
    /// Scans per second while scanning; 0 produces whatever is asked for.
    double scanRate = 1000.0;
    /// Samples the device holds for the scan-data command; older ones are lost.
    std::uint32_t fifoSamples = 1u << 20;
};

/// Device command that hands out scanned samples: its parameter word is the
/// most samples wanted; the reply is a count word n and n samples, in scan-list
/// order, continuing where the previous reply ended.
inline constexpr std::uint8_t kScanDataCommand = 40;

/// Where the device reports what it did; both may be absent.
struct DeviceSinks {
    /// One line per executed device command, "CMD <command> <parameter hex or ->".
    void (*log)(void* context, const std::string& line) = nullptr;
    /// One line per driver request, for following the waits.
    void (*trace)(void* context, const std::string& line) = nullptr;
    void* context = nullptr;
    /// The device's clock in nanoseconds; null uses the steady clock.
    std::uint64_t (*now)(void* context) = nullptr;
    /// Pacing: the number of samples the device may have handed out in all,
    /// asked at every scan-data command; null for no limit. A paced device
    /// holds back what lies beyond, neither handing it out nor losing it, so
    /// that a test can keep the producer within reach of its slowest reader.
    std::uint64_t (*allowance)(void* context) = nullptr;
};

/// Result of one driver request: nullopt when the driver refuses it.
using ControlResult = std::optional<std::vector<std::uint8_t>>;

class Device {
  public:
    explicit Device(DeviceSettings settings, DeviceSinks sinks = {});

    /// Carries out one control request of the driver. `outLen` is the caller's
    /// output size.
    ControlResult control(std::uint32_t code, std::span<const std::uint8_t> in,
                          std::uint32_t outLen);

    /// What the device last received, for inspection.
    std::uint16_t analogOutput() const { return analogOutput_; }
    std::uint16_t digitalOutput() const { return digitalOutput_; }
    bool scanning() const { return scanning_; }
    /// Samples handed out since scanning started, and samples the device
    /// dropped because nobody took them in time.
    std::uint64_t samplesDelivered() const { return delivered_; }
    std::uint64_t samplesLost() const { return lost_; }

  private:
    ControlResult processList(std::span<const std::uint8_t> in, std::uint32_t outLen);
    ControlResult blockTransfer(std::span<const std::uint8_t> in, std::uint32_t outLen);
    void execute(std::uint8_t command);
    std::uint32_t poll();
    std::uint32_t status() const { return busyLeft_ > 0 ? 1u : 0u; }
    void emitLog(const std::string& line);
    void emitTrace(const std::string& line);
    std::uint64_t nowNs() const;
    void scanData(std::uint16_t most);

    DeviceSettings settings_;
    DeviceSinks sinks_;
    std::uint32_t busyLeft_ = 0;
    bool parameterAnnounced_ = false;  // command 2 seen, its block not yet written
    std::optional<std::vector<std::uint8_t>> parameters_;  // block for the next command
    bool fifoAnnounced_ = false;                           // command 21 seen
    std::vector<std::uint8_t> reply_;
    std::size_t replyPos_ = 0;
    std::array<std::vector<std::uint8_t>, 4> scanLists_;
    std::array<std::uint8_t, 8> modeBlock_{};
    std::array<std::uint8_t, 4> bufferMode_{};
    std::uint16_t analogOutput_ = 0;
    std::uint16_t digitalOutput_ = 0;
    std::uint16_t divisor_ = 0;
    std::uint32_t fifoWordsWritten_ = 0;
    bool scanning_ = false;
    std::uint64_t scanStartNs_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t lost_ = 0;
};

/// Parses an unsigned or signed number ("123", "0x7B", "-5") without the locale.
std::optional<std::int64_t> parseNumber(std::string_view text);

}  // namespace portio
