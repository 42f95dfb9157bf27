/*
 * Maps one channel-condition row to and from numbered keys of a settings section. Reading fills
 * the caller's fields through the references in StoredConditionRow, and writing queues each field
 * into a Batch through putKept.
 */
#include "common/alarms/condition_settings.h"

#include "common/alarms/row_mode.h"
#include "common/settings/ini.h"
#include "common/settings/values.h"

namespace alarms {

using settings::numberedKey;

// The row is passed by value but holds references, so every assignment below lands in the caller's
// ConditionRow and mode string.
void readConditionRow(const settings::Profile& profile, std::string_view section, int index,
                      StoredConditionRow row) {
    const auto get = [&](std::string_view key, std::string_view fallback) {
        return profile.get(section, numberedKey(key, index), fallback);
    };
    row.rule.condition = get(kConditionKey, kAbove);
    row.mode = get(kRowModeKey, kSet);
    row.rule.channel = get(kChannelKey, kDefaultChannel);
    row.rule.first = get(kFirstValueKey, kDefaultValue);
    row.rule.second = get(kSecondValueKey, kDefaultValue);
}

void putKept(settings::Batch& batch, std::string_view section, std::string_view key,
             std::string_view value) {
    // A value that ini::writable rejects is dropped, leaving that key's stored text as it was; a
    // kept value still goes through putIfChanged.
    if (settings::ini::writable(section, key, value)) {
        batch.putIfChanged(section, key, value);
    }
}

void putConditionRow(settings::Batch& batch, std::string_view section, int index,
                     const ConditionRow& rule, std::string_view mode) {
    const auto put = [&](std::string_view key, std::string_view value) {
        putKept(batch, section, numberedKey(key, index), value);
    };
    put(kRowModeKey, mode);
    put(kConditionKey, rule.condition);
    put(kChannelKey, rule.channel);
    put(kFirstValueKey, rule.first);
    put(kSecondValueKey, rule.second);
}

}  // namespace alarms
