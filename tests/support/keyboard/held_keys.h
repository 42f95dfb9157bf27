#pragma once

#include <set>

#include "common/keyboard/key_state.h"

namespace support {

/// The key state for tests: exactly the keys the test holds are down.
class HeldKeys final : public keys::KeyState {
  public:
    void press(keys::KeyCode key) { held_.insert(key); }
    void release(keys::KeyCode key) { held_.erase(key); }
    void releaseAll() { held_.clear(); }
    bool isDown(keys::KeyCode key) const override { return held_.contains(key); }

  private:
    std::set<keys::KeyCode> held_;
};

}  // namespace support
