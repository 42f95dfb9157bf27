// acqsimdump: runs the built-in simulated acquisition on its own and prints
// the newest scan of every delivered block, so a person can check what a
// configuration produces before a tool attaches to it.
//
//   acqsimdump [-d<selection>] [-b<blocks>]
//
// -d chooses the configuration as a tool's -d option does ("sim:<file>");
// -b stops after that many blocks (default: run until interrupted).

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "platform/acquisition/sim_control.h"

namespace {

// Fixed-point text with `places` decimals, written by to_chars without any locale: number(2.5, 4)
// gives "2.5000".
std::string number(double v, int places) {
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, places);
    return std::string(buffer, r.ptr);
}

std::string integer(long long v) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// Its callbacks print what the simulation reports, and main's loop reads done after each tick.
// control must be set before setListener, since onNewData dereferences it.
struct Printer : acq::AcquisitionListener {
    acqsim::SimControl* control = nullptr;
    long blocks = 0;
    long limit = 0;
    bool done = false;

    void onNewData() override {
        // Only the newest block is printed. blocks counts calls that found data, so blocks
        // delivered between two calls are not each counted.
        auto block = control->newestBlockValues();
        if (!block || block->scans() == 0) {
            return;
        }
        ++blocks;
        std::string line = "block " + integer(blocks) + ", " + integer(block->scans()) + " scans:";
        // The last scan of the block: with 50 scans it is index 49, printed for every channel.
        const int last = block->scans() - 1;
        for (int c = 0; c < block->channels(); ++c) {
            line += "  " + integer(c) + "=" + number(block->at(c, last), 4);
            const std::string unit = control->unitName(c).valueOr("");
            if (!unit.empty()) {
                line += " " + unit;
            }
        }
        std::puts(line.c_str());
        std::fflush(stdout);
        // A limit of 0 means no limit. done then stays false until onServerClosed sets it.
        done = limit > 0 && blocks >= limit;
    }
    void onDataOverrun() override { std::puts("data overrun"); }
    void onAcquisitionStopped() override { std::puts("acquisition stopped"); }
    void onServerClosed() override {
        std::puts("server closed");
        done = true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string selection;
    long limit = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 2) == "-d") {
            selection = std::string(arg.substr(2));
        } else if (arg.substr(0, 2) == "-b") {
            const auto digits = arg.substr(2);
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), limit);
            // Rejects trailing text ("-b5x") and negative counts. "-b0" is accepted and means run
            // until interrupted.
            if (r.ec != std::errc{} || r.ptr != digits.data() + digits.size() || limit < 0) {
                std::fputs("acqsimdump: -b wants a whole number of blocks\n", stderr);
                return 2;
            }
        } else {
            std::fputs("usage: acqsimdump [-d<selection>] [-b<blocks>]\n", stderr);
            return 2;
        }
    }

    clk::SteadyClock clock;
    acqsim::SimControl control(acqsim::settingsResolver(clock));
    // A refused selection ends the program here, before any listener or attach.
    if (!control.setDeviceSelection(selection)) {
        std::fputs("acqsimdump: the selection names no usable configuration file\n", stderr);
        return 1;
    }
    Printer printer;
    printer.control = &control;
    printer.limit = limit;
    control.setListener(&printer);

    // Printed before attach. "?" and 0 stand in for values the control cannot report.
    std::puts(("device " + control.deviceString().valueOr("?") + ", " +
               number(control.sampleRate().valueOr(0), 3) + " scans/s, " +
               integer(control.blockScans().valueOr(0)) + " scans per block, " +
               integer(control.channelCount().valueOr(0)) + " channels")
                  .c_str());
    // Both calls must succeed before ticking starts; either failure exits with 1.
    if (!control.setDeliveryMode(1) || !control.attach()) {
        std::fputs("acqsimdump: cannot attach\n", stderr);
        return 1;
    }
    // The simulation advances only when ticked here, after each 5 ms sleep. done is tested after
    // every tick, so the loop ends after the tick in which the limit was reached or the server
    // closed.
    while (!printer.done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.simulation()->tick();
    }
    return 0;
}
