/*
 * Builds and edits the ordered suffix list behind the expression tokens: standard() supplies the
 * seven built-in entries, and set() and truncate() change the list in place, keeping the order
 * that decides search order.
 */
#include "common/expr/suffix_table.h"

namespace expr {

SuffixTable SuffixTable::standard() {
    std::vector<Suffix> entries;
    entries.push_back({"min", SuffixKind::Min, {}});
    entries.push_back({"max", SuffixKind::Max, {}});
    entries.push_back({"ave", SuffixKind::Ave, {}});
    entries.push_back({"rms", SuffixKind::Rms, {}});
    entries.push_back({"acrms", SuffixKind::AcRms, {}});
    entries.push_back({"dig", SuffixKind::DigitalBit, {}});
    entries.push_back({"digx", SuffixKind::DigitalWord, {}});
    return SuffixTable(std::move(entries));
}

// An index past the size is ignored; only the next free slot appends.
void SuffixTable::set(std::size_t index, Suffix suffix) {
    if (index < entries_.size()) {
        entries_[index] = std::move(suffix);
    } else if (index == entries_.size()) {
        entries_.push_back(std::move(suffix));
    }
}

void SuffixTable::truncate(std::size_t count) {
    if (count < entries_.size()) {
        entries_.resize(count);
    }
}

}  // namespace expr
