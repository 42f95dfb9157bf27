/*
 * Evaluates the alarm monitors' channel-condition rows from the texts of their boxes, reading
 * numbers through settings::toNumber() at each use. parseChannel() is the one reading of a channel
 * text shared by normaliseChannel(), unitLabel() and conditionRule(), and entryOf() is the one
 * mapping from a channel number to a scan-list entry, so unit lookup and rule evaluation round
 * fractions and reject numbers the same way.
 */
#include "common/alarms/channel_condition.h"

#include <cmath>

#include "common/expr/number_text.h"
#include "common/settings/values.h"

namespace alarms {

namespace {

// The scan-list entry a channel number names, or nothing when it names none.
// A number with a fraction names the entry it rounds to (halves to even).
std::optional<std::size_t> entryOf(double number, std::size_t count) {
    // Written as a negated test so a NaN number is rejected along with negatives.
    if (!(number >= 0)) {
        return std::nullopt;
    }
    const double entry = std::nearbyint(number);
    // With count 4, 3.4 names entry 3 while 3.6 rounds to 4 and names none; an infinite number is
    // rejected here too.
    if (!(entry < static_cast<double>(count))) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(entry);
}

}  // namespace

bool usesSecondValue(std::string_view condition) {
    return condition == kBetween || condition == kOutside;
}

std::optional<bool> conditionOf(std::string_view condition, double x, double first, double second) {
    if (condition == kAbove) {
        return x > first;
    }
    if (condition == kBelow) {
        return x < first;
    }
    // A value equal to a bound is neither between nor outside.
    if (condition == kBetween) {
        return first < x && x < second;
    }
    if (condition == kOutside) {
        return x < first || x > second;
    }
    return std::nullopt;
}

ChannelChoice parseChannel(std::string_view text) {
    if (settings::equalsIgnoringCase(text, "ANY")) {
        return {ChannelChoice::Kind::Any, 0};
    }
    if (settings::equalsIgnoringCase(text, "ALL")) {
        return {ChannelChoice::Kind::All, 0};
    }
    // Checked after ANY and ALL, so any other text starting with N, such as "No", means none.
    if (!text.empty() && (text.front() == 'N' || text.front() == 'n')) {
        return {ChannelChoice::Kind::None, 0};
    }
    return {ChannelChoice::Kind::Channel, settings::toNumber(text)};
}

std::string normaliseChannel(std::string_view text) {
    const ChannelChoice choice = parseChannel(text);
    switch (choice.kind) {
        case ChannelChoice::Kind::Any:
            return std::string(kAny);
        case ChannelChoice::Kind::All:
            return std::string(kAll);
        case ChannelChoice::Kind::None:
            return std::string(kNone);
        case ChannelChoice::Kind::Channel:
            break;
    }
    if (choice.number < 0) {
        return std::string(kNone);
    }
    return expr::generalText(choice.number);
}

std::string unitLabel(std::string_view channelText, int channelCount,
                      const std::function<std::string(int channel)>& unitOf) {
    const ChannelChoice choice = parseChannel(channelText);
    if (choice.kind != ChannelChoice::Kind::Channel) {
        return {};
    }
    return unitOfNumber(choice.number, channelCount, unitOf);
}

std::string unitOfNumber(double number, int channelCount,
                         const std::function<std::string(int channel)>& unitOf) {
    if (channelCount <= 0) {
        return {};
    }
    // With 8 channels, 7.4 gives the unit of channel 7 and 7.6 gives none.
    const auto entry = entryOf(number, static_cast<std::size_t>(channelCount));
    if (!entry || !unitOf) {
        return {};
    }
    return unitOf(static_cast<int>(*entry));
}

bool orderValues(ConditionRow& row) {
    if (!usesSecondValue(row.condition)) {
        return false;
    }
    // Compares numeric values, not texts: "10" and "9" are swapped because 10 > 9.
    if (settings::toNumber(row.first) > settings::toNumber(row.second)) {
        std::swap(row.first, row.second);
        return true;
    }
    return false;
}

RuleOutcome conditionRule(const ConditionRow& row, bool setMode, bool soundRow,
                          std::span<const double> scan) {
    const ChannelChoice choice = parseChannel(row.channel);
    if (choice.kind == ChannelChoice::Kind::None) {
        if (soundRow) {
            return {};
        }
        return {setMode, std::nullopt};
    }
    const double first = settings::toNumber(row.first);
    const double second = settings::toNumber(row.second);
    bool result = false;
    // The result starts at the answer for an empty scan, false for ANY and true for ALL, and the
    // loop stops at the first entry that decides it.
    if (choice.kind == ChannelChoice::Kind::Any || choice.kind == ChannelChoice::Kind::All) {
        const bool any = choice.kind == ChannelChoice::Kind::Any;
        result = !any;
        for (const double x : scan) {
            const bool holds = conditionOf(row.condition, x, first, second).value_or(false);
            if (any && holds) {
                result = true;
                break;
            }
            if (!any && !holds) {
                result = false;
                break;
            }
        }
    } else {
        // The bound here is the newest scan's entry count, not a channel count.
        const auto entry = entryOf(choice.number, scan.size());
        if (!entry) {
            return {setMode, std::nullopt};
        }
        const auto holds = conditionOf(row.condition, scan[*entry], first, second);
        if (!holds) {
            return {};
        }
        result = *holds;
    }
    // In "Reset" mode, "Above" 5 with x = 7 gives a true result: indicator red, request off.
    return {setMode ? result : !result, result};
}

}  // namespace alarms
