// The information record byte for byte, its 32-bit form, what it holds while
// scanning and while closed, and the single-field exports.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/kvlink/device/rig.h"

namespace {

using kvtest::Rig;

// Builds a little-endian record.
class Bytes {
  public:
    Bytes& u16(std::uint32_t v) {
        b_.push_back(static_cast<std::uint8_t>(v));
        b_.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Bytes& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& u8(std::uint32_t v) {
        b_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    /// A text and its terminating zero, in a field of `size` bytes.
    Bytes& text(const std::string& t, std::size_t size) {
        EXPECT_EQ(t.size() + 1, size) << t;
        for (char c : t) {
            u8(static_cast<unsigned char>(c));
        }
        return u8(0);
    }
    Bytes& fill(std::uint8_t v, std::size_t n) {
        b_.insert(b_.end(), n, v);
        return *this;
    }
    std::string hex() const {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string s;
        for (std::uint8_t x : b_) {
            s.push_back(kDigits[x >> 4]);
            s.push_back(kDigits[x & 0xF]);
        }
        return s;
    }

  private:
    std::vector<std::uint8_t> b_;
};

// A device whose every identity field is distinct: model 01A3 has the nibble
// 10, which shows as ':'; the DSP word 2A5F has the nibbles 10 and 15.
const std::vector<std::string> kDevice = {
    "--model",    "0x01A3", "--port", "0x51234",    "--serial", "0x12345678", "--caltime",
    "1600000000", "--rev",  "3,1",    "--rev-word", "0x52",     "--dsp",      "0x2A5F",
};

// Information word 14 of that device: (0x52 << 5) | (3 << 1) | 1 = 0xA47:
// PGA 1, revision 'A' + 3, PAL0 'A' + 2, PAL1 'A' + 5.
std::string expectedRecord() {
    return Bytes()
        .u16(0x1234)  // port: the low 16 bits of the driver's port address
        .u16(9)
        .u16(9)
        .u16(0)
        .u16(0)
        .u32(0)  // no input buffer
        .u16(0)
        .u32(0)  // no output buffer
        .u16(0)
        .text("TSR VERSION  0.00  ", 20)
        .text("DSP PM C VER :.5?  ", 20)
        .text("SDK VERSION  3.94  ", 20)
        .u32(0x12345678)
        .u32(1600000000)
        .text("KV - 01:3", 10)
        .u8(1)
        .u8('D')
        .u8('C')
        .u8('F')
        .hex();
}

TEST(DeviceInfo, TheRecordByteForByteAndItsWideForm) {
    Rig rig("i01", 31, kDevice);
    auto p = rig.startOpen();
    EXPECT_EQ(std::string(rig.block().device.modelString), "01:3");

    const std::string narrow = expectedRecord();
    ASSERT_EQ(narrow.size(), 208u);
    EXPECT_EQ(p->run("info"), "0 " + narrow);

    // The wide form: the buffer fields widened to 32 bits at 12 to 27, the
    // rest moved from 22 to 28. Bytes 10 and 11 carry nothing.
    const auto wide = kvtest::words(p->run("info32"));
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], "0");
    ASSERT_EQ(wide[1].size(), 220u);
    EXPECT_EQ(wide[1].substr(0, 20), narrow.substr(0, 20));
    EXPECT_EQ(wide[1].substr(24, 32), Bytes().u32(0).u32(0).u32(0).u32(0).hex());
    EXPECT_EQ(wide[1].substr(56), narrow.substr(44));
    p->run("call kv_close");
    p->exit();
}

TEST(DeviceInfo, SingleFieldExports) {
    Rig rig("i02", 32, kDevice);
    auto p = rig.startOpen();
    const std::pair<const char*, std::uint32_t> numbers[] = {
        {"KvInfoPort", 0x1234},  {"KvInfoBufInChn", 9},
        {"KvInfoBufOutChn", 9},  {"KvInfoSftLvl", 0},
        {"KvInfoHdrLvl", 0},     {"KvInfoBufInSize", 0},
        {"KvInfoBufOutSize", 0}, {"KvInfoSerialNo", 0x12345678},
        {"KvInfoPghPgl", 1},     {"KvInfoHrdwrRev", 'D'},
        {"KvInfoPal0Rev", 'C'},  {"KvInfoPal1Rev", 'F'},  // 'A' + bits 9-12 of information word 14
    };
    for (const auto& [name, value] : numbers) {
        EXPECT_EQ(p->run(std::string("call ") + name), std::to_string(value)) << name;
    }
    const std::pair<const char*, const char*> texts[] = {
        {"KvInfoTsrVersion", "[TSR VERSION  0.00  ]"},
        {"KvInfoDspVersion", "[DSP PM C VER :.5?  ]"},
        {"KvInfoSdkVersion", "[SDK VERSION  3.94  ]"},
        {"KvInfoBoardId", "[KV - 01:3]"},
        // The C library's calendar text in local time (UTC here) and its line feed.
        {"KvInfoLastCal", "[Sun Sep 13 12:26:40 2020\\n]"},
    };
    for (const auto& [name, text] : texts) {
        EXPECT_EQ(p->run(std::string("text ") + name), text) << name;
    }
    p->run("call kv_close");
    p->exit();
}

TEST(DeviceInfo, WhileScanningAndWhileClosedOnlyTheLibraryFieldsAreFilled) {
    Rig rig("i03", 33, {"--model", "0x0123", "--port", "0x300"});
    auto p = rig.start();
    // Never opened: 19, the library's fields filled, the port unknown (no
    // driver to ask), the board identifier without a model, the device
    // fields as the caller left them (ee).
    EXPECT_EQ(p->run("info"), "19 " + Bytes()
                                          .u16(0)
                                          .u16(9)
                                          .u16(9)
                                          .u16(0)
                                          .u16(0)
                                          .u32(0)
                                          .u16(0)
                                          .u32(0)
                                          .u16(0)
                                          .text("TSR VERSION  0.00  ", 20)
                                          .text("DSP PM x VER x.xx  ", 20)
                                          .text("SDK VERSION  3.94  ", 20)
                                          .fill(0xEE, 8)
                                          .text("KV - ", 6)
                                          .u8('x')
                                          .u8('x')
                                          .u8('x')
                                          .u8(0)
                                          .fill(0xEE, 4)
                                          .hex());

    ASSERT_EQ(p->run("call kv_open 33"), "0");
    kv::SharedState& s = rig.block();
    const std::string whileScanning = "2 " + Bytes()
                                                 .u16(0x300)
                                                 .u16(9)
                                                 .u16(9)
                                                 .u16(0)
                                                 .u16(0)
                                                 .u32(0)
                                                 .u16(0)
                                                 .u32(0)
                                                 .u16(0)
                                                 .text("TSR VERSION  0.00  ", 20)
                                                 .text("DSP PM x VER x.xx  ", 20)
                                                 .text("SDK VERSION  3.94  ", 20)
                                                 .fill(0xEE, 8)
                                                 .text("KV - 0123", 10)
                                                 .fill(0xEE, 4)
                                                 .hex();
    kv::store(s.inputScanning, 1u);
    EXPECT_EQ(p->run("info"), whileScanning);
    kv::store(s.inputScanning, 0u);
    kv::store(s.outputScanning, 1u);
    EXPECT_EQ(p->run("info"), whileScanning);
    kv::store(s.outputScanning, 0u);
    EXPECT_EQ(p->run("info").substr(0, 2), "0 ");

    // Closed again: the model string of the last open stays.
    ASSERT_EQ(p->run("call kv_close"), "0");
    EXPECT_EQ(p->run("text KvInfoBoardId"), "[KV - 0123]");
    EXPECT_EQ(p->run("call KvInfoPort"), "0");
    p->exit();
}

}  // namespace
