// A recording opened for viewing: the columns at every zoom against a
// brute-force min/max of the file, comments and gaps at their scans, the
// CSV export against lbxdump, and files that are cut off, damaged or not
// recordings at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/lbx/dump.h"
#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "platform/lbxview/core/recording.h"
#include "tests/platform/lbx/lbx_test_support.h"

namespace {

using lbxview::Columns;
using lbxview::MinMax;
using lbxview::Recording;

// With close false, the writer is left open after the last block, and the caller must close it.
struct Plan {
    int channels = 3;
    std::uint64_t scans = 20000;
    unsigned seed = 1;
    bool close = true;
};

// Writes a recording through the recorders' writer: blocks of random
// sizes, quiet values with rare spikes, and now and then a comment and a
// gap mark as a paused recorder leaves them.
void record(const std::string& path, const Plan& plan, lbx::Writer& w) {
    // The seed fixes every block size, value and mark, so each plan makes the same file every
    // time.
    std::mt19937 rng(plan.seed);
    w.setChannelCount(static_cast<std::int16_t>(plan.channels));
    w.setPath(path);
    w.setSampleRate(1000.0);
    for (int c = 0; c < plan.channels; ++c) {
        // For example, channel 1 gets a range from 20 down to -5, unit V and the annotation "ch,
        // 1", which contains a comma.
        w.setRange(10.0 * (c + 1), -5.0, static_cast<std::int16_t>(c));
        w.setUnit(c % 2 == 0 ? "bar" : "V", static_cast<std::int16_t>(c));
        w.setAnnotation(static_cast<std::int16_t>(c), "ch, " + std::to_string(c));
    }
    w.open();
    std::uint64_t done = 0;
    std::uniform_int_distribution<int> size(1, 700);
    while (done < plan.scans) {
        // Block sizes run from 1 to 700 scans, clipped so the total is exactly plan.scans.
        const int n = static_cast<int>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(size(rng)), plan.scans - done));
        acq::CountBlock b(plan.channels, n);
        for (auto& v : b.data()) {
            // About one sample in 5000 is a full-range spike; the rest lie in -100..99, so a
            // min/max that misses a spike shows.
            v = static_cast<std::int16_t>(rng() % 5000 == 0
                                              ? static_cast<int>(rng() % 65536) - 32768
                                              : static_cast<int>(rng() % 200) - 100);
        }
        w.append(b);
        done += static_cast<std::uint64_t>(n);
        // About one block in seven is followed by a mark, never after the last block, so each
        // comment and gap lies at a scan inside the file. The comment text names that scan.
        if (rng() % 7 == 0 && done < plan.scans) {
            w.comment("note at " + std::to_string(done));
            w.gapMark(1);
        }
    }
    if (plan.close) {
        w.close();
    }
}

// Scans past the end of the file add nothing, so a column beyond the end compares with an empty
// MinMax.
MinMax bruteForce(const lbx::Recording& file, int channel, std::uint64_t first, std::uint64_t end) {
    MinMax m;
    const auto channels = static_cast<std::uint64_t>(file.result.header.channelCount);
    for (std::uint64_t s = first; s < end && s < file.result.scans; ++s) {
        m.add(file.counts[s * channels + static_cast<std::uint64_t>(channel)]);
    }
    return m;
}

void expectColumnsMatch(const Recording& r, const lbx::Recording& file, std::uint64_t first,
                        std::uint64_t step, int count) {
    std::vector<int> channels;
    for (int c = file.result.header.channelCount - 1; c >= 0; --c) {
        channels.push_back(c);
    }
    Columns cols;
    ASSERT_TRUE(r.columns(channels, first, step, count, cols));
    const std::uint64_t scans = file.result.scans;
    // This counts the columns that start before the end, rounding up: 5 scans from 0 at step 3
    // give (5 + 2) / 3 = 2, capped at count.
    const std::uint64_t expectFilled =
        first >= scans ? 0 : std::min<std::uint64_t>(count, (scans - first + step - 1) / step);
    ASSERT_EQ(static_cast<std::uint64_t>(cols.filled), expectFilled) << "step " << step;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t a = first + static_cast<std::uint64_t>(i) * step;
        for (std::size_t k = 0; k < channels.size(); ++k) {
            ASSERT_EQ(cols.at(i, k), bruteForce(file, channels[k], a, a + step))
                << "step " << step << " first " << first << " column " << i << " channel "
                << channels[k];
        }
    }
}

