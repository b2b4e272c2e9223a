#pragma once
// Finding and following the game's top-level window. A window counts as the game's when it
// belongs to one of the game's processes, or else through its rendering child or its title;
// the program's own windows and browser, explorer and Qt windows that merely carry the
// game's name in their title are not taken.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "overlay/windows/window_system.h"

namespace kestrom::overlay {

struct GameWindowInfo {
  WindowId hwnd = 0;         // the game's top-level window; 0 when none was found
  WindowId render_hwnd = 0;  // its rendering child when one exists, else hwnd
  std::optional<GameClientRect> client_rect;
  std::uint8_t has_render_child = 0;
  std::uint8_t fullscreen = 0;  // the client area covers its monitor (within 2 pixels)
  std::uint8_t foreground = 0;
  std::uint8_t minimised = 0;
};

struct WindowCandidate {
  std::uint32_t pid = 0;
  std::uint64_t area = 0;
};

// The names the tracking looks for.
struct GameWindowNames {
  std::string render_child_class;          // class of the game's rendering child window
  std::vector<std::string> window_titles;  // exact titles tried with find_by_title, in order
  static GameWindowNames defaults();       // from the game profile
};

// The lookups with their caches. The caches are single atomics: concurrent callers may
// resolve the same window twice, which only costs time.
class GameWindowTracker {
 public:
  using PidSource = std::function<std::vector<std::uint32_t>()>;

  GameWindowTracker(std::shared_ptr<WindowSystem> ws, PidSource game_pids, GameWindowNames names,
                    std::shared_ptr<const kestrom::Clock> clock);

  std::pair<bool, WindowId> find_game_window();
  std::optional<GameClientRect> read_game_window_state();
  GameWindowInfo read_game_window_info();
  bool is_game_foreground();
  bool is_game_or_own_window_foreground();
  bool is_game_running_quick();
  bool point_in_settings_window(std::int32_t x, std::int32_t y);

  std::optional<WindowCandidate> is_game_window_candidate(WindowId w, const std::vector<std::uint32_t>& pids);
  bool is_foreign_window_class(WindowId w);
  std::pair<bool, WindowId> find_render_child(WindowId w);

  // The game is above `w` in the z-order (at most 2048 windows looked at); false without a
  // game window.
  bool game_above(WindowId w);

  // The settings window, held by the application core (0 = none).
  void set_settings_window(WindowId w) { settings_window_.store(w); }
  // The pid of the process that owns the game window last taken (0 = none).
  std::uint32_t game_pid() const { return cached_pid_.load(); }
  // The game's processes as the tracking lists them.
  std::vector<std::uint32_t> listed_game_pids() { return game_pids_(); }
  WindowSystem& window_system() { return *ws_; }

 private:
  void clear_caches();
  void take(WindowId w, std::uint32_t pid);

  std::shared_ptr<WindowSystem> ws_;
  PidSource game_pids_;
  GameWindowNames names_;
  std::shared_ptr<const kestrom::Clock> clock_;
  std::atomic<WindowId> cached_window_{0};
  std::atomic<std::uint32_t> cached_pid_{0};
  std::atomic<WindowId> cached_render_child_{0};
  std::atomic<std::uint64_t> last_title_probe_ms_{0};
  std::atomic<WindowId> settings_window_{0};
};

}  // namespace kestrom::overlay
