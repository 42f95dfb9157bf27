/*
 * Implements the test's own loaded copy of the library: the constructor copies the built library
 * under a per-test name, loads it with dlopen, then derives the shared block's name from the
 * device and inode numbers of the copy and of the runtime directory, opens it and maps it into
 * this process; the destructor undoes both.
 */
#include "tests/kvlink/command_channel/library.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kvlink/src/naming.h"

namespace kvtest {

std::string builtLibrary() {
    return KVLINK_PATH;
}
std::string peerProgram() {
    return KVLINK_PEER_PATH;
}

Library::Library(const std::string& dir, const std::string& tag) {
    path_ = dir + "/kv" + tag + ".so";
    // Overwriting lets a rerun reuse the same tag; the copy is its own file, so it has its own
    // inode and its own shared block.
    std::filesystem::copy_file(builtLibrary(), path_,
                               std::filesystem::copy_options::overwrite_existing);
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    }
    // The library names its shared block after the identities of its file and
    // of its runtime directory.
    struct stat lib {};
    struct stat rt {};
    const std::string runtime = kv::runtimeDirectory(kv::runtimeBase());
    if (::stat(path_.c_str(), &lib) != 0 || ::stat(runtime.c_str(), &rt) != 0) {
        throw std::runtime_error("cannot stat the library or its runtime directory");
    }
    const std::string name =
        kv::sharedBlockName(kv::objectPrefix(rt.st_dev, rt.st_ino), lib.st_dev, lib.st_ino);
    // Without O_CREAT this only finds an existing block, so it fails unless the block was already
    // created under this name.
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        throw std::runtime_error("no shared block " + name);
    }
    void* p = ::mmap(nullptr, sizeof(kv::SharedState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        throw std::runtime_error("cannot map the shared block");
    }
    shared_ = static_cast<kv::SharedState*>(p);
}

Library::~Library() {
    if (shared_ != nullptr) {
        ::munmap(shared_, sizeof(kv::SharedState));
    }
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

}  // namespace kvtest
