// The auxiliary-line reader on arbitrary bytes: it refuses or reads within
// its bounds, and the command and the dialog cells built from what it read
// stay within them too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/bandwatch/core/aux_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first 16 bytes (when there are that many) choose ceiling and bottom.
    double ceiling = 10, bottom = -10;
    if (size >= 16) {
        std::memcpy(&ceiling, data, 8);
        std::memcpy(&bottom, data + 8, 8);
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bandwatch::AuxFile file = bandwatch::parseAuxLines(bytes);
    if (!file.valid && !file.lines.empty()) {
        std::abort();
    }
    if (file.lines.size() >= bandwatch::AuxLimits::kMaxLines) {
        std::abort();
    }
    std::size_t fieldBytes = 0;
    for (const auto& line : file.lines) {
        for (const auto& field : line) {
            if (field.size() > bandwatch::AuxLimits::kMaxLineLength) {
                std::abort();
            }
            fieldBytes += field.size();
        }
        if (bandwatch::colourCell(line[0]).size() > 8) {
            std::abort();
        }
    }
    const std::string command = bandwatch::auxCommand(file, ceiling, bottom, 1000, 1);
    // "A", then per line the colour text and four numbers of at most 11 characters.
    if (command.size() > 1 + fieldBytes + file.lines.size() * 5 * 12 || command[0] != 'A') {
        std::abort();
    }
    return 0;
}
