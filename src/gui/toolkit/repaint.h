#pragma once
// Repaint scheduling for the settings window: frames run only when something asked for one
// (an input event, a background result, a timed deadline), never in a busy loop.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/clock.h"

namespace kestrom::gui {

class RepaintScheduler {
 public:
  using Waker = std::function<void()>;
  using steady_time = Clock::steady_time;

  explicit RepaintScheduler(std::shared_ptr<const Clock> clock = Clock::real());

  // The shell's way of waking its event wait (posting an empty event or a message); it must be
  // callable from any thread and must not block. An empty waker turns the wake-ups off.
  void set_waker(Waker waker);

  // Any thread: ask for a frame as soon as possible.
  void request_repaint();
  // Any thread: ask for a frame no later than `delay` from now. Earlier requests win.
  void request_repaint_after(std::chrono::nanoseconds delay);

  // Loop side. The earliest time a frame is owed (now for an immediate request); empty when
  // nothing is pending and the loop may sleep until the next input.
  std::optional<steady_time> next_deadline() const;
  // A frame is owed at `now`.
  bool due(steady_time now) const;
  // A frame is starting at `now`: drops the immediate request and every deadline reached.
  void frame_started(steady_time now);

  const Clock& clock() const { return *clock_; }
  steady_time now() const { return clock_->now(); }

 private:
  void wake_locked();

  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  Waker waker_;
  bool immediate_ = false;
  std::optional<steady_time> deadline_;
};

// The shared slot through which background work reaches the settings window. It is empty until
// the window exists and again after it has closed; a request then does nothing.
class GuiRepaintSlot {
 public:
  void attach(std::shared_ptr<RepaintScheduler> scheduler);
  void detach();
  // Never blocks for longer than the slot's lock and the wake-up post.
  void request_gui_repaint() const;
  void request_gui_repaint_after(std::chrono::nanoseconds delay) const;
  bool attached() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<RepaintScheduler> scheduler_;
};

using RepaintHandle = std::shared_ptr<GuiRepaintSlot>;

inline RepaintHandle make_repaint_handle() { return std::make_shared<GuiRepaintSlot>(); }

// Called by every sender of a window event right after the send; safe from any thread and
// with an empty or detached handle.
void request_gui_repaint(const RepaintHandle& handle);

}  // namespace kestrom::gui
