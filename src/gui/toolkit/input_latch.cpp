#include "gui/toolkit/input_latch.h"

namespace kestrom::gui {

bool InputLatch::admit(InputSource source, int code, bool down) {
  const auto key = std::make_pair(source, code);
  const auto known = state_.find(key);
  const bool was_down = known != state_.end() && known->second;
  if (was_down == down) return true;  // a key's auto-repeat, or a release nobody pressed
  if (flipped_.contains(key)) return false;
  flipped_.insert(key);
  state_[key] = down;
  return true;
}

}  // namespace kestrom::gui
