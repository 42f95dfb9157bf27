/*
 * Keeps log files as a map from full path to text, in memory, behind the logfile interface. create
 * and reserve both resolve the name against the data directory, run the test's before-create hook,
 * then pass the path through refuse. create hands out a MemoryLogFile that appends into that same
 * map. The file reads the owner's fail-writes flag by reference and holds the alive token only
 * through a weak pointer, so an append made after the owner is gone fails before it reaches the
 * map.
 */
#include "tests/support/logfile/memory_log_files.h"

namespace support {

namespace {

// Returns everything before the last slash, so "/data/DATA/a.log" gives "/data/DATA". A name with
// no slash gives an empty string, and so does "/x", which is no known folder unless a test adds
// one.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

logfile::Error makeError(logfile::Failure failure, const std::string& path, const char* reason) {
    logfile::Error e;
    e.failure = failure;
    e.path = path;
    e.reason = reason;
    return e;
}

class MemoryLogFile final : public logfile::LogFile {
  public:
    MemoryLogFile(std::map<std::string, std::string>& files, std::string path, const bool& fail,
                  std::weak_ptr<int> owner)
        : files_(files), path_(std::move(path)), fail_(fail), owner_(std::move(owner)) {}

    // Fails with a full-disk reason once the owner token has expired or while the owner's fail
    // flag is set; otherwise the text is added to the end of this path's entry in the shared map.
    bool append(std::string_view text, logfile::Error& error) override {
        if (owner_.expired() || fail_) {
            error = makeError(logfile::Failure::Failed, path_, "No space left on device");
            return false;
        }
        files_[path_] += text;
        return true;
    }
    const std::string& path() const override { return path_; }

  private:
    // This is the owner's map, held by reference; the expiry check in append keeps it from being
    // used once the owner is destroyed.
    std::map<std::string, std::string>& files_;
    std::string path_;
    // Refers to the owner's failWrites_, read on every append, so failWrites can be switched on
    // after the file was made.
    const bool& fail_;
    // Expires when the owning MemoryLogFiles is destroyed, since the owner holds the only
    // shared_ptr to alive_ and gives out nothing but weak copies.
    std::weak_ptr<int> owner_;
};

}  // namespace

// Trailing slashes are dropped so resolve never writes a double slash: "/data/DATA/" becomes
// "/data/DATA", while "/" stays as it is. The data directory is the one folder known from the
// start.
MemoryLogFiles::MemoryLogFiles(std::string dataDirectory)
    : dataDirectory_(std::move(dataDirectory)) {
    while (dataDirectory_.size() > 1 && dataDirectory_.back() == '/') {
        dataDirectory_.pop_back();
    }
    directories_.insert(dataDirectory_);
}

// An absolute name is kept as given. Any other name, empty included, is joined under the data
// directory, so "" resolves to "/data/DATA/".
std::string MemoryLogFiles::resolve(std::string_view name) const {
    if (!name.empty() && name.front() == '/') {
        return std::string(name);
    }
    return dataDirectory_ + "/" + std::string(name);
}

// Runs the checks shared by create and reserve, in this order: empty or slash-ended path, a path
// that is a known folder, an unknown parent folder, then a read-only parent. A read-only parent
// refuses only new files; an existing path there passes and is left to the caller's existence
// check.
std::optional<logfile::Error> MemoryLogFiles::refuse(const std::string& path) const {
    if (path.empty() || path.back() == '/') {
        return makeError(logfile::Failure::InvalidName, path, "not a file name");
    }
    if (directories_.count(path) != 0) {
        return makeError(logfile::Failure::Exists, path, "Is a directory");
    }
    const std::string folder = parentOf(path);
    if (directories_.count(folder) == 0) {
        return makeError(logfile::Failure::NoDirectory, path, "No such file or directory");
    }
    if (readOnly_.count(folder) != 0 && files_.count(path) == 0) {
        return makeError(logfile::Failure::Denied, path, "Permission denied");
    }
    return std::nullopt;
}

logfile::Created MemoryLogFiles::create(std::string_view name) {
    const std::string path = resolve(name);
    // The hook runs before every check, so a file it puts at the path is seen by the exists check
    // below.
    if (beforeCreate_) {
        beforeCreate_(path);
    }
    if (name.empty()) {
        return makeError(logfile::Failure::InvalidName, path, "not a file name");
    }
    if (auto e = refuse(path)) {
        return *e;
    }
    const auto it = files_.find(path);
    // A file holding exactly the reserved content is taken over and emptied; any other content,
    // even an empty file, is refused.
    if (it != files_.end()) {
        if (it->second != logfile::kReservedContent) {
            return makeError(logfile::Failure::Exists, path, "File exists");
        }
        it->second.clear();
    } else {
        files_[path];
    }
    // The new file shares failWrites_ with this object and holds a weak reference to alive_.
    return std::unique_ptr<logfile::LogFile>(
        std::make_unique<MemoryLogFile>(files_, path, failWrites_, alive_));
}

// Works like create, but claims the name by storing the reserved content. Any existing file is
// refused, a reserved one included, so a second reserve of one name fails with Exists.
std::optional<logfile::Error> MemoryLogFiles::reserve(std::string_view name) {
    const std::string path = resolve(name);
    if (beforeCreate_) {
        beforeCreate_(path);
    }
    if (name.empty()) {
        return makeError(logfile::Failure::InvalidName, path, "not a file name");
    }
    if (auto e = refuse(path)) {
        return e;
    }
    if (files_.count(path) != 0) {
        return makeError(logfile::Failure::Exists, path, "File exists");
    }
    files_[path] = std::string(logfile::kReservedContent);
    return std::nullopt;
}

// Returns an empty optional for a path never made or put; an existing file with no text gives an
// empty string.
std::optional<std::string> MemoryLogFiles::content(const std::string& path) const {
    const auto it = files_.find(path);
    if (it == files_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace support
