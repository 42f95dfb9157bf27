// Looking exports up by name, under the plain name and under the name that
// callers built for the 32-bit calling convention use: the plain name, "@"
// and the argument byte count ("KvOpenNT@4"). ELF reserves "@" for symbol
// versions, so the decorated names exist only here. The table comes from the
// export list (generated into kvlink_export_table.cpp).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kvlink/src/export.h"
#include "kvlink/src/export_table.h"

namespace kv {
namespace {

// This process's word that chktry2 sets.
std::atomic<std::uint32_t> gTryWord{0};

/// True when `text` (of `length` characters) is the decimal form of `value`
/// without sign or leading zeros.
bool isDecimal(const char* text, std::size_t length, std::uint32_t value) {
    char digits[12];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (length != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] != digits[n - 1 - i]) {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace kv

extern "C" {

void* kv_lookup(const char* name) {
    using namespace kv;
    if (name == nullptr) {
        return nullptr;
    }
    const char* at = std::strchr(name, '@');
    const std::size_t baseLength =
        at != nullptr ? static_cast<std::size_t>(at - name) : std::strlen(name);
    for (std::size_t i = 0; i < kExportCount; ++i) {
        const ExportEntry& e = kExportTable[i];
        if (std::strncmp(e.name, name, baseLength) != 0 || e.name[baseLength] != '\0') {
            continue;
        }
        if (at == nullptr) {
            return e.address;
        }
        // Only functions have a decorated name, and only with their own count.
        if (e.argumentBytes < 0 ||
            !isDecimal(at + 1, std::strlen(at + 1), static_cast<std::uint32_t>(e.argumentBytes))) {
            return nullptr;
        }
        return e.address;
    }
    return nullptr;
}

void chktry2(void) {
    kv::gTryWord.store(2);
}

std::uint32_t getclrckhder(void) {
    return 0;
}

}  // extern "C"
