// Recordings for the export and reader tests, made the way users make them:
// each recorder's core on the simulated (or scripted) acquisition, writing
// through the real .LBX writer, plus the writer alone at 1 and 32,767
// channels. Also gives lbxview's verdict on a file, so that a test can set
// it beside lbxdump's, the export's and the Python reader's.
//
//   lbx_make_recordings record DIR   writes DIR/<recorder>.lbx, one_channel.lbx, max_channels.lbx
//   lbx_make_recordings view FILE    prints "<ending> <scans>" as lbxview's core reads the file

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/acquisition/sim_control.h"
#include "platform/evaluator/evaluator.h"
#include "platform/lbx/writer.h"
#include "platform/lbxview/core/recording.h"
#include "tests/support/acquisition/scripted_acquisition.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/clock/manual_timer.h"
#include "tests/support/recording_chart.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/serial/fake_serial_link.h"
#include "tests/support/temp_settings_dir.h"
#include "tools/dynamometer/core/recorder.h"
#include "tools/latchbox/core/recorder.h"
#include "tools/quorvexii/core/recorder.h"
#include "tools/quorvexiii/core/recorder.h"

namespace fs = std::filesystem;

namespace {

// Every channel below is scaled with this slope or a multiple of it; the noise channel uses it
// times 1000 to report in mV.
constexpr double kTenVolts = 0.001220703125;  // slope of a +-10 V channel

// At 1000 scans per second and a 50 ms block period, each Sim::block() carries 50 scans. Channel 3
// uses physical index -2 and 4 per count, and channel 2 sets no unit but an offset of 1.
acqsim::Config simulation() {
    acqsim::Config config;
    config.sampleRate = 1000;
    config.blockPeriodMs = 50;
    config.channels.resize(4);
    auto& sine = config.channels[0];
    sine.physical = 0;
    sine.unit = "V";
    sine.scale = {kTenVolts, 0};
    sine.signal = acqsim::Signal::Sine;
    sine.amplitude = 5;
    sine.frequency = 3;
    auto& noise = config.channels[1];
    noise.physical = 1;
    noise.unit = "mV";
    noise.scale = {kTenVolts * 1000, 0};
    noise.signal = acqsim::Signal::Noise;
    noise.amplitude = 1;
    auto& ramp = config.channels[2];
    ramp.physical = 2;
    ramp.scale = {kTenVolts, 1};
    ramp.signal = acqsim::Signal::Ramp;
    auto& counter = config.channels[3];
    counter.physical = -2;
    counter.unit = "cnt";
    counter.scale = {4, 0};
    counter.signal = acqsim::Signal::Count;
    counter.frequency = 100;
    return config;
}

/// The simulated acquisition on a manual clock; block() is one 50 ms period.
struct Sim {
    clk::ManualClock clock;
    // Members are built in declaration order, so the clock exists before create() is handed it,
    // and control is made from sim only after sim is set.
    std::shared_ptr<acqsim::Simulation> sim = acqsim::Simulation::create(simulation(), clock);
    acqsim::SimControl control{sim};
    void block() {
        // The clock moves first, so tick() runs at the end of the new 50 ms period rather than at
        // the old time.
        clock.advance(std::chrono::milliseconds(50));
        sim->tick();
    }
};

/// Moves the one recording a recorder wrote below `from` to `to`.
bool collect(const fs::path& from, const fs::path& to) {
    std::vector<fs::path> found;
    // The search is recursive, so a recording in any subfolder of the data directory is found.
    // Both extension spellings are listed because the comparison is case-sensitive.
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        const auto ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".LBX" || ext == ".lbx")) {
            found.push_back(e.path());
        }
    }
    // With zero or several candidates there is no telling which file this run made, so nothing is
    // moved.
    if (found.size() != 1) {
        std::cerr << "expected one recording below " << from << ", found " << found.size() << "\n";
        return false;
    }
    // This overload of fs::rename throws on failure rather than returning false.
    fs::rename(found.front(), to);
    return true;
}

// Any dialog message counts as a failure. Only the first is printed, tagged with `who`, so the log
// names the recorder that failed.
bool failed(const support::ScriptedDialogs& dialogs, const char* who) {
    if (dialogs.messages().empty()) {
        return false;
    }
    std::cerr << who << ": " << dialogs.messages().front().text << "\n";
    return true;
}

