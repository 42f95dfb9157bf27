// Scan configuration and immediate input and output against the simulated
// device: what each call sends (the device's command log), what it answers,
// and what it leaves in the shared block.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "kvlink/include/kvlink.h"
#include "tests/kvlink/device/rig.h"

namespace {

using kvtest::Rig;

// A 16-bit word as the log shows it: little-endian hexadecimal.
std::string le(std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::uint8_t lo = v & 0xFF, hi = (v >> 8) & 0xFF;
    return {kDigits[lo >> 4], kDigits[lo & 0xF], kDigits[hi >> 4], kDigits[hi & 0xF]};
}

std::string words(std::initializer_list<std::uint32_t> ws) {
    std::string s;
    for (std::uint32_t w : ws) {
        s += le(w);
    }
    return s;
}

std::string lastLine(const Rig& rig) {
    const auto log = rig.log();
    return log.empty() ? std::string() : log.back();
}

double real(const std::string& text) {
    double v = -1;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Mux table bytes 2 and 5 pick the expansion bits of the entries below.
const std::vector<std::string> kMux = {"--mux", "0,0,0xFF,0,0,0x28"};

TEST(ScanLists, LengthLimitsAndTheForwardersNarrowing) {
    Rig rig("s01", 41);
    auto p = rig.startOpen();
    kv::DeviceFields& d = rig.block().device;
    struct Case {
        const char* call;
        const char* result;
        unsigned input, output;  // the lengths afterwards
    };
    const Case cases[] = {
        {"kv_list_length 3 2", "0", 3, 2},
        {"kv_list_length 257 1", "14", 3, 2},  // refused before anything is stored
        {"kv_list_length 1 17", "14", 3, 2},
        {"kv_list_length 256 16", "0", 256, 16},
        {"KvListLength 65541 65540", "0", 5, 4},  // low 16 bits
        {"KvListLength -1 1", "14", 5, 4},        // sign-extended: above 256
        {"KvListLength 300 4", "14", 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(p->run(std::string("call ") + c.call), c.result);
        EXPECT_EQ(d.inputListLength, c.input);
        EXPECT_EQ(d.outputListLength, c.output);
    }
    EXPECT_EQ(rig.log().size(), 2u) << "nonzero lengths send nothing";

    // A zero output length loads lists 3 and 4 empty; a zero input length
    // only resets list 1.
    EXPECT_EQ(p->run("call kv_list_length 0 0"), "0");
    EXPECT_EQ(rig.log(),
              (std::vector<std::string>{"CMD 109 -", "CMD 31 -", "CMD 8 0000", "CMD 17 0000"}));
    EXPECT_EQ(p->run("inlist 1"), "11") << "an empty input list is refused";
    EXPECT_EQ(rig.log().size(), 4u);

    // KvListLength(300, 4) was refused, but KvInList remembers 300 and reads
    // no more than 256 elements of each array (each holds exactly 256
    // here); kv_inlist then sends the stored length, 2.
    EXPECT_EQ(p->run("call kv_list_length 2 1"), "0");
    EXPECT_EQ(p->run("call KvListLength 300 4"), "14");
    EXPECT_EQ(p->run("KvInList 256 1 2"), "0");
    const auto log = rig.log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4], "CMD 7 " + words({2, 1, 2}));
    p->run("call kv_close");
    p->exit();
}

TEST(ScanLists, InputListConfigurationWordsAndSecondWords) {
    Rig rig("s02", 42, kMux);
    auto p = rig.startOpen();
    // Entries (words 0 to 7) and their configuration words:
    //  plain 0x13: channel 3, selector bit, F from word 1, word 2 bits 0-1,
    //      word 5 in bits 8-12, word 4 at bit 13, word 6 at bit 14 -> 7fb3
    //  plain 7 with word 2 = 17: F, G (17 > 3), bits 6-7 = 1; word 4 = 3
    //      OR-ed in from bit 13 on -> e057
    //  expansion 0x5A: bit 0 the inverse selector (0), mux word 5 (0x28)
    //      bits 3-5 = 5 in bits 1-3, channel 10 in bits 8-11, word 5 bit 4
    //      at bit 12 -> 3a2a
    //  expansion 0x20: inverse selector 1, mux word 2 (0xFF) -> 7, F from
    //      word 1, word 2 = 5: bits 6-7 = 1 and G, word 6 at bit 14 -> e07f
    const std::string entries =
        "0x13,1,2,0,1,0x1F,1,5 7,0,17,0,3,0,0,5 0x5A,0,0,0,0,0x10,0,5 0x20,1,5,0,0,0,1,5";
    const std::string list1 = "CMD 7 " + words({4, 0x7FB3, 0xE057, 0x3A2A, 0xE07F});
    const std::string list2 = "CMD 16 " + words({4, 5, 5, 5, 5});

    ASSERT_EQ(p->run("call kv_list_length 4 1"), "0");
    EXPECT_EQ(p->run("inlist " + entries), "0");
    auto log = rig.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], list1);
    EXPECT_EQ(log[3], list2);
    EXPECT_EQ(p->run("call getchnenb"), "4");
    EXPECT_EQ(p->run("call kvgetinplen"), "4");

    // The array form builds the same entries.
    ASSERT_EQ(p->run("call KvListLength 4 1"), "0");
    EXPECT_EQ(p->run("KvInList 4 " + entries), "0");
    log = rig.log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4], list1);
    EXPECT_EQ(log[5], list2);

    // The channel-enable count: the number of entries when all share one
    // second word, else 0.
    struct Case {
        const char* entries;
        const char* count;
        std::string second;
    };
    const Case cases[] = {
        {"1,0,0,0,0,0,0,5 2,0,0,0,0,0,0,5 3,0,0,0,0,0,0,5", "3", words({3, 5, 5, 5})},
        {"1,0,0,0,0,0,0,5 2,0,0,0,0,0,0,6 3,0,0,0,0,0,0,5", "0", words({3, 5, 6, 5})},
    };
    ASSERT_EQ(p->run("call kv_list_length 3 1"), "0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        EXPECT_EQ(p->run(std::string("inlist ") + c.entries), "0");
        EXPECT_EQ(p->run("call getchnenb"), c.count);
        EXPECT_EQ(lastLine(rig), "CMD 16 " + c.second);
    }
    p->run("call kv_close");
    p->exit();
}

