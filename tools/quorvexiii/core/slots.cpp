/*
 * Holds the slot defaults, the test that decides whether a slot takes part in a run, and the
 * conversions between a Slot and the five editor-box texts: boxesFor formats Max and Min for
 * display, and slotFromBoxes reads them back.
 */
#include "tools/quorvexiii/core/slots.h"

#include <algorithm>
#include <cctype>

#include "common/expr/number_text.h"
#include "common/settings/values.h"

namespace quorvexiii {

Slot defaultSlot(int k) {
    Slot slot;
    // Only the first slot gets a formula, so with the defaults exactly one slot passes isEnabled.
    slot.expression = k == 0 ? "#0" : "";
    slot.annotation = "CalChn" + std::to_string(k + 1);
    return slot;
}

std::array<Slot, kSlotCount> defaultSlots() {
    std::array<Slot, kSlotCount> slots;
    for (int k = 0; k < kSlotCount; ++k) {
        slots[static_cast<std::size_t>(k)] = defaultSlot(k);
    }
    return slots;
}

bool isEnabledExpression(std::string_view expression) {
    if (expression.empty()) {
        return false;
    }
    auto upper = [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    // The test ignores case, so "NA", "na" and "nA" all disable a slot; "NAN" or "N" stay enabled
    // because only a two-character string is checked.
    return !(expression.size() == 2 && upper(expression[0]) == 'N' && upper(expression[1]) == 'A');
}

bool isEnabled(const Slot& slot) {
    return isEnabledExpression(slot.expression);
}

EditorBoxes boxesFor(const Slot& slot) {
    return {expr::generalText(slot.max), expr::generalText(slot.min), slot.expression, slot.unit,
            slot.annotation};
}

Slot slotFromBoxes(const EditorBoxes& boxes) {
    Slot slot;
    slot.expression = boxes.expression;
    slot.max = settings::toNumber(boxes.max);
    slot.min = settings::toNumber(boxes.min);
    slot.unit = boxes.unit;
    slot.annotation = boxes.annotation;
    return slot;
}

std::string slotEntry(int k) {
    // Spelled the same as text::kSlotPrefix.
    return "Cal " + std::to_string(k + 1);
}

}  // namespace quorvexiii
