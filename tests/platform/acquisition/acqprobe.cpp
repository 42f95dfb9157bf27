// acqprobe: a tool stand-in for the acquisition-server tests, run as a
// process of its own. It connects to the server of a device through the
// client control and prints what it sees, one line per event:
//
//   acqprobe <device> read <blocks>   attach in mode 1; per block
//                                     "block <first count> <scans> <hash>",
//                                     "overrun", "stopped", "closed"; ends
//                                     after <blocks> blocks (0: never)
//   acqprobe <device> write <value>   writes the digital outputs, then waits
//                                     for the server's end
//   acqprobe <device> watch <channel> <value>
//                                     polls the newest scan until <channel>
//                                     holds count <value>: "seen"
//
// Channel 0 of the test configurations counts the scans (and channel 3 the
// scans / 65536), so a block's first scan tells which scans it holds.
// "ready" comes once connected.

#include <poll.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/acquisition/server_control.h"

namespace {

long number(const char* text) {
    long v = 0;
    const std::string_view s = text;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::uint64_t hashOf(const acq::CountBlock& b) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const std::int16_t v : b.data()) {
        h = (h ^ static_cast<std::uint16_t>(v)) * 1099511628211ULL;
    }
    return h;
}

struct Reader : acq::AcquisitionListener {
    acqlink::ServerControl* control = nullptr;
    long limit = 0;
    long blocks = 0;
    bool done = false;
    void onNewData() override {
        auto b = control->newestBlockCounts();
        if (!b) {
            say("failed");
            return;
        }
        if (b->scans() == 0) {
            say("empty");
            return;
        }
        ++blocks;
        // Channel 3, where there is one, counts the scans / 65536.
        const long high = b->channels() > 3 ? static_cast<std::uint16_t>(b->at(3, 0)) : 0;
        say("block " + std::to_string(high * 65536 + static_cast<std::uint16_t>(b->at(0, 0))) +
            " " + std::to_string(b->scans()) + " " + std::to_string(hashOf(*b)));
        done = limit > 0 && blocks >= limit;
    }
    void onDataOverrun() override { say("overrun"); }
    void onAcquisitionStopped() override { say("stopped"); }
    void onAcquisitionRunning() override { say("running"); }
    void onServerClosed() override {
        say("closed");
        done = true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    std::string error;
    auto control = acqlink::ServerControl::connect(static_cast<int>(number(argv[1])), error);
    if (!control) {
        say("no server: " + error);
        return 1;
    }
    const std::string_view mode = argv[2];
    Reader reader;
    reader.control = control.get();
    control->setListener(&reader);
    if (mode == "read") {
        reader.limit = argc > 3 ? number(argv[3]) : 0;
        (void)control->setDeliveryMode(1);
        (void)control->attach();
    } else if (mode == "write") {
        (void)control->writeDigitalOutputs(static_cast<std::int16_t>(number(argv[3])));
    } else if (mode == "watch") {
        (void)control->attach();
    }
    say("ready");
    bool seen = false;
    while (!reader.done) {
        pollfd p{control->eventFd(), POLLIN, 0};
        (void)::poll(&p, 1, mode == "watch" ? 10 : 1000);
        control->service();
        if (mode == "watch" && !seen && !reader.done) {
            auto scan = control->newestScansCounts(1);
            if (scan && scan->at(static_cast<int>(number(argv[3])), 0) == number(argv[4])) {
                seen = true;
                say("seen");
            }
        }
    }
    return 0;
}
