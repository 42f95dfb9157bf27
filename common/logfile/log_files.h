#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace logfile {

/// Why a log file could not be created or written.
enum class Failure {
    Exists,       ///< a file (or anything else) of that name is there already
    NoDirectory,  ///< the folder the name points into does not exist
    Denied,       ///< no permission to create or write
    InvalidName,  ///< an empty name, or one naming a folder
    Failed,       ///< anything else (disk full, I/O error)
};

/// A failure with the path it concerns and the system's own words for it.
struct Error {
    Failure failure = Failure::Failed;
    std::string path;    ///< the full path the name stood for
    std::string reason;  ///< the system's description ("No such file or directory")
};

/// An open log file. Every append goes to the file at once (no buffering in
/// the process), so what was appended survives a crash of the tool.
class LogFile {
  public:
    virtual ~LogFile() = default;
    /// Appends `text` as it is (line ends are the caller's); false, with
    /// `error` filled, when it could not all be written.
    virtual bool append(std::string_view text, Error& error) = 0;
    /// The full path of the file.
    virtual const std::string& path() const = 0;
};

/// Result of a creation: the open file, or why there is none.
using Created = std::variant<std::unique_ptr<LogFile>, Error>;

/// Creates log files. Names are taken as the user typed them: an absolute
/// name as it is, a relative one inside the port's data directory. Nothing
/// that exists is ever overwritten or emptied: the check for an existing
/// file and the creation are one step, so a file that appears at any moment
/// before the creation makes it fail with Failure::Exists.
class LogFiles {
  public:
    virtual ~LogFiles() = default;

    /// A new, empty log file open for appending. A file holding exactly one
    /// empty line ("\r\n", what reserve() leaves) is taken over as if new: it
    /// is emptied and opened. Any other existing file fails with Exists.
    virtual Created create(std::string_view name) = 0;

    /// Reserves a name: creates the file holding one empty line ("\r\n") and
    /// closes it. Nothing on success; Exists when the name is in use.
    virtual std::optional<Error> reserve(std::string_view name) = 0;

    /// The full path a name stands for.
    virtual std::string resolve(std::string_view name) const = 0;
};

/// The one empty line reserve() writes and create() accepts.
inline constexpr std::string_view kReservedContent = "\r\n";

}  // namespace logfile
