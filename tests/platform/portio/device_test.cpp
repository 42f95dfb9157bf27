// The simulated device driven directly with the driver's lists and blocks.

#include "platform/portio/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvlink/src/driver.h"
#include "platform/portio/server.h"

namespace {

using kvlink::driver::getWord;
using kvlink::driver::kBlockTransfer;
using kvlink::driver::kDriverInformation;
using kvlink::driver::kListProcessing;
using kvlink::driver::putWord;
using ::testing::ElementsAre;

using Items = std::vector<std::array<std::uint32_t, 3>>;

// The driver's requests are given as items of three 32-bit words, numbered from 1 in Bench::list.
// The refusal test changes single words of these lists and expects each altered list to be
// refused.
Items listA(std::uint32_t command) {
    return {{0x10001, 0x10040001, 1},    {0x10001, 0x10040001, 0},    {0x10001, 0x10040001, 2},
            {0x10001, 0x10001, 0},       {0x10001, 0x20001, 0},       {4, 2, command},
            {0x10003, 0xD0004, 0x20000}, {0x10004, 0x20005, 0x40001}, {1, 0, 0},
            {0x10003, 0xD0003, 0x34000}, {0x10003, 0xF0004, 0x40000}, {0x10002, 0xFFFFFFFC, 0}};
}

Items listB(std::uint32_t count, std::uint32_t status) {
    return {{0x10001, 0x10040001, 1},    {0x10001, 0x10040001, 0xF},
            {0x10001, 0x10040001, 0},    {0x10001, 0x10001, 1},
            {0x10001, 0x20001, count},   {0x10001, 0x10001, status},
            {0x10004, 0x10008, 0x40002}, {1, 0, 0},
            {0x10003, 0xD0005, 0x54000}, {0x10003, 0x80005, 0x50001},
            {0x10000, 0x10002, 0x50003}, {0x10002, 3, 0},
            {0x10003, 0xF0004, 0x40000}, {0x10002, 0xFFFFFFF9, 0}};
}

Items listC(std::uint32_t status) {
    return {{0x10001, 0x10040001, 0xF},
            {0x10001, 0x10001, status},
            {1, 0, 0},
            {0x10003, 0xD0001, 0x14000},
            {0x10003, 0x80001, 0x10000}};
}

Items byteRead() {
    return {{0x10001, 0x10001, 0}, {1, 0, 0}, {0x10003, 0xD0000, 0x4000}};
}

Items preparation() {
    return {{0x10001, 0x20001, 0}, {2, 4, 0}, {0x10003, 0xD0000, 0x4000}};
}

// Serialises each item to 12 bytes, word k at offset 4k, so the value word (index 2) of item i
// sits at byte 12i + 8, where Bench::list reads it back.
std::vector<std::uint8_t> bytesOf(const Items& items) {
    std::vector<std::uint8_t> out(items.size() * 12);
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            putWord(out.data() + 12 * i + 4 * k, items[i][k]);
        }
    }
    return out;
}

// A device with its log and trace collected in memory and a clock the test
// moves.
struct Bench {
    /// `paced`: the device asks `allowed` how many samples it may hand out.
    explicit Bench(portio::DeviceSettings s = {}, bool paced = false)
        : device(
              s,
              portio::DeviceSinks{
                  [](void* c, const std::string& l) { static_cast<Bench*>(c)->log.push_back(l); },
                  [](void*, const std::string&) {}, this,
                  [](void* c) { return static_cast<Bench*>(c)->nowNs; },
                  paced ? +[](void* c) -> std::uint64_t { return static_cast<Bench*>(c)->allowed; }
                        : nullptr}) {}

