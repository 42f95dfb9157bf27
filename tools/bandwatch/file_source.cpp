/*
 * The disk side of the file port, built on standard streams and POSIX calls; it reads a capped
 * number of bytes, tests whether a path exists and creates a file exclusively.
 */
#include "tools/bandwatch/file_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace bandwatch {

std::optional<std::string> DiskFiles::read(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Asking for limit + 1 bytes lets a caller tell an oversize file from one of exactly `limit`
    // bytes. With limit 10, a 20-byte file gives 11 bytes. A short file only sets eof and fail,
    // not bad, so it is returned whole.
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool DiskFiles::exists(const std::string& path) {
    std::error_code error;
    // With the error_code overload, a path that cannot be checked counts as absent instead of
    // throwing.
    return std::filesystem::exists(path, error);
}

bool DiskFiles::createNew(const std::string& path, std::string_view contents) {
    std::error_code error;
    // A failure here is ignored; the open below then fails on its own.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // O_EXCL: a file someone made meanwhile is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        // A failed write removes the partial file, so a later call can create it again.
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // A failed close also counts as a failure, but the file stays on disk.
    return ::close(fd) == 0;
}

}  // namespace bandwatch
