// The command channel against the simulated device: what kv_com and the
// command writes send (seen in the device's log and trace), what they answer,
// the waits, the cached blocks, and failures of the driver.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/kvlink/command_channel/library.h"
#include "tests/support/kvdevsim/running_device.h"

// Passed to posix_spawn so each peer gets this process's environment.
extern char** environ;

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testsupport::RunningDevice;

using U32 = std::uint32_t;
// The all-ones wait argument of KVWriteCommand, which the tests use to ask for the cooperative
// wait.
constexpr U32 kCooperative = 0xFFFFFFFF;

// Decimal text of n; 16 bytes hold the ten digits of any 32-bit value.
std::string number(unsigned n) {
    char buf[16];
    return std::string(buf, std::to_chars(buf, buf + sizeof(buf), n).ptr);
}

// The library loaded in this process with a running device behind it: the
// device path set in the shared block (as opening the device does), the
// channel mutex created (by the scan-companion launcher; no companion program
// lies beside the copy, so only the launch fails) and the device opened with
// kv_sopen.
class Channel {
  public:
    // The tag is "c" and the device number in at least two digits: device 4 gives "c04" and device
    // 40 gives "c40". lib_ is built from dev_'s runtime directory and tag_, so the three members
    // must stay declared in this order.
    explicit Channel(unsigned device, std::vector<std::string> options = {})
        : dev_(device, std::move(options)),
          tag_("c" + std::string(device < 10 ? "0" : "") + number(device)),
          lib_(dev_.runtimeDir(), tag_) {
        const std::string path = "\\\\.\\WRTdev" + number(device);
        // At most size - 1 bytes are copied, so the field's last byte is left as it was.
        std::strncpy(lib_.shared().devicePath, path.c_str(),
                     sizeof(kv::SharedFields::devicePath) - 1);
        const std::string file = "kv" + tag_ + ".so";
        // The launcher's status is not checked; the mutex wait below is what must succeed.
        fn<U32(const char*, const char*, const char*, const char*)>("ExecKVScan45")(
            file.c_str(), ("KVDevSem1" + tag_).c_str(), ("KVDevSem2" + tag_).c_str(),
            ("CirchdMutex" + tag_).c_str());
        // Taking the mutex and releasing it at once proves it exists and leaves it free for the
        // tests.
        if (fn<U32()>("WaitForCirchdMutex")() != 0) {
            throw std::runtime_error("no channel mutex");
        }
        fn<U32()>("ReleaseCirchdMutex")();
        // EXPECT rather than ASSERT: a failed open is recorded, but construction goes on.
        EXPECT_EQ(fn<U32()>("kv_sopen")(), 0u);
    }
    // Closes again even when a test has already closed; kv_sclose then has nothing to close and
    // answers 0.
    ~Channel() { fn<U32()>("kv_sclose")(); }

    template <typename F>
    F* fn(const char* name) const {
        return lib_.fn<F>(name);
    }
    // Each call looks the function up by name; com passes code and parameter to kv_com, and write
    // passes command and wait to KVWriteCommand.
    U32 com(U32 code, U32 parameter) const { return fn<U32(U32, U32)>("kv_com")(code, parameter); }
    U32 write(U32 command, U32 wait) const {
        return fn<U32(U32, U32)>("KVWriteCommand")(command, wait);
    }
    kv::SharedState& shared() const { return lib_.shared(); }
    RunningDevice& device() { return dev_; }
    const kvtest::Library& library() const { return lib_; }
    std::vector<std::string> log() const { return dev_.logLines(); }
    std::vector<std::string> trace() const { return dev_.traceLines(); }

  private:
    RunningDevice dev_;
    std::string tag_;
    kvtest::Library lib_;
};

// Trace lines from the first that equals `from` on (empty when it is absent).
std::vector<std::string> traceFrom(const std::vector<std::string>& trace, const std::string& from) {
    auto it = std::find(trace.begin(), trace.end(), from);
    return {it, trace.end()};
}

