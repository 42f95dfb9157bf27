#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace acq {

/// A (channel, scan) array as the acquisition delivers it: the channels of one
/// scan lie next to each other, scan after scan, scan 0 the oldest.
template <typename T>
class Block {
  public:
    Block() = default;
    Block(int channels, int scans) { resize(channels, scans); }

    void resize(int channels, int scans) {
        channels_ = channels < 0 ? 0 : channels;
        scans_ = scans < 0 ? 0 : scans;
        data_.assign(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(scans_), T{});
    }

    int channels() const { return channels_; }
    int scans() const { return scans_; }
    bool empty() const { return data_.empty(); }

    T& at(int channel, int scan) { return data_[index(channel, scan)]; }
    const T& at(int channel, int scan) const { return data_[index(channel, scan)]; }

    /// The channels of one scan, contiguous.
    std::span<T> scan(int s) {
        return {data_.data() + index(0, s), static_cast<std::size_t>(channels_)};
    }
    std::span<const T> scan(int s) const {
        return {data_.data() + index(0, s), static_cast<std::size_t>(channels_)};
    }

    std::span<T> data() { return data_; }
    std::span<const T> data() const { return data_; }

    bool operator==(const Block&) const = default;

  private:
    std::size_t index(int channel, int scan) const {
        return static_cast<std::size_t>(scan) * static_cast<std::size_t>(channels_) +
               static_cast<std::size_t>(channel);
    }

    int channels_ = 0;
    int scans_ = 0;
    std::vector<T> data_;
};

/// 16-bit counts, as the acquisition delivers them and the chart and data file take them.
using CountBlock = Block<std::int16_t>;
/// Engineering values, the newest N scans as the polling tools request them.
using ValueBlock = Block<double>;

}  // namespace acq