bool quorvexiii(const fs::path& work, const fs::path& out) {
    using namespace ::quorvexiii;
    Sim s;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    Recorder recorder(Ports{s.control, evaluator, chart, writer, dialogs}, "Quorvexiii",
                      (work / "DATA").string() + "/");
    recorder.load();
    // Only channels 0 and 3 are included in the recorder's selection.
    std::array<bool, 256> included{};
    included[0] = included[3] = true;
    recorder.applyChannelSelection(included);
    // setBox takes no entry index, so each entry is selected before its five boxes are filled.
    const auto slot = [&](int k, const char* expression, const char* max, const char* min,
                          const char* unit, const char* annotation) {
        recorder.selectEntry(k);
        recorder.setBox(Box::Expression, expression);
        recorder.setBox(Box::Max, max);
        recorder.setBox(Box::Min, min);
        recorder.setBox(Box::Unit, unit);
        recorder.setBox(Box::Annotation, annotation);
    };
    slot(0, "#0*2", "20", "-20", "V", "Doubled");
    // This annotation carries a comma, double quotes and, in the next entry, a non-ASCII letter,
    // so the file holds text that a CSV or HDF5 export must escape or encode.
    slot(1, "#0-#A0", "1", "-1", "V/ms", "Slope, \"quoted\"");
    slot(2, "#3/1000+#@/1000", "2", "0", "k", "Zählung");
    if (!recorder.start()) {
        failed(dialogs, "quorvexiii");
        return false;
    }
    // Seven blocks pass in all, 350 scans at 50 per block: one before record(), three after it,
    // one between the two pause() calls with the comment set, and two before closeFile().
    s.block();
    recorder.record();
    for (int i = 0; i < 3; ++i) {
        s.block();
    }
    recorder.pause();
    s.block();
    recorder.setComment("Valve opened, 2 bar");
    recorder.pause();
    s.block();
    s.block();
    recorder.closeFile();
    recorder.stop();
    // The && stops at a reported error, so a failed run leaves its recording unmoved.
    return !failed(dialogs, "quorvexiii") && collect(work, out);
}

bool quorvexii(const fs::path& work, const fs::path& out) {
    using namespace ::quorvexii;
    Sim s;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    // The DATA directory is created before the recorder is constructed.
    fs::create_directories(work / "DATA");
    Recorder recorder(Ports{s.control, evaluator, chart, writer, dialogs}, "Quorvexii",
                      (work / "DATA").string() + "/");
    recorder.load();
    recorder.setExpression("#0*2-#A2/4");
    recorder.setMax("20");
    recorder.setMin("-20");
    recorder.setUnit("kV");
    if (!recorder.start()) {
        failed(dialogs, "quorvexii");
        return false;
    }
    // Six blocks pass, 300 scans: one before record(), three after it, one around the comment and
    // one before closeFile().
    s.block();
    recorder.record();
    for (int i = 0; i < 3; ++i) {
        s.block();
    }
    recorder.pause();
    s.block();
    recorder.setComment("Second run");
    recorder.pause();
    s.block();
    recorder.closeFile();
    recorder.stop();
    return !failed(dialogs, "quorvexii") && collect(work, out);
}

bool latchbox(const fs::path& work, const fs::path& out) {
    using namespace ::latchbox;
    Sim s;
    eval::Evaluator evaluator;
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    Recorder recorder(Ports{s.control, evaluator, chart, writer, dialogs}, "Latchbox",
                      (work / "DATA").string() + "/");
    recorder.load();
    recorder.setTriggerBox("#0>2");
    recorder.setUntilBox("#0<-2");
    if (!recorder.start()) {
        failed(dialogs, "latchbox");
        return false;
    }
    // record() follows start() with no block in between, so the trigger watches channel 0's sine
    // from its first scan.
    recorder.record();
    for (int i = 0; i < 40; ++i) {  // two seconds: six periods of the sine, six triggers
        s.block();
    }
    recorder.stop();
    return !failed(dialogs, "latchbox") && collect(work, out);
}

bool dynamometer(const fs::path& work, const fs::path& out) {
    using namespace ::dynamometer;
    // The scripted acquisition supplies eight channels whose counts come only from deliver()
    // below, so every scan in the file is known exactly.
    acq::ScriptedAcquisition acquisition(8);
    acquisition.setSampleRate(1000);
    support::RecordingChart chart;
    lbx::Writer writer;
    support::ScriptedDialogs dialogs;
    clk::ManualClock clock;
    clk::ManualTimer timer{clock};
    support::FakeSerialLink port{clock};
    // The clock, timer, serial port and this callback all share one manual clock; whatever
    // duration the recorder passes to the callback is simply added to it.
    Recorder recorder(Ports{acquisition, chart, writer, dialogs, port, clock, timer,
                            [&clock](std::chrono::milliseconds d) { clock.advance(d); }},
                      "Lumbex Dynamometer", (work / "DATA").string() + "/");
    recorder.load();
    std::array<bool, 256> included{};
    // Channels 1 and 4 are the ones included in this recording.
    included[1] = included[4] = true;
    recorder.setIncluded(included);
    if (!recorder.start()) {
        failed(dialogs, "dynamometer");
        return false;
    }
    // next counts scans across every call to deliver(), so the pattern runs on without restarting
    // at each block.
    int next = 0;
    const auto deliver = [&](int scans) {
        acq::CountBlock b(8, scans);
        for (int sc = 0; sc < scans; ++sc, ++next) {
            for (int c = 0; c < 8; ++c) {
                // For example, channel 2 at scan 10 gives (8198 + 370) % 65536 - 32768 = -24200.
                // The sum is never negative, so the result always lies in -32768..32767.
                b.at(c, sc) = static_cast<std::int16_t>((c * 4099 + next * 37) % 65536 - 32768);
            }
        }
        acquisition.deliver(b);
    };
    // One reply holds two lines in a single receive, and the values include zero, a negative
    // number and a two-place decimal. Each reply arrives just before the 40-scan block that
    // follows it.
    const char* replies[] = {"S1500T12.5R\r\n", "S2000T40L\r\nS2100T41L\r\n", "S0T0L\r\n",
                             "S2500T99.99R\r\n", "S3000T-5L\r\n"};
    // One reading arrives before record(), then seven deliveries of 40 scans follow, 280 scans in
    // all.
    port.receive("S1000T10L\r\n");
    deliver(40);
    recorder.record();
    for (const char* reply : replies) {
        port.receive(reply);
        deliver(40);
    }
    recorder.pause();
    deliver(40);
    recorder.setComment("Load step");
    recorder.pause();
    port.receive("S1800T20L\r\n");
    deliver(40);
    recorder.closeFile();
    recorder.stop();
    return !failed(dialogs, "dynamometer") && collect(work, out);
}