// Trace lines from the last that equals `from` on.
std::vector<std::string> lastFrom(const std::vector<std::string>& trace, const std::string& from) {
    auto it = std::find(trace.rbegin(), trace.rend(), from);
    // A reverse iterator's base() points one past its element, so prev gives the found line; when
    // nothing is found the result is empty.
    return {it == trace.rend() ? trace.end() : std::prev(it.base()), trace.end()};
}

long countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind at position 0 matches only at the start, so this counts the lines that begin with
    // prefix.
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The peer program as a second process of the same library file.
class Peer {
  public:
    Peer(const kvtest::Library& lib, std::vector<std::string> args) {
        // argv is the peer program, the library file and then args; the pointers point into all,
        // which outlives the posix_spawn call.
        std::vector<std::string> all = {kvtest::peerProgram(), lib.path()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start the peer");
        }
    }
    // A peer not yet waited for is killed and reaped, so a failing test leaves no process behind.
    ~Peer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    // Returns the raw waitpid status, which is 0 for an exit with code 0, and -1 once the peer has
    // been reaped.
    int wait() {
        int status = -1;
        if (pid_ > 0) {
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return status;
    }

  private:
    pid_t pid_ = -1;
};

std::vector<std::int64_t> readNumbers(const std::string& path) {
    std::vector<std::int64_t> out;
    for (const std::string& line : testsupport::readLines(path)) {
        std::int64_t v = 0;
        // A line that does not parse reads as 0, since from_chars leaves v untouched on failure.
        std::from_chars(line.data(), line.data() + line.size(), v);
        out.push_back(v);
    }
    return out;
}

// Polls every 5 ms and gives up after 20 s.
bool waitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Steady-clock nanoseconds; the cooperative-wait test compares them with the times the probe peer
// writes.
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Two's-complement reinterpretation: -1 becomes 0xFFFFFFFF and -5 becomes 0xFFFFFFFB.
U32 neg(int v) {
    return static_cast<U32>(v);
}

// --- Staging lists ---------------------------------------------------------

TEST(CommandChannel, StagingListsLoadTheirCountAndEntriesWithTheirCommand) {
    Channel ch(1);
    // The read and append codes of one list, and the command number its load sends.
    struct ListCodes {
        U32 read, append;
        int command;
    };
    const ListCodes lists[] = {{25, 29, 7}, {49, 53, 16}, {33, 37, 8}, {57, 61, 17}};
    std::vector<std::string> expected;
    for (const ListCodes& l : lists) {
        SCOPED_TRACE(l.read);
        // As the expected logs show, parameter -1 resets a list and an append answers the index it
        // wrote. A parameter of -N loads N - 2 entries: -5 sends the count 3 and the entries 0x11,
        // 0x22 and 0x33, each as a little-endian 16-bit word, giving "0300110022003300".
        EXPECT_EQ(ch.com(l.read, neg(-1)), 0u);
        EXPECT_EQ(ch.com(l.append, 0x11), 0u);
        EXPECT_EQ(ch.com(l.append, 0x22), 1u);
        EXPECT_EQ(ch.com(l.append, 0x33), 2u);
        EXPECT_EQ(ch.com(l.read, neg(-5)), 0u) << "the load command's status";
        expected.push_back("CMD " + number(static_cast<unsigned>(l.command)) + " 0300110022003300");
    }
    EXPECT_THAT(ch.log(), ElementsAreArray(expected));

    // The parameter transfer waits 64000 polls, the load command 65000.
    const auto t = ch.trace();
    // The first list's exchange: LIST-A 2 is the parameter transfer and WRITE 8 carries its eight
    // bytes (the count and three entries), before load command 7.
    const auto a2 = std::find(t.begin(), t.end(), "LIST-A 2");
    // Guards the five-line copy below against the line being missing or too near the end.
    ASSERT_GE(t.end() - a2, 5);
    EXPECT_THAT(std::vector<std::string>(a2, a2 + 5),
                ElementsAre("LIST-A 2", "LIST-B 64000 0", "WRITE 8", "LIST-A 7", "LIST-B 65000 0"));

    // A read moves the write index; the next append overwrites there; a
    // reset clears every entry.
    EXPECT_EQ(ch.com(25, 1), 0x22u);
    // 0x44 replaces 0x22 in entry 1, so -4 sends the two entries 0x11 and 0x44.
    EXPECT_EQ(ch.com(29, 0x44), 1u);
    EXPECT_EQ(ch.com(25, neg(-4)), 0u);
    EXPECT_EQ(ch.log().back(), "CMD 7 020011004400");
    EXPECT_EQ(ch.com(25, neg(-1)), 0u);
    // After the reset, reading entry 2 only moves the index; the two entries loaded are both zero.
    EXPECT_EQ(ch.com(25, 2), 0u);
    EXPECT_EQ(ch.com(25, neg(-4)), 0u);
    EXPECT_EQ(ch.log().back(), "CMD 7 020000000000");
}

TEST(CommandChannel, AppendsStopAtTheLastSlotAndReadsBeyondTheCapacityGive0xFFFF) {
    Channel ch(2);
    ch.com(25, neg(-1));
    U32 last = 0;
    // List 1 holds 256 entries: appends 255 (value 1255) and 256 (value 1256) both land in entry
    // 255, the second overwriting the first.
    for (U32 i = 0; i < 257; ++i) {
        last = ch.com(29, 1000 + i);
    }
    EXPECT_EQ(last, 255u);
    EXPECT_EQ(kv::load(ch.shared().list1.writeIndex), 255);
    EXPECT_EQ(ch.com(25, 255), 1256u) << "the last append lands in entry 255";
    EXPECT_EQ(ch.com(25, 254), 1254u);
    // Entry 256 lies past lists 25 and 49, and entry 16 past the 16-entry lists 33 and 57.
    EXPECT_EQ(ch.com(25, 256), 0xFFFFu);
    EXPECT_EQ(ch.com(49, 256), 0xFFFFu);
    EXPECT_EQ(ch.com(33, 16), 0xFFFFu);
    EXPECT_EQ(ch.com(57, 16), 0xFFFFu);

    ch.com(33, neg(-1));
    // Seventeen appends to a 16-entry list: 0xAF at i 15 is overwritten by 0xB0.
    for (U32 i = 0; i < 17; ++i) {
        last = ch.com(37, 0xA0 + i);
    }
    EXPECT_EQ(last, 15u);
    EXPECT_EQ(ch.com(33, 15), 0xB0u);
    EXPECT_TRUE(ch.log().empty()) << "list reads and appends do not reach the device";

    // A load asking for more entries than the list holds sends the whole list.
    EXPECT_EQ(ch.com(33, neg(-102)), 0u);
    std::string entries = "1000";
    for (int i = 0; i < 15; ++i) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Each entry is the lowercase hex of its low byte followed by a zero high byte.
        entries += {kHex[(0xA0 + i) >> 4], kHex[(0xA0 + i) & 0xF], '0', '0'};
    }
    entries += "b000";
    EXPECT_THAT(ch.log(), ElementsAre("CMD 8 " + entries));
}

