// The min/max pyramid against a brute-force min/max over random counts.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/lbxview/core/pyramid.h"

namespace {

using lbxview::MinMax;
using lbxview::Pyramid;

// Counts are interleaved scan by scan, so channel 2 of scan 5 with 3 channels sits at index 17.
// The range [first, end) is cut off at the last whole scan.
MinMax bruteForce(const std::vector<std::int16_t>& counts, int channels, int channel,
                  std::uint64_t first, std::uint64_t end) {
    MinMax m;
    const auto scans = counts.size() / static_cast<std::size_t>(channels);
    for (std::uint64_t s = first; s < end && s < scans; ++s) {
        m.add(counts[s * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)]);
    }
    return m;
}

// Every column of every power-of-two step at least the base bucket, with
// the channels asked in a shuffled order.
void expectColumns(const Pyramid& p, const std::vector<std::int16_t>& counts, int channels) {
    std::vector<int> asked;
    // Channels are asked in reverse order, so got[k] must follow asked[k] rather than the channel
    // number.
    for (int c = channels - 1; c >= 0; --c) {
        asked.push_back(c);
    }
    const std::uint64_t covered = p.covered();
    // Steps double from the base bucket until they pass 4 * covered. With base 4 and 3 scans, they
    // are 4, 8 and 16, so the widest columns run beyond the end and the expected value is clipped
    // at covered.
    for (std::uint64_t step = p.baseScans(); step <= 4 * covered + p.baseScans(); step *= 2) {
        for (std::uint64_t a = 0; a < covered; a += step) {
            std::vector<MinMax> got(asked.size());
            p.range(asked, a, a + step, got.data());
            for (std::size_t k = 0; k < asked.size(); ++k) {
                ASSERT_EQ(got[k],
                          bruteForce(counts, channels, asked[k], a, std::min(a + step, covered)))
                    << "step " << step << " column at " << a << " channel " << asked[k];
            }
        }
    }
}

TEST(LbxviewPyramid, ColumnsEqualBruteForceMinMaxBeforeAndAfterTheEnd) {
    struct Case {
        int channels;
        std::uint64_t base;
        std::uint64_t scans;
    };
    const Case cases[] = {
        {1, 1, 1},           {1, 4, 3},       {3, 4, 64 * 8 + 5}, {2, 64, 64 * 64 + 1},
        {5, 16, 16 * 8 * 8}, {16, 64, 50000}, {7, 2, 1000},
    };
    std::mt19937 rng(27);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.channels << " channels, base " << c.base << ", " << c.scans << " scans");
        std::vector<std::int16_t> counts(c.scans * static_cast<std::uint64_t>(c.channels));
        std::uniform_int_distribution<int> value(-32768, 32767);
        for (auto& v : counts) {
            // Mostly small values with rare spikes, so that a lost spike shows.
            v = static_cast<std::int16_t>(rng() % 100 == 0 ? value(rng) : value(rng) / 512);
        }
        Pyramid p(c.channels, c.base);
        // Piece sizes from 1 to 3 * base + 7 split buckets part way and also span several, so
        // append must carry partial buckets between calls.
        std::uniform_int_distribution<std::uint64_t> piece(1, 3 * c.base + 7);
        std::uint64_t done = 0;
        bool checkedMidway = false;
        while (done < c.scans) {
            // The last piece is clipped to the scans that are left.
            const std::uint64_t n = std::min(piece(rng), c.scans - done);
            p.append(counts.data() + done * static_cast<std::uint64_t>(c.channels), n);
            done += n;
            // Half way through, the complete buckets are there and exact.
            if (!checkedMidway && done >= c.scans / 2) {
                checkedMidway = true;
                // Before finish() only whole buckets count: with base 16 and 1283 scans done,
                // covered is 1280.
                EXPECT_EQ(p.covered(), done - done % p.baseScans());
                const std::vector<std::int16_t> head(
                    counts.begin(),
                    counts.begin() + static_cast<std::ptrdiff_t>(
                                         p.covered() * static_cast<std::uint64_t>(c.channels)));
                expectColumns(p, head, c.channels);
            }
        }
        // finish() takes in the partial last bucket, so covered then equals every scan appended.
        p.finish();
        EXPECT_EQ(p.covered(), c.scans);
        expectColumns(p, counts, c.channels);
        // The top level is a single bucket only when it is needed.
        EXPECT_GE(p.buckets(p.levels() - 1), 1u);
        if (p.levels() > 1) {
            EXPECT_GT(p.buckets(p.levels() - 2), 1u);
        }
    }
}

TEST(LbxviewPyramid, MemoryIsAFixedShareOfTheSamplesWhateverTheChannelCount) {
    for (const int channels : {1, 16, 3000}) {
        // Every channel count gets about 4,000,000 samples, 8 MB of counts, so the pyramid must
        // stay below 400,000 bytes.
        const std::uint64_t scans = 4'000'000 / static_cast<std::uint64_t>(channels);
        std::vector<std::int16_t> block(static_cast<std::size_t>(channels) * 1000, 7);
        Pyramid p(channels, 64);
        for (std::uint64_t s = 0; s < scans; s += 1000) {
            // The same constant block is reused; with 3000 channels, 1333 scans arrive as 1000 and
            // then 333.
            p.append(block.data(), std::min<std::uint64_t>(1000, scans - s));
        }
        p.finish();
        const double sampleBytes = 2.0 * static_cast<double>(scans) * channels;
        EXPECT_LT(static_cast<double>(p.bytes()) / sampleBytes, 0.05) << channels << " channels";
    }
}

}  // namespace