/// The writer alone: `channels` channels with ranges, units and
/// annotations that differ per channel, `blocks` blocks with a comment and a
/// gap mark between them.
bool direct(const fs::path& out, int channels, int blocks, int scansPerBlock) {
    lbx::Writer writer;
    bool ok = true;
    // The cast is exact up to 32767, the largest count used here.
    writer.setChannelCount(static_cast<std::int16_t>(channels));
    // One channel is run at a rate that is not a whole number.
    writer.setSampleRate(channels == 1 ? 12.5 : 2000);
    for (int c = 0; c < channels; ++c) {
        const auto ch = static_cast<std::int16_t>(c);
        if (c % 3 != 2) {  // every third channel keeps the default: values are counts
            // For example, channel 1 gets a range from 11 down to -5.25, unit °C and annotation
            // "ch1", while channel 2 is left unset.
            writer.setRange(10.0 + c, -5.0 - c * 0.25, ch);
            writer.setUnit(c % 2 == 0 ? "V" : "°C", ch);
            writer.setAnnotation(ch, "ch" + std::to_string(c));
        }
    }
    writer.setPath(out.string());
    writer.open();
    // If the file fails to open, no block is appended, close() still runs and false is returned.
    ok = writer.isOpen();
    // scan is absolute across blocks, so values never repeat where one block ends and the next
    // begins.
    std::uint64_t scan = 0;
    for (int b = 0; ok && b < blocks; ++b) {
        acq::CountBlock block(channels, scansPerBlock);
        for (int s = 0; s < scansPerBlock; ++s, ++scan) {
            for (int c = 0; c < channels; ++c) {
                // For example, scan 1 on channel 0 gives 7919 % 65536 - 32768 = -24849. The
                // products stay well within 64 bits even at 32,767 channels.
                block.at(c, s) = static_cast<std::int16_t>(
                    static_cast<int>((scan * 7919 + static_cast<std::uint64_t>(c) * 104729) %
                                     65536) -
                    32768);
            }
        }
        // Every block after the first is preceded by one comment and one gap mark, so three blocks
        // give two of each.
        if (b > 0) {
            writer.comment("block " + std::to_string(b));
            writer.gapMark(1);
        }
        writer.append(block);
    }
    writer.close();
    return ok;
}

int record(const fs::path& dir) {
    fs::create_directories(dir);
    // All four recorders work below one temporary settings directory, each in its own subfolder.
    support::TempSettingsDir settings;
    const auto work = [&](const char* name) {
        const fs::path p = settings.path() / name;
        fs::create_directories(p);
        return p;
    };
    // Evaluation stops at the first failure, so later recordings are not made and 1 is returned.
    // The direct files have 300 scans of one channel and 6 scans of 32,767 channels.
    const bool ok = quorvexiii(work("q3"), dir / "quorvexiii.lbx") &&
                    quorvexii(work("q2"), dir / "quorvexii.lbx") &&
                    latchbox(work("lb"), dir / "latchbox.lbx") &&
                    dynamometer(work("dy"), dir / "dynamometer.lbx") &&
                    direct(dir / "one_channel.lbx", 1, 3, 100) &&
                    direct(dir / "max_channels.lbx", 32767, 3, 2);
    return ok ? 0 : 1;
}

int view(const std::string& path) {
    lbxview::Recording recording(path);
    // wait() comes before status(), so what is printed is what stands after wait() returns rather
    // than an early snapshot.
    recording.wait();
    const lbxview::Status s = recording.status();
    // Three lines are printed: the ending's name, the scan count and the problem text. The return
    // value is 0 even for an unreadable file, since the verdict lives in the output.
    std::cout << lbx::endingName(s.ending) << "\n" << s.scans << "\n" << s.problem << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Only exactly two arguments are accepted; anything else prints the usage and returns 1.
    if (argc == 3 && std::string(argv[1]) == "record") {
        return record(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "view") {
        return view(argv[2]);
    }
    std::cerr << "usage: lbx_make_recordings record DIR | view FILE\n";
    return 1;
}
