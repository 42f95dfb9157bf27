#include "platform/emailagent/delivery.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace emailagent {

namespace {

std::string systemError(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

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

}  // namespace

std::optional<std::string> appendLocked(const std::filesystem::path& path, std::string_view entry) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return systemError("cannot open " + path.string());
    }
    std::optional<std::string> failure;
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
            if (before >= 0) {
                (void)::ftruncate(fd, before);
            }
        } else if (::fsync(fd) != 0) {
            failure = systemError("cannot flush " + path.string());
        }
        (void)::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return failure;
}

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
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        why = "the password file " + path.string() +
              " must belong to this user and be readable by no one else (chmod 600)";
        return std::nullopt;
    }
    std::string content;
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < 4096) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t end = content.find_first_of("\r\n");
    if (end != std::string::npos) {
        content.resize(end);
    }
    return content;
}

SendingSlot::SendingSlot(const std::filesystem::path& prefix, int slots,
                         std::chrono::milliseconds patience, const std::function<void()>& waiting) {
    if (slots < 1) {
        slots = 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<int> fds;
    bool toldWaiting = false;
    for (int i = 0; i < slots; ++i) {
        const std::string name = prefix.string() + std::to_string(i);
        fds.push_back(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    }
    while (fd_ < 0) {
        for (int i = 0; i < slots && fd_ < 0; ++i) {
            if (fds[static_cast<std::size_t>(i)] >= 0 &&
                ::flock(fds[static_cast<std::size_t>(i)], LOCK_EX | LOCK_NB) == 0) {
                fd_ = fds[static_cast<std::size_t>(i)];
                number_ = i;
            }
        }
        if (fd_ >= 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        if (waiting && !toldWaiting) {
            waiting();
            toldWaiting = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const int fd : fds) {
        if (fd >= 0 && fd != fd_) {
            ::close(fd);
        }
    }
}

SendingSlot::~SendingSlot() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

namespace {

struct Upload {
    std::string_view data;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, upload->data.size());
    std::memcpy(buffer, upload->data.data(), n);
    upload->data.remove_prefix(n);
    return n;
}

}  // namespace

std::optional<std::string> sendSmtp(const SmtpSettings& settings, std::string_view message) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        return std::string("libcurl could not be set up");
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return std::string("libcurl could not be set up");
    }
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
    const long timeout = static_cast<long>(settings.timeout.count());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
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
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK) {
        return std::nullopt;
    }
    std::string why = "sending by SMTP to " + settings.server + ":" +
                      std::to_string(settings.port) + " failed: " + curl_easy_strerror(code);
    if (error[0] != '\0') {
        why += " (" + std::string(error) + ")";
    }
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        why += settings.caFile.empty()
                   ? "; the server's certificate could not be verified against the system's "
                     "certificates (CaFile names others to trust)"
                   : "; the server's certificate could not be verified against CaFile " +
                         settings.caFile;
    } else if (code == CURLE_SSL_CACERT_BADFILE && !settings.caFile.empty()) {
        why += "; CaFile " + settings.caFile + " could not be read";
    }
    return why;
}

}  // namespace emailagent
