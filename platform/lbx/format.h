#pragma once

// The .LBX layout shared by the writer and the reader; docs/lbx-format.md
// describes it for other programs.
//
// A file is an 8-byte signature followed by records. Every record is
//   tag (4 ASCII bytes) | payload length (u32) | payload | checksum (u64)
// with the checksum (XXH3, 64 bits, seed 0) over tag, length and payload,
// all integers little-endian.
// The writer only ever appends whole records, so a file cut short at any
// byte (a killed process, a full disk) still reads back record by record up
// to the last whole one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lbx {

inline constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'L',  'B',  'X',
                                                           0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint16_t kFormatVersion = 1;

/// Record tags, as they appear in the file.
inline constexpr std::array<char, 4> kTagHeader = {'H', 'E', 'A', 'D'};
inline constexpr std::array<char, 4> kTagData = {'D', 'A', 'T', 'A'};
inline constexpr std::array<char, 4> kTagComment = {'N', 'O', 'T', 'E'};
inline constexpr std::array<char, 4> kTagGap = {'G', 'A', 'P', ' '};
inline constexpr std::array<char, 4> kTagEnd = {'E', 'N', 'D', ' '};

inline constexpr std::size_t kRecordHeadSize = 8;  // tag + length
inline constexpr std::size_t kRecordTailSize = 8;  // checksum
/// No record payload is larger: the writer splits big blocks, and a reader
/// never has to trust a length beyond this (or beyond the bytes left).
inline constexpr std::uint32_t kMaxPayload = 16u << 20;
inline constexpr int kMaxChannels = 32767;

/// Engineering value of a count for a channel whose counts +32768 and -32768
/// stand for `maximum` and `minimum`.
inline double engineeringValue(std::int16_t count, double maximum, double minimum) {
    return static_cast<double>(count) * ((maximum - minimum) / 65536.0) + (maximum + minimum) / 2.0;
}

/// The record checksum, fed piece by piece: XXH3 with 64 bits and seed 0.
class Checksum {
  public:
    Checksum();
    ~Checksum();
    Checksum(const Checksum&) = delete;
    Checksum& operator=(const Checksum&) = delete;
    void reset();
    void update(std::span<const std::uint8_t> bytes);
    std::uint64_t digest() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// The checksum of one contiguous piece of bytes.
std::uint64_t checksum(std::span<const std::uint8_t> bytes);

/// Little-endian encoding into a growing byte string.
class Encoder {
  public:
    void u16(std::uint16_t v) { raw(&v, 2); }
    void i32(std::int32_t v) { raw(&v, 4); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void u64(std::uint64_t v) { raw(&v, 8); }
    void f64(double v) { raw(&v, 8); }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void text16(const std::string& s);  ///< u16 length, then the bytes (cut at 65535)
    std::vector<std::uint8_t>& out() { return out_; }

  private:
    void raw(const void* p, std::size_t n);
    std::vector<std::uint8_t> out_;
};

/// Little-endian decoding from a byte span; every read is bounds-checked and
/// a read past the end sets failed() instead of reading.
class Decoder {
  public:
    explicit Decoder(std::span<const std::uint8_t> in) : in_(in) {}
    std::uint16_t u16() { return static_cast<std::uint16_t>(uint(2)); }
    std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(uint(4))); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
    std::uint64_t u64() { return uint(8); }
    double f64();
    std::string text16();
    std::string rest();
    std::span<const std::uint8_t> take(std::size_t n);
    std::size_t left() const { return in_.size() - pos_; }
    bool failed() const { return failed_; }

  private:
    std::uint64_t uint(std::size_t n);
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace lbx
