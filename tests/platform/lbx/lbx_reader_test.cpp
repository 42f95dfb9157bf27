// The reader on files that were cut off, damaged or forged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/lbx/format.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/platform/lbx/lbx_test_support.h"

namespace {

using lbxtest::patternBlock;

// Appends every data block's samples in the order the reader delivers them, ignoring the scan
// index argument. Comments and gaps are kept as given.
class Collect final : public lbx::ReadHandler {
  public:
    void data(std::uint64_t, const acq::CountBlock& b) override {
        const auto d = b.data();
        counts.insert(counts.end(), d.begin(), d.end());
    }
    void comment(const lbx::Comment& c) override { comments.push_back(c); }
    void gap(const lbx::Gap& g) override { gaps.push_back(g); }
    std::vector<std::int16_t> counts;
    std::vector<lbx::Comment> comments;
    std::vector<lbx::Gap> gaps;
};

// A small recording: header, 3 blocks of 4 scans, a comment and a gap mark
// after the first block. Returns the file's bytes.
std::vector<std::uint8_t> smallFile(const lbxtest::TempDir& dir) {
    // Two channels at 10 Hz with a unit on channel 1. The comment and gap both land at scan 4,
    // between the first and second data blocks.
    const auto path = dir.file("small.lbx");
    lbx::Writer w;
    w.setChannelCount(2);
    w.setPath(path);
    w.setSampleRate(10.0);
    w.setUnit("bar", 1);
    w.open();
    w.append(patternBlock(2, 0, 4));
    w.comment("c");
    w.gapMark(1);
    w.append(patternBlock(2, 4, 4));
    w.append(patternBlock(2, 8, 4));
    w.close();
    return lbxtest::readAll(path);
}

// Offsets where each record of smallFile ends.
std::vector<std::size_t> recordEnds(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> ends;
    // Records begin right after the file signature.
    std::size_t pos = lbx::kSignature.size();
    // Stops once fewer bytes remain than a record head. On smallFile's output, the last end equals
    // the file size.
    while (pos + lbx::kRecordHeadSize <= bytes.size()) {
        // The length field is the 4 bytes after the 4-byte tag. A record spans head, payload and
        // tail.
        const std::size_t length = lbx::Decoder({bytes.data() + pos + 4, 4}).u32();
        pos += lbx::kRecordHeadSize + length + lbx::kRecordTailSize;
        ends.push_back(pos);
    }
    return ends;
}

TEST(LbxReader, FileCutAtAnyByteReadsUpToItsLastWholeRecord) {
    lbxtest::TempDir dir;
    const auto bytes = smallFile(dir);
    const auto ends = recordEnds(bytes);
    // HEAD, DATA, NOTE, GAP, DATA, DATA, END
    ASSERT_EQ(ends.size(), 7u);
    ASSERT_EQ(ends.back(), bytes.size());
    // Scans readable once record k is whole: HEAD gives 0, the first DATA 4, NOTE and GAP still 4,
    // then 8 and 12, and END adds none.
    const std::vector<std::uint64_t> scansAfter = {0, 4, 4, 4, 8, 12, 12};

    // Only strict prefixes are tried, so the END record is never whole and no cut can read as
    // Complete.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        Collect c;
        const auto r = lbx::readBytes({bytes.data(), cut}, c);
        // Nothing can be read until the header record is whole.
        if (cut < ends[0]) {
            EXPECT_EQ(r.ending, lbx::Ending::Unreadable);
            EXPECT_TRUE(c.counts.empty());
            continue;
        }
        // Finds the last record ending at or before the cut. A cut exactly at ends[2] keeps HEAD,
        // DATA and NOTE: 4 scans and one comment.
        std::size_t whole = 0;
        while (whole + 1 < ends.size() && ends[whole + 1] <= cut) {
            ++whole;
        }
        EXPECT_EQ(r.ending, lbx::Ending::Truncated);
        EXPECT_FALSE(r.problem.empty());
        // goodBytes stops at the last whole record, not at the cut.
        EXPECT_EQ(r.goodBytes, ends[whole]);
        EXPECT_EQ(r.scans, scansAfter[whole]);
        ASSERT_EQ(c.counts.size(), r.scans * 2);
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            ASSERT_EQ(c.counts[i], lbxtest::patternCount(static_cast<int>(i % 2), i / 2));
        }
        // The NOTE is record 2 and the GAP is record 3.
        EXPECT_EQ(c.comments.size(), whole >= 2 ? 1u : 0u);
        EXPECT_EQ(c.gaps.size(), whole >= 3 ? 1u : 0u);
    }
}