    // Sends a list; returns the value word of `item` (from 1), or -1 when refused.
    std::int64_t list(const Items& items, std::size_t item) {
        const auto in = bytesOf(items);
        // The output size passed is the input size; a smaller output size is refused, as the
        // refusal test shows.
        const auto out = device.control(kListProcessing, in, static_cast<std::uint32_t>(in.size()));
        if (!out) {
            return -1;
        }
        return getWord(out->data() + 12 * (item - 1) + 8);
    }
    // Sends list A carrying `c`. Only refusal counts as failure; the value returned in item 4 is
    // ignored here.
    bool command(std::uint32_t c) { return list(listA(c), 4) >= 0; }
    // A write transfer is an 8-byte header of two words followed by the data, with no output
    // expected. A header whose first word is 3 is refused.
    bool write(const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> in(8);
        putWord(in.data(), 5);
        putWord(in.data() + 4, 4);
        in.insert(in.end(), data.begin(), data.end());
        return device.control(kBlockTransfer, in, 0).has_value();
    }
    // A read transfer has a 12-byte header and asks for `n` output bytes. It yields nullopt when
    // the pending reply has fewer than `n` bytes left.
    std::optional<std::vector<std::uint8_t>> read(std::uint32_t n) {
        std::vector<std::uint8_t> in(12);
        putWord(in.data(), 2);
        putWord(in.data() + 4, 4);
        return device.control(kBlockTransfer, in, n);
    }
    std::optional<std::vector<std::uint8_t>> reply(std::uint32_t command, std::uint32_t n,
                                                   const std::vector<std::uint8_t>& params = {}) {
        // Parameters go as command 2 followed by a written block, so the device attaches the block
        // to the next command, as the log test shows.
        if (!params.empty()) {
            this->command(2);
            write(params);
        }
        this->command(command);
        // The preparation list rewinds the reply to its start before it is read.
        if (list(preparation(), 1) < 0) {
            return std::nullopt;
        }
        return read(n);
    }

