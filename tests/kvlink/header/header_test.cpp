// The acquisition header, its change mask and sample rate, the reader's
// 32-bit view, the notifications seen by other processes, the message
// settings, the dialog texts and the shared settings.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvlink/include/kvlink.h"
#include "tests/kvlink/sandbox.h"

namespace {

using kvtest::Probe;
using kvtest::Sandbox;

// The header exports of one loaded copy.
struct Header {
    // Resolves each header export from the loaded copy by name, so the tests call the library in
    // the sandbox and not a copy linked into the test.
    Header(Sandbox& box, void* lib)
        : publish(box.fn<decltype(&set_acq_header)>(lib, "set_acq_header")),
          current(box.fn<decltype(&kv_get_acq_header)>(lib, "kv_get_acq_header")),
          copy(box.fn<decltype(&kv_copy_header)>(lib, "kv_copy_header")),
          copyNarrow(box.fn<decltype(&KvCopyHeader)>(lib, "KvCopyHeader")),
          copy32(box.fn<decltype(&kv_copy_header32)>(lib, "kv_copy_header32")),
          sampleRate(box.fn<decltype(&KvLbxSampleRate)>(lib, "KvLbxSampleRate")) {}
    // Publishes a header buffer with a length; the tests show 0 for success, 1 for a refusal, and
    // a null pointer with zero length withdrawing it.
    decltype(&set_acq_header) publish;
    decltype(&kv_get_acq_header) current;
    // Copies from an offset and length, returns the change mask as it was, then clears the bits
    // given in the last argument.
    decltype(&kv_copy_header) copy;
    decltype(&KvCopyHeader) copyNarrow;
    // Copies through the reader's view, in which two extra bytes appear at offset 110.
    decltype(&kv_copy_header32) copy32;
    decltype(&KvLbxSampleRate) sampleRate;
};

// Byte i holds i modulo 256, so a copied byte shows which header offset it came from, for example
// byte 190 holds 190.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

TEST(KvHeader, ChangeMaskIsReadThenClearedAndEachPublicationSetsItAgain) {
    Sandbox box("h01", {.companions = false});
    Header h(box, box.load());
    std::uint8_t out[8] = {};
    EXPECT_EQ(h.current(), nullptr);
    // With nothing published, no header pointer exists and the copy returns a mask of 0.
    EXPECT_EQ(h.copy(0, out, 8, 0xFFFF), 0u);  // nothing published yet

    auto bytes = counting(200);
    ASSERT_EQ(h.publish(bytes.data(), 200), 0);
    ASSERT_NE(h.current(), nullptr);
    EXPECT_EQ(std::memcmp(h.current(), bytes.data(), 200), 0);

    // The first copy returns 0xFFFF and clears bit 0, so the second returns 0xFFFE.
    EXPECT_EQ(h.copy(0, out, 8, 1), 0xFFFFu);
    EXPECT_EQ(h.copy(0, out, 8, 1), 0xFFFEu);
    EXPECT_EQ(h.copy(0, out, 8, 0), 0xFFFEu);  // clearing nothing keeps it
    // The narrowing form: -1 becomes all sixteen bits.
    EXPECT_EQ(h.copyNarrow(0, out, 8, -1), 0xFFFEu);
    // The previous call cleared all sixteen bits, so the mask is now 0, and the eight bytes were
    // still copied.
    EXPECT_EQ(h.copyNarrow(0, out, 8, 0), 0u);
    EXPECT_EQ(out[7], 7);

    bytes[0] = 99;
    ASSERT_EQ(h.publish(bytes.data(), 200), 0);
    // Publishing again sets every mask bit back, even after the mask was cleared to 0.
    EXPECT_EQ(h.copy(0, out, 1, 0), 0xFFFFu);
    EXPECT_EQ(out[0], 99);

    // Withdrawing succeeds, removes the header pointer and makes copies return 0 again.
    EXPECT_EQ(h.publish(nullptr, 0), 0);
    EXPECT_EQ(h.current(), nullptr);
    EXPECT_EQ(h.copy(0, out, 8, 0), 0u);
}

TEST(KvHeader, CopiesStayInsideThePublishedLengthAndOversizedHeadersAreRefused) {
    Sandbox box("h02", {.companions = false});
    Header h(box, box.load());
    auto bytes = counting(200);
    ASSERT_EQ(h.publish(bytes.data(), 200), 0);

    // Ten bytes are left from offset 190; the rest of the buffer is untouched.
    std::vector<std::uint8_t> out(50, 0xAA);
    // Only 200 - 190 = 10 bytes exist from offset 190, so the copy stops there even though 50 were
    // asked for.
    EXPECT_EQ(h.copy(190, out.data(), 50, 0), 0xFFFFu);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(out[i], 190 + i);
    }
    EXPECT_EQ(out[10], 0xAA);
    // A length of -1 (all ones) copies the whole header and no more.
    std::vector<std::uint8_t> whole(300, 0xAA);
    // -1 becomes the largest length, which is still cut to the 200 published bytes.
    EXPECT_EQ(h.copyNarrow(0, whole.data(), -1, 0), 0xFFFFu);
    EXPECT_EQ(whole[199], 199);
    EXPECT_EQ(whole[200], 0xAA);
    // Past the end: nothing copied, the mask still answered.
    std::uint8_t one = 0xAA;
    EXPECT_EQ(h.copy(5000, &one, 1, 0), 0xFFFFu);
    EXPECT_EQ(one, 0xAA);

