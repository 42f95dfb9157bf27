#pragma once

// Reading one section of a configuration file of the settings directory: a
// key that is missing takes its default, which is collected in a batch so
// that all of them are written back to the file in one replacement. Numbers
// go through the settings store's locale-free conversions.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/settings/ini.h"
#include "common/settings/profile.h"
#include "common/settings/values.h"

namespace acqsim {

inline std::string numberText(double value) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

inline std::string integerText(long long value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

inline std::string unsignedText(std::uint64_t value) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

/// A number read leniently, brought into [low, high]; 0 for not a number.
inline long long clampedInteger(double value, long long low, long long high) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<long long>(
        std::clamp(std::trunc(value), static_cast<double>(low), static_cast<double>(high)));
}

/// Reads keys of one section; the default of every missing key is added to
/// `missing`, so that all of them are written back in one replacement of the
/// file. A default the store cannot hold is left out.
class SectionReader {
  public:
    SectionReader(const settings::Profile& profile, settings::Batch& missing, std::string section)
        : profile_(profile), missing_(missing), section_(std::move(section)) {}

    std::string text(std::string_view key, const std::string& fallback) {
        if (auto v = profile_.find(section_, key)) {
            return *v;
        }
        writeBack(key, fallback);
        return fallback;
    }
    double number(std::string_view key, double fallback) {
        if (auto v = profile_.find(section_, key)) {
            return settings::toNumber(*v);
        }
        writeBack(key, numberText(fallback));
        return fallback;
    }
    long long integer(std::string_view key, long long fallback, long long low, long long high) {
        if (auto v = profile_.find(section_, key)) {
            return clampedInteger(settings::toNumber(*v), low, high);
        }
        writeBack(key, integerText(fallback));
        return fallback;
    }
    std::uint64_t seed(std::string_view key, std::uint64_t fallback) {
        if (auto v = profile_.find(section_, key)) {
            std::string_view t = *v;
            t.remove_prefix(std::min(t.find_first_not_of(" \t"), t.size()));
            std::uint64_t value = 0;
            const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
            return r.ec == std::errc{} ? value : fallback;
        }
        writeBack(key, unsignedText(fallback));
        return fallback;
    }

  private:
    void writeBack(std::string_view key, const std::string& value) {
        if (settings::ini::writable(section_, key, value)) {
            missing_.put(section_, key, value);
        }
    }

    const settings::Profile& profile_;
    settings::Batch& missing_;
    std::string section_;
};

}  // namespace acqsim