TEST(LbxReader, DamagedRecordStopsReadingThere) {
    lbxtest::TempDir dir;
    const auto good = smallFile(dir);
    const auto ends = recordEnds(good);
    struct Case {
        const char* name;
        std::size_t offset;  // byte to flip
        lbx::Ending ending;
        std::uint64_t scans;
    };
    // Damage in the header makes the whole file unreadable. Later damage keeps the scans of the
    // records before it: the broken third DATA tag leaves the 8 scans of the first two.
    const std::vector<Case> cases = {
        {"signature", 0, lbx::Ending::Unreadable, 0},
        {"header payload", lbx::kSignature.size() + 10, lbx::Ending::Unreadable, 0},
        {"first data sample", ends[0] + 16, lbx::Ending::Damaged, 0},
        {"second data record's checksum", ends[4] - 1, lbx::Ending::Damaged, 4},
        {"third data record's tag", ends[4], lbx::Ending::Damaged, 8},
        {"end record's scan count", ends[5] + 8, lbx::Ending::Damaged, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        // XOR with 0x40 changes one bit, which the signature or checksum check must catch.
        bytes[c.offset] ^= 0x40;
        Collect col;
        const auto r = lbx::readBytes(bytes, col);
        EXPECT_EQ(r.ending, c.ending);
        EXPECT_FALSE(r.problem.empty());
        EXPECT_EQ(r.scans, c.scans);
        EXPECT_EQ(col.counts.size(), c.scans * 2);
    }
}

// Records forged with a right checksum, so that the checks behind it run.
std::vector<std::uint8_t> forged(std::initializer_list<std::pair<std::string, lbx::Encoder>> recs) {
    std::vector<std::uint8_t> out(lbx::kSignature.begin(), lbx::kSignature.end());
    for (auto [tag, payload] : recs) {
        lbx::Encoder r;
        // Tags are exactly 4 bytes, which is why END and GAP carry a trailing space.
        r.bytes({reinterpret_cast<const std::uint8_t*>(tag.data()), 4});
        r.u32(static_cast<std::uint32_t>(payload.out().size()));
        r.bytes(payload.out());
        // The checksum covers tag, length and payload, everything r holds so far.
        r.u64(lbx::checksum(r.out()));
        out.insert(out.end(), r.out().begin(), r.out().end());
    }
    return out;
}

// describe can differ from channels, which forges a header whose channel descriptions do not match
// its count.
lbx::Encoder header(std::uint16_t version, std::uint16_t channels, int describe) {
    lbx::Encoder e;
    e.u16(version);
    e.u16(channels);
    e.f64(100.0);
    for (int i = 0; i < describe; ++i) {
        e.f64(1.0);
        e.f64(-1.0);
        e.text16("u");
        e.text16("");
    }
    return e;
}

// A scan index followed by optional 16-bit samples. Without samples it serves as a NOTE with no
// text or as an END.
lbx::Encoder scanAt(std::uint64_t scan, std::initializer_list<std::int16_t> counts = {}) {
    lbx::Encoder e;
    e.u64(scan);
    for (const auto v : counts) {
        e.u16(static_cast<std::uint16_t>(v));
    }
    return e;
}

TEST(LbxReader, ForgedRecordsAreRejectedWithoutTrustingTheirSizes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        lbx::Ending ending;
        std::uint64_t scans;
    };
    // Length fields far beyond the file and beyond any record: never allocated.
    auto hugeLength = forged({{"HEAD", header(1, 1, 1)}});
    const std::vector<std::uint8_t> lie = {'D', 'A', 'T', 'A', 0x00, 0x00, 0x10, 0x00};
    hugeLength.insert(hugeLength.end(), lie.begin(), lie.end());
    auto bigButFits = forged({{"HEAD", header(1, 1, 1)}});
    // Read little-endian, the two lengths are 0x00100000 and 0x10000000. The smaller only runs
    // past the file and reads as Truncated. The larger exceeds what a record may hold and reads as
    // Damaged.
    const std::vector<std::uint8_t> lie2 = {'D', 'A', 'T', 'A', 0x00, 0x00, 0x00, 0x10};
    bigButFits.insert(bigButFits.end(), lie2.begin(), lie2.end());

    // The expected scans count only DATA records before the bad one. Out of sequence keeps the
    // first record's 2 scans, because the next record must start at scan 2, not 5.
    const std::vector<Case> cases = {
        {"32767 channels claimed, none described", forged({{"HEAD", header(1, 32767, 0)}}),
         lbx::Ending::Unreadable, 0},
        {"no channels", forged({{"HEAD", header(1, 0, 0)}}), lbx::Ending::Unreadable, 0},
        {"newer version", forged({{"HEAD", header(2, 1, 1)}}), lbx::Ending::Unreadable, 0},
        {"header of the wrong shape", forged({{"HEAD", scanAt(0)}}), lbx::Ending::Unreadable, 0},
        {"data before the header", forged({{"DATA", scanAt(0, {1})}}), lbx::Ending::Unreadable, 0},
        {"length beyond the file", hugeLength, lbx::Ending::Truncated, 0},
        {"length beyond any record", bigButFits, lbx::Ending::Damaged, 0},
        {"data out of sequence",
         forged({{"HEAD", header(1, 1, 1)}, {"DATA", scanAt(0, {1, 2})}, {"DATA", scanAt(5, {3})}}),
         lbx::Ending::Damaged, 2},
        {"half a scan",
         forged({{"HEAD", header(1, 2, 2)}, {"DATA", scanAt(0, {1, 2})}, {"DATA", scanAt(1, {3})}}),
         lbx::Ending::Damaged, 1},
        {"empty data record", forged({{"HEAD", header(1, 1, 1)}, {"DATA", scanAt(0)}}),
         lbx::Ending::Damaged, 0},
        {"comment at the wrong scan",
         forged({{"HEAD", header(1, 1, 1)}, {"DATA", scanAt(0, {1})}, {"NOTE", scanAt(7)}}),
         lbx::Ending::Damaged, 1},
        {"end count disagrees",
         forged({{"HEAD", header(1, 1, 1)}, {"DATA", scanAt(0, {1})}, {"END ", scanAt(2)}}),
         lbx::Ending::Damaged, 1},
        {"second header", forged({{"HEAD", header(1, 1, 1)}, {"HEAD", header(1, 1, 1)}}),
         lbx::Ending::Damaged, 0},
        {"unknown record kinds are skipped",
         forged({{"HEAD", header(1, 1, 1)},
                 {"XTRA", scanAt(99)},
                 {"DATA", scanAt(0, {1})},
                 {"END ", scanAt(1)}}),
         lbx::Ending::Complete, 1},
        {"text file",
         {'s', 'c', 'a', 'n', ',', 't', 'i', 'm', 'e', '\n'},
         lbx::Ending::Unreadable,
         0},
        {"empty file", {}, lbx::Ending::Unreadable, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collect col;
        const auto r = lbx::readBytes(c.bytes, col);
        EXPECT_EQ(r.ending, c.ending) << r.problem;
        EXPECT_EQ(r.scans, c.scans);
        // Kept at least 1 for headers rejected with no channels.
        const auto perScan = static_cast<std::uint64_t>(std::max(r.header.channelCount, 1));
        EXPECT_EQ(col.counts.size(), r.scans * perScan);
        // Only a complete file may come back without a problem text.
        if (c.ending != lbx::Ending::Complete) {
            EXPECT_FALSE(r.problem.empty());
        }
    }
}

TEST(LbxReader, MissingFileIsUnreadable) {
    lbxtest::TempDir dir;
    const auto rec = lbx::load(dir.file("absent.lbx"));
    EXPECT_EQ(rec.result.ending, lbx::Ending::Unreadable);
    // A missing file is reported through problem, not thrown.
    EXPECT_NE(rec.result.problem.find("cannot open"), std::string::npos);
}

}  // namespace
