#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/logfile/log_files.h"

namespace logfile {

/// Log files on the local file system. A relative name is taken inside
/// `dataDirectory`; that folder (and only that one) is made when missing, as
/// the recorders make their default data folder. Files are created with
/// O_CREAT | O_EXCL and never followed through a symbolic link.
class PosixLogFiles final : public LogFiles {
  public:
    explicit PosixLogFiles(std::filesystem::path dataDirectory);

    Created create(std::string_view name) override;
    std::optional<Error> reserve(std::string_view name) override;
    std::string resolve(std::string_view name) const override;

    /// Called with the full path just before the file is opened; tests use
    /// it to make a file appear between the user's choice and the creation.
    void setBeforeOpen(std::function<void(const std::string&)> hook) {
        beforeOpen_ = std::move(hook);
    }

  private:
    std::filesystem::path dataDirectory_;
    std::function<void(const std::string&)> beforeOpen_;
};

}  // namespace logfile
