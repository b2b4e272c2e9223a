#pragma once
// The settings window's run loop: a frame for each input, wake-up or due deadline, and sleep
// in between.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "gui/toolkit/repaint.h"
#include "gui/toolkit/shell.h"

namespace kestrom::gui {

struct LoopHooks {
  // Layout of one frame, between the toolkit's begin and end; may call shell commands, and
  // may cancel a close request to keep the window.
  std::function<void()> frame;
  std::array<float, 4> clear_rgba{8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
};

// Runs until the window's close request survives a frame. The scheduler's waker is the shell's
// wake for the duration. Returns the number of frames run. Beyond what the application asks
// for, the loop keeps frames coming while the toolkit needs them without input: a hover that
// may still open a tooltip, and the blinking caret of a focused text field.
std::uint64_t run_gui_loop(WindowShell& shell, RepaintScheduler& scheduler, const LoopHooks& hooks);

// For widget code inside a frame of run_gui_loop (an animation that needs its next frame):
// another frame after `delay`. Does nothing outside the loop (in the headless harness).
void request_frame_after(std::chrono::nanoseconds delay);

}  // namespace kestrom::gui
