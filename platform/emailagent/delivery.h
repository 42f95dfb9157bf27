#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the e-mail agent does outside itself: the mailbox file, its own log,
/// the password file, the bound on agents sending at once, and SMTP.
namespace emailagent {

/// Appends `entry` to the mailbox file `path` (created, mode 0600, when
/// missing) in one write under an exclusive lock, so agents running at once
/// never interleave. Empty on success, otherwise why not.
std::optional<std::string> appendLocked(const std::filesystem::path& path, std::string_view entry);

/// The password in `path`: its first line. The file must be a regular file
/// of this user that no one else may read or write (mode 0600 or
/// stricter); otherwise, or when it cannot be read, the password is not
/// taken and `why` says so.
std::optional<std::string> readPasswordFile(const std::filesystem::path& path, std::string& why);

/// One of `slots` sending places, held while the object lives: the lock of
/// a file "<prefix><n>" for n from 0 to slots - 1. Agents that find every
/// place taken wait in turn; none gives up before `patience` has passed.
/// `waiting`, when given, is called once when the first look finds every
/// place taken.
class SendingSlot {
  public:
    SendingSlot(const std::filesystem::path& prefix, int slots, std::chrono::milliseconds patience,
                const std::function<void()>& waiting = {});
    ~SendingSlot();
    SendingSlot(const SendingSlot&) = delete;
    SendingSlot& operator=(const SendingSlot&) = delete;
    bool held() const { return fd_ >= 0; }
    int number() const { return number_; }

  private:
    int fd_ = -1;
    int number_ = -1;
};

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

/// Sends `message` (Internet message format, CR LF line ends). STARTTLS is
/// used when the server offers it; with a login it is required, so a
/// password never goes over a plain connection. Empty on success, otherwise
/// why not (never the password); a server certificate that could not be
/// verified is named as the reason.
std::optional<std::string> sendSmtp(const SmtpSettings& settings, std::string_view message);

}  // namespace emailagent
