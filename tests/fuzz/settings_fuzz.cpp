// Fuzzes the INI rules of the settings store. The input gives a section, a
// key and a value to write, a second section and key to watch, and then the
// file's text. Besides crashes it checks what a write promises: the written
// entry reads back, every other entry reads as before, and writing the same
// value again changes nothing.
#include "common/settings/ini.h"
#include "common/settings/values.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// How a written value reads back: without surrounding blanks and one pair of
// matching quotes.
std::string readBack(std::string_view value) {
    value = trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section = in.ConsumeRandomLengthString(64);
    const std::string key = in.ConsumeRandomLengthString(64);
    const std::string value = in.ConsumeRandomLengthString(300);
    const std::string otherSection = in.ConsumeRandomLengthString(64);
    const std::string otherKey = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRemainingBytesAsString();

    // The conversions take any text.
    (void)settings::toNumber(value);
    (void)settings::toNumberOrHex(value);
    (void)settings::toBoolOrNumber(value);
    (void)settings::toBool(value);

    const auto before = settings::ini::find(text, otherSection, otherKey);
    (void)settings::ini::find(text, section, key);
    if (!settings::ini::writable(section, key, value)) {
        return 0;
    }
    const std::string written = settings::ini::withValue(text, section, key, value);
    const auto readAgain = settings::ini::find(written, section, key);
    if (!readAgain || *readAgain != readBack(value)) {
        std::abort();  // the written entry does not read back
    }
    if (!(sameName(section, otherSection) && sameName(key, otherKey)) &&
        settings::ini::find(written, otherSection, otherKey) != before) {
        std::abort();  // another entry changed
    }
    if (settings::ini::withValue(written, section, key, value) != written) {
        std::abort();  // writing the same value again changed the text
    }
    return 0;
}
