#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the e-mail agent does outside itself: the mailbox file, its own log,
/// the password file and SMTP.
namespace emailagent {

/// "what: " and the text of errno.
std::string systemError(std::string_view what);
/// Writes all of `data` to `fd`, going on after interruptions; false on an
/// error (errno tells which).
bool writeAll(int fd, std::string_view data);

/// Appends `entry` to the mailbox file `path` (created, mode 0600, when
/// missing) in one write under an exclusive lock, so agents running at once
/// never interleave. Empty on success, otherwise why not.
/// With `sync`, it is on the disk before this returns.
std::optional<std::string> appendLocked(const std::filesystem::path& path, std::string_view entry,
                                        bool sync = true);

/// The password in `path`: its first line. The file must be a regular file
/// of this user that no one else may read or write (mode 0600 or
/// stricter); otherwise, or when it cannot be read, the password is not
/// taken and `why` says so.
std::optional<std::string> readPasswordFile(const std::filesystem::path& path, std::string& why);

/// Where and how to send by SMTP, from the agent's section of "lbxemail.ini".
struct SmtpSettings {
    std::string server;
    int port = 25;
    std::vector<std::string> recipients;
    std::string from;
    std::string user;  ///< empty: no login
    std::string password;
    /// A file of PEM certificates to trust for the server instead of the
    /// system's; empty: the system's. The server's certificate is always
    /// checked, its name included.
    std::string caFile;
    /// The whole exchange, connection included, ends within this time.
    std::chrono::seconds timeout{30};
};

/// How one attempt to hand a message to the server went.
struct Delivery {
    enum class Status {
        Sent,
        /// Worth another try later: no connection, a timeout, a cut
        /// connection or TLS handshake, a 4xx answer.
        Temporary,
        /// Trying again gives the same: a 5xx answer, a certificate that
        /// fails, a login refused, no STARTTLS where a login needs it.
        Permanent,
    };
    Status status = Status::Sent;
    std::string why;  ///< empty when sent; never the password
    /// The setting of "lbxemail.ini" most likely at fault, when one is.
    std::string setting;

    bool sent() const { return status == Status::Sent; }
};

/// Sends `message` (Internet message format, CR LF line ends). STARTTLS is
/// used when the server offers it; with a login it is required, so a
/// password never goes over a plain connection. A server certificate that
/// could not be verified is named as the reason.
Delivery sendSmtp(const SmtpSettings& settings, std::string_view message);

}  // namespace emailagent
