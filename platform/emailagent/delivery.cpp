/*
 * Provides the agent's low-level delivery helpers: appending whole entries to shared files under
 * an exclusive lock, reading a password file only when it is private to the running user, and
 * making one SMTP attempt through libcurl. sendSmtp feeds the message to libcurl through an Upload
 * cursor that readUpload consumes. When an attempt fails, it is classed as Temporary or Permanent,
 * and the result names the settings key a user should check.
 */
#include "platform/emailagent/delivery.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace emailagent {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
std::string systemError(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The loop is needed because write may accept only part of the data; EINTR is retried. Any other
// error returns false, possibly after some bytes were already written.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Returns nothing on success, otherwise the reason. A missing file is created with mode 0600.
// O_APPEND together with the exclusive lock keeps entries from concurrent agents from
// interleaving.
std::optional<std::string> appendLocked(const std::filesystem::path& path, std::string_view entry,
                                        bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return systemError("cannot open " + path.string());
    }
    std::optional<std::string> failure;
    // flock can be interrupted by a signal; only a real error gives up, and then nothing is
    // written.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            failure = systemError("cannot lock " + path.string());
            break;
        }
    }
    if (!failure) {
        // A short write (disk full) is cut back, so the file holds whole
        // entries only.
        const off_t before = ::lseek(fd, 0, SEEK_END);
        if (!writeAll(fd, entry)) {
            failure = systemError("cannot write " + path.string());
            // A negative offset means lseek failed, so there is no known length to cut back to.
            if (before >= 0) {
                (void)::ftruncate(fd, before);
            }
        } else if (sync && ::fsync(fd) != 0) {
            // sync is for files that must survive a crash. A failed flush is reported even though
            // the entry is written.
            failure = systemError("cannot flush " + path.string());
        }
        (void)::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return failure;
}

// On success returns the first line of the file; on failure returns nothing and sets why.
// O_NOFOLLOW refuses a symbolic link as the last path component.
std::optional<std::string> readPasswordFile(const std::filesystem::path& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        why = systemError("cannot open the password file " + path.string());
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "the password file " + path.string() + " is not a regular file";
        return std::nullopt;
    }
    // Mask 077 covers every group and other permission bit, so 0600 and 0400 pass while 0640
    // fails.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        why = "the password file " + path.string() +
              " must belong to this user and be readable by no one else (chmod 600)";
        return std::nullopt;
    }
    std::string content;
    char buffer[512];
    ssize_t n = 0;
    // The size limit is checked before each append, so content can reach 4095 + 512 = 4607 bytes
    // before reading stops.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < 4096) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Only the text before the first CR or LF is kept: "secret\r\n" gives "secret", and an empty
    // file gives an empty password.
    const std::size_t end = content.find_first_of("\r\n");
    if (end != std::string::npos) {
        content.resize(end);
    }
    return content;
}

namespace {

// Holds the part of the message not yet given to libcurl; it shrinks as libcurl pulls data.
struct Upload {
    std::string_view data;
};

// libcurl read callback. It copies at most size*count bytes, and returning 0 once the view is
// empty ends the upload.
size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload->data.size());
    std::memcpy(buffer, upload->data.data(), n);
    upload->data.remove_prefix(n);
    return n;
}

}  // namespace