// --- Cached reply blocks ---------------------------------------------------

TEST(CommandChannel, InfoBlockIsReadOnceAndAnsweredFromTheCacheInEveryProcess) {
    Channel ch(3, {"--model", "0x0123", "--rev", "0x15,0x03", "--rev-word", "0x0102", "--dsp",
                   "0x4321", "--serial", "0x12345678", "--caltime", "0x9ABCDEF0"});
    struct Case {
        int parameter;
        U32 value;
    };
    // Parameters 9, 0 and -1 answer 0xFFFF. 10 and 11 give the low and high words of the serial
    // 0x12345678, 12 and 13 those of the calibration time, 15 the model and 16 the DSP word. 17
    // and 1000 both answer 65.
    const Case cases[] = {
        {9, 0xFFFF},  {0, 0xFFFF},  {-1, 0xFFFF}, {10, 0x5678}, {11, 0x1234}, {12, 0xDEF0},
        {13, 0x9ABC}, {14, 0x204B}, {15, 0x0123}, {16, 0x4321}, {17, 65},     {1000, 65},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ch.com(65, neg(c.parameter)), c.value) << "parameter " << c.parameter;
    }
    EXPECT_EQ(ch.com(109, 0), 0x4321u) << "109 always answers the DSP program word";
    // Thirteen calls but one device command: the block is read once and kept.
    EXPECT_THAT(ch.log(), ElementsAre("CMD 109 -"));

    // Another process of the same library file answers from the same cache.
    const std::string out = ch.device().runtimeDir() + "/peer-info";
    // The peer writes its answer to out; the unchanged log shows the answer came from the cache in
    // the shared block.
    Peer peer(ch.library(), {"com", out, "65", "15"});
    ASSERT_EQ(peer.wait(), 0);
    EXPECT_THAT(readNumbers(out), ElementsAre(0x0123));
    EXPECT_THAT(ch.log(), ElementsAre("CMD 109 -"));

    // Once the cache is marked not read (as close does), the device is asked again.
    kv::store(ch.shared().infoBlock.valid, 0u);
    EXPECT_EQ(ch.com(65, 15), 0x0123u);
    EXPECT_THAT(ch.log(), ElementsAre("CMD 109 -", "CMD 109 -"));
}

