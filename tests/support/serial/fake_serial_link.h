#pragma once

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "common/clock/clock.h"
#include "common/serial/serial_link.h"

namespace support {

/// A serial port in memory, for link tests. Like the real port it refuses
/// writes and reads while closed or after the device went away, keeps
/// received characters until they are taken, and opens only ports that
/// exist with a well-formed settings string. Writes leave at once unless a
/// test holds them back (a slow line), and each write is recorded with the
/// time of the manual clock.
class FakeSerialLink : public serial::SerialLink {
  public:
    struct Write {
        clk::Clock::TimePoint at;
        std::string bytes;
    };

    explicit FakeSerialLink(const clk::Clock& clock) : clock_(clock) {}

    // Test controls.
    /// Port `number` does not exist.
    void refuse(int number) { refused_.insert(number); }
    /// The device sends `bytes`.
    void receive(std::string_view bytes) { inbox_.append(bytes); }
    /// The device went away: every write and read fails until the port is
    /// opened again.
    void unplug() { unplugged_ = true; }
    /// Written bytes stay queued (a line slower than the writes) until release().
    void holdWrites(bool on) { holding_ = on; }
    void release() { queued_ = 0; }

    const std::vector<Write>& writes() const { return writes_; }
    /// Every byte written, in order.
    std::string written() const;
    int openedNumber() const { return number_; }
    const std::string& openedSettings() const { return settings_; }
    int opens() const { return opens_; }
    int flushes() const { return flushes_; }

    bool isOpen() const override { return open_; }
    bool open(int number, std::string_view settings) override;
    void close() override { open_ = false; }
    bool write(std::string_view bytes) override;
    std::size_t unsent() const override { return open_ ? queued_ : 0; }
    void flush() override;
    bool takeReceived(std::string& out) override;

  private:
    const clk::Clock& clock_;
    std::set<int> refused_;
    std::string inbox_;
    std::vector<Write> writes_;
    std::string settings_;
    std::size_t queued_ = 0;
    int number_ = 0;
    int opens_ = 0;
    int flushes_ = 0;
    bool open_ = false;
    bool unplugged_ = false;
    bool holding_ = false;
};

}  // namespace support