    // More than the header buffer holds is not published at all.
    std::vector<std::uint8_t> huge(9553, 1);
    // The header is withdrawn first so the refused publish below can be seen to leave no header at
    // all.
    ASSERT_EQ(h.publish(nullptr, 0), 0);
    EXPECT_EQ(h.publish(huge.data(), 9553), 1);
    EXPECT_EQ(h.current(), nullptr);
    // 9552 bytes is the largest size accepted, one below the refused 9553.
    EXPECT_EQ(h.publish(huge.data(), 9552), 0);
    EXPECT_NE(h.current(), nullptr);
}

TEST(KvHeader, SampleRateIsTheInverseOfTheSecondsPerSampleAtOffset28) {
    Sandbox box("h03", {.companions = false});
    Header h(box, box.load());
    // Without a header the rate is 1.0.
    EXPECT_EQ(h.sampleRate(), 1.0);  // no header

    struct Case {
        double secondsPerSample;
        double rate;
    };
    // The rate is 1 divided by the double at bytes 28 to 35: 0.001 gives 1000 and 0.25 gives 4,
    // while 0 gives -1 instead of a division.
    for (const Case& c : {Case{0.001, 1000.0}, Case{0.0, -1.0}, Case{0.25, 4.0}}) {
        std::vector<std::uint8_t> bytes(64, 0xEE);
        std::memcpy(bytes.data() + 28, &c.secondsPerSample, sizeof(double));
        ASSERT_EQ(h.publish(bytes.data(), 64), 0);
        EXPECT_DOUBLE_EQ(h.sampleRate(), c.rate) << c.secondsPerSample;
    }
    // A header that ends before the value holds no rate.
    std::vector<std::uint8_t> shortHeader(34, 0);
    // Each publish here is preceded by a withdrawal, so no earlier header is still in place.
    h.publish(nullptr, 0);
    ASSERT_EQ(h.publish(shortHeader.data(), 34), 0);
    // 34 bytes end before 28 + 8 = 36, so the stored value is not read and the rate stays 1.0.
    EXPECT_EQ(h.sampleRate(), 1.0);
    h.publish(nullptr, 0);
    std::vector<std::uint8_t> bytes(64, 0);
    const double perSample = 0.5;
    std::memcpy(bytes.data() + 28, &perSample, sizeof perSample);
    ASSERT_EQ(h.publish(bytes.data(), 64), 0);
    EXPECT_EQ(h.sampleRate(), 2.0);
    // Reading the rate leaves the change mask alone.
    std::uint8_t b = 0;
    // A mask of 0xFFFF shows the fresh publication's mask is still whole after reading the rate.
    EXPECT_EQ(h.copy(0, &b, 1, 0), 0xFFFFu);
    h.publish(nullptr, 0);
    // After withdrawal the rate falls back to 1.0.
    EXPECT_EQ(h.sampleRate(), 1.0);
}