TEST(CommandChannel, MuxTableIsCachedAndSetsTheDigitalOutputSelector) {
    struct Case {
        const char* mux;
        U32 selector;
    };
    // Bytes 2 to 15 decide; bytes 0 and 1 do not.
    const Case cases[] = {
        {"0x04,0x14,0x24,0x34,0x44,0x54,0x64,0x74,0x84,0x94,0xA4,0xB4,0xC4,0xD4,0xE4,0xF4", 0},
        {"0,0,4,4,4,4,4,4,4,4,4,4,4,4,4,4", 0},
        {"4,4,4,4,4,4,4,4,4,0,4,4,4,4,4,4", 1},
        {"4,4,4,4,4,4,4,4,4,4,4,4,4,4,4,0xFB", 1},
    };
    unsigned device = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mux);
        // Each case takes its own device number, hence its own tag and shared block, so no mux
        // table is cached from an earlier case.
        Channel ch(device++, {"--mux", c.mux});
        // Preset to 7 so that a selector of 0 shows it was written.
        kv::store(ch.shared().digitalOutputSelector, 7u);
        const U32 first = ch.com(31, 0);
        EXPECT_EQ(kv::load(ch.shared().digitalOutputSelector), c.selector);
        // The parameter is a byte offset and words are little-endian. Offset 0 reads bytes 0x04
        // and 0x14 as 0x1404, and offset 7 reads bytes 0x74 and 0x84 as 0x8474. Offset 15 would
        // need byte 16.
        if (c.selector == 0 && first == 0x1404) {
            EXPECT_EQ(ch.com(31, 2), 0x3424u);
            EXPECT_EQ(ch.com(31, 14), 0xF4E4u);
            EXPECT_EQ(ch.com(31, 7), 0x8474u) << "an odd offset reads across two bytes";
        }
        EXPECT_EQ(ch.com(31, 15), 0xFFFFu) << "past the table";
        EXPECT_THAT(ch.log(), ElementsAre("CMD 31 -"));
    }
}

