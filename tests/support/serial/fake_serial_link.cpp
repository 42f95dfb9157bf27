/*
 * Keeps a serial port in memory. open checks the port number against refuse() and the settings
 * string against wellFormed. write appends each write with the clock's time and counts bytes as
 * unsent only while writes are held. takeReceived drains what receive() put in the inbox. unplug
 * and close make writes and reads fail until the next successful open.
 */
#include "tests/support/serial/fake_serial_link.h"

#include <charconv>

namespace support {

namespace {

// "<baud>,<n|e|o>,<5..8>,<1|2>" with a positive baud rate, as the real port takes.
bool wellFormed(std::string_view s) {
    // For "9600,n,8,1", from_chars takes 9600 and leaves ",n,8,1". That rest is six characters:
    // parity n, five to eight data bits (8) and 1 stop bit. A sign, space or missing number fails
    // here.
    int baud = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), baud);
    if (ec != std::errc() || baud <= 0) {
        return false;
    }
    // The rest starts at the first character from_chars did not consume.
    const std::string_view rest(end, static_cast<std::size_t>(s.data() + s.size() - end));
    return rest.size() == 6 && rest[0] == ',' &&
           std::string_view("neoNEO").find(rest[1]) != std::string_view::npos && rest[2] == ',' &&
           rest[3] >= '5' && rest[3] <= '8' && rest[4] == ',' && (rest[5] == '1' || rest[5] == '2');
}

}  // namespace

std::string FakeSerialLink::written() const {
    std::string all;
    for (const Write& w : writes_) {
        all += w.bytes;
    }
    return all;
}

bool FakeSerialLink::open(int number, std::string_view settings) {
    // Marked closed first, so a failed open leaves the port closed even if it was open before.
    open_ = false;
    if (number < 1 || refused_.count(number) != 0 || !wellFormed(settings)) {
        return false;
    }
    open_ = true;
    // A successful open clears an unplug and any bytes still held.
    unplugged_ = false;
    queued_ = 0;
    number_ = number;
    settings_ = settings;
    ++opens_;
    return true;
}

bool FakeSerialLink::write(std::string_view bytes) {
    if (!open_ || unplugged_) {
        return false;
    }
    writes_.push_back({clock_.now(), std::string(bytes)});
    // queued_ grows only while holding; release() sets it back to 0, and unsent() reports 0 while
    // closed.
    if (holding_) {
        queued_ += bytes.size();
    }
    return true;
}

void FakeSerialLink::flush() {
    ++flushes_;
}

bool FakeSerialLink::takeReceived(std::string& out) {
    if (!open_ || unplugged_) {
        return false;
    }
    // Appended to `out` rather than replacing it, and the inbox is emptied, so each byte is handed
    // over once.
    out += inbox_;
    inbox_.clear();
    return true;
}

}  // namespace support
