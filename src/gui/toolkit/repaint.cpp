#include "gui/toolkit/repaint.h"

#include <utility>

namespace kestrom::gui {

RepaintScheduler::RepaintScheduler(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = Clock::real();
}

void RepaintScheduler::set_waker(Waker waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

// The waker runs under the lock so that set_waker({}) at shutdown waits for a wake-up in flight
// (the shell must not be posted to after it has gone).
void RepaintScheduler::wake_locked() {
  if (waker_) waker_();
}

void RepaintScheduler::request_repaint() {
  std::lock_guard lock(mutex_);
  immediate_ = true;
  wake_locked();
}

void RepaintScheduler::request_repaint_after(std::chrono::nanoseconds delay) {
  if (delay <= std::chrono::nanoseconds::zero()) {
    request_repaint();
    return;
  }
  const steady_time at = clock_->now() + std::chrono::duration_cast<steady_time::duration>(delay);
  std::lock_guard lock(mutex_);
  if (deadline_ && *deadline_ <= at) return;
  deadline_ = at;
  // The loop may be sleeping towards a later time; let it recompute its wait.
  wake_locked();
}

std::optional<RepaintScheduler::steady_time> RepaintScheduler::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (immediate_) return clock_->now();
  return deadline_;
}

bool RepaintScheduler::due(steady_time now) const {
  std::lock_guard lock(mutex_);
  return immediate_ || (deadline_ && *deadline_ <= now);
}

void RepaintScheduler::frame_started(steady_time now) {
  std::lock_guard lock(mutex_);
  immediate_ = false;
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

void GuiRepaintSlot::attach(std::shared_ptr<RepaintScheduler> scheduler) {
  std::lock_guard lock(mutex_);
  scheduler_ = std::move(scheduler);
}

void GuiRepaintSlot::detach() {
  std::lock_guard lock(mutex_);
  scheduler_.reset();
}

void GuiRepaintSlot::request_gui_repaint() const {
  std::lock_guard lock(mutex_);
  if (scheduler_) scheduler_->request_repaint();
}

void GuiRepaintSlot::request_gui_repaint_after(std::chrono::nanoseconds delay) const {
  std::lock_guard lock(mutex_);
  if (scheduler_) scheduler_->request_repaint_after(delay);
}

bool GuiRepaintSlot::attached() const {
  std::lock_guard lock(mutex_);
  return scheduler_ != nullptr;
}

void request_gui_repaint(const RepaintHandle& handle) {
  if (handle) handle->request_gui_repaint();
}

}  // namespace kestrom::gui
