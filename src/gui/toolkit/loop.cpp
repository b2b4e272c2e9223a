#include "gui/toolkit/loop.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>

namespace kestrom::gui {

namespace {

using namespace std::chrono_literals;

// The scheduler of the loop running on this thread, for request_frame_after.
thread_local RepaintScheduler* running_scheduler = nullptr;

class RunningScope {
 public:
  explicit RunningScope(RepaintScheduler& s) : previous_(running_scheduler) { running_scheduler = &s; }
  ~RunningScope() { running_scheduler = previous_; }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  RepaintScheduler* previous_;
};

// Frames the toolkit itself needs although no input comes.
void request_toolkit_frames(RepaintScheduler& scheduler) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return;
  // A tooltip opens after the pointer rests for the delay; hovering is bounded by the pointer
  // resting, so this stops once the longest delay has passed.
  if (g->HoveredId != 0 && g->HoveredIdTimer < 1.0f) scheduler.request_repaint_after(50ms);
  // The caret blinks while a text field has the focus.
  if (g->IO.WantTextInput && g->IO.ConfigInputTextCursorBlink) scheduler.request_repaint_after(500ms);
}

}  // namespace

void request_frame_after(std::chrono::nanoseconds delay) {
  if (running_scheduler) running_scheduler->request_repaint_after(delay);
}

std::uint64_t run_gui_loop(WindowShell& shell, RepaintScheduler& scheduler, const LoopHooks& hooks) {
  scheduler.set_waker([&shell] { shell.wake(); });
  RunningScope running(scheduler);
  std::uint64_t frames = 0;
  auto last = scheduler.now();
  bool follow_up = false;
  scheduler.request_repaint();
  for (;;) {
    const auto deadline = scheduler.next_deadline();
    if (follow_up || (deadline && *deadline <= scheduler.now())) {
      shell.poll_events();
    } else {
      shell.wait_events(deadline ? std::optional<std::chrono::nanoseconds>(*deadline - scheduler.now()) : std::nullopt);
    }
    const bool input = shell.take_input();
    const auto now = scheduler.now();
    if (!input && !follow_up && !scheduler.due(now) && !shell.close_requested()) continue;
    // The toolkit settles hover and press state one frame after the input that changed it.
    follow_up = input;
    scheduler.frame_started(now);
    const float delta = std::chrono::duration<float>(now - last).count();
    last = now;
    shell.begin_frame(delta > 0.0f ? delta : 1.0f / 1000.0f);
    if (hooks.frame) hooks.frame();
    shell.end_frame(hooks.clear_rgba);
    request_toolkit_frames(scheduler);
    ++frames;
    if (shell.close_requested()) break;
  }
  scheduler.set_waker({});
  return frames;
}

}  // namespace kestrom::gui