TEST(LbxviewRecording, ColumnsEqualBruteForceMinMaxAtEveryZoom) {
    lbxtest::TempDir dir;
    for (const Plan plan : {Plan{3, 20000, 1}, Plan{1, 777, 2}, Plan{16, 9000, 3}, Plan{2, 5, 4}}) {
        SCOPED_TRACE(testing::Message()
                     << plan.channels << " channels, " << plan.scans << " scans");
        const auto path = dir.file("run" + std::to_string(plan.seed) + ".lbx");
        lbx::Writer w;
        record(path, plan, w);
        const auto file = lbx::load(path);
        // The reference load must see a complete file before the viewer is judged against it.
        ASSERT_EQ(file.result.ending, lbx::Ending::Complete);

        Recording r(path);
        r.wait();
        const auto status = r.status();
        EXPECT_EQ(status.ending, lbx::Ending::Complete);
        EXPECT_EQ(status.scans, plan.scans);
        // bytesRead equal to the file size shows the viewer read the whole file.
        EXPECT_EQ(status.bytesRead, std::filesystem::file_size(path));
        const std::uint64_t base = r.baseScans();
        ASSERT_EQ(base, Recording::kBaseScans);
        // From the pyramid: whole buckets and runs of them, past the end too.
        for (std::uint64_t step = base; step <= 2 * plan.scans + base; step *= 4) {
            expectColumnsMatch(r, file, 0, step, 200);
            expectColumnsMatch(r, file, 3 * step, step, 50);
        }
        // From the file: finer steps, any first scan.
        for (const std::uint64_t step : {1, 3, 32, 63}) {
            expectColumnsMatch(r, file, 0, step, 300);
            expectColumnsMatch(r, file, plan.scans / 2 + 1, step, 300);
        }
        std::vector<std::int16_t> counts;
        // The last scan gives the last plan.channels counts of the file; one past it is refused.
        ASSERT_TRUE(r.scan(plan.scans - 1, counts));
        EXPECT_EQ(counts,
                  std::vector<std::int16_t>(file.counts.end() - plan.channels, file.counts.end()));
        EXPECT_FALSE(r.scan(plan.scans, counts));
    }
}

TEST(LbxviewRecording, CommentsAndGapsLandAtTheirScans) {
    lbxtest::TempDir dir;
    const auto path = dir.file("marks.lbx");
    lbx::Writer w;
    record(path, {2, 30000, 5}, w);
    const auto file = lbx::load(path);
    // More than three gaps are needed so that gaps[2] and gaps[3] both exist.
    ASSERT_GT(file.gaps.size(), 3u);

    Recording r(path);
    r.wait();
    EXPECT_EQ(r.comments(0, UINT64_MAX), file.comments);
    EXPECT_EQ(r.gaps(0, UINT64_MAX), file.gaps);
    // record() writes each comment and gap at the same scan, so the comment found at g names g.
    const auto g = file.gaps[2].scan;
    EXPECT_EQ(r.gaps(g, g + 1), std::vector<lbx::Gap>{file.gaps[2]});
    EXPECT_TRUE(r.gaps(g + 1, file.gaps[3].scan).empty());
    const auto c = r.comments(g, g + 1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].text, "note at " + std::to_string(g));

    // A trace breaks before the column that starts at a gap's scan, at a
    // fine zoom and at a coarse one, and nowhere else.
    for (const std::uint64_t step : {1, 7, 64, 256}) {
        // A break is expected exactly where a gap lies at a column's first scan. With g = 1000 and
        // step 7, the window starts at 924, and column 10, 994..1000, holds the gap inside it
        // rather than at its start.
        const std::uint64_t first = g - g % step - 10 * step;
        Columns cols;
        ASSERT_TRUE(r.columns(std::vector<int>{0}, first, step, 40, cols));
        for (int i = 0; i < cols.count; ++i) {
            const std::uint64_t a = first + static_cast<std::uint64_t>(i) * step;
            const bool gapHere = !r.gaps(a, a + 1).empty();
            EXPECT_EQ(cols.breakBefore[static_cast<std::size_t>(i)] != 0, gapHere)
                << "step " << step << " column " << i;
        }
    }
}

std::string dumpSamples(const std::string& path, bool counts) {
    std::vector<std::string> args = {"lbxdump", "--samples", path};
    if (counts) {
        // --counts goes right after the program name, before --samples.
        args.insert(args.begin() + 1, "--counts");
    }
    std::vector<const char*> argv;
    for (const auto& a : args) {
        argv.push_back(a.c_str());
    }
    std::string out;
    // The first callback collects lbxdump's output and the second throws its other output away.
    // argv points into args, which outlives the call.
    lbx::dumpMain(
        static_cast<int>(argv.size()), argv.data(), [&](std::string_view s) { out += s; },
        [](std::string_view) {});
    return out;
}