TEST(ScanLists, OutputListConfigurationWordsAndSecondWords) {
    Rig rig("s03", 43);
    auto p = rig.startOpen();
    // Word 1 bit 0 -> bit 0, word 2 bit 0 -> bit 1, word 0 bit 0 -> bit 2,
    // word 3 bits 0-7 -> bits 8-15; word 4 is the second word.
    const std::string entries = "1,1,1,0x1AB,0x1234 0,0,1,5,7";
    const std::vector<std::string> expected = {"CMD 8 " + words({2, 0xAB07, 0x0502}),
                                               "CMD 17 " + words({2, 0x1234, 7})};
    ASSERT_EQ(p->run("call kv_list_length 1 2"), "0");
    EXPECT_EQ(p->run("outlist " + entries), "0");
    auto log = rig.log();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), expected);

    ASSERT_EQ(p->run("call KvListLength 1 2"), "0");
    EXPECT_EQ(p->run("KvOutList 2 " + entries), "0");
    log = rig.log();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), expected);
    p->run("call kv_close");
    p->exit();
}

TEST(ScanMode, TriggerConditionsAndTheModeBlock) {
    Rig rig("s04", 44);
    auto p = rig.startOpen();
    struct Case {
        const char* call;
        std::uint32_t condition;
        std::string block;  // channel byte, level step, condition, lengths 1 and 2
        std::uint32_t lengths;
    };
    const Case cases[] = {
        // Mode 5 whatever the level and slope.
        {"call KvMode 5 0 0 0xFFFF 1 10 20", 0x16, "0000" + words({0x16, 10, 20}), 0x14000A},
        // Mode 0: the slope alone.
        {"call KvMode 0 0 0 0x1234 1 0 0", 0x1, "0000" + words({0x1, 0, 0}), 0},
        // Mode 3: the level's upper 12 bits, 8 and 4; the low byte of the
        // channel argument; level step 15 is 255.
        {"call KvMode 3 15 0x1FF 0x1234 0 1 2", 0x123C, "ffff" + words({0x123C, 1, 2}), 0x20001},
        // Mode 6: no trigger lengths; level step 9 is 28.
        {"call KvMode 6 9 2 0xABCD 1 7 8", 0xABC5, "021c" + words({0xABC5, 0, 0}), 0},
        // Mode 4: the level's low byte in the high byte, 2, 8 and 4.
        {"call KvMode 4 1 3 0x12AB 0 0 0", 0xAB0E, "0301" + words({0xAB0E, 0, 0}), 0},
        // The record itself: mode 2 with level step 5 (6), channel 7.
        {"mode 0x52,7,0x34,0x12,1,0,5,0,6,0", 0x3407, "0706" + words({0x3407, 5, 6}), 0x60005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(p->run(c.call), "0");
        EXPECT_EQ(lastLine(rig), "CMD 113 " + c.block);
        EXPECT_EQ(p->run("call getwTriggerCondition"), std::to_string(c.condition));
        EXPECT_EQ(p->run("call getTriggerLengths"), std::to_string(c.lengths));
    }
    p->run("call kv_close");
    p->exit();
}

TEST(ScanMode, TriggerStatusFromTheDevicesStatusBlock) {
    struct Case {
        const char* tag;
        const char* state;
        const char* mode;  // sets the trigger lengths
        const char* status;
    };
    const Case cases[] = {
        {"s05", "4", "call KvMode 1 0 0 0 0 5 5", "2"},
        {"s06", "3", "call KvMode 1 0 0 0 0 0 0", "1"},
        {"s07", "3", "call KvMode 1 0 0 0 0 0 5", "0"},  // triggered, with a length to go
        {"s08", "2", "call KvMode 1 0 0 0 0 0 0", "0"},
    };
    unsigned device = 45;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Rig rig(c.tag, device++, {"--trigger-state", c.state});
        auto p = rig.startOpen();
        ASSERT_EQ(p->run(c.mode), "0");
        EXPECT_EQ(p->run("call kv_trigger_status"), c.status);
        EXPECT_EQ(p->run("call KvTriggerStatus"), c.status);
        EXPECT_EQ(lastLine(rig), "CMD 18 -");
        p->run("call kv_close");
        p->exit();
    }
}

