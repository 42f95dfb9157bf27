#include "platform/lbx/format.h"

#include <zlib.h>

#include <bit>

namespace lbx {

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // zlib takes the length as uInt; feed it in pieces that always fit.
    constexpr std::size_t kPiece = 1u << 30;
    uLong c = crc;
    while (!bytes.empty()) {
        const std::size_t n = bytes.size() < kPiece ? bytes.size() : kPiece;
        c = ::crc32(c, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(c);
}

void Encoder::raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    if constexpr (std::endian::native == std::endian::little) {
        out_.insert(out_.end(), b, b + n);
    } else {
        for (std::size_t i = n; i-- > 0;) {
            out_.push_back(b[i]);
        }
    }
}

void Encoder::text16(const std::string& s) {
    const std::size_t n = s.size() < 65535 ? s.size() : 65535;
    u16(static_cast<std::uint16_t>(n));
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    out_.insert(out_.end(), p, p + n);
}

std::uint64_t Decoder::uint(std::size_t n) {
    if (failed_ || left() < n) {
        failed_ = true;
        return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
    }
    pos_ += n;
    return v;
}

double Decoder::f64() {
    return std::bit_cast<double>(uint(8));
}

std::span<const std::uint8_t> Decoder::take(std::size_t n) {
    if (failed_ || left() < n) {
        failed_ = true;
        return {};
    }
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::string Decoder::text16() {
    const std::size_t n = u16();
    auto s = take(n);
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

std::string Decoder::rest() {
    auto s = take(left());
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace lbx