TEST(CommandChannel, ExchangesOfSeveralProcessesDoNotInterleave) {
    // Each call is a parameter transfer and a command; were two processes'
    // exchanges to interleave, one command would take the other's block or
    // none at all.
    Channel ch(40);
    const std::string dir = ch.device().runtimeDir();
    constexpr int kTimes = 200;
    // Each peer makes kTimes calls of code 93 with its own parameter and writes their statuses to
    // its file.
    Peer a(ch.library(), {"com", dir + "/a", "93", "0x1111", number(kTimes)});
    Peer b(ch.library(), {"com", dir + "/b", "93", "0x2222", number(kTimes)});
    // This process keeps calling until both peers have finished, so their
    // whole runs overlap its calls.
    int mine = 0;
    while (!std::filesystem::exists(dir + "/a") || !std::filesystem::exists(dir + "/b")) {
        ASSERT_EQ(ch.com(93, 0x3333), 0u);
        ++mine;
    }
    ASSERT_EQ(a.wait(), 0);
    ASSERT_EQ(b.wait(), 0);
    EXPECT_THAT(readNumbers(dir + "/a"), testing::Each(0));
    EXPECT_THAT(readNumbers(dir + "/b"), testing::Each(0));
    const auto log = ch.log();
    // Every call sends exactly one command; 0x1111 logs as "1111" because its two bytes are equal.
    EXPECT_EQ(log.size(), 2u * kTimes + static_cast<unsigned>(mine));
    EXPECT_EQ(std::count(log.begin(), log.end(), "CMD 93 1111"), kTimes);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CMD 93 2222"), kTimes);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CMD 93 3333"), mine);
}

// --- Waits -----------------------------------------------------------------

TEST(CommandChannel, AnalogInputWaitsCooperativelyOnlyWithBit12) {
    Channel ch(10, {"--busy", "2", "--digin", "0xBEEF", "--analog",
                    "100,1,2,3,4,5,6,7,8,9,10,11,12,13,14,1500"});
    // Parameter 0x1000 has bit 12 set. With busy 2 the device reports busy twice, so the trace
    // shows two busy polls and one ready poll before PREP.
    EXPECT_EQ(ch.com(6, 0x1000), 100u);
    auto t = traceFrom(ch.trace(), "LIST-A 6");
    auto prep = std::find(t.begin(), t.end(), "PREP");
    std::vector<std::string> wait(t.begin() + 1, prep);
    EXPECT_THAT(wait, ElementsAre("LIST-C 1", "LIST-C 1", "LIST-C 0"));

    EXPECT_EQ(ch.com(6, 0x0FFF), 1500u);
    // Searching from the first call's READ 2 finds the second call's LIST-A 6. Without bit 12 the
    // wait is a fixed 65000 polls, with no status polls.
    t = traceFrom(traceFrom(ch.trace(), "READ 2"), "LIST-A 6");
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[1], "LIST-B 65000 0");
    EXPECT_EQ(countPrefix(t, "LIST-C"), 0);

    EXPECT_EQ(ch.com(4, 0), 0xBEEFu);
    // Parameters are sent little-endian: 0x1000 as "0010" and 0x0FFF as "ff0f".
    EXPECT_THAT(ch.log(), ElementsAre("CMD 6 0010", "CMD 6 ff0f", "CMD 4 0000"));
}

