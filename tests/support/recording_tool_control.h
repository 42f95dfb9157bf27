#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/toolcontrol/tool_control.h"

namespace support {

/// A tool control that records what it is handed. Its target is whatever the
/// test sets (empty: sending not possible). Like the real one it takes
/// nothing while its target is empty: such calls are recorded as refused.
class RecordingToolControl final : public toolctl::ToolControl {
  public:
    void setTarget(std::string name) { target_ = std::move(name); }

    std::string target() override { return target_; }
    void sendText(std::string_view text) override {
        calls_.push_back((target_.empty() ? "refused text " : "text ") + std::string(text));
    }
    void pressKey(std::int16_t first, std::int32_t scanCode, std::int32_t last) override {
        calls_.push_back((target_.empty() ? "refused key " : "key ") + std::to_string(first) + "," +
                         std::to_string(scanCode) + "," + std::to_string(last));
    }

    /// "text <text>" and "key <a>,<b>,<c>" in call order.
    const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

  private:
    std::string target_;
    std::vector<std::string> calls_;
};

}  // namespace support
