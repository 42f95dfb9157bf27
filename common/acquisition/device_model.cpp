#include "common/acquisition/device_model.h"

#include <algorithm>
#include <array>

namespace acq {
namespace {

// Model numbers of the devices the tools know. Several families share a
// behaviour; the code, not the number, is what the tools act on.
constexpr std::array<DeviceModel, 19> kModels{{
    {410, 1},  {411, 2},  {412, 3},  {413, 4},  {420, 5},  {501, 6},  {502, 7},
    {503, 8},  {504, 9},  {510, 10}, {511, 11}, {512, 12}, {520, 13}, {521, 14},
    {530, 15}, {531, 16}, {600, 17}, {700, 18}, {701, 19},
}};

bool inCodes(std::optional<int> code, int first, int last) {
    return code && *code >= first && *code <= last;
}

}  // namespace

std::span<const DeviceModel> deviceModels() {
    return kModels;
}

std::optional<int> modelCode(std::int32_t modelNumber) {
    const auto it = std::find_if(kModels.begin(), kModels.end(),
                                 [&](const DeviceModel& m) { return m.number == modelNumber; });
    if (it == kModels.end()) {
        return std::nullopt;
    }
    return it->code;
}

bool hasNoDigitalOutputPort(std::optional<int> code) {
    return inCodes(code, 1, 5);
}
bool hasD0D1FixedAsInputs(std::optional<int> code) {
    return inCodes(code, 6, 16);
}
bool hasFourDigitalOutputs(std::optional<int> code) {
    return inCodes(code, 17, 17);
}
bool hasNoDigitalOutputs(std::optional<int> code) {
    return inCodes(code, 18, 19);
}

}  // namespace acq
