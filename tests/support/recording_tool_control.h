#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/toolcontrol/tool_control.h"

namespace support {

/// A tool control that records what it is handed. Its target is whatever the
/// test sets (empty: sending not possible). Like the real one it takes
/// nothing while its target is empty (Outcome::NoTarget, recorded as
/// refused), and a failure the test scripts delivers nothing.
class RecordingToolControl final : public toolctl::ToolControl {
  public:
    void setTarget(std::string name) { target_ = std::move(name); }
    /// The next sends fail with these outcomes, in order.
    void failNext(toolctl::Outcome outcome) { failures_.push_back(outcome); }

    std::string target() override { return target_; }
    toolctl::Outcome send(std::string_view text, toolctl::Key key) override {
        if (target_.empty()) {
            calls_.push_back("refused " + std::string(text));
            return toolctl::Outcome::NoTarget;
        }
        if (!failures_.empty()) {
            const toolctl::Outcome failure = failures_.front();
            failures_.pop_front();
            calls_.push_back("failed " + std::string(text));
            return failure;
        }
        calls_.push_back("text " + std::string(text));
        calls_.push_back("key " + std::to_string(key.first) + "," + std::to_string(key.scanCode) +
                         "," + std::to_string(key.last));
        return toolctl::Outcome::Sent;
    }

    /// "text <text>" and "key <a>,<b>,<c>" for each delivery; "refused
    /// <text>" and "failed <text>" for sends that delivered nothing.
    const std::vector<std::string>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

  private:
    std::string target_;
    std::deque<toolctl::Outcome> failures_;
    std::vector<std::string> calls_;
};

}  // namespace support
