// What the writer does when the disk, the directory or the process fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/lbx/reader.h"
#include "platform/lbx/writer.h"
#include "tests/platform/lbx/lbx_test_support.h"

namespace {

using lbxtest::patternBlock;
using lbxtest::patternCount;

// Gathers every error the writer reports, split by callback, so a test can count events and read
// their codes. The lambdas capture this, so the Events object must stay where it is after attach.
struct Events {
    std::vector<datafile::WriterError> open;
    std::vector<datafile::WriterError> write;
    void attach(lbx::Writer& w) {
        w.onOpenError([this](const datafile::WriterError& e) { open.push_back(e); });
        w.onWriteError([this](const datafile::WriterError& e) { write.push_back(e); });
    }
};

// Uses the order a recorder uses: channel count, then path, then a 1000 Hz rate. A zero channel
// count is passed through unchanged, so that open can refuse it.
void configure(lbx::Writer& w, const std::string& path, int channels) {
    w.setChannelCount(static_cast<std::int16_t>(channels));
    w.setPath(path);
    w.setSampleRate(1000.0);
}

// Every sample the reader gives back is the one written at that scan.
void expectPatternPrefix(const lbx::Recording& rec, int channels) {
    // n is widened so that scans times channels is computed in 64 bits. Sample i is channel i % n
    // of scan i / n, so with 2 channels sample 5 is channel 1 of scan 2.
    const auto n = static_cast<std::uint64_t>(channels);
    // The reader must return whole scans only, and exactly as many as it reports.
    ASSERT_EQ(rec.counts.size(), rec.result.scans * n);
    for (std::uint64_t i = 0; i < rec.counts.size(); ++i) {
        ASSERT_EQ(rec.counts[i], patternCount(static_cast<int>(i % n), i / n)) << "sample " << i;
    }
}

// Runs `body` in a child process and returns its exit status (or -signal).
template <typename F>
int inChild(F body) {
    const pid_t pid = ::fork();
    // The child runs the body and leaves through _exit, so the parent's atexit handlers and
    // buffered output are not run or flushed a second time.
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives the body's code. A signal gives its negated number, such as -9 for
    // SIGKILL, which cannot clash with the small positive codes the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(LbxWriterErrors, FailedOpenRaisesTheOpenEvent) {
    struct Case {
        const char* name;
        std::string path;
        int channels;
        int code;
    };
    lbxtest::TempDir dir;
    // An existing directory named sub, so opening it as a file fails with EISDIR.
    std::filesystem::create_directory(dir.path() / "sub");
    // The empty path and zero channels expect code 0, an error with no errno. The other two expect
    // the errno of the failed open.
    const std::vector<Case> cases = {
        {"missing directory", dir.file("no/such/dir/DATA000000.LBX"), 2, ENOENT},
        {"path is a directory", dir.file("sub"), 2, EISDIR},
        {"empty path", "", 2, 0},
        {"no channels", dir.file("none.lbx"), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lbx::Writer w;
        Events events;
        events.attach(w);
        configure(w, c.path, c.channels);
        w.open();
        // Each failed open raises exactly one open event and no write event.
        ASSERT_EQ(events.open.size(), 1u);
        EXPECT_EQ(events.open[0].code, c.code);
        EXPECT_FALSE(events.open[0].message.empty());
        EXPECT_TRUE(events.write.empty());
        EXPECT_FALSE(w.isOpen());
        w.append(patternBlock(2, 0, 10));  // ignored, no further event
        w.close();
        // Neither the ignored append nor the close of an unopened writer adds an event.
        EXPECT_EQ(events.open.size() + events.write.size(), 1u);
    }
    // The zero-channel case was refused without leaving its file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.lbx"));
}

TEST(LbxWriterErrors, MakesTheDataFolderWithItsParentsOrSaysItCannot) {
    lbxtest::TempDir dir;
    lbx::Writer w;
    const std::string folder = dir.file("usdir/DATA/");
    // Every missing level down to DATA is created. The call returns true again when the folder
    // already exists.
    EXPECT_TRUE(w.makeDirectories(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(w.makeDirectories(folder));  // already there
    // A file where the folder should be: no folder, and the open says why.
    lbxtest::writeAll(dir.file("plain"), {'x'});
    // A regular file stands where a parent folder must go, so no folder can be made beneath it.
    EXPECT_FALSE(w.makeDirectories(dir.file("plain/DATA/")));
    Events events;
    events.attach(w);
    configure(w, dir.file("plain/DATA/DATA000000.LBX"), 1);
    w.open();
    ASSERT_EQ(events.open.size(), 1u);
    // The failure is reported, but not as the name being taken by an existing file.
    EXPECT_FALSE(events.open[0].nameInUse());
}

TEST(LbxWriterErrors, RecordNeverOverwritesAnExistingFile) {
    lbxtest::TempDir dir;
    const auto path = dir.file("DATA000001.LBX");
    const std::vector<std::uint8_t> before = {'k', 'e', 'e', 'p'};
    // A file already sits at the target path, so open must refuse it with EEXIST.
    lbxtest::writeAll(path, before);
    lbx::Writer w;
    Events events;
    events.attach(w);
    configure(w, path, 1);
    w.open();
    ASSERT_EQ(events.open.size(), 1u);
    EXPECT_EQ(events.open[0].code, EEXIST);
    // Append and close on the refused writer must leave those four bytes untouched.
    w.append(patternBlock(1, 0, 100));
    w.close();
    EXPECT_EQ(lbxtest::readAll(path), before);
}

TEST(LbxWriterErrors, FileOfAnotherRecorderIsLeftAlone) {
    lbxtest::TempDir dir;
    const auto path = dir.file("shared.lbx");
    lbx::Writer first;
    configure(first, path, 2);
    // The first writer holds the file and has stored 50 scans when the second writer tries the
    // same path.
    first.open();
    first.append(patternBlock(2, 0, 50));

    // A second recorder pointed at the same file is refused...
    lbx::Writer second;
    Events events;
    events.attach(second);
    configure(second, path, 2);
    second.open();
    ASSERT_EQ(events.open.size(), 1u);
    // The block has the right shape for the file, so only the refused open keeps it out of the
    // recording.
    second.append(acq::CountBlock(2, 50));
    second.close();

    // ...and a reader sees a recording in progress, not a broken file.
    auto live = lbx::load(path);
    // Both appends so far reached the file while it is still open: the reader sees 50 scans and an
    // unfinished recording.
    EXPECT_EQ(live.result.ending, lbx::Ending::Recording);
    EXPECT_EQ(live.result.scans, 50u);

    first.append(patternBlock(2, 50, 50));
    first.close();
    const auto rec = lbx::load(path);
    // Once the first writer closes, the file is finished with its two blocks, 100 scans in pattern
    // order.
    ASSERT_EQ(rec.result.ending, lbx::Ending::Complete);
    EXPECT_EQ(rec.result.scans, 100u);
    expectPatternPrefix(rec, 2);
}

TEST(LbxWriterErrors, BlockOfTheWrongShapeIsRefusedNotStored) {
    lbxtest::TempDir dir;
    const auto path = dir.file("shape.lbx");
    lbx::Writer w;
    Events events;
    events.attach(w);
    configure(w, path, 3);
    w.open();
    w.append(patternBlock(3, 0, 10));
    w.append(patternBlock(2, 10, 10));  // would misalign every later scan
    // The 2-channel block raises one write event and none of its samples are stored.
    ASSERT_EQ(events.write.size(), 1u);
    w.append(patternBlock(3, 10, 10));  // after the error: ignored
    w.close();
    EXPECT_EQ(events.write.size(), 1u);
    const auto rec = lbx::load(path);
    // Close after a write error does not finish the file as Complete. The reader keeps the 10
    // scans written before the error.
    EXPECT_EQ(rec.result.ending, lbx::Ending::Truncated);
    EXPECT_EQ(rec.result.scans, 10u);
    expectPatternPrefix(rec, 3);
}

TEST(LbxWriterErrors, NoPermissionRaisesTheOpenEvent) {
    lbxtest::TempDir dir;
    const auto locked = dir.path() / "locked";
    // Read and execute only, so no file can be created inside.
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0555);
    const auto path = (locked / "DATA000000.LBX").string();
    // Root passes every permission check: the child gives up root first.
    const int status = inChild([&] {
        // Status 10 means the uid could not be dropped, kept apart from the open checks' codes 11
        // and 12.
        if (::geteuid() == 0 && ::setuid(65534) != 0) {
            return 10;
        }
        lbx::Writer w;
        Events events;
        events.attach(w);
        configure(w, path, 1);
        w.open();
        if (events.open.size() != 1 || !events.write.empty()) {
            return 11;
        }
        return events.open[0].code == EACCES ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
    // The refused open left no file in the folder.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LbxWriterErrors, FullDiskRaisesTheWriteEventAndKeepsEverythingBefore) {
    lbxtest::TempDir dir;
    const auto path = dir.file("full.lbx");
    constexpr int kChannels = 4;
    // 4 channels times 300 scans of 2-byte samples. About 41 such blocks fit under the
    // 100,000-byte limit, fewer with record overhead, so the limit comes long before the
    // 1000-iteration cap.
    constexpr int kScans = 300;  // 2400 bytes a block
    // The child's counters die with it, so its results come back through this pipe.
    int pipeFd[2];
    ASSERT_EQ(::pipe(pipeFd), 0);
    // The child writes under a file-size limit; with SIGXFSZ ignored the
    // write past the limit fails with EFBIG instead of killing it.
    const int status = inChild([&] {
        ::close(pipeFd[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both 100,000 bytes for any file the child writes.
        const rlimit limit{100'000, 100'000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 10;
        }
        lbx::Writer w;
        Events events;
        events.attach(w);
        // Recorders close the file from inside the event.
        w.onWriteError([&](const datafile::WriterError& e) {
            events.write.push_back(e);
            w.close();
        });
        configure(w, path, kChannels);
        w.open();
        std::int64_t stored = 0;
        // Stops at the first write event. stored counts only the blocks whose append returned
        // without one.
        for (int i = 0; i < 1000 && events.write.empty(); ++i) {
            w.append(patternBlock(kChannels, static_cast<std::uint64_t>(i) * kScans, kScans));
            if (events.write.empty()) {
                ++stored;
            }
        }
        w.append(patternBlock(kChannels, 0, kScans));  // after the error: ignored
        w.close();
        // A fixed 24-byte report: blocks stored, write events seen, and the first event's code, or
        // 0 when none came.
        const std::int64_t report[3] = {stored, static_cast<std::int64_t>(events.write.size()),
                                        events.write.empty() ? 0 : events.write[0].code};
        if (::write(pipeFd[1], report, sizeof report) != sizeof report) {
            return 11;
        }
        return events.open.empty() ? 0 : 12;
    });
    ::close(pipeFd[1]);
    std::int64_t report[3] = {};
    // The parent's write end is closed first, so a child that died before writing gives a short
    // read and a failed assertion instead of a hang.
    ASSERT_EQ(::read(pipeFd[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
    ::close(pipeFd[0]);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(report[1], 1) << "one write-error event";
    EXPECT_EQ(report[2], EFBIG);
    // At least one block must have been stored, or the prefix check below proves nothing.
    ASSERT_GT(report[0], 0);

    const auto rec = lbx::load(path);
    EXPECT_EQ(rec.result.ending, lbx::Ending::Truncated) << rec.result.problem;
    // Only whole blocks survive: 40 stored blocks would mean 12,000 scans.
    EXPECT_EQ(rec.result.scans, static_cast<std::uint64_t>(report[0]) * kScans);
    // The torn record was removed: the file ends on its last whole record.
    EXPECT_EQ(rec.result.goodBytes, std::filesystem::file_size(path));
    expectPatternPrefix(rec, kChannels);
}

TEST(LbxWriterErrors, KilledWhileAppendingReadsBackToALastBlock) {
    constexpr int kChannels = 8;
    // 8 channels times 4096 scans times 2 bytes is 65,536 bytes of samples per block.
    constexpr int kScans = 4096;  // 64 KiB a block
    // 160 blocks come to about 10 MiB, so the child is usually still writing when the kill
    // arrives.
    constexpr std::uint32_t kBlocks = 160;
    // The number of completed appends the parent waits to see before it kills the child.
    for (const int seen : {1, 3, 17, 40, 90}) {
        SCOPED_TRACE(seen);
        lbxtest::TempDir dir;
        const auto path = dir.file("killed.lbx");
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFd[0]);
            // Blocks made up front, so that the child spends its time writing
            // and the kill tends to land inside a write.
            std::vector<acq::CountBlock> blocks;
            for (std::uint32_t i = 0; i < kBlocks; ++i) {
                blocks.push_back(patternBlock(kChannels, std::uint64_t{i} * kScans, kScans));
            }
            lbx::Writer w;
            configure(w, path, kChannels);
            w.open();
            for (std::uint32_t i = 0; i < kBlocks; ++i) {
                w.append(blocks[i]);
                // Sent only after append returns, so each report is a lower bound on what the file
                // must hold.
                const std::uint32_t done = i + 1;  // appends that have returned
                if (::write(pipeFd[1], &done, sizeof done) != sizeof done) {
                    ::_exit(1);
                }
            }
            ::pause();
            ::_exit(1);
        }
        ::close(pipeFd[1]);
        std::uint32_t done = 0;
        while (done < static_cast<std::uint32_t>(seen)) {
            ASSERT_EQ(::read(pipeFd[0], &done, sizeof done), static_cast<ssize_t>(sizeof done));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child must have died from the signal, not exited on its own.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Appends the child reported before it died.
        std::uint32_t v = 0;
        // Drains reports still in the pipe, and the last is the highest append that returned. The
        // loop ends at end of file, because no process holds the write end any more.
        while (::read(pipeFd[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v)) {
            done = v;
        }
        ::close(pipeFd[0]);

        const auto rec = lbx::load(path);
        // A kill mid-write may leave a torn record, but never a file the reader rejects outright
        // or calls damaged.
        ASSERT_NE(rec.result.ending, lbx::Ending::Unreadable) << rec.result.problem;
        ASSERT_NE(rec.result.ending, lbx::Ending::Damaged) << rec.result.problem;
        EXPECT_EQ(rec.result.ending, lbx::Ending::Truncated);
        EXPECT_EQ(rec.result.scans % kScans, 0u) << "ends on a block boundary";
        // Every reported append must survive: done 17 means at least 69,632 scans. More may be
        // present when an append finished but its report was never read.
        EXPECT_GE(rec.result.scans, std::uint64_t{done} * kScans);
        expectPatternPrefix(rec, kChannels);
    }
}

}  // namespace
