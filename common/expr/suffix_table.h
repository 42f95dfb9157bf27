#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/acquisition/block.h"

namespace expr {

/// What a suffix token stands for.
enum class SuffixKind {
    Min,          ///< "#min" + c: smallest value of channel c over the window
    Max,          ///< "#max" + c
    Ave,          ///< "#ave" + c
    Rms,          ///< "#rms" + c
    AcRms,        ///< "#acrms" + c
    DigitalBit,   ///< "#dig" + b: bit b of the digital-input word
    DigitalWord,  ///< "#digx" + b: the digital-input word itself
    Custom,       ///< a tool's own statistic of channel c (the meter's "freq")
};

/// A tool's own statistic of channel `channel` over the window block.
using CustomStatistic = std::function<double(const acq::ValueBlock& window, int channel)>;

struct Suffix {
    std::string text;
    SuffixKind kind = SuffixKind::Min;
    CustomStatistic custom;  // used when kind is Custom

    /// Channel statistics take a channel number; the digital-input tokens a bit number.
    bool perChannel() const {
        return kind != SuffixKind::DigitalBit && kind != SuffixKind::DigitalWord;
    }
};

/// The suffixes of the advanced math functions, in the order in which they
/// are searched and replaced.
class SuffixTable {
  public:
    /// "min", "max", "ave", "rms", "acrms", "dig", "digx".
    static SuffixTable standard();

    SuffixTable() = default;
    explicit SuffixTable(std::vector<Suffix> entries) : entries_(std::move(entries)) {}

    const std::vector<Suffix>& entries() const { return entries_; }

    /// Changes entry `index`, or appends when `index` is the size.
    void set(std::size_t index, Suffix suffix);
    /// Keeps the first `count` entries.
    void truncate(std::size_t count);
    void append(Suffix suffix) { entries_.push_back(std::move(suffix)); }

  private:
    std::vector<Suffix> entries_;
};

}  // namespace expr