// The reader's view: header bytes 0-109, two inserted bytes, then header
// bytes 110 on. Bytes the view inserts are not compared.
TEST(KvHeader, ThirtyTwoBitViewSeesTwoBytesInsertedAtOffset110) {
    Sandbox box("h04", {.companions = false});
    Header h(box, box.load());
    auto bytes = counting(200);
    ASSERT_EQ(h.publish(bytes.data(), 200), 0);

    // Maps a view offset to the header byte it must show: 105 gives 105, 110 and 111 are inserted,
    // and 113 gives header byte 111.
    auto viewByte = [](std::uint32_t v) -> int {
        if (v < 110) {
            return static_cast<int>(v);
        }
        if (v < 112) {
            return -1;  // inserted
        }
        return static_cast<int>(v - 2);
    };
    // Offsets 100 to 114 with lengths up to 20 cover copies that start before, inside and after
    // the two inserted bytes.
    for (std::uint32_t offset = 100; offset <= 114; ++offset) {
        for (std::uint32_t length : {1u, 2u, 3u, 8u, 20u}) {
            std::vector<std::uint8_t> out(length, 0xAA);
            EXPECT_EQ(h.copy32(offset, out.data(), length, 0), 0xFFFFu);
            for (std::uint32_t i = 0; i < length; ++i) {
                const int expected = viewByte(offset + i);
                if (expected >= 0) {
                    EXPECT_EQ(out[i], expected)
                        << "view offset " << offset << " length " << length << " byte " << i;
                }
            }
        }
    }
    // The clear bits work through the view as well.
    std::uint8_t out[4];
    // Clearing 0xFF through the view clears the low byte, so the next call returns 0xFF00.
    EXPECT_EQ(h.copy32(111, out, 4, 0xFF), 0xFFFFu);
    EXPECT_EQ(h.copy32(111, out, 4, 0), 0xFF00u);
}

TEST(KvHeader, UpdateAndExitWakeEveryWaitingProcess) {
    Sandbox box("h05", {.companions = false});
    Header h(box, box.load());
    Probe first(box.libraryPath());
    Probe second(box.libraryPath());
    // No update has been sent in this sandbox yet, so the count starts at 0.
    EXPECT_EQ(first.run("count LumbexUpdate"), "0");

    // Each probe waits until the update count exceeds 0, so both block until the next publication.
    first.send("wait LumbexUpdate 0 20000");
    second.send("wait LumbexUpdate 0 20000");
    EXPECT_EQ(first.reply(300), "");  // both asleep until something is sent
    EXPECT_EQ(second.reply(0), "");

    auto bytes = counting(200);
    ASSERT_EQ(h.publish(bytes.data(), 200), 0);
    // One publication wakes both waiters; each reports the new count 1 and that a header is
    // present.
    EXPECT_EQ(first.reply(), "1 valid");
    EXPECT_EQ(second.reply(), "1 valid");
    // What they woke for is there for them to read.
    EXPECT_EQ(first.run("header 8 4"), "65535 08090a0b");

    // An update while nobody waits is not lost: the count moved on.
    ASSERT_EQ(h.publish(bytes.data(), 200), 0);
    // The count is already 2, beyond the 1 given, so this wait returns at once.
    EXPECT_EQ(second.run("wait LumbexUpdate 1 20000"), "2 valid");

    first.send("wait LumbexExit 0 20000");
    second.send("wait LumbexExit 0 20000");
    EXPECT_EQ(first.reply(300), "");
    // Withdrawing raises the exit notification to the waiters, who find no header.
    ASSERT_EQ(h.publish(nullptr, 0), 0);
    // Woken only after the header is gone.
    EXPECT_EQ(first.reply(), "1 none");
    EXPECT_EQ(second.reply(), "1 none");
    // Withdrawing again sends nothing.
    ASSERT_EQ(h.publish(nullptr, 0), 0);
    // The second withdrawal left the exit count at 1, and two publications set the update count to
    // 2.
    EXPECT_EQ(first.run("count LumbexExit"), "1");
    EXPECT_EQ(first.run("count LumbexUpdate"), "2");
}

