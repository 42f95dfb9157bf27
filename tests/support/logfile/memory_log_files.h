#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "common/logfile/log_files.h"

namespace support {

/// Log files kept in memory, for tool tests. It keeps the contract of the
/// real files: a relative name lies in the data directory; a name in use is
/// refused (a file holding only the reserved empty line is taken over and
/// emptied); a name in a folder that does not exist, or in a folder marked
/// read-only, is refused and nothing is made. Folders are the data directory
/// and those a test adds.
class MemoryLogFiles final : public logfile::LogFiles {
  public:
    explicit MemoryLogFiles(std::string dataDirectory = "/data/DATA");

    logfile::Created create(std::string_view name) override;
    std::optional<logfile::Error> reserve(std::string_view name) override;
    std::string resolve(std::string_view name) const override;

    // --- Set-up ------------------------------------------------------------
    void addDirectory(std::string path) { directories_.insert(std::move(path)); }
    void makeReadOnly(std::string path) { readOnly_.insert(std::move(path)); }
    /// Puts a file there, as another program would.
    void put(std::string path, std::string content) {
        files_[std::move(path)] = std::move(content);
    }
    /// Called with the full path just before a creation, to make a file appear.
    void setBeforeCreate(std::function<void(const std::string&)> hook) {
        beforeCreate_ = std::move(hook);
    }
    /// Every append from now on fails (a full disk).
    void failWrites(bool on) { failWrites_ = on; }

    // --- What there is ---------------------------------------------------------
    std::optional<std::string> content(const std::string& path) const;
    const std::map<std::string, std::string>& files() const { return files_; }

  private:
    std::optional<logfile::Error> refuse(const std::string& path) const;

    std::string dataDirectory_;
    std::set<std::string> directories_;
    std::set<std::string> readOnly_;
    std::map<std::string, std::string> files_;
    std::function<void(const std::string&)> beforeCreate_;
    bool failWrites_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace support
