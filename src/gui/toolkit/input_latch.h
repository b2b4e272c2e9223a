#pragma once
// Keeps a quick press and release apart: the toolkit reads a button's or key's state once per
// frame, so when both arrive before one frame the press is never seen. A change that would
// flip a button or key already flipped since the last frame waits for the next frame (the
// shell leaves it, and everything queued behind it, for the next poll).
#include <map>
#include <set>
#include <utility>

namespace kestrom::gui {

enum class InputSource : unsigned char { mouse_button, key };

class InputLatch {
 public:
  // True: take the change now. False: it would undo (or redo) a change this frame has not
  // seen yet; take it after the next frame starts.
  bool admit(InputSource source, int code, bool down);
  // Every change admitted so far is what the coming frame sees.
  void frame_started() { flipped_.clear(); }

 private:
  std::map<std::pair<InputSource, int>, bool> state_;  // last admitted state
  std::set<std::pair<InputSource, int>> flipped_;  // changed since the last frame
};

}  // namespace kestrom::gui