TEST(KvHeader, HeaderPublishedByAnotherProcessReachesThisOne) {
    Sandbox box("h06", {.companions = false});
    void* lib = box.load();
    Header h(box, lib);
    auto count = box.fn<decltype(&kv_notification_count)>(lib, "kv_notification_count");
    auto wait = box.fn<decltype(&kv_wait_notification)>(lib, "kv_wait_notification");
    Probe server(box.libraryPath());

    // The count is read before the thread starts, so the reader waits for the publication below
    // and not for an earlier one.
    const std::uint32_t seen = count("LumbexUpdate");
    std::uint32_t woke = seen;
    std::thread reader([&] { woke = wait("LumbexUpdate", seen, 20000); });
    // The probe publishes 16 bytes counting from 40, so bytes 0 and 15 here hold 40 and 55.
    EXPECT_EQ(server.run("publish 16 40"), "0");
    reader.join();
    EXPECT_EQ(woke, seen + 1);
    std::uint8_t out[16];
    // Passing 0xFFFF clears the whole shared mask, so the probe then reads a mask of 0 and first
    // byte 0x28, that is 40.
    EXPECT_EQ(h.copy(0, out, 16, 0xFFFF), 0xFFFFu);
    EXPECT_EQ(out[0], 40);
    EXPECT_EQ(out[15], 55);
    EXPECT_EQ(server.run("header 0 1"), "0 28");  // the mask the reader cleared

    // A wait with a limit returns the unchanged count when nothing comes.
    EXPECT_EQ(wait("LumbexUpdate", woke, 50), woke);
    // An unknown message name gives back the count passed in, and its count reads 0.
    EXPECT_EQ(wait("NoSuchMessage", 7, 50), 7u);
    EXPECT_EQ(count("NoSuchMessage"), 0u);
}

TEST(KvMessages, WindowIdentifierAndIntervalAreSharedByEveryProcess) {
    Sandbox box("h07", {.companions = false});
    void* lib = box.load();
    auto enable = box.fn<decltype(&kv_msg_enable)>(lib, "kv_msg_enable");
    // The call returns the message identifier; the other process reads 0x1234 as 4660 and 0xC123
    // as 49443.
    EXPECT_EQ(enable(0x1234, 0xC123, 250), 0xC123u);
    Probe other(box.libraryPath());
    EXPECT_EQ(other.run("call gethWndApp"), "4660");
    EXPECT_EQ(other.run("call getMsgId"), "49443");
    EXPECT_EQ(other.run("call getMsgInterval"), "250");
}

TEST(KvDialogTexts, StoredPerNumberAndCopiedWithinTheCallersLimit) {
    Sandbox box("h08", {.companions = false});
    void* lib = box.load();
    auto set = box.fn<decltype(&kv_set_dlg_text)>(lib, "kv_set_dlg_text");
    auto get = box.fn<decltype(&kv_copy_dlg_text)>(lib, "kv_copy_dlg_text");
    char out[400];

    // With nothing stored, 0 is returned.
    EXPECT_EQ(get(out, 0, sizeof out), 0u);  // empty
    set("Recording", 0);
    set("Paused", 1);
    set("ignored", 2);
    // The result counts the terminating zero: "Recording" has 9 characters and gives 10. Text
    // number 2 is not kept, so its copy gives 0.
    EXPECT_EQ(get(out, 0, sizeof out), 10u);
    EXPECT_STREQ(out, "Recording");
    EXPECT_EQ(get(out, 1, sizeof out), 7u);
    EXPECT_STREQ(out, "Paused");
    EXPECT_EQ(get(out, 2, sizeof out), 0u);
    // A null buffer or a limit of 0 copies nothing and returns 0.
    EXPECT_EQ(get(nullptr, 0, sizeof out), 0u);
    EXPECT_EQ(get(out, 0, 0), 0u);

    std::memset(out, 'x', sizeof out);
    // The limit includes the zero, so 4 gives "Rec" and leaves out[4] untouched.
    EXPECT_EQ(get(out, 0, 4), 4u);  // three characters and the zero
    EXPECT_STREQ(out, "Rec");
    EXPECT_EQ(out[4], 'x');

    const std::string longText(300, 'a');
    set(longText.c_str(), 1);
    // The stored text is cut to 259 characters plus the zero, so even with 400 bytes of room the
    // copy returns 260.
    EXPECT_EQ(get(out, 1, sizeof out), 260u);
    EXPECT_EQ(std::string(out), std::string(259, 'a'));

    set(nullptr, 0);
    EXPECT_EQ(get(out, 0, sizeof out), 0u);
}

