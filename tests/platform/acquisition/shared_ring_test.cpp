// The shared ring read against a header that changes after it was mapped:
// both sides keep the shape they checked at mapping.

#include "platform/acquisition/shared_ring.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

acqlink::RingSpec spec() {
    acqlink::RingSpec s;
    s.deviceString = "RING";
    s.blockScans = 10;
    s.ringScans = 64;
    for (int c = 0; c < 3; ++c) {
        s.channels.push_back({static_cast<std::int16_t>(c), "V", {1.0, 0.0}});
    }
    return s;
}

// Scans whose counts name them: scan i, channel c holds i * 3 + c.
std::vector<std::int16_t> scans(int first, int count) {
    std::vector<std::int16_t> out;
    for (int i = first; i < first + count; ++i) {
        for (int c = 0; c < 3; ++c) {
            out.push_back(static_cast<std::int16_t>(i * 3 + c));
        }
    }
    return out;
}

TEST(SharedRing, BothSidesKeepTheShapeTheyCheckedWhateverTheHeaderSaysLater) {
    using Field = std::function<void(acqlink::Header&)>;
    constexpr auto kMaxInt = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMinInt = std::numeric_limits<std::int32_t>::min();
    const std::vector<std::pair<std::string, Field>> writes = {
        {"channels 0", [](acqlink::Header& h) { h.channels = 0; }},
        {"channels 256", [](acqlink::Header& h) { h.channels = 256; }},
        {"channels max", [](acqlink::Header& h) { h.channels = kMaxInt; }},
        {"ringScans 0", [](acqlink::Header& h) { h.ringScans = 0; }},
        {"ringScans min", [](acqlink::Header& h) { h.ringScans = kMinInt; }},
        {"blockScans 0", [](acqlink::Header& h) { h.blockScans = 0; }},
        {"blockScans max", [](acqlink::Header& h) { h.blockScans = kMaxInt; }},
        {"offsets far out",
         [](acqlink::Header& h) {
             h.dataOffset = ~std::uint64_t{0};
             h.channelOffset = ~std::uint64_t{0};
             h.totalBytes = 1;
         }},
        {"sample rate NaN",
         [](acqlink::Header& h) { h.sampleRate = std::numeric_limits<double>::quiet_NaN(); }},
        {"state out of range", [](acqlink::Header& h) { h.state.store(~0u); }},
        {"texts unterminated",
         [](acqlink::Header& h) { std::memset(h.deviceString, 'x', sizeof h.deviceString); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        std::string error;
        auto writer = acqlink::RingWriter::create(spec(), "ring-test", error);
        ASSERT_TRUE(writer) << error;
        auto reader = acqlink::RingReader::map(writer->readOnlyFd(), error);
        ASSERT_TRUE(reader) << error;
        writer->append(scans(0, 30).data(), 30);
        write(writer->header());
        // The writer goes on in its own shape, past the ring's end.
        writer->append(scans(30, 50).data(), 50);
        EXPECT_EQ(writer->produced(), 80u);
        EXPECT_EQ(reader->channels(), 3);
        EXPECT_EQ(reader->blockScans(), 10);
        EXPECT_EQ(reader->shape().deviceString, "RING");
        acq::CountBlock out;
        ASSERT_EQ(reader->copy(70, 80, out), 70u);
        EXPECT_EQ(out.channels(), 3);
        EXPECT_EQ(out.at(2, 9), 79 * 3 + 2);
        // A state out of range reads as closed, never as a value of no meaning.
        EXPECT_LE(static_cast<std::uint32_t>(reader->state()),
                  static_cast<std::uint32_t>(acqlink::State::Closed));
    }
}

// A reader maps only what is sealed against shrinking, read-only.
TEST(SharedRing, OnlyASealedRingIsMappedAndNeverWritable) {
    std::string error;
    auto writer = acqlink::RingWriter::create(spec(), "ring-test", error);
    ASSERT_TRUE(writer) << error;
    const int fd = writer->readOnlyFd();
    EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_NE(::ftruncate(fd, 4096), 0);

    // The same bytes in an object anybody could still shrink.
    const int loose = ::memfd_create("loose", MFD_CLOEXEC);
    ASSERT_GE(loose, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::write(loose, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_FALSE(acqlink::RingReader::map(loose, error));
    EXPECT_NE(error.find("not sealed"), std::string::npos) << error;
    ::close(loose);
}

}  // namespace