TEST(ScanRates, ConversionDivisorMinimumByModel) {
    Rig rig("s09", 50);  // model 0300
    auto p = rig.startOpen();
    EXPECT_EQ(p->run("call kv_burst_rate 14"), "13");
    EXPECT_EQ(rig.log().size(), 2u) << "a refused divisor is not sent";
    EXPECT_EQ(p->run("call kv_burst_rate 15"), "0");
    EXPECT_EQ(lastLine(rig), "CMD 93 " + le(15));
    EXPECT_EQ(p->run("call KvBurstRate 65568"), "0");  // low 16 bits: 32
    EXPECT_EQ(lastLine(rig), "CMD 93 " + le(32));

    // The second model digit decides; other models are set in the block.
    const std::pair<char, std::uint32_t> minimums[] = {
        {'4', 32}, {'5', 64}, {'7', 64}, {'2', 193}, {'1', 0}};
    for (const auto& [digit, minimum] : minimums) {
        SCOPED_TRACE(digit);
        rig.block().device.modelString[1] = digit;
        if (minimum > 0) {
            EXPECT_EQ(p->run("call kv_burst_rate " + std::to_string(minimum - 1)), "13");
        }
        EXPECT_EQ(p->run("call kv_burst_rate " + std::to_string(minimum)), "0");
        EXPECT_EQ(lastLine(rig), "CMD 93 " + le(minimum));
    }
    p->run("call kv_close");
    p->exit();
}

TEST(ScanRates, MaximumRateIsClampedAndRoundedToTheClock) {
    Rig rig("s10", 51);
    auto p = rig.startOpen();
    kv::DeviceFields& d = rig.block().device;
    struct Case {
        const char* request;
        double rate;
        std::uint32_t divisor;
    };
    const Case cases[] = {
        {"1000000", 500000.0, 32},    // above 500 kHz
        {"100", 500.0, 32000},        // below 500 Hz
        {"3000", 16e6 / 5333, 5333},  // 5333.33 rounds down
        {"7000", 16e6 / 2286, 2286},  // 2285.71 rounds up
        {"nan", 500.0, 32000},        // not a number: the lowest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_DOUBLE_EQ(real(p->run(std::string("maxrate ") + c.request)), c.rate);
        EXPECT_EQ(d.aggregateDivisor, c.divisor);
        EXPECT_DOUBLE_EQ(d.maximumRate, c.rate);
    }
    p->run("call kv_close");
    p->exit();
}

