#pragma once

#include <array>
#include <string>
#include <string_view>

/// The recorder's calculated-channel slots and the editor that shows one of them.
namespace quorvexiii {

inline constexpr int kSlotCount = 16;

/// One calculated channel as the user configures it.
struct Slot {
    std::string expression;
    double max = 10;
    double min = -10;
    std::string unit = "Volt";
    std::string annotation;

    bool operator==(const Slot&) const = default;
};

/// Slot k as it stands before any settings are read: "#0" in the first slot,
/// empty expressions elsewhere, and the annotation "CalChn" + (k + 1).
Slot defaultSlot(int k);
std::array<Slot, kSlotCount> defaultSlots();

/// A slot takes part in a run unless its expression is empty or, in any case, "NA".
bool isEnabled(const Slot& slot);
bool isEnabledExpression(std::string_view expression);

/// The five editor boxes, as text, exactly as the user typed them.
struct EditorBoxes {
    std::string max;
    std::string min;
    std::string expression;
    std::string unit;
    std::string annotation;

    bool operator==(const EditorBoxes&) const = default;
};

/// The boxes that show a slot: numbers in general decimal form.
EditorBoxes boxesFor(const Slot& slot);
/// The slot the boxes describe: Max and Min through the lenient number conversion.
Slot slotFromBoxes(const EditorBoxes& boxes);

/// "Cal " + (k + 1): the channel-box entry of slot k.
std::string slotEntry(int k);

}  // namespace quorvexiii