// The header row and rows first .. end - 1 of lbxdump's CSV.
std::string dumpRows(const std::string& csv, std::uint64_t first, std::uint64_t end) {
    // lineEnd returns the index just past the next newline, or the string's size if there is none.
    const auto lineEnd = [&](std::size_t from) {
        const auto nl = csv.find('\n', from);
        return nl == std::string::npos ? csv.size() : nl + 1;
    };
    const std::size_t header = lineEnd(0);
    std::size_t from = header;
    for (std::uint64_t s = 0; s < first && from < csv.size(); ++s) {
        from = lineEnd(from);
    }
    std::size_t to = from;
    // Rows past the end of the CSV are dropped, so 199990..500000 on 200000 scans gives ten rows,
    // and 200000..200010 gives only the header.
    for (std::uint64_t s = first; s < end && to < csv.size(); ++s) {
        to = lineEnd(to);
    }
    return csv.substr(0, header) + csv.substr(from, to - from);
}

TEST(LbxviewRecording, ExportOfARangeEqualsLbxdumpOfTheSameScans) {
    lbxtest::TempDir dir;
    const auto path = dir.file("export.lbx");
    lbx::Writer w;
    // Over 2 MB in small records, so that reads start from index entries
    // past the first one.
    record(path, {6, 200000, 6}, w);
    Recording r(path);
    r.wait();
    for (const bool counts : {false, true}) {
        const auto dumped = dumpSamples(path, counts);
        struct Range {
            std::uint64_t first, end;
        };
        // Every range, including the empty 5..5, must match lbxdump row for row, in both values
        // and counts.
        for (const Range range : {Range{0, 10}, Range{123456, 124001}, Range{199990, 500000},
                                  Range{5, 5}, Range{200000, 200010}}) {
            std::string exported;
            std::string problem;
            ASSERT_TRUE(r.exportCsv(
                range.first, range.end, counts, [&](std::string_view s) { exported += s; },
                problem))
                << problem;
            EXPECT_EQ(exported, dumpRows(dumped, range.first, range.end))
                << range.first << ".." << range.end << (counts ? " counts" : " values");
        }
    }
}

TEST(LbxviewRecording, CutOffOrStillRecordedFileOpensToItsLastWholeBlock) {
    lbxtest::TempDir dir;
    const auto path = dir.file("open.lbx");
    lbx::Writer w;
    // The writer stays open, so the first Recording sees a file still being written.
    record(path, {2, 5000, 7, false}, w);
    {
        Recording r(path);
        r.wait();
        const auto s = r.status();
        EXPECT_EQ(s.ending, lbx::Ending::Recording);
        EXPECT_EQ(s.scans, 5000u);
        EXPECT_NE(s.problem.find("being recorded"), std::string::npos) << s.problem;
    }
    // The recorder dies: the copy of what it wrote, with a torn last record.
    auto bytes = lbxtest::readAll(path);
    // Only the copy loses its last 5 bytes; the writer stays open until the end of the test.
    bytes.resize(bytes.size() - 5);
    lbxtest::writeAll(dir.file("cut.lbx"), bytes);
    const auto file = lbx::load(dir.file("cut.lbx"));
    Recording r(dir.file("cut.lbx"));
    r.wait();
    EXPECT_EQ(r.status().ending, lbx::Ending::Truncated);
    EXPECT_EQ(r.status().scans, file.result.scans);
    // The torn last record is dropped, so fewer than 5000 scans remain and the viewer must agree
    // with the reference loader on how many.
    EXPECT_LT(file.result.scans, 5000u);
    expectColumnsMatch(r, file, 0, 64, 100);
    // The last 20 scans are checked one by one, up to the cut.
    expectColumnsMatch(r, file, file.result.scans - 20, 1, 40);
    w.close();
}

