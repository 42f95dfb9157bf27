/*
 * Creates a fresh folder under $TMPDIR, or under /tmp when that is unset or empty, and points the
 * settings-directory environment variable at it for the object's lifetime. On destruction it
 * restores the earlier value, or unsets the variable, and removes the folder. write and read work
 * on files by name inside that folder, so a test can seed settings before the code under test
 * starts and inspect what it stored afterwards.
 */
#include "tests/support/temp_settings_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace support {

TempSettingsDir::TempSettingsDir() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp needs a template ending in six X characters, which it replaces in place with a
    // unique suffix.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumbex-settings-XXXXXX";
    // mkdtemp writes into its argument, so the pattern is copied into a mutable buffer that ends
    // in a NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary settings directory");
    }
    dir_ = buf.data();
    // The earlier value is kept only when the variable was set; an empty optional makes the
    // destructor unset it instead.
    if (const char* old = std::getenv("LUMBEX_CONFIG_DIR")) {
        previous_ = old;
    }
    ::setenv("LUMBEX_CONFIG_DIR", dir_.c_str(), 1);
}

TempSettingsDir::~TempSettingsDir() {
    if (previous_) {
        ::setenv("LUMBEX_CONFIG_DIR", previous_->c_str(), 1);
    } else {
        ::unsetenv("LUMBEX_CONFIG_DIR");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void TempSettingsDir::write(std::string_view name, std::string_view bytes) const {
    // trunc drops any earlier content, and binary keeps "\r\n" and NUL bytes exactly as given.
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write a test settings file");
    }
}

std::optional<std::string> TempSettingsDir::read(std::string_view name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an existing empty file gives an empty
    // string.
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace support
