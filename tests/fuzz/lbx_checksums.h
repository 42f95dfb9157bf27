#pragma once

// Random bytes almost never carry a right checksum, which would keep a
// fuzzer out of everything behind the check: this gives every record of an
// input that fits a correct one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/lbx/format.h"

namespace lbxfuzz {

inline std::vector<std::uint8_t> withChecksums(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out(in.begin(), in.end());
    std::size_t pos = lbx::kSignature.size();
    while (pos <= out.size() && out.size() - pos >= lbx::kRecordHeadSize + lbx::kRecordTailSize) {
        lbx::Decoder d({out.data() + pos + 4, 4});
        const std::size_t length = d.u32();
        if (length > out.size() - pos - lbx::kRecordHeadSize - lbx::kRecordTailSize) {
            break;
        }
        const std::size_t body = lbx::kRecordHeadSize + length;
        const std::uint64_t sum = lbx::checksum({out.data() + pos, body});
        for (std::size_t i = 0; i < lbx::kRecordTailSize; ++i) {
            out[pos + body + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        }
        pos += body + lbx::kRecordTailSize;
    }
    return out;
}

}  // namespace lbxfuzz
