#pragma once
// A whole overlay on fakes: settings, a desktop with the game window, the tracker, the
// handle, and (for single-threaded tests) an overlay runtime on the fake backend.
#include <memory>

#include "common/clock.h"
#include "fake_backend.h"
#include "fake_desktop.h"
#include "fake_text.h"
#include "overlay/overlay_handle.h"
#include "overlay/overlay_runtime.h"
#include "settings/config_store.h"

namespace kestrom::overlay::test {

constexpr WindowId kGameWindow = 0x50;
constexpr std::uint32_t kGamePid = 777;

struct OverlayRig {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::vector<std::uint32_t> pids{kGamePid};
  settings::SharedSettings settings;
  std::shared_ptr<GameWindowTracker> tracker;
  std::optional<OverlayHandle> handle;
  std::unique_ptr<FakeBackend> backend;
  FixedTextRasterizer text{5, 10, 200};
  std::unique_ptr<OverlayRuntime> rt;

  explicit OverlayRig(settings::AppConfig config = settings::AppConfig::defaults()) {
    settings = settings::make_shared_settings(std::move(config));
    desktop->add(FakeWindow{kGameWindow, "WoT Blitz", "GameMain", kGamePid, {100, 50, 1380, 770}});
    tracker = std::make_shared<GameWindowTracker>(
        desktop, [this] { return pids; }, GameWindowNames{"RenderChild", {"WoT Blitz"}}, clock);
    handle = make_overlay_handle(settings, OverlayContext{tracker, clock, nullptr});
    backend = std::make_unique<FakeBackend>(desktop, clock);
  }

  OverlaySignals& signals() { return *handle->signals(); }

  // Builds the runtime and its windows as the overlay thread does.
  std::optional<std::string> start_runtime() {
    rt = std::make_unique<OverlayRuntime>();
    rt->backend = backend.get();
    rt->handle = &*handle;
    rt->text = &text;
    rt->clock = clock.get();
    rt->started_at = clock->now();
    return overlay_create_windows(*rt);
  }

  // Handles every queued message (single-threaded).
  int pump() {
    int handled = 0;
    auto q = backend->queue();
    for (;;) {
      std::uint32_t m = 0;
      {
        std::lock_guard lock(q->mutex);
        if (q->items.empty()) break;
        m = q->items.front();
        q->items.pop_front();
      }
      ++handled;
      overlay_handle_message(*rt, m);
    }
    return handled;
  }
  std::size_t queued() {
    auto q = backend->queue();
    std::lock_guard lock(q->mutex);
    return q->items.size();
  }
};

}  // namespace kestrom::overlay::test