TEST(CommandChannel, CooperativeWaitGivesUpAfterThreeSecondsAndLetsOthersUseTheChannel) {
    Channel ch(11, {"--busy", "100000000"});
    const std::string out = ch.device().runtimeDir() + "/probe";
    // The probe peer signals with out.ready, writes to out the times it held the channel, and
    // stops once out.stop appears.
    Peer peer(ch.library(), {"probe", out});
    ASSERT_TRUE(waitForFile(out + ".ready"));

    // This process holds the channel mutex across the write, so the peer can get in only if the
    // wait lets the mutex go during its pauses.
    ASSERT_EQ(ch.fn<U32()>("WaitForCirchdMutex")(), 0u);
    const std::int64_t t0 = nowNs();
    const U32 status = ch.write(101, kCooperative);
    const std::int64_t t1 = nowNs();
    ch.fn<U32()>("ReleaseCirchdMutex")();
    std::FILE* stop = std::fopen((out + ".stop").c_str(), "w");
    ASSERT_NE(stop, nullptr);
    std::fclose(stop);
    ASSERT_EQ(peer.wait(), 0);

    EXPECT_EQ(status, 1u) << "still busy when the wait gives up";
    // 3 s in nanoseconds.
    EXPECT_GE(t1 - t0, 3'000'000'000LL);
    const auto taken = readNumbers(out);
    const long inside =
        std::count_if(taken.begin(), taken.end(), [&](std::int64_t t) { return t > t0 && t < t1; });
    EXPECT_GE(inside, 10) << "the other process had the channel during the pauses";
    const auto polls = countPrefix(traceFrom(ch.trace(), "LIST-A 101"), "LIST-C 1");
    EXPECT_GE(polls, 20) << "the device is polled again after each pause";
    // 3 s of 20 ms pauses makes 150 polls, plus the first poll, 151.
    EXPECT_LE(polls, 151) << "never more than one poll per 20 ms pause";
}

TEST(CommandChannel, CooperativeWaitDuringABufferedStartEndsOnlyWhenTheStateMoves) {
    Channel ch(12);
    kv::SharedState& s = ch.shared();

    // Scanning into a buffer: the device is not asked and the wait ends at 3 s.
    kv::store(s.inputScanSize, std::uint16_t{4096});
    EXPECT_EQ(ch.com(101, 0xFFFF), 1u);
    EXPECT_EQ(kv::load(s.scanningState), 2);
    EXPECT_EQ(countPrefix(traceFrom(ch.trace(), "LIST-A 101"), "LIST-C"), 0);

    // The scan companion moves the state on: the device is asked and answers ready.
    std::thread companion([&s] {
        // The thread waits 200 ms before moving the state to 1, so the wait first sees state 2 and
        // only then asks the device.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kv::store(s.scanningState, std::int32_t{1});
    });
    EXPECT_EQ(ch.com(101, 0xFFFF), 0u);
    companion.join();
    EXPECT_EQ(lastFrom(ch.trace(), "LIST-A 101").back(), "LIST-C 0");

    // Without buffers the device's ready status moves the state from 2 to 1.
    kv::store(s.inputScanSize, std::uint16_t{0});
    EXPECT_EQ(ch.com(101, 0xFFFF), 0u);
    EXPECT_EQ(kv::load(s.scanningState), 1);
    EXPECT_THAT(ch.log(), ElementsAre("CMD 101 -", "CMD 101 -", "CMD 101 -"));
}

TEST(CommandChannel, TickLimitedWritePollsTheStatusNibble) {
    {
        Channel ch(13, {"--busy", "5"});
        const auto write55 = ch.fn<U32(U32, std::int32_t)>("KVWriteCommand55");
        // A tick limit of 0 sends the command without polling. A limit of 1 polls the status byte
        // until the busy count of 5 is used up: five busy answers and one ready.
        EXPECT_EQ(write55(101, 0), 0u);
        EXPECT_EQ(countPrefix(ch.trace(), "BYTE"), 0) << "no limit, no polling";
        EXPECT_EQ(write55(101, 1), 0u);
        EXPECT_THAT(traceFrom(traceFrom(ch.trace(), "LIST-A 101"), "BYTE 1"),
                    ElementsAre("BYTE 1", "BYTE 1", "BYTE 1", "BYTE 1", "BYTE 1", "BYTE 0"));
    }
    Channel ch(14, {"--busy", "100000000"});
    // A device that stays busy makes the limited write give up with 1 after at least two polls.
    EXPECT_EQ(ch.fn<U32(U32, std::int32_t)>("KVWriteCommand55")(101, 1), 1u);
    EXPECT_GE(countPrefix(ch.trace(), "BYTE 1"), 2);
}

// --- The other function codes ----------------------------------------------

TEST(CommandChannel, OtherCodesTransferTheParameterAndPassTheStatusOn) {
    Channel ch(15);
    kv::SharedState& s = ch.shared();
    EXPECT_EQ(ch.com(93, 400), 0u);
    // 0x15D keeps its low byte 0x5D, which is 93, as the command; 0x8001 goes out as "0180", and
    // 400 (0x0190) above went out as "9001".
    EXPECT_EQ(ch.com(0x15D, 0x8001), 0u) << "the command byte is the code's low 8 bits";

    // Code 101 sets the scanning state to 2, and code 105 sets it to 0.
    EXPECT_EQ(ch.com(101, 0), 0u);
    EXPECT_EQ(kv::load(s.scanningState), 2);
    EXPECT_THAT(traceFrom(ch.trace(), "LIST-A 101"), ElementsAre("LIST-A 101"))
        << "wait 0: nothing after the command";
    EXPECT_EQ(ch.com(105, 7), 0u);
    EXPECT_EQ(kv::load(s.scanningState), 0);

    s.modeBlock.triggerChannel = 5;
    s.modeBlock.levelStep = 9;
    s.modeBlock.triggerLength1 = 1;
    s.modeBlock.triggerLength2 = 2;
    // 113 keeps its parameter as the trigger condition and sends the whole mode block: channel 05,
    // level step 09, condition 3412, then lengths 0100 and 0200.
    EXPECT_EQ(ch.com(113, 0x1234), 0u);
    EXPECT_EQ(s.modeBlock.triggerCondition, 0x1234);

    EXPECT_EQ(ch.com(125, 2), 15000u) << "the second word of the reply";
    // With scanning state 1 the same request is wrapped in 105 and 101, as the log's last three
    // lines show.
    kv::store(s.scanningState, std::int32_t{1});
    EXPECT_EQ(ch.com(125, 0), 15000u);
    EXPECT_THAT(ch.log(), ElementsAre("CMD 93 9001", "CMD 93 0180", "CMD 101 -", "CMD 105 0700",
                                      "CMD 113 0509341201000200", "CMD 28 0e00983a", "CMD 105 -",
                                      "CMD 28 0000983a", "CMD 101 -"));
}

TEST(CommandChannel, OutputBlockAndTriggerStatusFollowTheDevicesReply) {
    struct Case {
        std::vector<std::string> options;
        U32 code, parameter, result;
    };
    // Each case starts its own device with the listed reply options.
    const Case cases[] = {
        {{"--output-block", "0x0123,15000,0x8000,0xFE01"}, 129, 0, 0x8123},
        {{"--output-block", "0x0123,15000,0x7FFF,0xFE00"}, 129, 0, 0x0123},
        {{"--output-block", "0x0123,15000,0x8000,0xFF00"}, 129, 0, 0},
        {{"--output-block", "0x0123,15000,0x8000,0xFE01", "--busy", "200"}, 129, 100, 0},
        {{"--trigger-state", "4"}, 153, 0, 2},
        {{"--trigger-state", "3"}, 153, 0, 1},
        {{"--trigger-state", "2"}, 153, 0, 0},
    };
    unsigned device = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        Channel ch(device++, c.options);
        EXPECT_EQ(ch.com(c.code, c.parameter), c.result);
    }
    // Code 153 sends command 18, waits 64000 polls and reads ten reply bytes, as the trace shows.
    Channel ch(device, {"--trigger-state", "3"});
    ch.shared().modeBlock.triggerLength2 = 10;
    EXPECT_EQ(ch.com(153, 0), 0u) << "state 3 counts only without trigger lengths";
    EXPECT_THAT(ch.log(), ElementsAre("CMD 18 -"));
    EXPECT_THAT(traceFrom(ch.trace(), "LIST-A 18"),
                ElementsAre("LIST-A 18", "LIST-B 64000 0", "PREP", "READ 10"));
}