TEST(LbxviewRecording, BadInputGivesAMessageOrTheReadablePart) {
    lbxtest::TempDir dir;
    lbx::Writer w;
    record(dir.file("good.lbx"), {4, 3000, 8}, w);
    const auto good = lbxtest::readAll(dir.file("good.lbx"));

    auto damaged = good;
    // Flipping one bit halfway through breaks a checksum; the part before it stays readable.
    damaged[damaged.size() / 2] ^= 0x40;
    // A header that claims 32767 channels in a file of a few bytes.
    std::vector<std::uint8_t> lie;
    {
        // The header is the signature, the HEAD tag, a length of 12 (2 + 2 + 8 bytes of fields),
        // the fields themselves and a checksum over everything from the tag on.
        lbx::Encoder e;
        for (const std::uint8_t b : lbx::kSignature) {
            e.out().push_back(b);
        }
        const std::size_t head = e.out().size();
        for (const char ch : {'H', 'E', 'A', 'D'}) {
            e.out().push_back(static_cast<std::uint8_t>(ch));
        }
        e.u32(12);
        e.u16(1);
        e.u16(32767);
        e.f64(1000.0);
        e.u64(lbx::checksum(std::span<const std::uint8_t>(e.out()).subspan(head)));
        lie = e.out();
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        lbx::Ending ending;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"empty", {}, lbx::Ending::Unreadable, "not an .LBX file"},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, lbx::Ending::Unreadable, "not an .LBX file"},
        {"signature only", {good.begin(), good.begin() + 8}, lbx::Ending::Unreadable, "no header"},
        {"lying header", lie, lbx::Ending::Unreadable, "too short for its channels"},
        {"damaged", damaged, lbx::Ending::Damaged, "checksum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.file(std::string(c.name) + ".lbx");
        lbxtest::writeAll(path, c.bytes);
        const auto file = lbx::load(path);
        Recording r(path);
        r.wait();
        const auto s = r.status();
        EXPECT_TRUE(s.finished);
        EXPECT_EQ(s.ending, c.ending);
        EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
        // Even for a bad file, the viewer's scan count must equal the reference loader's.
        EXPECT_EQ(s.scans, file.result.scans);
        if (s.scans > 0) {
            expectColumnsMatch(r, file, 0, 64, 100);
            expectColumnsMatch(r, file, 0, 1, 100);
        } else {
            // With no scans, columns() still succeeds but fills none, scan() refuses, and
            // exportCsv() succeeds only when a header was parsed.
            Columns cols;
            EXPECT_TRUE(r.columns(std::vector<int>{0, 1}, 0, 1, 10, cols));
            EXPECT_EQ(cols.filled, 0);
            std::string out, problem;
            std::vector<std::int16_t> counts;
            EXPECT_FALSE(r.scan(0, counts));
            EXPECT_EQ(r.exportCsv(
                          0, 10, false, [&](std::string_view t) { out += t; }, problem),
                      r.header() != nullptr);
        }
    }
    // A missing path still finishes, with a problem text rather than an exception.
    Recording missing(dir.file("absent.lbx"));
    missing.wait();
    EXPECT_NE(missing.status().problem.find("cannot open"), std::string::npos);
}

TEST(LbxviewRecording, OverviewMemoryIsASmallShareOfTheFileForAnyChannelCount) {
    lbxtest::TempDir dir;
    for (const Plan plan : {Plan{1, 400000, 9}, Plan{16, 50000, 10}, Plan{2000, 2000, 11}}) {
        const auto path = dir.file("mem" + std::to_string(plan.seed) + ".lbx");
        lbx::Writer w;
        record(path, plan, w);
        Recording r(path);
        r.wait();
        // The share is measured against the file's size on disk for 1, 16 and 2000 channels.
        const double share = static_cast<double>(r.overviewBytes()) /
                             static_cast<double>(std::filesystem::file_size(path));
        EXPECT_LT(share, 0.05) << plan.channels << " channels";
    }
}

// Every seed of the reader's fuzz target opens, answers queries at several
// zooms and exports without a crash (the sanitizer build runs this too).
TEST(LbxviewRecording, ReaderFuzzCorpusOpensWithoutACrash) {
    int files = 0;
    // LBXVIEW_READER_CORPUS is supplied at build time as the directory of seed files.
    for (const auto& entry : std::filesystem::directory_iterator(LBXVIEW_READER_CORPUS)) {
        SCOPED_TRACE(entry.path().string());
        ++files;
        Recording r(entry.path().string());
        r.wait();
        const auto s = r.status();
        EXPECT_TRUE(s.finished);
        const auto file = lbx::load(entry.path().string());
        EXPECT_EQ(s.scans, file.result.scans);
        EXPECT_EQ(s.ending, file.result.ending);
        for (const std::uint64_t step : {1, 5, 64, 1024}) {
            Columns cols;
            // The channel list includes indices that are out of range, 40000 and -1; the results
            // are ignored, since only getting through without a crash is checked.
            r.columns(std::vector<int>{0, 1, 40000, -1}, 0, step, 64, cols);
        }
        std::string out, problem;
        r.exportCsv(
            0, 100, false, [&](std::string_view t) { out += t; }, problem);
    }
    // Requiring at least two files makes an empty or wrongly set corpus directory fail rather than
    // pass.
    EXPECT_GE(files, 2);
}

}  // namespace
