#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace acq {

/// A device model number and the model code (1 for M1 ... 19 for M19) the
/// output and alarm tools adapt to.
struct DeviceModel {
    std::int32_t number;
    int code;
};

/// The table from model numbers to codes; our own configuration data.
std::span<const DeviceModel> deviceModels();

/// The code (1 to 19) of a model number; nothing for a number not in the table.
std::optional<int> modelCode(std::int32_t modelNumber);

/// M1 to M5: the device has no usable digital-output port.
bool hasNoDigitalOutputPort(std::optional<int> code);
/// M6 to M16: D0 and D1 are fixed as inputs; outputs start at D2.
bool hasD0D1FixedAsInputs(std::optional<int> code);
/// M17: only four digital outputs, D0 to D3.
bool hasFourDigitalOutputs(std::optional<int> code);
/// M18 and M19: no digital outputs at all.
bool hasNoDigitalOutputs(std::optional<int> code);

}  // namespace acq
