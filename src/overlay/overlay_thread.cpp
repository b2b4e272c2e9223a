// The overlay thread: start-up of its windows, the message loop with the core's own timers,
// the fast re-placements, the z-order upkeep, dragging and clicks, and the tear-down.
#include <algorithm>
#include <bit>

#include "overlay/render/numeric.h"
#include "overlay/overlay_runtime.h"
#include "overlay/views/panels.h"
#include "overlay/views/side_lists.h"

namespace kestrom::overlay {
namespace {

// Gates the z-order upkeep: with none of these wanted there is no window worth keeping on top.
bool any_wanted(const OverlaySignals& s) {
  return s.want_roster.load() || s.want_voice_banner.load() || s.want_voice_banner_preview.load() ||
         s.want_balance_preview.load() || s.want_network_warning.load();
}

void store_shown_from_slots(OverlayRuntime& rt) { rt.signals().any_window_shown.store(any_slot_shown(rt) ? 1 : 0); }

// With panels_only, the answer comes from the panel bits alone, as after a panel drag; otherwise
// whatever the renderer has attached counts.
void store_shown_from_renderer(OverlayRuntime& rt, bool panels_only) {
  const DcompRenderer& r = *rt.renderer;
  const bool on = panels_only ? r.panel_bits != 0 : r.attached();
  rt.signals().any_window_shown.store(on ? 1 : 0);
}

// Takes client coordinates, like the surface itself. Both edges count as inside: a surface at x 10
// with width 100 accepts 10 to 110.
bool inside(const WidgetSurface& s, std::int32_t cx, std::int32_t cy) {
  return s.x <= cx && cx <= s.x + s.width() && s.y <= cy && cy <= s.y + s.height();
}

}  // namespace

// Moves the two side lists sideways without drawing them again, using the surfaces cached by the
// last full pass. It needs that pass to have left a screen rectangle and shown lists.
void handle_reposition(OverlayRuntime& rt) {
  OverlaySignals& sg = rt.signals();
  // Cleared before any state is read, so a request arriving during the work sets the flag anew and
  // is not wiped at the end.
  sg.pending_reposition.exchange(0);
  if (!sg.want_roster.load() || !sg.game_visible.load() || !rt.lists_shown || !rt.follow_game_lists ||
      !rt.screen_rect)
    return;
  const GameClientRect& rect = *rt.screen_rect;
  const std::uint32_t bits = sg.game_ui_fraction_bits.load();
  // All bits set marks a fraction that is not available, and 0.208 stands in for it; as a float
  // that pattern would be NaN and spoil the offsets.
  const float f = bits == 0xffffffffu ? 0.208f : std::bit_cast<float>(bits);
  const auto [offset, right] = ears_side_offsets(rect.width, f, rt.ears_x_offset);
  // Compared after conversion to pixels, so a change in the fraction too small to move either edge
  // costs nothing.
  if (rt.lists_placed && offset == rt.left_offset && right == rt.right_edge) return;

  std::optional<PanelPlacement> left;
  std::optional<PanelPlacement> rightp;
  if (rt.allied_list_surface) {
    const WidgetSurface& s = rt.allied_list_surface->surface;
    left = clip_to_rect(rect.x, rect.y, rect.width, rect.height, offset, s.y, s.width(), s.height());
  }
  if (rt.enemy_list_surface) {
    const WidgetSurface& s = rt.enemy_list_surface->surface;
    // The enemy list hangs from its right edge: with right at 1900 and a width of 250 it starts at
    // 1650.
    rightp = clip_to_rect(rect.x, rect.y, rect.width, rect.height, right - s.width(), s.y, s.width(), s.height());
  }
  // Lists that move onto the network warning: a full pass finds the warning another place.
  if (rt.network_warning_surface) {
    const WidgetSurface& w = rt.network_warning_surface->surface;
    const PanelRect warning{w.x, w.y, w.width(), w.height()};
    // Uses the list's new x with its old y, since this pass moves lists sideways only. An absent
    // list covers nothing.
    auto covers = [&](const std::optional<CachedSurface>& list, std::int32_t x) {
      return list && PanelRect{x, list->surface.y, list->surface.width(), list->surface.height()}.overlaps(warning);
    };
    if (covers(rt.allied_list_surface, offset) ||
        (rt.enemy_list_surface && covers(rt.enemy_list_surface, right - rt.enemy_list_surface->surface.width())))
      rt.handle->post_if_idle(sg.pending_redraw, kMsgRedraw);
  }
  if (!rt.renderer) {
    // Slot 1 holds the allied list and slot 2 the enemy list. A list without a surface passes an
    // empty placement.
    std::vector<WindowPlan> plans{plan_window_update(rt.windows[1], 1, left, rt.panel_alpha, false),
                                  plan_window_update(rt.windows[2], 2, rightp, rt.panel_alpha, false)};
    overlay_present_windows(rt, plans, false);
    rt.lists_placed = true;
    rt.left_offset = offset;
    rt.right_edge = right;
    store_shown_from_slots(rt);
    return;
  }
  DcompRenderer& r = *rt.renderer;
  // Reset so that the check below sees a failure of this move and not one left from earlier work.
  r.last_hresult = 0;
  const bool ok = dcomp_move_side_lists(rt, r, rect, left.value_or(PanelPlacement{}), rightp.value_or(PanelPlacement{}));
  if (ok && r.last_hresult >= 0) {
    rt.lists_placed = true;
    rt.left_offset = offset;
    rt.right_edge = right;
    store_shown_from_renderer(rt, false);
  } else {
    // The new offsets are not recorded here, so this failed move is not taken for a finished one.
    overlay_recover_renderer(rt, r.last_hresult);
  }
}

// Checks that the overlay is visible, topmost and above the game, repairs what is not, then
// publishes the state read back afterwards. It returns early, leaving the cached values as they
// were, when there is nothing on show to check.
void handle_zorder(OverlayRuntime& rt) {
  OverlaySignals& sg = rt.signals();
  OverlayBackend& be = *rt.backend;
  GameWindowTracker* tracker = rt.tracker();
  sg.pending_zorder.exchange(0);
  if (!any_wanted(sg) || !sg.game_visible.load()) return;
  auto game_above = [&](WindowId w) { return tracker != nullptr && tracker->game_above(w); };
  bool above_ok = true;
  if (rt.renderer) {
    DcompRenderer& r = *rt.renderer;
    if (r.window == 0 || !be.is_window(r.window) || !r.window_shown) return;
    const bool visible = be.is_visible(r.window);
    const bool topmost = be.is_topmost(r.window);
    const bool above = game_above(r.window);
    // A hidden window is shown, while a visible one is raised only if it lost its topmost state or
    // the game is above it, so a window in good order is left alone.
    if (!visible)
      be.show_topmost(r.window);
    else if (!topmost || above)
      be.raise_topmost(r.window);
    // Asked again after the repair, because the signals must tell the outcome and not the state
    // that led to the repair.
    sg.cached_win32_visible.store(be.is_visible(r.window) ? 1 : 0);
    sg.cached_topmost.store(be.is_topmost(r.window) ? 1 : 0);
    above_ok = !game_above(r.window);
    sg.cached_above_game.store(above_ok ? 1 : 0);
  } else {
    std::vector<WindowId> shown;
    for (const WindowSlot& s : rt.windows)
      if (s.shown && s.window != 0) shown.push_back(s.window);
    if (shown.empty()) return;
    // One window out of order is enough to reassert the whole group.
    const bool repair = std::any_of(shown.begin(), shown.end(), [&](WindowId w) {
      return !be.is_visible(w) || !be.is_topmost(w) || game_above(w);
    });
    if (repair) {
      reassert_topmost(be, shown);
      for (const WindowId w : shown)
        if (!be.is_visible(w)) be.show_topmost(w);
    }
    // Visibility asks for any one window, but topmost and above the game must hold for all of
    // them, so a single covered window counts as a failure.
    sg.cached_win32_visible.store(std::any_of(shown.begin(), shown.end(), [&](WindowId w) { return be.is_visible(w); }));
    sg.cached_topmost.store(std::all_of(shown.begin(), shown.end(), [&](WindowId w) { return be.is_topmost(w); }));
    above_ok = std::none_of(shown.begin(), shown.end(), game_above);
    sg.cached_above_game.store(above_ok ? 1 : 0);
  }
  // The streak counts failures in a row and a good check ends it; the total keeps growing.
  if (above_ok) {
    sg.zorder_fail_streak.store(0);
  } else {
    sg.zorder_fail_streak.fetch_add(1);
    sg.zorder_fail_total.fetch_add(1);
  }
}

// Places the markers again without a full redraw. This path exists for the composition renderer
// alone; with separate windows it clears its flag and returns.
void handle_relayout(OverlayRuntime& rt) {
  OverlaySignals& sg = rt.signals();
  sg.pending_relayout.exchange(0);
  if (!sg.want_roster.load() || !sg.game_visible.load() || !rt.screen_rect || !rt.renderer) return;
  DcompRenderer& r = *rt.renderer;
  r.last_hresult = 0;
  const MarkerLayout layout = layout_marker_visuals(rt, *rt.screen_rect);
  const bool ok = dcomp_commit_markers(rt, r, *rt.screen_rect, layout.placements, layout.uploaded);
  if (ok && r.last_hresult >= 0)
    store_shown_from_renderer(rt, false);
  else
    overlay_recover_renderer(rt, r.last_hresult);
}

// Polls the mouse button on a timer and turns it into clicks or a panel drag. A press is judged
// once, on its first tick; later ticks move the panel held, and the release saves its position.
void handle_drag_tick(OverlayRuntime& rt) {
  OverlaySignals& sg = rt.signals();
  OverlayBackend& be = *rt.backend;
  GameWindowTracker* tracker = rt.tracker();
  const bool want_roster = sg.want_roster.load() != 0;
  // Lists count while they are shown and have click regions; the table needs regions alone.
  const bool clickable =
      want_roster && ((rt.lists_shown && rt.allied_list_surface && !rt.allied_list_surface->surface.regions.empty()) ||
                      (rt.table_surface && !rt.table_surface->surface.regions.empty()));
  const bool balance_draggable = sg.want_balance_preview.load() && rt.balance_surface.has_value();
  // Once nothing can be clicked or dragged, the timer switches itself off here.
  const bool keep = sg.game_visible.load() &&
                    (want_roster || sg.want_voice_banner.load() || sg.want_voice_banner_preview.load() ||
                     balance_draggable) &&
                    (rt.voice_banner_surface.has_value() || clickable || balance_draggable);
  if (!keep) {
    overlay_set_drag_timer(rt, false);
    return;
  }
  if (!rt.screen_rect) return;
  const GameClientRect rect = *rt.screen_rect;

  // The drag is ended before the settings are written. They get the final fractions once, on
  // release, not on each tick, and the moved signal follows the write.
  if (!be.left_button_down()) {
    rt.button_latch = false;
    if (rt.drag == DragState::none) return;
    const DragState ended = rt.drag;
    rt.drag = DragState::none;
    rt.handle->settings()->with([&](AppConfig& c) {
      if (ended == DragState::balance_panel) {
        c.balance_x_frac = OverlaySignals::load_f32(sg.balance_x);
        c.balance_y_frac = OverlaySignals::load_f32(sg.balance_y);
      } else {
        c.voice_banner_x_frac = OverlaySignals::load_f32(sg.voice_banner_x);
        c.voice_banner_y_frac = OverlaySignals::load_f32(sg.voice_banner_y);
      }
    });
    (ended == DragState::balance_panel ? sg.balance_moved : sg.voice_banner_moved).store(1);
    return;
  }

  // Remembers whether the button was already down on the last tick. A press that began elsewhere
  // and slid onto a panel therefore neither clicks nor grabs it.
  const bool old_latch = rt.button_latch;
  rt.button_latch = true;
  const auto cursor = be.pointer();
  if (!cursor) return;
  const std::int32_t cx = cursor->x - rect.x;
  const std::int32_t cy = cursor->y - rect.y;

  if (rt.drag == DragState::none) {
    // A new drag needs a fresh press and a showing cursor; a drag already under way does not check
    // the cursor again.
    if (old_latch || !cursor->cursor_showing) return;
    if (tracker && tracker->point_in_settings_window(cursor->x, cursor->y)) return;
    // While the banner preview is wanted, the program's own window may be in front too, and click
    // regions are not tested, so a press can go straight to dragging.
    if (sg.want_voice_banner_preview.load()) {
      if (!tracker || !tracker->is_game_or_own_window_foreground()) return;
    } else {
      const bool fg = tracker && (balance_draggable ? tracker->is_game_or_own_window_foreground()
                                                    : tracker->is_game_foreground());
      if (!fg) return;
      // A region under the cursor takes the press, so no drag starts there. When the queue is full
      // the click is dropped, but the press is still used up.
      if (const auto hit = overlay_hit_test_regions(rt, cx, cy)) {
        std::lock_guard lock(sg.clicks_mutex);
        if (sg.banner_clicks.size() < kMaxBannerClicks)
          sg.banner_clicks.push_back({hit->kind, static_cast<std::int32_t>(hit->user_id), hit->word_a});
        return;
      }
    }
    // The balance panel is tested first and wins where it overlaps the voice banner.
    if (balance_draggable && inside(rt.balance_surface->surface, cx, cy)) {
      rt.drag = DragState::balance_panel;
      // Keeps the distance from the panel's corner to the cursor, so the panel does not jump to
      // the cursor when the drag begins.
      rt.grab_x = cx - rt.balance_surface->surface.x;
      rt.grab_y = cy - rt.balance_surface->surface.y;
    } else if (rt.voice_banner_surface && inside(rt.voice_banner_surface->surface, cx, cy)) {
      rt.drag = DragState::voice_banner;
      rt.grab_x = cx - rt.voice_banner_surface->surface.x;
      rt.grab_y = cy - rt.voice_banner_surface->surface.y;
    }
    return;
  }

  const bool balance = rt.drag == DragState::balance_panel;
  std::optional<CachedSurface>& cs = balance ? rt.balance_surface : rt.voice_banner_surface;
  if (!cs) return;
  WidgetSurface& s = cs->surface;
  const std::int32_t pw = s.width();
  const std::int32_t ph = s.height();
  // Never below 0, so a panel wider or taller than the game area stays at 0 and the clamp range
  // stays valid.
  const std::int32_t max_x = std::max(rect.width - pw, 0);
  const std::int32_t max_y = std::max(rect.height - ph, 0);
  const std::int32_t nx = std::clamp(cx - rt.grab_x, 0, max_x);
  const std::int32_t ny = std::clamp(cy - rt.grab_y, 0, max_y);
  // The fraction is of the free travel, not of the full width. In an area 1920 wide a panel of 320
  // can travel 1600, so x 800 gives 0.5. With no free travel it is 0, which avoids dividing by
  // zero.
  const float fx = rect.width - pw > 0 ? std::min(1.0f, static_cast<float>(nx) / static_cast<float>(max_x)) : 0.0f;
  const float fy = rect.height - ph > 0 ? std::min(1.0f, static_cast<float>(ny) / static_cast<float>(max_y)) : 0.0f;
  OverlaySignals::store_f32(balance ? sg.balance_x : sg.voice_banner_x, fx);
  OverlaySignals::store_f32(balance ? sg.balance_y : sg.voice_banner_y, fy);
  // Skips the window work while the panel stays on the same pixel.
  if (nx == s.x && ny == s.y) return;
  s.x = nx;
  s.y = ny;
  const PanelPlacement p = clip_to_rect(rect.x, rect.y, rect.width, rect.height, nx, ny, pw, ph);
  const std::size_t index = balance ? kWinBalance : kWinVoiceBanner;
  if (!rt.renderer) {
    std::optional<PanelPlacement> op;
    if (p.present) op = p;
    const std::vector<WindowPlan> plans{
        plan_window_update(rt.windows[index], index, op, balance ? rt.panel_alpha : std::uint8_t{240}, false)};
    overlay_present_windows(rt, plans, false);
    store_shown_from_slots(rt);
    return;
  }
  DcompRenderer& r = *rt.renderer;
  r.last_hresult = 0;
  if (dcomp_move_panel(rt, r, index, rect, p) && r.last_hresult >= 0)
    store_shown_from_renderer(rt, true);
  else
    overlay_recover_renderer(rt, r.last_hresult);
}

bool overlay_handle_message(OverlayRuntime& rt, std::uint32_t message) {
  OverlaySignals& sg = rt.signals();
  switch (message) {
    case kMsgReposition:
      handle_reposition(rt);
      break;
    case kMsgRedraw:
      // A full render covers the two lighter updates as well, so their flags are cleared with it,
      // and before rendering so that newer requests are kept.
      sg.pending_redraw.exchange(0);
      sg.pending_reposition.exchange(0);
      sg.pending_relayout.exchange(0);
      overlay_render_all(rt);
      break;
    // False ends the run loop; unknown messages return true and are ignored.
    case kMsgQuit:
      return false;
    case kMsgZOrder:
      handle_zorder(rt);
      break;
    case kMsgRelayout:
      handle_relayout(rt);
      break;
    default:
      break;
  }
  return true;
}

// Gives the earlier of the two timers, or nothing when both are off.
std::optional<std::chrono::steady_clock::time_point> overlay_next_deadline(const OverlayRuntime& rt) {
  std::optional<std::chrono::steady_clock::time_point> d = rt.drag_due;
  if (rt.tick_due && (!d || *rt.tick_due < *d)) d = rt.tick_due;
  return d;
}

void overlay_run_due_timers(OverlayRuntime& rt) {
  const auto now = rt.clock->now();
  // A timer that fell far behind fires once, then runs on from now (like WM_TIMER).
  auto next = [&](std::chrono::steady_clock::time_point due, std::uint32_t ms) {
    const auto period = std::chrono::milliseconds(ms);
    const auto n = due + period;
    // With a period of 20 ms and a timer due at 100, running at 110 sets the next to 120, which
    // keeps the rhythm; running at 300 sets it to 320 and skips the missed ones.
    return n <= now ? now + period : n;
  };
  if (rt.drag_due && *rt.drag_due <= now) {
    // Rescheduled before the handler runs, since the drag tick may turn its own timer off and a
    // later write here would turn it on again.
    rt.drag_due = next(*rt.drag_due, kDragTimerMs);
    handle_drag_tick(rt);
  }
  if (rt.tick_due && *rt.tick_due <= now) {
    rt.tick_due = next(*rt.tick_due, kTickTimerMs);
    overlay_render_all(rt);
  }
}

// Tries one composition window first and falls back to a set of layered windows, one for each
// slot. Returns nothing on success, or the error text for overlay_start to pass on.
std::optional<std::string> overlay_create_windows(OverlayRuntime& rt) {
  OverlayBackend& be = *rt.backend;
  OverlaySignals& sg = rt.signals();
  be.raise_thread_priority();
  if (const WindowId cw = be.create_window(OverlayWindowKind::composition, -1, kCompositionTitle); cw != 0) {
    auto r = dcomp_renderer_create(be, cw);
    if (r) {
      rt.renderer = std::move(*r);
      rt.class_name = kOverlayClassName;
      rt.composition_title = kCompositionTitle;
      sg.composition_active.store(1);
      // The waker is in place before hwnd is published, so a thread that sees the window id can
      // already wake this one.
      sg.set_waker(be.waker());
      sg.hwnd.store(cw);
      return std::nullopt;
    }
    // The window is of no use without its renderer, so it goes before the fallback creates its
    // own.
    be.destroy_window(cw);
  }
  sg.composition_active.store(0);
  const WindowId main = be.create_window(OverlayWindowKind::layered, 0, kWindowTitles[0]);
  if (main == 0) return std::string(kErrMainWindow);
  rt.windows[0].window = main;
  for (std::size_t i = 1; i < kWindowCount; ++i) {
    const WindowId w = be.create_window(OverlayWindowKind::layered, static_cast<std::int32_t>(i), kWindowTitles[i]);
    if (w == 0) {
      // All or nothing: windows already made are destroyed and their slots zeroed, so a failed
      // start leaves no ids behind.
      for (WindowSlot& s : rt.windows) {
        if (s.window != 0) be.destroy_window(s.window);
        s.window = 0;
      }
      return std::string(kErrAuxWindows);
    }
    rt.windows[i].window = w;
  }
  // Started without composition: nothing to rebuild later.
  rt.class_name.clear();
  rt.composition_title.clear();
  sg.set_waker(be.waker());
  sg.hwnd.store(main);
  return std::nullopt;
}

void overlay_run_loop(OverlayRuntime& rt) {
  OverlaySignals& sg = rt.signals();
  // Quit is tested before the wait and again after it, so a request made during the wait stops the
  // loop before another message is handled.
  while (!sg.quit.load()) {
    const OverlayEvent ev = rt.backend->wait_event(overlay_next_deadline(rt));
    if (sg.quit.load()) break;
    if (ev.kind == OverlayEvent::Kind::closed) break;
    if (ev.kind == OverlayEvent::Kind::message && !overlay_handle_message(rt, ev.message)) break;
    // Runs after each event, messages included, so a steady stream of messages does not hold the
    // timers back.
    overlay_run_due_timers(rt);
  }
}

// Runs on the overlay thread after the loop. Timers and drag state go first, then fonts and cached
// surfaces, then the renderer, and the slot windows last.
void overlay_teardown(OverlayRuntime& rt) {
  OverlayBackend& be = *rt.backend;
  rt.drag_timer_on = rt.tick_timer_on = false;
  rt.drag_due.reset();
  rt.tick_due.reset();
  rt.drag = DragState::none;
  rt.button_latch = false;
  // Needs the rasteriser alive, so the caller keeps it until this function returns.
  if (rt.text) rt.text->release_fonts();
  rt.table_surface.reset();
  rt.allied_list_surface.reset();
  rt.enemy_list_surface.reset();
  rt.crosshair_surface.reset();
  rt.quest_surface.reset();
  rt.balance_surface.reset();
  rt.voice_banner_surface.reset();
  rt.network_warning_surface.reset();
  rt.markers.clear();
  rt.side_caches.clear_render_caches();
  rt.table_cache.clear();
  if (rt.renderer) {
    dcomp_renderer_destroy(be, *rt.renderer);
    rt.renderer.reset();
  }
  for (WindowSlot& s : rt.windows) {
    if (s.window != 0) {
      // The bitmap is released while its window id is still valid; the slot is then reset so that
      // no old id remains.
      be.release_bitmap(s.window);
      be.destroy_window(s.window);
    }
    s = WindowSlot{};
  }
}

}  // namespace kestrom::overlay
