// Writer then reader: what a recorder configures and appends comes back.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/lbx/format.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/platform/lbx/lbx_test_support.h"

namespace {

using lbxtest::patternBlock;
using lbxtest::patternCount;

// Counts only; these tests need nothing more than that no event fired.
struct Events {
    int open = 0;
    int write = 0;
    void attach(lbx::Writer& w) {
        w.onOpenError([this](const datafile::WriterError&) { ++open; });
        w.onWriteError([this](const datafile::WriterError&) { ++write; });
    }
};

void expectPattern(const lbx::Recording& rec, int channels, std::uint64_t scans) {
    // Samples are scan-major: channel c of scan s sits at s * channels + c.
    ASSERT_EQ(rec.counts.size(), scans * static_cast<std::uint64_t>(channels));
    for (std::uint64_t s = 0; s < scans; ++s) {
        for (int c = 0; c < channels; ++c) {
            const auto got = rec.counts[s * static_cast<std::uint64_t>(channels) +
                                        static_cast<std::uint64_t>(c)];
            ASSERT_EQ(got, patternCount(c, s)) << "channel " << c << " scan " << s;
        }
    }
}

TEST(LbxRoundTrip, RecorderSessionReadsBackWhole) {
    lbxtest::TempDir dir;
    const auto path = dir.file("DATA000000.LBX");
    lbx::Writer w;
    Events events;
    events.attach(w);
    // The order a recorder uses: count, path, rate, then per channel.
    w.setChannelCount(3);
    w.setPath(path);
    w.setSampleRate(2500.0);
    // The arguments are upper range value, lower range value, then channel index. They come back
    // in that order in ChannelInfo.
    w.setRange(10.0, -10.0, 0);
    w.setUnit("V", 0);
    w.setAnnotation(0, "Lbx Physical Chn=7");
    w.setRange(250.5, -0.125, 1);
    // The literal is split so that C is not read as another hex digit of the \xb0 escape.
    w.setUnit(
        "\xc2\xb0"
        "C",
        1);
    w.setAnnotation(1, "oil, inlet \"A\"");
    // Channel 2 is left unconfigured; channel 5 does not exist in this file.
    w.setUnit("ignored", 5);
    w.open();
    ASSERT_TRUE(w.isOpen());

    std::uint64_t scans = 0;
    // Blocks of 1, 100 and 37 scans make 138 in all, which is where the first comment and gap
    // land.
    for (const int n : {1, 100, 37}) {
        w.append(patternBlock(3, scans, n));
        scans += static_cast<std::uint64_t>(n);
    }
    w.comment("valve opened");  // at scan 138
    w.gapMark(1);
    // 500 more scans move the position to 638 for the second comment and both gaps.
    w.append(patternBlock(3, scans, 500));
    scans += 500;
    w.comment("");  // an empty comment is still a comment
    w.gapMark(1);
    w.gapMark(7);
    w.append(acq::CountBlock(3, 0));  // nothing to store
    w.append(patternBlock(3, scans, 2));
    scans += 2;
    w.close();
    EXPECT_EQ(events.open + events.write, 0);

    const auto rec = lbx::load(path);
    ASSERT_EQ(rec.result.ending, lbx::Ending::Complete) << rec.result.problem;
    EXPECT_TRUE(rec.result.problem.empty());
    const auto& h = rec.result.header;
    EXPECT_EQ(h.version, 1);
    ASSERT_EQ(h.channelCount, 3);
    EXPECT_EQ(h.sampleRate, 2500.0);
    ASSERT_EQ(h.channels.size(), 3u);
    EXPECT_EQ(h.channels[0], (lbx::ChannelInfo{10.0, -10.0, "V", "Lbx Physical Chn=7"}));
    EXPECT_EQ(h.channels[1], (lbx::ChannelInfo{250.5, -0.125,
                                               "\xc2\xb0"
                                               "C",
                                               "oil, inlet \"A\""}));
    // Channel 2 was never configured, so it gets the default range and an empty unit and
    // annotation.
    EXPECT_EQ(h.channels[2], (lbx::ChannelInfo{32768.0, -32768.0, "", ""}));

    EXPECT_EQ(rec.result.scans, scans);
    expectPattern(rec, 3, scans);
    EXPECT_EQ(rec.comments, (std::vector<lbx::Comment>{{138, "valve opened"}, {638, ""}}));
    // Two gap marks at the same scan stay separate and in call order.
    EXPECT_EQ(rec.gaps, (std::vector<lbx::Gap>{{138, 1}, {638, 1}, {638, 7}}));

    // The two ends of a channel's range are the counts -32768 and +32768.
    EXPECT_EQ(h.channels[0].value(-32768), -10.0);
    // value maps counts linearly from -32768 to +32768 onto lower to upper. For channel 0, count 0
    // is the midpoint, 0.0.
    EXPECT_EQ(h.channels[0].value(0), 0.0);
    // Count 32767 is one step short of the upper end, and each step is (250.5 + 0.125) / 65536.
    // Doubles are involved, hence the near-equal check.
    EXPECT_DOUBLE_EQ(h.channels[1].value(32767) + (250.5 + 0.125) / 65536.0, 250.5);
    // With the default range, value equals the count.
    EXPECT_EQ(h.channels[2].value(-1234), -1234.0);
}

TEST(LbxRoundTrip, BlocksLargerThanOneRecordAreSplitAndReadBackInOrder) {
    lbxtest::TempDir dir;
    const auto path = dir.file("big.lbx");
    lbx::Writer w;
    w.setChannelCount(3);
    w.setPath(path);
    w.open();
    // 3 channels x 3,000,000 scans = 18 MB, more than one record can carry.
    const int scans = 3'000'000;
    w.append(patternBlock(3, 0, scans));
    // This block must continue at scan 3,000,000, after every split piece.
    w.append(patternBlock(3, scans, 5));
    w.close();

    const auto rec = lbx::load(path);
    ASSERT_EQ(rec.result.ending, lbx::Ending::Complete) << rec.result.problem;
    expectPattern(rec, 3, scans + 5);
}

TEST(LbxRoundTrip, OneWriterRecordsOneFileAfterAnother) {
    lbxtest::TempDir dir;
    lbx::Writer w;
    Events events;
    events.attach(w);
    w.setChannelCount(2);
    w.setPath(dir.file("a.lbx"));
    w.setSampleRate(10.0);
    w.append(patternBlock(2, 0, 4));  // before open: ignored
    w.open();
    w.append(patternBlock(2, 0, 4));
    w.comment("first");
    w.close();
    w.close();                        // twice: harmless
    w.append(patternBlock(2, 4, 4));  // after close: ignored
    w.gapMark(1);

    // Record again with the next name: positions start over.
    w.setPath(dir.file("b.lbx"));
    w.open();
    w.append(patternBlock(2, 0, 3));
    w.comment("second");
    w.close();
    EXPECT_EQ(events.open + events.write, 0);

    const auto a = lbx::load(dir.file("a.lbx"));
    ASSERT_EQ(a.result.ending, lbx::Ending::Complete);
    expectPattern(a, 2, 4);
    // The comment sits at scan 4, after the only block stored in a.
    EXPECT_EQ(a.comments, (std::vector<lbx::Comment>{{4, "first"}}));
    // The gapMark after close reached neither file.
    EXPECT_TRUE(a.gaps.empty());
    const auto b = lbx::load(dir.file("b.lbx"));
    ASSERT_EQ(b.result.ending, lbx::Ending::Complete);
    expectPattern(b, 2, 3);
    // Positions restart, so b's comment is at scan 3, not 7.
    EXPECT_EQ(b.comments, (std::vector<lbx::Comment>{{3, "second"}}));
}

// Destroying an open writer closes it, so the file ends Complete with its 10 scans.
TEST(LbxRoundTrip, DestroyingAnOpenWriterFinishesTheFile) {
    lbxtest::TempDir dir;
    {
        lbx::Writer w;
        w.setChannelCount(1);
        w.setPath(dir.file("x.lbx"));
        w.open();
        w.append(patternBlock(1, 0, 10));
    }
    const auto rec = lbx::load(dir.file("x.lbx"));
    EXPECT_EQ(rec.result.ending, lbx::Ending::Complete);
    expectPattern(rec, 1, 10);
}

// The documented layout, byte for byte, so that another program written from
// docs/lbx-format.md reads what this writer writes.
class Bytes {
  public:
    void raw(std::initializer_list<std::uint8_t> b) { v.insert(v.end(), b); }
    // Least significant byte first: le(0x1234, 2) gives 0x34 then 0x12.
    void le(std::uint64_t x, int n) {
        for (int i = 0; i < n; ++i) {
            v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        }
    }
    // The double's IEEE 754 bits, little-endian.
    void f64(double d) { le(std::bit_cast<std::uint64_t>(d), 8); }
    void text(std::string_view s) { v.insert(v.end(), s.begin(), s.end()); }
    // tag, length, payload, then XXH3-64 (seed 0) of those, from the
    // reference library rather than the writer's own code.
    void record(std::string_view tag, const Bytes& payload) {
        // start marks the record's first byte, so the checksum covers this record's tag, length
        // and payload but no earlier bytes.
        const std::size_t start = v.size();
        text(tag);
        le(payload.v.size(), 4);
        v.insert(v.end(), payload.v.begin(), payload.v.end());
        le(XXH3_64bits(v.data() + start, v.size() - start), 8);
    }
    std::vector<std::uint8_t> v;
};

TEST(LbxRoundTrip, FileLayoutIsTheDocumentedOne) {
    lbxtest::TempDir dir;
    const auto path = dir.file("tiny.lbx");
    lbx::Writer w;
    w.setChannelCount(2);
    w.setPath(path);
    w.setSampleRate(50.0);
    w.setRange(5.0, -5.0, 0);
    w.setUnit("V", 0);
    w.setAnnotation(0, "in");
    w.setRange(1.5, 0.5, 1);
    w.setUnit("", 1);
    w.setAnnotation(1, "");
    w.open();
    acq::CountBlock block(2, 2);
    block.at(0, 0) = 1;
    block.at(1, 0) = -2;
    block.at(0, 1) = 0x1234;
    block.at(1, 1) = -32768;
    w.append(block);
    w.comment("ok");
    w.gapMark(1);
    w.close();

    Bytes want;
    want.raw({0x89, 'L', 'B', 'X', 0x0D, 0x0A, 0x1A, 0x0A});
    Bytes head;
    // Version and channel count as 16-bit values, then the rate. Each channel then has upper and
    // lower range, and a unit and an annotation, each written as a 16-bit length followed by its
    // text.
    head.le(1, 2);  // version
    head.le(2, 2);  // channels
    head.f64(50.0);
    head.f64(5.0);
    head.f64(-5.0);
    head.le(1, 2);
    head.text("V");
    head.le(2, 2);
    head.text("in");
    head.f64(1.5);
    head.f64(0.5);
    // Channel 1's empty unit and annotation are zero lengths with no text.
    head.le(0, 2);
    head.le(0, 2);
    want.record("HEAD", head);
    Bytes data;
    data.le(0, 8);  // first scan
    // Scan 0, then scan 1, channel by channel: 1, -2, 0x1234 and -32768 as 16-bit little-endian
    // words.
    data.raw({0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80});
    want.record("DATA", data);
    Bytes note;
    // The comment's position, after the block's 2 scans.
    note.le(2, 8);
    note.text("ok");
    want.record("NOTE", note);
    Bytes gap;
    gap.le(2, 8);
    // The gap's position, then the value given to gapMark as 4 bytes.
    gap.le(1, 4);
    want.record("GAP ", gap);
    Bytes end;
    // END holds the total scan count.
    end.le(2, 8);
    want.record("END ", end);

    EXPECT_EQ(lbxtest::readAll(path), want.v);
}

}  // namespace
