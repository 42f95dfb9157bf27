// Fuzzes the dynamometer's reply parser. The input is cut into the pieces
// that successive blocks receive (each piece's length comes from the input),
// with the sign convention chosen per block. Besides crashes it checks what
// the link relies on: 1 to 200 readings per block, all finite; a remainder of
// at most 20 characters that ends what was received; a block without stale
// readings leaves its last reading as the one carried forward.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/dynamometer/core/reply_parser.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    dynamometer::ReplyParser parser;
    while (in.remaining_bytes() > 0) {
        const bool leftPositive = in.ConsumeBool();
        const std::string piece = in.ConsumeRandomLengthString(4096);
        const std::string before = parser.remainder() + piece;
        const dynamometer::Collection& c = parser.collect(piece, leftPositive);
        check(!c.readings.empty() && c.readings.size() <= dynamometer::kMaxReadings);
        for (const auto& r : c.readings) {
            check(std::isfinite(r.torque) && std::isfinite(r.speed));
        }
        const std::string& rest = parser.remainder();
        check(rest.size() <= dynamometer::kRemainderLimit);
        check(before.size() >= rest.size() &&
              before.compare(before.size() - rest.size(), rest.size(), rest) == 0);
        if (!c.stale) {
            check(c.readings.back() == parser.last());
        }
    }
    return 0;
}
