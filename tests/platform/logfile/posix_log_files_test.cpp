// Log files on the real file system: created exclusively, never overwritten,
// the reserved empty line taken over, clear errors.

#include "platform/logfile/posix_log_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

namespace logfile {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory from mkdtemp. `data` is only a path beneath it, not yet
// created, so tests can check that PosixLogFiles makes it.
class PosixLogFilesTest : public ::testing::Test {
  protected:
    PosixLogFilesTest() {
        char pattern[] = "/tmp/logfile-test-XXXXXX";
        root = mkdtemp(pattern);
        data = root / "DATA";
    }
    ~PosixLogFilesTest() override {
        std::error_code ignored;
        // Owner permissions on "locked" are restored before removal, because a
        // read-and-execute-only directory cannot have its entries deleted. Errors are ignored
        // since most tests never create it.
        fs::permissions(root / "locked", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }

    // Both helpers use binary mode so "\r\n" line ends are compared and written byte for byte.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    fs::path root;
    fs::path data;
};

TEST_F(PosixLogFilesTest, RelativeNamesLieInTheDataDirectoryWhichIsMade) {
    // create returns either a LogFile or an Error in a variant.
    PosixLogFiles files(data);
    auto created = files.create("run1.csv");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LogFile>>(created));
    auto& log = std::get<std::unique_ptr<LogFile>>(created);
    EXPECT_EQ(log->path(), (data / "run1.csv").string());
    Error error;
    ASSERT_TRUE(log->append("a\r\n", error));
    ASSERT_TRUE(log->append("b\r\n", error));
    // Written through at once: readable while the file is still open.
    EXPECT_EQ(read(data / "run1.csv"), "a\r\nb\r\n");
    // resolve leaves an absolute path outside the data directory unchanged.
    EXPECT_EQ(files.resolve((root / "abs.csv").string()), (root / "abs.csv").string());
}

// Three kinds of existing entry are tried: a regular file, a directory and a symlink whose target
// does not exist. Both create and reserve must report Exists, the file's content must stay, and no
// target file may be created through the link.
TEST_F(PosixLogFilesTest, ExistingFilesAreRefusedAndKept) {
    fs::create_directories(data);
    write(data / "old.csv", "precious\r\n");
    fs::create_directory(data / "folder.csv");
    fs::create_symlink(root / "target.csv", data / "link.csv");
    PosixLogFiles files(data);
    for (const char* name : {"old.csv", "folder.csv", "link.csv"}) {
        auto created = files.create(name);
        ASSERT_TRUE(std::holds_alternative<Error>(created)) << name;
        EXPECT_EQ(std::get<Error>(created).failure, Failure::Exists) << name;
        const auto reserved = files.reserve(name);
        ASSERT_TRUE(reserved.has_value()) << name;
        EXPECT_EQ(reserved->failure, Failure::Exists) << name;
    }
    EXPECT_EQ(read(data / "old.csv"), "precious\r\n");
    EXPECT_FALSE(fs::exists(root / "target.csv")) << "the link was not followed";
}

// The beforeOpen hook runs just before the file is opened and puts "theirs" at the path, as
// another process might. Both create and reserve must then fail and leave the other writer's bytes
// untouched.
TEST_F(PosixLogFilesTest, AFileAppearingJustBeforeTheCreationIsKept) {
    PosixLogFiles files(data);
    files.setBeforeOpen(
        [](const std::string& path) { std::ofstream(path, std::ios::binary) << "theirs"; });
    auto created = files.create("race.csv");
    ASSERT_TRUE(std::holds_alternative<Error>(created));
    EXPECT_EQ(std::get<Error>(created).failure, Failure::Exists);
    EXPECT_EQ(read(data / "race.csv"), "theirs");
    const auto reserved = files.reserve("race2.csv");
    ASSERT_TRUE(reserved.has_value());
    EXPECT_EQ(read(data / "race2.csv"), "theirs");
}

// reserve returns an empty optional on success and leaves a file holding exactly "\r\n". create
// takes over only that exact content, truncating it to empty. Once emptied it no longer counts as
// reserved, so a second create is refused. Any other content, including an empty file, "\n", two
// line ends, or a line end followed by more, is refused and kept.
TEST_F(PosixLogFilesTest, ReservedNameIsTakenOverOnceAndOtherContentIsNot) {
    PosixLogFiles files(data);
    ASSERT_FALSE(files.reserve("day.csv").has_value());
    EXPECT_EQ(read(data / "day.csv"), "\r\n");
    {
        auto created = files.create("day.csv");
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LogFile>>(created));
        EXPECT_EQ(read(data / "day.csv"), "");
        // While it is open (still empty) a second tool cannot take it.
        auto second = files.create("day.csv");
        ASSERT_TRUE(std::holds_alternative<Error>(second));
        Error error;
        ASSERT_TRUE(std::get<std::unique_ptr<LogFile>>(created)->append("Lumbex ID: X\r\n", error));
    }
    EXPECT_EQ(read(data / "day.csv"), "Lumbex ID: X\r\n");
    for (const char* content : {"\r\n\r\n", "\n", "", "\r\nx"}) {
        write(data / "other.csv", content);
        auto created = files.create("other.csv");
        ASSERT_TRUE(std::holds_alternative<Error>(created)) << '"' << content << '"';
        EXPECT_EQ(std::get<Error>(created).failure, Failure::Exists);
        EXPECT_EQ(read(data / "other.csv"), content);
    }
}

// For a path whose folder is missing, the error names the path, gives a reason, and the folder is
// not created; only the data directory itself is made. A directory with read and execute but no
// write permission yields Denied for both create and reserve. A name ending in "/" is InvalidName.
TEST_F(PosixLogFilesTest, MissingFolderAndNoPermissionAreNamed) {
    PosixLogFiles files(data);
    auto missing = files.create((root / "nowhere" / "x.csv").string());
    ASSERT_TRUE(std::holds_alternative<Error>(missing));
    EXPECT_EQ(std::get<Error>(missing).failure, Failure::NoDirectory);
    EXPECT_EQ(std::get<Error>(missing).path, (root / "nowhere" / "x.csv").string());
    EXPECT_FALSE(std::get<Error>(missing).reason.empty());
    EXPECT_FALSE(fs::exists(root / "nowhere"));

    if (geteuid() != 0) {  // root writes anywhere
        fs::create_directory(root / "locked");
        fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        auto denied = files.create((root / "locked" / "x.csv").string());
        ASSERT_TRUE(std::holds_alternative<Error>(denied));
        EXPECT_EQ(std::get<Error>(denied).failure, Failure::Denied);
        const auto reserved = files.reserve((root / "locked" / "y.csv").string());
        ASSERT_TRUE(reserved.has_value());
        EXPECT_EQ(reserved->failure, Failure::Denied);
    }
    const auto folder = files.reserve("sub/");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->failure, Failure::InvalidName);
}

}  // namespace
}  // namespace logfile