// --- Handles, blocks and failures -------------------------------------------

TEST(CommandChannel, BlocksAndTheDeviceHandle) {
    Channel ch(30, {"--model", "0x0456", "--serial", "0x01020304"});
    const auto readBlock = ch.fn<U32(void*, U32)>("ReadBlock");
    const auto contRead = ch.fn<U32(void*, U32)>("ContReadBlock");
    const auto writeBlock = ch.fn<U32(const void*, U32)>("WriteBlock");

    EXPECT_EQ(ch.write(109, 0), 0u);
    std::uint8_t info[16] = {};
    // The length 0x10004 reads 4 bytes; ContReadBlock then takes the other 12 bytes of the 16-byte
    // reply.
    ASSERT_NE(readBlock(info, 0x10004), 0u) << "only the low 16 bits of the length count";
    ASSERT_NE(contRead(info + 4, 12), 0u);
    // Model 0x0456 sits in bytes 0 and 1 and serial 0x01020304 in bytes 8 to 11, both
    // little-endian.
    EXPECT_EQ(info[0], 0x56);
    EXPECT_EQ(info[1], 0x04);
    EXPECT_EQ(info[8], 0x04);
    EXPECT_EQ(info[11], 0x01);
    EXPECT_EQ(contRead(info, 1), 0u) << "nothing left of the reply";
    std::uint8_t again[16] = {};
    // KVReadCheck answers 0 here, yet fills the buffer with the same 16 bytes.
    EXPECT_EQ(ch.fn<U32(void*, U32)>("KVReadCheck")(again, 16), 0u);
    EXPECT_EQ(std::memcmp(again, info, 16), 0) << "KVReadCheck reads all the same";

    std::vector<std::uint8_t> big(30001, 0x5A);
    // A block of 30001 bytes is refused with 0; 30000 bytes are written.
    EXPECT_EQ(writeBlock(big.data(), 30001), 0u);
    EXPECT_NE(writeBlock(big.data(), 30000), 0u);
    EXPECT_EQ(ch.fn<U32(U32)>("WriteAddress")(7), 0u);

    const auto handle = ch.fn<U32()>("GetWinRTHandle");
    // kv_sclose answers nonzero when it closes a handle; afterwards the handle reads as 0xFFFFFFFF
    // and writes fail with 5.
    EXPECT_NE(handle(), 0xFFFFFFFFu);
    EXPECT_NE(ch.fn<U32()>("kv_sclose")(), 0u);
    EXPECT_EQ(handle(), 0xFFFFFFFFu);
    EXPECT_EQ(ch.fn<U32()>("kv_sclose")(), 0u) << "nothing left to close";
    EXPECT_EQ(ch.write(101, 0), 5u) << "no handle";

    // Opening a path that no device serves still answers 0, but leaves the handle unset.
    std::strcpy(ch.shared().devicePath, "\\\\.\\WRTdev31");
    EXPECT_EQ(ch.fn<U32()>("kv_sopen")(), 0u);
    EXPECT_EQ(handle(), 0xFFFFFFFFu) << "no device 31 is served";
}

