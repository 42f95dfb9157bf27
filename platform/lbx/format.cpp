/*
 * Provides the LBX format's checksums and its byte coding. Checksum keeps an XXH3 64-bit streaming
 * state behind a pointer: reset() starts over, update() takes bytes in any pieces and digest()
 * reads the value. The one-shot checksum() gives the same value for the same bytes. On x86-64 the
 * dispatch variants choose the vector unit at run time. Encoder appends values in little-endian
 * order, and Decoder reads them back under a failure flag that stays set.
 */
#include "platform/lbx/format.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>  // picks the widest vector unit at run time
#define LBX_XXH3_UPDATE XXH3_64bits_update_dispatch
#define LBX_XXH3_ONESHOT XXH3_64bits_dispatch
#else
#define LBX_XXH3_UPDATE XXH3_64bits_update
#define LBX_XXH3_ONESHOT XXH3_64bits
#endif

#include <bit>

namespace lbx {

// Copying is deleted, so each XXH3 state is freed exactly once.
struct Checksum::State {
    State() : xxh(XXH3_createState()) {}
    ~State() { XXH3_freeState(xxh); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    XXH3_state_t* xxh;
};

// reset() initialises the state, which XXH3_createState leaves unseeded.
Checksum::Checksum() : state_(std::make_unique<State>()) {
    reset();
}

Checksum::~Checksum() = default;

void Checksum::reset() {
    XXH3_64bits_reset(state_->xxh);
}

void Checksum::update(std::span<const std::uint8_t> bytes) {
    LBX_XXH3_UPDATE(state_->xxh, bytes.data(), bytes.size());
}

std::uint64_t Checksum::digest() const {
    return XXH3_64bits_digest(state_->xxh);
}

std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
    return LBX_XXH3_ONESHOT(bytes.data(), bytes.size());
}

void Encoder::raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    // On a big-endian host the bytes are written in reverse, so `p` is treated as one n-byte
    // scalar and the output is little-endian either way.
    if constexpr (std::endian::native == std::endian::little) {
        out_.insert(out_.end(), b, b + n);
    } else {
        for (std::size_t i = n; i-- > 0;) {
            out_.push_back(b[i]);
        }
    }
}

void Encoder::text16(const std::string& s) {
    // The length is capped at 65535: a 70000-byte string writes the length 65535 followed by its
    // first 65535 bytes.
    const std::size_t n = s.size() < 65535 ? s.size() : 65535;
    u16(static_cast<std::uint16_t>(n));
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    out_.insert(out_.end(), p, p + n);
}

// Bytes are assembled low byte first, so 0x34 0x12 with n 2 give 0x1234. After a failure every
// read returns 0 and consumes nothing, so one check at the end is enough.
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

// A string cut short by the end of input comes back empty and sets the failure flag.
std::string Decoder::text16() {
    const std::size_t n = u16();
    auto s = take(n);
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

// Takes every remaining byte; this fails only if decoding had already failed.
std::string Decoder::rest() {
    auto s = take(left());
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

}  // namespace lbx
