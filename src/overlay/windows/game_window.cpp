/*
 * Decides which window is the game's and answers questions about it: its client rectangle, whether
 * it is in front, whether it runs at all. Most answers start from find_game_window, which trusts a
 * cached window while it still fits and otherwise tests others with is_game_window_candidate. An
 * accepted window goes through take, which keeps window, pid and rendering child in step;
 * clear_caches forces a new search once the window is gone or its client area is unusable. An
 * empty pid list means that the processes are unknown, and the tests then lean on child and title.
 */
#include "overlay/windows/game_window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "common/game_profile.h"
#include "common/text/text.h"

namespace kestrom::overlay {
namespace {

constexpr std::int32_t kMinClientWidth = 600;
constexpr std::int32_t kMinClientHeight = 400;
constexpr std::uint64_t kTitleProbeIntervalMs = 1500;
constexpr int kZOrderWalkLimit = 2048;

bool contains(const std::vector<std::uint32_t>& pids, std::uint32_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

bool has(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

GameWindowNames GameWindowNames::defaults() {
  const GameProfile& p = game_profile();
  return {p.window_class, p.window_titles};
}

// A missing clock or pid source gets a working default, since calling an empty std::function
// throws. The default source lists no process, so windows are then judged without pids. ws has no
// default and must not be null.
GameWindowTracker::GameWindowTracker(std::shared_ptr<WindowSystem> ws, PidSource game_pids, GameWindowNames names,
                                     std::shared_ptr<const kestrom::Clock> clock)
    : ws_(std::move(ws)), game_pids_(std::move(game_pids)), names_(std::move(names)), clock_(std::move(clock)) {
  if (!clock_) clock_ = kestrom::Clock::real();
  if (!game_pids_) game_pids_ = [] { return std::vector<std::uint32_t>{}; };
}

void GameWindowTracker::clear_caches() {
  cached_window_.store(0);
  cached_pid_.store(0);
  cached_render_child_.store(0);
}

// A rendering child belongs to one parent, so it is forgotten when the window changes and kept
// when the same window is taken again.
void GameWindowTracker::take(WindowId w, std::uint32_t pid) {
  if (cached_window_.exchange(w) != w) cached_render_child_.store(0);
  if (pid != 0) cached_pid_.store(pid);
}

std::pair<bool, WindowId> GameWindowTracker::find_render_child(WindowId w) {
  if (w == 0 || names_.render_child_class.empty()) return {false, 0};
  const WindowId child = ws_->find_child_by_class(w, names_.render_child_class);
  if (child != 0 && ws_->is_window(child)) return {true, child};
  return {false, 0};
}

// A window whose class can't be read counts as not foreign. The name is lower-cased first, so the
// patterns must be lower case; the prefix test also takes in numbered classes such as
// Chrome_WidgetWin_1.
bool GameWindowTracker::is_foreign_window_class(WindowId w) {
  const auto name = ws_->class_name(w);
  if (!name || name->empty()) return false;
  const std::string c = text::ascii_lower(*name);
  return c.starts_with("chrome_widgetwin") || c.starts_with("mozillawindowclass") || c == "applicationframewindow" ||
         c == "cabinetwclass" || c == "explorewclass" || has(c, "qt5qwindow") || has(c, "qt6qwindow");
}

// Tests run from strongest evidence to weakest: the window's own pid, the pid of its rendering
// child, then the title. The pid returned is the one that matched, so it may be the child's, and
// it is never 0. The area is that of the whole window and serves to rank candidates.
std::optional<WindowCandidate> GameWindowTracker::is_game_window_candidate(WindowId w,
                                                                           const std::vector<std::uint32_t>& pids) {
  if (w == 0 || !ws_->is_window(w) || !ws_->is_visible(w) || ws_->is_minimized(w)) return std::nullopt;
  const auto rect = ws_->window_rect(w);
  if (!rect || rect->width() < kMinClientWidth || rect->height() < kMinClientHeight) return std::nullopt;
  const std::uint64_t area = static_cast<std::uint64_t>(rect->width()) * static_cast<std::uint64_t>(rect->height());
  const std::uint32_t pid = ws_->process_id(w);

  // A listed process settles the matter here: its window needs a client area of at least 600 x 400
  // or a rendering child, and is refused without a look at the title.
  if (pid != 0 && contains(pids, pid)) {
    const auto client = ws_->client_size(w);
    if (client && client->width >= kMinClientWidth && client->height >= kMinClientHeight)
      return WindowCandidate{pid, area};
    if (find_render_child(w).first) return WindowCandidate{pid, area};
    return std::nullopt;
  }
  if (const auto [found, child] = find_render_child(w); found) {
    const std::uint32_t child_pid = ws_->process_id(child);
    if (child_pid != 0 && contains(pids, child_pid)) return WindowCandidate{child_pid, area};
  }

  const std::uint32_t length = ws_->title_length(w);
  if (length < 1 || length > 255) return std::nullopt;
  const auto raw = ws_->title(w);
  if (!raw) return std::nullopt;
  const std::string title = text::to_lower(*raw);
  // Must come before the game-name test, because an overlay title may contain the game's name too.
  if (has(title, "stats overlay") || has(title, "kestrom") || has(title, "dravel_stats_overlay")) return std::nullopt;
  if (!has(title, "wot blitz") && !has(title, "world of tanks blitz")) return std::nullopt;

  if (const auto [found, child] = find_render_child(w); found) {
    const std::uint32_t child_pid = ws_->process_id(child);
    if (child_pid != 0 && (pids.empty() || contains(pids, child_pid))) return WindowCandidate{child_pid, area};
  }
  const std::string_view trimmed = text::trim(title);
  // With no child to vouch for it, the title must be the bare name: "World of Tanks Blitz" passes,
  // while "World of Tanks Blitz - Guide" contains the name but is refused.
  if (pids.empty() && pid != 0 && (trimmed == "wot blitz" || trimmed == "world of tanks blitz") &&
      !is_foreign_window_class(w))
    return WindowCandidate{pid, area};
  return std::nullopt;
}

// Searches in order: cached window, foreground window, its parent, the largest fitting top-level
// window, then the known titles. The first hit is cached, so later calls usually end at the first
// step.
std::pair<bool, WindowId> GameWindowTracker::find_game_window() {
  const std::vector<std::uint32_t> pids = game_pids_();
  const WindowId cached = cached_window_.load();
  if (cached != 0) {
    if (ws_->is_window(cached) && ws_->is_visible(cached)) {
      const std::uint32_t cpid = cached_pid_.load();
      // An empty pid list can't disprove the cached window, so it stays. Minimising isn't checked
      // here either; callers that care test it themselves.
      if (pids.empty() || (cpid != 0 && contains(pids, cpid))) return {true, cached};
    }
    clear_caches();
  }

  const WindowId fg = ws_->foreground();
  if (fg != 0) {
    if (const auto c = is_game_window_candidate(fg, pids)) {
      take(fg, c->pid);
      return {true, fg};
    }
    const WindowId parent = ws_->parent(fg);
    if (parent != 0) {
      if (const auto c = is_game_window_candidate(parent, pids)) {
        take(parent, c->pid);
        return {true, parent};
      }
    }
  }

  WindowId best = 0;
  WindowCandidate best_c;
  for (const WindowId w : ws_->top_level_windows()) {
    const auto c = is_game_window_candidate(w, pids);
    // The strict comparison keeps the first window listed when two areas are equal.
    if (c && (best == 0 || c->area > best_c.area)) {
      best = w;
      best_c = *c;
    }
  }
  if (best != 0) {
    take(best, best_c.pid);
    return {true, best};
  }

  for (const std::string& title : names_.window_titles) {
    const WindowId w = ws_->find_by_title(title);
    if (w == 0) continue;
    if (const auto c = is_game_window_candidate(w, pids)) {
      take(w, c->pid);
      return {true, w};
    }
  }
  return {false, 0};
}

std::optional<GameClientRect> GameWindowTracker::read_game_window_state() {
  const auto [found, game] = find_game_window();
  if (!found || ws_->is_minimized(game) || !ws_->is_visible(game)) return std::nullopt;

  WindowId target = cached_render_child_.load();
  // When no child was found, the game window itself was cached as the target. Treating that as
  // unresolved repeats the search on each call, so a child created later is still picked up.
  if (target == 0 || !ws_->is_window(target) || target == game) {
    const auto [has_child, child] = find_render_child(game);
    target = has_child ? child : game;
    cached_render_child_.store(target);
  }
  const auto size = ws_->client_size(target);
  if (!size) {
    clear_caches();
    return std::nullopt;
  }
  if (size->width >= kMinClientWidth && size->height >= kMinClientHeight) {
    const auto origin = ws_->client_origin(target);
    if (!origin) return std::nullopt;
    return GameClientRect{origin->x, origin->y, size->width, size->height};
  }
  clear_caches();
  return std::nullopt;
}

GameWindowInfo GameWindowTracker::read_game_window_info() {
  GameWindowInfo info;
  const auto [found, game] = find_game_window();
  if (!found) return info;
  info.hwnd = game;
  info.minimised = ws_->is_minimized(game) ? 1 : 0;
  info.foreground = is_game_foreground() ? 1 : 0;
  const auto [has_child, child] = find_render_child(game);
  info.has_render_child = has_child ? 1 : 0;
  info.render_hwnd = has_child ? child : game;
  info.client_rect = read_game_window_state();
  if (!info.client_rect) return info;
  const auto monitor = ws_->monitor_size(info.render_hwnd);
  if (!monitor) return info;
  // Only sizes are compared, not positions: on a 1920 x 1080 monitor a client width of 1918 passes
  // and 1917 does not.
  info.fullscreen = (std::abs(info.client_rect->width - monitor->width) <= 2 &&
                     std::abs(info.client_rect->height - monitor->height) <= 2)
                        ? 1
                        : 0;
  return info;
}

bool GameWindowTracker::is_game_foreground() {
  const WindowId fg = ws_->foreground();
  if (fg == 0) return false;
  const WindowId cached = cached_window_.load();
  if (cached != 0) {
    if (!ws_->is_window(cached))
      clear_caches();
    else if (fg == cached || ws_->is_child(cached, fg))
      return true;
  }
  const std::uint32_t fg_pid = ws_->process_id(fg);
  if (fg_pid == 0 || fg_pid == ws_->own_process_id()) return false;
  const std::vector<std::uint32_t> pids = game_pids_();
  if (const auto c = is_game_window_candidate(fg, pids)) {
    take(fg, c->pid);
    return true;
  }
  const WindowId parent = ws_->parent(fg);
  if (parent != 0) {
    if (const auto c = is_game_window_candidate(parent, pids)) {
      take(parent, c->pid);
      return true;
    }
  }
  // Catches game windows that fail the candidate test, such as a dialog smaller than 600 x 400.
  // They count as foreground but are not cached.
  return contains(pids, fg_pid);
}

// One of the program's own windows in front counts only while the game window is found, visible
// and not minimised.
bool GameWindowTracker::is_game_or_own_window_foreground() {
  if (is_game_foreground()) return true;
  const auto [found, game] = find_game_window();
  if (!found || ws_->is_minimized(game) || !ws_->is_visible(game)) return false;
  const WindowId fg = ws_->foreground();
  return fg != 0 && ws_->process_id(fg) == ws_->own_process_id();
}

// A cheap check that caches no window: it tries the cached handle, then the pid list, then the
// titles. Visibility and size play no part, so a minimised game counts as running.
bool GameWindowTracker::is_game_running_quick() {
  const WindowId cached = cached_window_.load();
  if (cached != 0) {
    if (ws_->is_window(cached)) return true;
    clear_caches();
  }
  if (!game_pids_().empty()) return true;
  const auto since_epoch = clock_->system_now().time_since_epoch();
  const auto now_ms = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count()));
  const std::uint64_t last = last_title_probe_ms_.load();
  // Avoids unsigned wrap-around if the clock was set back. After a probe at 10000 ms, a call at
  // 11000 returns false without looking, and one at 11500 probes again; a stored 0 means no probe
  // yet.
  const std::uint64_t elapsed = now_ms >= last ? now_ms - last : 0;
  if (last != 0 && elapsed < kTitleProbeIntervalMs) return false;
  last_title_probe_ms_.store(now_ms);
  for (const std::string& title : names_.window_titles) {
    const WindowId w = ws_->find_by_title(title);
    if (w != 0 && ws_->is_window(w)) return true;
  }
  return false;
}

bool GameWindowTracker::point_in_settings_window(std::int32_t x, std::int32_t y) {
  const WindowId w = settings_window_.load();
  if (w == 0 || !ws_->is_window(w) || !ws_->is_visible(w) || ws_->is_minimized(w)) return false;
  const auto r = ws_->window_rect(w);
  // Right and bottom edges are outside: with left 100 and right 300, x = 299 hits and x = 300 does
  // not.
  return r && r->left <= x && x < r->right && r->top <= y && y < r->bottom;
}

// Walks upward from w, which is itself not compared, so passing the game window gives false. The
// limit ends the walk even if the stacking order changes meanwhile.
bool GameWindowTracker::game_above(WindowId w) {
  const auto [found, game] = find_game_window();
  if (!found || w == 0) return false;
  WindowId cur = w;
  for (int i = 0; i < kZOrderWalkLimit; ++i) {
    cur = ws_->window_above(cur);
    if (cur == 0) return false;
    if (cur == game) return true;
  }
  return false;
}

}  // namespace kestrom::overlay