TEST(CommandChannel, FailedDriverRequestsGiveStatus5) {
    Channel ch(32, {"--digin", "0x1234"});
    EXPECT_EQ(ch.com(4, 0), 0x1234u);
    // From here on, every driver request fails.
    ch.device().kill();

    // Commands, writes with any wait, byte reads and kv_com exchanges answer 5; block reads and
    // block writes answer 0.
    EXPECT_EQ(ch.write(101, 0), 5u);
    EXPECT_EQ(ch.write(101, 65000), 5u);
    EXPECT_EQ(ch.write(101, kCooperative), 5u);
    EXPECT_EQ(ch.fn<U32(U32, std::int32_t)>("KVWriteCommand55")(101, 1), 5u);
    EXPECT_EQ(ch.fn<U32()>("ReadByte")(), 5u);
    std::uint8_t buf[4] = {};
    EXPECT_EQ(ch.fn<U32(void*, U32)>("ReadBlock")(buf, 4), 0u);
    EXPECT_EQ(ch.fn<U32(const void*, U32)>("WriteBlock")(buf, 4), 0u);
    EXPECT_EQ(ch.com(93, 1), 5u);
    EXPECT_EQ(ch.com(101, 0xFFFF), 5u);
    EXPECT_EQ(ch.com(25, neg(-2)), 5u);
    // Code 4 answers the last reply it got before the device went away.
    EXPECT_EQ(ch.com(4, 0), 0x1234u) << "a failed read keeps the previous reply";
    EXPECT_EQ(ch.com(65, 15), 0u) << "nothing was ever read into the info block";
    EXPECT_EQ(kv::load(ch.shared().infoBlock.valid), 0u) << "a failed read is not cached";
}

}  // namespace
