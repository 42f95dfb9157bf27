#include "platform/acquisition/device_selection.h"

#include <charconv>

namespace acqsim {
namespace {

constexpr std::string_view kSim = "sim";
constexpr std::string_view kSimPrefix = "sim:";

// Refuses "", "." and "..", either slash kind and an embedded NUL, so "sim:../x.ini" and "sim:a/b"
// set invalidFile instead of naming a file.
bool plainFileName(std::string_view file) {
    return !file.empty() && file != "." && file != ".." &&
           file.find_first_of("/\\") == std::string_view::npos &&
           file.find('\0') == std::string_view::npos;
}

}  // namespace

DeviceSelection parseDeviceSelection(std::string_view selection) {
    DeviceSelection result;
    // A name never holds ":" (deviceName), so "sim:" begins a target.
    if (const auto at = selection.find('@');
        at != std::string_view::npos && selection.substr(0, kSimPrefix.size()) != kSimPrefix) {
        selection.remove_prefix(at + 1);
    }
    if (selection == kSim) {
        result.kind = DeviceSelection::Kind::Simulation;
        return result;
    }
    if (selection.substr(0, kSimPrefix.size()) == kSimPrefix) {
        result.kind = DeviceSelection::Kind::Simulation;
        const std::string_view file = selection.substr(kSimPrefix.size());
        if (plainFileName(file)) {
            result.file = std::string(file);
        } else {
            result.invalidFile = true;
        }
        return result;
    }
    // from_chars must consume the whole text, so "2x", "-1", "1000" and "" all leave Kind::Device
    // with kDefaultDevice 1.
    int number = 0;
    const char* end = selection.data() + selection.size();
    const auto r = std::from_chars(selection.data(), end, number);
    if (!selection.empty() && r.ec == std::errc() && r.ptr == end && number >= 0 &&
        number <= DeviceSelection::kMaxDevice) {
        result.device = number;
    }
    return result;
}

std::string DeviceSelection::target() const {
    if (kind == Kind::Simulation) {
        // The default file collapses to plain "sim", so "sim:acqsim.ini" and "sim" give the same
        // canonical target.
        return file == "acqsim.ini" ? std::string(kSim) : std::string(kSimPrefix) + file;
    }
    // Sixteen bytes hold the decimal text of any int, which is at most 11 characters.
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, device);
    return std::string(buffer, r.ptr);
}

std::string deviceName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // Each bad byte becomes exactly one "_", so the length and the third character's position
        // are unchanged; bytes of 0x80 and above are kept.
        if (u <= 0x20 || u == 0x7f || c == '@' || c == ':') {
            c = '_';
        }
    }
    return out;
}

std::string composeDeviceString(std::string_view name, std::string_view target) {
    return deviceName(name) + "@" + std::string(target);
}

}  // namespace acqsim