// Makes exactly one attempt. On success it returns an empty Delivery, with no reason and no
// setting.
Delivery sendSmtp(const SmtpSettings& settings, std::string_view message) {
    using Status = Delivery::Status;
    // A function-local static is initialised once; a failed global init is remembered, and every
    // later call returns Temporary.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = initialised ? curl_easy_init() : nullptr;
    if (curl == nullptr) {
        return {Status::Temporary, "libcurl could not be set up", {}};
    }
    // Port 465 speaks TLS from the first byte (smtps). Every other port starts in plain text, and
    // CURLOPT_USE_SSL then decides on STARTTLS.
    const bool implicitTls = settings.port == 465;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + settings.server +
                            ":" + std::to_string(settings.port);
    const std::string from = "<" + settings.from + ">";
    curl_slist* recipients = nullptr;
    for (const std::string& r : settings.recipients) {
        recipients = curl_slist_append(recipients, ("<" + r + ">").c_str());
    }
    Upload upload{message};
    char error[CURL_ERROR_SIZE] = {};
    // The same number of seconds bounds both the connect and the whole transfer.
    const long timeout = static_cast<long>(settings.timeout.count());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals, for example for name-lookup timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
    // STARTTLS when offered; required before a login.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     settings.user.empty() ? static_cast<long>(CURLUSESSL_TRY)
                                           : static_cast<long>(CURLUSESSL_ALL));
    if (!settings.caFile.empty()) {
        // Only these: the system's certificate folder is left out as well.
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    if (!settings.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

    const CURLcode code = curl_easy_perform(curl);
    long answer = 0;
    // Stays 0 when the server never answered, such as when no connection was made.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer);
    // The list is freed only after perform, because libcurl uses it until then.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK) {
        return {};
    }
    Delivery d;
    d.why = "sending by SMTP to " + settings.server + ":" + std::to_string(settings.port) +
            " failed: " + curl_easy_strerror(code);
    const std::string detail = error;
    if (!detail.empty()) {
        d.why += " (" + detail + ")";
    }
    // Example: a rejected recipient answered with 550 appends "; the server answered 550" and is
    // classed as Permanent below.
    if (answer >= 400) {
        d.why += "; the server answered " + std::to_string(answer);
    }
    // The server's last answer decides first: 4xx is "later", 5xx is "no".
    if (answer >= 400 && answer < 500) {
        d.status = Status::Temporary;
    } else if (answer >= 500 && answer < 600) {
        d.status = Status::Permanent;
    } else {
        // Without a 4xx or 5xx answer, the curl code decides. Errors that need a changed setting
        // or certificate are Permanent; everything else may pass on a later try.
        switch (code) {
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_LOGIN_DENIED:
            case CURLE_USE_SSL_FAILED:
            case CURLE_URL_MALFORMAT:
            case CURLE_UNSUPPORTED_PROTOCOL:
                d.status = Status::Permanent;
                break;
            default:
                // No connection, a timeout, a connection or handshake cut.
                d.status = Status::Temporary;
                break;
        }
    }
    // The first matching case wins. RCPT and MAIL are recognised only from libcurl's error text,
    // so they apply only when no earlier code matched.
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        d.setting = "CaFile";
        d.why += settings.caFile.empty()
                     ? "; the server's certificate could not be verified against the system's "
                       "certificates (CaFile names others to trust)"
                     : "; the server's certificate could not be verified against CaFile " +
                           settings.caFile;
    } else if (code == CURLE_SSL_CACERT_BADFILE && !settings.caFile.empty()) {
        d.setting = "CaFile";
        d.why += "; CaFile " + settings.caFile + " could not be read";
    } else if (code == CURLE_LOGIN_DENIED) {
        d.setting = "SmtpUser";
        d.why += "; the server refused the login of SmtpUser with the password of PasswordFile";
    } else if (code == CURLE_USE_SSL_FAILED) {
        d.setting = "SmtpServer";
        d.why += "; the server offers no STARTTLS, and a login (SmtpUser) is sent only encrypted";
    } else if (detail.find("RCPT") != std::string::npos) {
        d.setting = "Recipients";
        d.why += "; the server refused a recipient";
    } else if (detail.find("MAIL") != std::string::npos) {
        d.setting = "From";
        d.why += "; the server refused the sender address";
    } else if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
               (code == CURLE_OPERATION_TIMEDOUT && answer == 0)) {
        d.setting = "SmtpServer";
        d.why += "; check SmtpServer and SmtpPort";
    }
    return d;
}

}  // namespace emailagent