TEST(KvSharedSettings, SetInOneProcessReadInAnother) {
    Sandbox box("h09", {.companions = false});
    void* lib = box.load();
    using Set = std::uint32_t (*)(std::uint32_t);
    Probe other(box.libraryPath());
    struct Case {
        const char* set;
        const char* get;
        std::uint32_t value;
        const char* seen;  // what the other process reads
    };
    // Widths differ: SetRMSAvgSmp keeps 0x2345 of 0x12345, which is 9029, and setdacmiss keeps 5
    // of 0x10005, while the other values keep all 32 bits.
    for (const Case& c : {Case{"SetRMSAvgSmp", "GetRMSAvgSmp", 0x12345, "9029"},
                          Case{"SetF2VWinSmp", "GetF2VWinSmp", 300, "300"},
                          Case{"SetF2VTrig", "GetF2VTrig", 0x89ABCDEF, "2309737967"},
                          Case{"setoutpos", "getoutpos", 0xDEADBEEF, "3735928559"},
                          Case{"setnxtpos", "getnxtpos", 77, "77"},
                          Case{"setdacmiss", "getdacmiss", 0x10005, "5"}}) {
        auto set = box.fn<Set>(lib, c.set);
        ASSERT_NE(set, nullptr);
        // Each setter returns the value it was given, not the stored one, so the narrowing shows
        // only in the other process.
        EXPECT_EQ(set(c.value), c.value) << c.set;  // the value given
        EXPECT_EQ(other.run(std::string("call ") + c.get), c.seen) << c.get;
    }

    auto setMethod = box.fn<decltype(&SetAcqMethod)>(lib, "SetAcqMethod");
    auto methods = box.fn<decltype(&GetAcqMethods)>(lib, "GetAcqMethods");
    // The method byte keeps its low eight bits, so 0x1FF is stored as 0xFF. Indexes run from 0 to
    // 255, and 256 is refused with -1.
    EXPECT_EQ(setMethod(0x1FF, 0), 0);
    EXPECT_EQ(setMethod(7, 255), 0);
    EXPECT_EQ(setMethod(9, 256), -1);
    EXPECT_EQ(methods()[0], 0xFF);
    EXPECT_EQ(methods()[255], 7);
    // Entries never set stay 0.
    EXPECT_EQ(methods()[1], 0);
}

TEST(KvOutputFifo, BookkeepingCountsAndFlags) {
    Sandbox box("h10", {.companions = false});
    void* lib = box.load();
    using Call = std::uint32_t (*)();
    auto setMiss = box.fn<decltype(&setdacmiss)>(lib, "setdacmiss");
    auto inc = box.fn<Call>(lib, "incdacmiss");
    auto dec = box.fn<Call>(lib, "decdacmiss");
    auto miss = box.fn<Call>(lib, "getdacmiss");
    auto setStop = box.fn<decltype(&setstoppos)>(lib, "setstoppos");

    // The miss count is 16 bits and each call returns the new value: decrementing 0 gives 0xFFFF,
    // and the next increment wraps to 0.
    EXPECT_EQ(dec(), 0xFFFFu);  // the count is 16 bits wide
    EXPECT_EQ(inc(), 0u);
    EXPECT_EQ(inc(), 1u);
    EXPECT_EQ(inc(), 2u);
    EXPECT_EQ(dec(), 1u);
    EXPECT_EQ(setMiss(0xFFFF), 0xFFFFu);
    // Set to 0xFFFF, one increment wraps the count to 0, which getdacmiss then reports.
    EXPECT_EQ(inc(), 0u);
    EXPECT_EQ(miss(), 0u);
    EXPECT_EQ(setStop(4096), 4096u);
    // Clearing the gap flag returns 0, and reading it afterwards also gives 0.
    EXPECT_EQ(box.fn<Call>(lib, "clrdagapf")(), 0u);
    EXPECT_EQ(box.fn<Call>(lib, "getdagapf")(), 0u);
    EXPECT_EQ(box.fn<Call>(lib, "getdacmsk")(), 0u);  // not hooked
    EXPECT_EQ(box.fn<Call>(lib, "getclrckhder")(), 0u);
}

}  // namespace