    // The scanned samples the device hands out for one scan-data command.
    std::vector<std::uint16_t> scanData(std::uint16_t most) {
        // The sample limit goes as a 2-byte little-endian parameter. The 2-byte reply is the count
        // n actually handed out, and 2n bytes of little-endian samples follow. If the second read
        // fails, no samples are returned.
        const auto r =
            reply(portio::kScanDataCommand, 2,
                  {static_cast<std::uint8_t>(most), static_cast<std::uint8_t>(most >> 8)});
        if (!r) {
            return {};
        }
        const std::uint16_t n = static_cast<std::uint16_t>((*r)[0] | ((*r)[1] << 8));
        const auto samples = read(2u * n);
        std::vector<std::uint16_t> out;
        for (std::size_t i = 0; samples && i < n; ++i) {
            out.push_back(
                static_cast<std::uint16_t>((*samples)[2 * i] | ((*samples)[2 * i + 1] << 8)));
        }
        return out;
    }
    // Loads scan list 1 with the given configuration words.
    void loadList(const std::vector<std::uint16_t>& words) {
        // Block layout: the word count as a little-endian 16-bit value, then each word low byte
        // first. For {0x8437, 0x0012} this gives 02 00 37 84 12 00, delivered with command 7.
        std::vector<std::uint8_t> block = {static_cast<std::uint8_t>(words.size()), 0};
        for (std::uint16_t w : words) {
            block.push_back(static_cast<std::uint8_t>(w));
            block.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        command(2);
        write(block);
        command(7);
    }

    // The test clock in nanoseconds; tests advance it to make scans due.
    std::uint64_t nowNs = 1'000'000'000;
    /// The pacing allowance of a paced device (kvdevsim --pace).
    std::uint64_t allowed = 0;
    std::vector<std::string> log;
    // Declared last, so log, nowNs and allowed are already constructed when the device is built
    // with sinks that point at this Bench.
    portio::Device device;
};

// The block from a write announced by command 2 is logged in hex with the next command; command 2
// itself is not logged. A command without an announced block logs "-", and an unannounced write or
// an announcement never followed by a write adds no parameters.
TEST(PortioDevice, LogsEachCommandWithTheBlockItsTransferAnnounced) {
    Bench b;
    ASSERT_TRUE(b.command(2));
    ASSERT_TRUE(b.write({0x03, 0x00, 0x11, 0x00, 0x22, 0x00, 0x33, 0x00}));
    ASSERT_TRUE(b.command(7));
    ASSERT_TRUE(b.command(101));   // no transfer: no parameters
    ASSERT_TRUE(b.write({0xAA}));  // not announced: not a parameter block
    ASSERT_TRUE(b.command(2));     // announced but never written
    ASSERT_TRUE(b.command(105));
    EXPECT_THAT(b.log, ElementsAre("CMD 7 0300110022003300", "CMD 101 -", "CMD 105 -"));
}

// Replies are built from the settings, little-endian. For command 109, modelCode 0x0123 comes out
// as 23 01, serialNumber 0x11223344 as 44 33 22 11, and so on in the order the settings fields are
// packed.
TEST(PortioDevice, RepliesFromItsSettings) {
    portio::DeviceSettings s;
    s.modelCode = 0x0123;
    s.revisionByte2 = 0x05;
    s.revisionByte3 = 0x01;
    s.dspWord = 0x2345;
    s.revisionWord = 0x0007;
    s.serialNumber = 0x11223344;
    s.calibrationTime = 0x55667788;
    for (std::size_t i = 0; i < 16; ++i) {
        s.muxTable[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    s.digitalInput = 0xBEEF;
    s.analogReadings[3] = 0x0FF0;
    s.triggerState = 4;
    Bench b(s);

    struct Case {
        std::uint32_t command;
        std::vector<std::uint8_t> params;
        std::vector<std::uint8_t> reply;
    };
    const std::vector<Case> cases = {
        {109,
         {},
         {0x23, 0x01, 0x05, 0x01, 0x45, 0x23, 0x07, 0x00, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66,
          0x55}},
        {31,
         {},
         {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE,
          0xAF}},
        {4, {0, 0}, {0xEF, 0xBE}},
        {6, {0x03, 0x10}, {0xF0, 0x0F}},  // channel in bits 0-3
        {18, {}, {0, 0, 0, 0, 0, 0, 0, 0, 4, 0}},
        {33, {}, {0, 0, 0x98, 0x3A, 0, 0, 0x01, 0xFE, 0, 0, 0, 0}},
        {28, {14, 0, 0x98, 0x3A}, {14, 0, 0x98, 0x3A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto r = b.reply(c.command, static_cast<std::uint32_t>(c.reply.size()), c.params);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.reply);
    }
}

// The reply to 109 is 16 bytes: reading 10 and then 6 consumes it and one more byte is refused.
// Preparation rewinds it so all 16 can be read again. A command with no reply leaves nothing to
// read.
TEST(PortioDevice, BlockReadsContinueUntilTheReplyEndsAndPreparationRewinds) {
    Bench b;
    ASSERT_TRUE(b.reply(109, 10).has_value());
    EXPECT_TRUE(b.read(6).has_value());
    EXPECT_FALSE(b.read(1).has_value());
    ASSERT_GE(b.list(preparation(), 1), 0);
    EXPECT_TRUE(b.read(16).has_value());
    ASSERT_TRUE(b.command(101));  // no reply
    EXPECT_FALSE(b.read(1).has_value());
}

// With busyPolls 3, every status read counts as a poll, the list C read and the byte read alike.
// Polls 1 to 3 report 1 and the fourth reports 0.
TEST(PortioDevice, StaysBusyForTheSetNumberOfPolls) {
    portio::DeviceSettings s;
    s.busyPolls = 3;
    Bench b(s);
    ASSERT_TRUE(b.command(101));
    EXPECT_EQ(b.list(listC(0), 2), 1);
    EXPECT_EQ(b.list(byteRead(), 1), 1);  // the byte read polls the status register
    EXPECT_EQ(b.list(listC(1), 2), 1);
    EXPECT_EQ(b.list(listC(1), 2), 0);

    // A counted wait polls up to its count: 3 busy polls need a count of 4.
    EXPECT_EQ(b.list(listA(101), 4), 0) << "status before the command is latched";
    // After three busy polls the count of 3 runs out with status 1; a further wait of 1 sees 0.
    EXPECT_EQ(b.list(listB(3, 0), 6), 1);
    EXPECT_EQ(b.list(listB(1, 1), 6), 0);
    EXPECT_EQ(b.list(listA(101), 4), 0);
    // Command 5 is sent while the preceding 101 is still busy, so its returned status is 1. A long
    // counted wait then drains the busy polls and ends at 0.
    EXPECT_EQ(b.list(listA(5), 4), 1) << "still busy from the previous command";
    EXPECT_EQ(b.list(listB(65000, 1), 6), 0);
}

// Each malformed request gets a fresh Bench. It must be refused (-1) and must add nothing to the
// log, so a refused list never reaches command handling.
TEST(PortioDevice, RefusesRequestsThatAreNotTheDriversLists) {
    auto changed = [](Items items, std::size_t item, std::size_t word, std::uint32_t v) {
        items[item - 1][word] = v;
        return items;
    };
    Items shortA = listA(7);
    shortA.pop_back();
    const std::vector<std::pair<const char*, Items>> cases = {
        {"list A value word", changed(listA(7), 1, 2, 2)},
        {"list A operand", changed(listA(7), 12, 1, 0xFFFFFFF9)},
        {"list A command above a byte", listA(0x107)},
        {"list A short", shortA},
        {"list B operation", changed(listB(5, 0), 11, 0, 0x10001)},
        {"list C value word", changed(listC(0), 5, 2, 0)},
        {"byte read operand", changed(byteRead(), 1, 1, 0x20001)},
        {"preparation value word", changed(preparation(), 3, 2, 0x4001)},
        {"empty list", {}},
    };
    for (const auto& [name, items] : cases) {
        Bench b;
        EXPECT_EQ(b.list(items, 1), -1) << name;
        EXPECT_TRUE(b.log.empty()) << name;
    }

    Bench b;
    const auto a = bytesOf(listA(7));
    // Besides malformed lists: an output size one byte short, an unknown control code and a
    // transfer header with first word 3 are refused too.
    EXPECT_FALSE(b.device.control(kListProcessing, a, static_cast<std::uint32_t>(a.size() - 1)))
        << "list output shorter than the list";
    EXPECT_FALSE(b.device.control(0x9C4A2808, {}, 0)) << "unknown control code";
    const std::vector<std::uint8_t> oddTransfer = {3, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_FALSE(b.device.control(kBlockTransfer, oddTransfer, 0));
    EXPECT_TRUE(b.log.empty());
}

// The 56-byte driver information carries portAddress at byte offset 16, word 4 counted from zero.
TEST(PortioDevice, DriverInformationCarriesThePortInWordFour) {
    portio::DeviceSettings s;
    s.portAddress = 0x2A0;
    Bench b(s);
    const auto info = b.device.control(kDriverInformation, {}, 56);
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->size(), 56u);
    EXPECT_EQ(getWord(info->data() + 16), 0x2A0u);
}

// At 1,000 scans per second a scan is due every 1 ms, and each scan yields one sample per list
// word in list order (channel 7, then 2). Each scan adds the channel's ramp to its reading, 16-bit
// wrapping: channel 7 gives 0xFFFE, 0xFFFF, 0, 1, 2 and channel 2 gives 100, 110, 120, 130, 140. A
// limit of 3 splits a scan across calls. Five scans × 2 samples = 10 delivered. After command 105
// no more samples appear.
TEST(PortioDevice, ScansTheLoadedListAtItsRateWithEachChannelsSignal) {
    portio::DeviceSettings s;
    s.analogReadings[2] = 100;
    s.analogReadings[7] = 0xFFFE;
    s.ramps[2] = 10;
    s.ramps[7] = 1;
    s.scanRate = 1000.0;
    Bench b(s);
    // Words whose bits 0-3 pick channels 7 and 2 (the rest of the word is
    // the device's business).
    b.loadList({0x8437, 0x0012});
    EXPECT_TRUE(b.scanData(100).empty());  // not scanning yet
    b.command(101);
    b.nowNs += 2'500'000;  // 2.5 ms: two whole scans
    EXPECT_THAT(b.scanData(100), ElementsAre(0xFFFE, 100, 0xFFFF, 110));
    b.nowNs += 3'000'000;  // three more scans, handed out in pieces
    EXPECT_THAT(b.scanData(3), ElementsAre(0, 120, 1));
    EXPECT_THAT(b.scanData(100), ElementsAre(130, 2, 140));
    EXPECT_TRUE(b.scanData(100).empty());
    EXPECT_EQ(b.device.samplesDelivered(), 10u);
    b.command(105);
    b.nowNs += 10'000'000;
    EXPECT_TRUE(b.scanData(100).empty());
}

TEST(PortioDevice, ScanSamplesNobodyTakesInTimeAreLost) {
    portio::DeviceSettings s;
    s.ramps[1] = 1;
    s.scanRate = 1000.0;
    s.fifoSamples = 8;
    Bench b(s);
    b.loadList({1});
    b.command(101);
    // With one list word, 20 scans make 20 samples. Only the newest 8 (12 to 19) stay in the FIFO,
    // and the 12 older ones count as lost.
    b.nowNs += 20'000'000;  // 20 scans, room for 8
    EXPECT_THAT(b.scanData(100), ElementsAre(12, 13, 14, 15, 16, 17, 18, 19));
    EXPECT_EQ(b.device.samplesLost(), 12u);

    // Without a rate the device has as many samples as are asked for.
    portio::DeviceSettings fast;
    // With scan rate 0, samples are made on demand: list {0, 0} reads channel 0 twice per scan,
    // giving pairs 0, 0, 1, 1, then the first half of the third scan.
    fast.scanRate = 0;
    fast.ramps[0] = 1;
    Bench f(fast);
    f.loadList({0, 0});
    f.command(101);
    EXPECT_THAT(f.scanData(5), ElementsAre(0, 0, 1, 1, 2));
}

TEST(PortioDevice, APacedDeviceHoldsBackBeyondItsAllowanceAndLosesNothing) {
    portio::DeviceSettings s;
    s.ramps[0] = 1;
    s.scanRate = 1000.0;
    s.fifoSamples = 8;
    // Run with a rate and without. Nothing comes out until allowed rises, then exactly up to the
    // allowance: 3, then 4 + 13 = 17 more, for 20 in total. At the paced rate the FIFO of 8 is
    // never overrun, so nothing is lost.
    for (const double rate : {1000.0, 0.0}) {
        s.scanRate = rate;
        Bench b(s, true);
        b.loadList({0});
        b.command(101);
        b.nowNs += 50'000'000;  // 50 scans due, none allowed yet
        EXPECT_TRUE(b.scanData(100).empty()) << rate;
        b.allowed = 3;
        EXPECT_THAT(b.scanData(100), ElementsAre(0, 1, 2)) << rate;
        EXPECT_TRUE(b.scanData(100).empty()) << rate;
        b.allowed = 20;  // more than the FIFO: held back, not lost
        b.nowNs += 50'000'000;
        EXPECT_THAT(b.scanData(4), ElementsAre(3, 4, 5, 6)) << rate;
        EXPECT_EQ(b.scanData(100).size(), 13u) << rate;
        EXPECT_EQ(b.device.samplesLost(), 0u) << rate;
        EXPECT_EQ(b.device.samplesDelivered(), 20u) << rate;
    }
}

// Numbers may be hex, options may take "=value", and a negative value is stored as its 16-bit
// two's complement (-2 becomes 0xFFFE, -1 becomes 0xFFFF). A list shorter than its table leaves
// the rest zero. --pace may repeat, collecting each path. The last plain argument is the device
// number.
TEST(PortioOptions, ParsesSettableValuesAndRejectsBadCommandLines) {
    std::string error;
    auto o = portio::parseOptions({"--model", "0x0123", "--analog=1,-2,0x10", "--mux", "4,4,4",
                                   "--rev", "2,1", "--busy", "70000", "--log", "/x/log", "42"},
                                  error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->deviceNumber, 42u);
    EXPECT_EQ(o->settings.modelCode, 0x0123);
    EXPECT_EQ(o->settings.analogReadings[0], 1);
    EXPECT_EQ(o->settings.analogReadings[1], 0xFFFE);
    EXPECT_EQ(o->settings.analogReadings[2], 0x10);
    EXPECT_EQ(o->settings.analogReadings[3], 0);
    EXPECT_EQ(o->settings.muxTable[2], 4);
    EXPECT_EQ(o->settings.muxTable[3], 0);
    EXPECT_EQ(o->settings.revisionByte2, 2);
    EXPECT_EQ(o->settings.revisionByte3, 1);
    EXPECT_EQ(o->settings.busyPolls, 70000u);
    EXPECT_EQ(o->logPath, "/x/log");
    auto scan =
        portio::parseOptions({"--ramp", "1,-1", "--scan-rate", "0", "--fifo", "64", "3"}, error);
    ASSERT_TRUE(scan.has_value()) << error;
    EXPECT_EQ(scan->settings.ramps[0], 1);
    EXPECT_EQ(scan->settings.ramps[1], 0xFFFF);
    EXPECT_EQ(scan->settings.scanRate, 0.0);
    EXPECT_EQ(scan->settings.fifoSamples, 64u);
    auto paced = portio::parseOptions({"--pace", "/a", "--pace=/b", "3"}, error);
    ASSERT_TRUE(paced.has_value()) << error;
    EXPECT_THAT(paced->pacePaths, ElementsAre("/a", "/b"));

    // Each of these command lines must be rejected with a non-empty error: for example, --model
    // 70000 does not fit 16 bits, "12abc" has trailing characters, --rev gets one value, --mux
    // gets 17 values, the FIFO size is 0, and --frob is unknown.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"100"},
        {"1", "2"},
        {"--busy"},
        {"--model", "70000", "1"},
        {"--model", "12abc", "1"},
        {"--rev", "1", "1"},
        {"--mux", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", "1"},
        {"--analog", "70000", "1"},
        {"--scan-rate", "-1", "1"},
        {"--fifo", "0", "1"},
        {"--frob", "1", "2"},
    };
    for (const auto& args : bad) {
        error.clear();
        EXPECT_FALSE(portio::parseOptions(args, error).has_value())
            << ::testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