TEST(ScanRates, SampleRateSearchesForDivisorAndCount) {
    Rig rig("s11", 52);
    auto p = rig.startOpen();
    kv::DeviceFields& d = rig.block().device;
    ASSERT_DOUBLE_EQ(real(p->run("maxrate 1000000")), 500000.0);  // aggregate divisor 32
    struct Case {
        const char* request;
        double rate;
        std::uint32_t count, divisor;
    };
    const Case cases[] = {
        // 16000 ticks: 32 x 500 exactly.
        {"1000", 1000.0, 500, 32},
        // 16001 ticks is prime: its best is 32 x 500 (1000 Hz); 16002 ticks
        // is 42 x 381 exactly, nearer to 999.9 Hz, so the second search wins.
        {"999.9", 16e6 / 16002, 381, 42},
        // Above the aggregate rate: limited to it.
        {"1000000", 500000.0, 1, 32},
        // Below the slowest rate (at most 1 Hz): 16000000 ticks, the range
        // doubling until counts fit: 500 x 32000.
        {"0.5", 1.0, 32000, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto r = kvtest::words(p->run(std::string("samplerate ") + c.request));
        ASSERT_EQ(r.size(), 3u);
        EXPECT_DOUBLE_EQ(real(r[0]), c.rate);
        EXPECT_EQ(r[1], std::to_string(c.count));
        EXPECT_EQ(r[2], std::to_string(c.divisor));
        EXPECT_EQ(lastLine(rig), "CMD 93 " + le(c.divisor));
        EXPECT_EQ(d.conversionDivisor, c.divisor);
        EXPECT_EQ(d.intervalCount, c.count);
        EXPECT_DOUBLE_EQ(d.sampleRate, c.rate);
    }
    EXPECT_DOUBLE_EQ(real(p->run("samplerate 1000 null")), 1000.0);
    p->run("call kv_close");
    p->exit();
}

TEST(ImmediateIo, AnalogAndDigitalInputAndOutput) {
    Rig rig("s12", 53,
            {"--mux", "0,0,0xFF,0,0,0x28", "--analog", "0,0,0,333,0,0,0,0,0,0,1010", "--digin",
             "0xBEEF"});
    auto p = rig.startOpen();
    struct Case {
        const char* call;
        const char* result;
        std::string sent;
    };
    const Case cases[] = {
        // Plain channel 3: word 1 bit 0 -> bit 4, selector -> bit 5, word 2
        // bits 0-1 -> bits 6-7, word 2 bit 7 -> bit 12 (the cooperative wait).
        {"anin 0x13,1,0x83,0", "333", "CMD 6 " + le(0x10F3)},
        {"anin 0x13,1,0x03,0", "333", "CMD 6 " + le(0x00F3)},
        {"call KvAnIn 0x13 1 0x83 0", "333", "CMD 6 " + le(0x10F3)},
        // Expansion 0x5A: mux word 5 bits 3-5 in bits 1-3, bit 5, channel
        // bits in 8-11 (the device reads channel 10), word 2 bits 0-1 -> 13-14.
        {"anin 0x5A,0,3,0", "1010", "CMD 6 " + le(0x6A2A)},
        // Analog output: value without its two low bits, the channel's bit 0.
        {"call kv_anout 0x1237 3", "0", "CMD 3 " + le(0x1235)},
        {"call KvAnOut 0x8001 0x10000", "0", "CMD 3 " + le(0x8000)},
        {"call kv_digin", "48879", "CMD 4 " + le(0)},
        {"call KvDigIn", "48879", "CMD 4 " + le(0)},
        // Mux bytes 2 to 15 lacking bit 2 select the digital output command 5.
        {"call kv_digout 0x1234", "0", "CMD 5 " + le(0x1234)},
        {"call KvDigOut 0x1FFFF", "0", "CMD 5 " + le(0xFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(p->run(c.call), c.result);
        EXPECT_EQ(lastLine(rig), c.sent);
    }
    // Only the exchange with bit 12 polled the device cooperatively.
    int polls = 0;
    for (const std::string& line : rig.device().traceLines()) {
        polls += line.rfind("LIST-C", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(polls, 2);
    p->run("call kv_close");
    p->exit();
}

TEST(ImmediateIo, DigitalOutputCommandFollowsTheMuxTable) {
    // Every mux byte from 2 on with bit 2 (value 4): command 36.
    Rig rig("s13", 54, {"--mux", "0,0,4,4,4,4,4,4,4,4,4,4,4,4,4,0xFF"});
    auto p = rig.startOpen();
    EXPECT_EQ(p->run("call kv_digout 0x1234"), "0");
    EXPECT_EQ(lastLine(rig), "CMD 36 " + le(0x1234));
    p->run("call kv_close");
    p->exit();
}

TEST(ImmediateIo, ANonzeroDeviceStatusIsACommunicationError) {
    // Busy beyond the 65000 polls of a command's wait.
    Rig rig("s14", 55, {"--busy", "70000"});
    auto p = rig.startOpen();
    for (const char* call : {"call KvMode 1 0 0 0 0 0 0", "call kv_burst_rate 100",
                             "call kv_anout 0 0", "call kv_digout 1"}) {
        EXPECT_EQ(p->run(call), "2") << call;
    }
    p->run("call kv_close");
    p->exit();
}

TEST(ScanSession, DeviceCommandsOfOpenListsModeAndClose) {
    // Model 0030 with a PAL1 revision: close reads analog input 0 first.
    Rig rig("s15", 56, {"--model", "0x0030", "--rev-word", "0x10"});
    auto p = rig.startOpen();
    ASSERT_EQ(p->run("call kv_list_length 2 1"), "0");
    ASSERT_EQ(p->run("inlist 0x01,0,0,0,0,0,0,9 0x02,0,0,0,0,0,0,9"), "0");
    ASSERT_EQ(p->run("outlist 1,0,0,0,3"), "0");
    ASSERT_EQ(p->run("call KvMode 2 4 1 0x0080 1 100 0"), "0");
    ASSERT_EQ(p->run("call kv_close"), "0");
    EXPECT_EQ(rig.log(), (std::vector<std::string>{
                             "CMD 109 -",
                             "CMD 31 -",
                             "CMD 7 " + words({2, 0x0001, 0x0002}),
                             "CMD 16 " + words({2, 9, 9}),
                             "CMD 8 " + words({1, 0x0004}),
                             "CMD 17 " + words({1, 3}),
                             "CMD 113 0104" + words({0x8007, 100, 0}),
                             "CMD 6 " + le(0x1000),
                         }));
    p->exit();
}

TEST(NotOpen, DeviceCallsAnswer19AndTheSampleRateStillWorks) {
    kvtest::Sandbox box("n01");
    void* lib = box.load();
    ASSERT_NE(lib, nullptr);
    std::uint8_t record[110] = {};
    std::uint16_t words16[16] = {};
    const std::uint8_t mode[10] = {1};
    EXPECT_EQ(box.fn<decltype(&kv_close)>(lib, "kv_close")(), 19);
    EXPECT_EQ(box.fn<decltype(&kv_info)>(lib, "kv_info")(record), 19);
    EXPECT_EQ(box.fn<decltype(&kv_info32)>(lib, "kv_info32")(record), 19);
    EXPECT_EQ(box.fn<decltype(&kv_copy_mux)>(lib, "kv_copy_mux")(words16), 19);
    EXPECT_EQ(box.fn<decltype(&kv_list_length)>(lib, "kv_list_length")(1, 1), 19);
    EXPECT_EQ(box.fn<decltype(&kv_inlist)>(lib, "kv_inlist")(words16), 19);
    EXPECT_EQ(box.fn<decltype(&kv_outlist)>(lib, "kv_outlist")(words16), 19);
    EXPECT_EQ(box.fn<decltype(&kv_mode)>(lib, "kv_mode")(mode), 19);
    EXPECT_EQ(box.fn<decltype(&kv_burst_rate)>(lib, "kv_burst_rate")(100), 19);
    EXPECT_EQ(box.fn<decltype(&kv_anin)>(lib, "kv_anin")(words16), 19u);
    EXPECT_EQ(box.fn<decltype(&kv_anout)>(lib, "kv_anout")(0, 0), 19);
    EXPECT_EQ(box.fn<decltype(&kv_digin)>(lib, "kv_digin")(), 19u);
    EXPECT_EQ(box.fn<decltype(&kv_digout)>(lib, "kv_digout")(0), 19);
    EXPECT_EQ(box.fn<decltype(&kv_maximum_rate)>(lib, "kv_maximum_rate")(1000.0), 0.0);

    // The initial aggregate divisor 320: 16000 ticks are 320 x 50.
    std::uint32_t count = 0, divisor = 0;
    EXPECT_DOUBLE_EQ(
        box.fn<decltype(&kv_sample_rate)>(lib, "kv_sample_rate")(1000.0, &count, &divisor), 1000.0);
    EXPECT_EQ(count, 50u);
    EXPECT_EQ(divisor, 320u);
}

}  // namespace
