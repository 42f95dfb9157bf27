#pragma once

// The port-I/O driver as the library sees it: a device file opened by name and
// three control requests. Here the device file is a Unix stream socket served
// by the simulated device (platform/portio); this header also fixes the frame
// format on that socket, so both ends build from one definition.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kvlink/src/private_folder.h"

namespace kvlink::driver {

/// Control codes of the driver.
inline constexpr std::uint32_t kListProcessing = 0x9C4A2800;
inline constexpr std::uint32_t kDriverInformation = 0x9C4A2804;
inline constexpr std::uint32_t kBlockTransfer = 0x9C4A2814;

/// Size of the driver information reply; 32-bit word 4 is the port address.
inline constexpr std::uint32_t kDriverInformationSize = 56;

/// How long a request waits for the device's reply before it fails: a device
/// that has stopped answering becomes a failed request, never a caller that
/// waits for ever. The device answers every request at once.
inline constexpr int kReplyLimitMs = 1000;

/// Largest input or output of one request; anything larger is refused by both ends.
inline constexpr std::uint32_t kMaxTransfer = 1u << 20;

/// Request frame: three little-endian 32-bit words (control code, input length,
/// output length) followed by the input bytes.
inline constexpr std::size_t kRequestHeaderSize = 12;
/// Reply frame: two little-endian 32-bit words (error, returned length) followed
/// by the returned bytes. Error 0 means the request was carried out; any other
/// value is an errno-style reason and no bytes follow.
inline constexpr std::size_t kReplyHeaderSize = 8;

inline void putWord(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline std::uint32_t getWord(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

/// Directory of the simulated devices' sockets: $LUMBEX_RUNTIME_DIR, else
/// $XDG_RUNTIME_DIR (empty variables count as unset), else the user's private
/// folder "lumbex-dev-<uid>" in /tmp (private_folder.h: under ~/.lumbex-run
/// when another user took that name).
inline std::string runtimeDir() {
    for (const char* name : {"LUMBEX_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            return v;
        }
    }
    return kv::chosenFolder("/tmp", "lumbex-dev-" + std::to_string(::geteuid()));
}

/// Socket path of a device path such as "\\.\WRTdev3": the name after the last
/// backslash, prefixed and suffixed so the socket is recognisable in a shared
/// directory ("<runtime dir>/lumbex-WRTdev3.sock"). Returns an empty string for
/// a name that is empty or holds anything but letters and digits, so a device
/// path can never reach outside the runtime directory.
inline std::string socketPath(std::string_view devicePath) {
    const auto slash = devicePath.find_last_of('\\');
    const std::string_view name =
        slash == std::string_view::npos ? devicePath : devicePath.substr(slash + 1);
    if (name.empty()) {
        return {};
    }
    for (char c : name) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!ok) {
            return {};
        }
    }
    return runtimeDir() + "/lumbex-" + std::string(name) + ".sock";
}

/// Opens the device file: connects to the device's socket. Returns the handle
/// (a descriptor, close-on-exec) or -1 when no device answers at that path,
/// or when the process that answers runs as another user.
int open(const char* devicePath);

/// Closes a handle. Returns nonzero on success, 0 on failure (an invalid handle).
int close(int handle);

/// One control request, like the platform's device I/O control: sends `inLen`
/// bytes of `in`, receives at most `outLen` bytes into `out` and stores their
/// number in `*returned` (when not null). Returns true when the driver carried
/// out the request, false too when no reply came within kReplyLimitMs (the
/// late reply is read and dropped before the next request on the handle).
/// Requests on one handle from several threads are serialised.
bool control(int handle, std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
             std::uint32_t outLen, std::uint32_t* returned);

}  // namespace kvlink::driver
