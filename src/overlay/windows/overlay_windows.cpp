// Window slots, presentation plans, clipping, placement of moved content, the hit test,
// the timer switches, capture exclusion and hiding everything.
#include <algorithm>
#include <cmath>

#include "common/text/text.h"
#include "overlay/render/numeric.h"
#include "overlay/overlay_runtime.h"

namespace kestrom::overlay {

// Returns the current value and then advances, so two surfaces drawn in turn get different
// numbers. The wrap goes from the maximum to 1 and so skips 0.
std::uint64_t OverlayRuntime::next_generation() {
  const std::uint64_t g = surface_generation;
  surface_generation = surface_generation == std::numeric_limits<std::uint64_t>::max() ? 1 : surface_generation + 1;
  return g;
}

// Cuts a panel, given in coordinates relative to the rectangle, down to the part inside it, and
// returns that part in screen coordinates plus the matching offset into the panel's pixels. With
// the rectangle at x 100, width 800, and a panel at px -20, width 100, the result is x 100, width
// 80, src_x 20: the first 20 columns are skipped.
PanelPlacement clip_to_rect(std::int32_t rx, std::int32_t ry, std::int32_t rw, std::int32_t rh, std::int32_t px,
                            std::int32_t py, std::int32_t pw, std::int32_t ph) {
  if (rw <= 0 || rh <= 0 || pw <= 0 || ph <= 0) return {};
  // The sums are done in 64 bits, so px + pw cannot overflow for a panel far off to one side.
  const std::int64_t left = std::max<std::int64_t>(px, 0);
  const std::int64_t top = std::max<std::int64_t>(py, 0);
  const std::int64_t right = std::min<std::int64_t>(rw, std::int64_t{px} + pw);
  const std::int64_t bottom = std::min<std::int64_t>(rh, std::int64_t{py} + ph);
  // A panel that only touches an edge has no area left and counts as not present.
  if (!(left < right && top < bottom)) return {};
  PanelPlacement p;
  p.present = true;
  p.x = static_cast<std::int32_t>(rx + left);
  p.y = static_cast<std::int32_t>(ry + top);
  p.width = static_cast<std::int32_t>(right - left);
  p.height = static_cast<std::int32_t>(bottom - top);
  p.src_x = static_cast<std::int32_t>(left - px);
  p.src_y = static_cast<std::int32_t>(top - py);
  return p;
}

// Picks the cheapest action that brings a slot to the wanted placement. It only reads the slot;
// overlay_present_windows carries the plan out and records the result.
WindowPlan plan_window_update(const WindowSlot& slot, std::size_t index, const std::optional<PanelPlacement>& placement,
                              std::uint8_t alpha, bool force) {
  WindowPlan plan;
  plan.slot = index;
  plan.alpha = alpha;
  if (!placement || !placement->present) {
    plan.action = WindowPlan::Action::hide;
    return plan;
  }
  const PanelPlacement& p = *placement;
  plan.x = p.x;
  plan.y = p.y;
  plan.width = p.width;
  plan.height = p.height;
  plan.src_x = p.src_x;
  plan.src_y = p.src_y;
  // The cheap paths need a shown, placed slot whose bitmap has not changed, since only then do the
  // recorded values describe what is on screen.
  if (!force && slot.shown && !slot.dirty && slot.placed) {
    const bool same_shape = slot.width == p.width && slot.height == p.height && slot.src_x == p.src_x &&
                            slot.src_y == p.src_y && slot.alpha == alpha;
    if (same_shape && slot.x == p.x && slot.y == p.y) {
      plan.action = WindowPlan::Action::keep;
      return plan;
    }
    // Only the position differs. A slot at (100, 50) wanted at (110, 50) is moved, but if clipping
    // at an edge also changes its width or source offset, a full update is needed because a move
    // cannot resize.
    if (same_shape) {
      plan.action = WindowPlan::Action::move;
      return plan;
    }
  }
  plan.action = WindowPlan::Action::update;
  plan.show = !slot.shown;
  return plan;
}

// Restacks the windows in list order, so the last one ends up highest. Zero ids are dropped first,
// and a failed batch falls back to single raises in the same order.
void reassert_topmost(OverlayBackend& backend, const std::vector<WindowId>& windows) {
  std::vector<WindowId> present;
  for (const WindowId w : windows)
    if (w != 0) present.push_back(w);
  if (present.empty()) return;
  if (!backend.raise_batch(present))
    for (const WindowId w : present) backend.raise_topmost(w);
}

// Carries out the plans in fixed phases: hides, content updates, moves, then restacking. Slot
// fields are written only after the matching step was issued, because the next plan_window_update
// compares against them.
void overlay_present_windows(OverlayRuntime& rt, const std::vector<WindowPlan>& plans, bool reassert) {
  OverlayBackend& be = *rt.backend;
  std::size_t moves = 0;
  bool any_show = false;
  for (const WindowPlan& p : plans) {
    WindowSlot& s = rt.windows[p.slot];
    if (p.action == WindowPlan::Action::hide) {
      if (s.shown && s.window != 0) be.hide_window(s.window);
      // Clearing both flags makes the next plan for this slot a full update with show, even if its
      // placement is the same as before.
      s.shown = false;
      s.placed = false;
    } else if (p.action == WindowPlan::Action::move) {
      ++moves;
    } else if (p.action == WindowPlan::Action::update && p.show) {
      any_show = true;
    }
  }

  // Indexed by slot number, so p.slot has to stay below kWindowCount.
  std::array<bool, kWindowCount> just_shown{};
  const bool any_update =
      std::any_of(plans.begin(), plans.end(), [](const WindowPlan& p) { return p.action == WindowPlan::Action::update; });
  // When begin_update fails, no slot is touched: it stays dirty or hidden, and the next plan asks
  // for the same update again.
  if (any_update && be.begin_update()) {
    for (const WindowPlan& p : plans) {
      if (p.action != WindowPlan::Action::update) continue;
      WindowSlot& s = rt.windows[p.slot];
      // A slot without a bitmap has nothing to present, so it is neither shown nor marked as
      // placed.
      if (!s.surface.has_bitmap) continue;
      be.update_layered(s.window, ScreenRect{p.x, p.y, p.x + p.width, p.y + p.height}, p.src_x, p.src_y, p.alpha);
      s.x = p.x;
      s.y = p.y;
      s.width = p.width;
      s.height = p.height;
      s.src_x = p.src_x;
      s.src_y = p.src_y;
      s.alpha = p.alpha;
      s.placed = true;
      s.dirty = false;
      // The content goes in before the window is shown; the other way round, old or empty content
      // could appear for a moment.
      if (p.show) {
        be.show_topmost(s.window);
        s.shown = true;
        just_shown[p.slot] = true;
      }
    }
    be.end_update();
  }

  if (moves > 0) {
    std::vector<WindowMove> batch;
    for (const WindowPlan& p : plans)
      if (p.action == WindowPlan::Action::move) batch.push_back({rt.windows[p.slot].window, p.x, p.y});
    const bool batch_ok = be.move_batch(batch);
    for (const WindowPlan& p : plans) {
      if (p.action != WindowPlan::Action::move) continue;
      WindowSlot& s = rt.windows[p.slot];
      // The batch is all or nothing, so after a failure each window is moved singly. A window
      // whose own move fails keeps its old coordinates, and the next plan sees the difference
      // again.
      if (batch_ok || be.move_window(s.window, p.x, p.y)) {
        s.x = p.x;
        s.y = p.y;
        s.placed = true;
      }
    }
  }

  // Showing a window changes the stacking, so it triggers a restack even when the caller did not
  // ask for one. Windows shown in this pass are left out, as show_topmost has already placed them.
  if (reassert || any_show) {
    std::vector<WindowId> raise;
    for (const WindowPlan& p : plans) {
      const WindowSlot& s = rt.windows[p.slot];
      if (s.shown && !just_shown[p.slot] && raise.size() < kWindowCount) raise.push_back(s.window);
    }
    reassert_topmost(be, raise);
  }
}

bool any_slot_shown(const OverlayRuntime& rt) {
  return std::any_of(rt.windows.begin(), rt.windows.end(), [](const WindowSlot& s) { return s.shown; });
}

// Turning the timer on when it already runs does not push its due time back. While hwnd is 0 the
// call changes nothing in either direction.
void overlay_set_drag_timer(OverlayRuntime& rt, bool on) {
  if (rt.drag_timer_on == on || rt.signals().hwnd.load() == 0) return;
  if (on) {
    rt.drag_due = rt.clock->now() + std::chrono::milliseconds(kDragTimerMs);
    rt.drag_timer_on = true;
  } else {
    // Switching off also ends a drag in progress and clears the button latch, so the next start
    // begins from a neutral state.
    rt.drag_due.reset();
    rt.drag = DragState::none;
    rt.button_latch = false;
    rt.drag_timer_on = false;
  }
}

void overlay_set_tick_timer(OverlayRuntime& rt, bool on) {
  if (rt.tick_timer_on == on || rt.signals().hwnd.load() == 0) return;
  if (on) {
    rt.tick_due = rt.clock->now() + std::chrono::milliseconds(kTickTimerMs);
    rt.tick_timer_on = true;
  } else {
    rt.tick_due.reset();
    rt.tick_timer_on = false;
  }
}

// Keeps the cached panel in step with its inputs. The key leaves out fx and fy, so a change of
// position alone reuses the drawn surface and only recomputes its x and y.
void overlay_place_fraction_panel(OverlayRuntime& rt, const RenderSnapshot& snap, std::uint64_t content_version,
                                  bool show, bool edit, std::int32_t w, std::int32_t h, std::uint32_t font_size,
                                  std::uint8_t bg_alpha, Rgb8 bg, float fx, float fy) {
  if (!show) {
    rt.balance_surface.reset();
    rt.balance_key.valid = false;
    return;
  }
  const BalanceKey& k = rt.balance_key;
  const bool same = k.valid && k.content_version == content_version && k.w == w && k.h == h &&
                    k.font_size == font_size && k.edit == edit && k.bg_alpha == bg_alpha && k.bg.r == bg.r &&
                    k.bg.g == bg.g && k.bg.b == bg.b;
  if (same && rt.balance_surface) {
    WidgetSurface& s = rt.balance_surface->surface;
    const std::int32_t max_x = std::max(w - s.width(), 0);
    const std::int32_t max_y = std::max(h - s.height(), 0);
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Fractions run over the free space, not the full width: in a 1920 wide area a 300 wide panel
    // at fx 0.5 lands at 1620 * 0.5 = 810.
    if (fractions_placed(fx, fy)) {
      x = round_i32(static_cast<double>(fx) * max_x);
      y = round_i32(static_cast<double>(fy) * max_y);
    } else {
      // Default place: centred, 3.9 % down but at least 36 pixels. A height of 1080 gives 42,
      // while 720 would give 28 and is lifted to 36.
      x = (w - s.width()) / 2;
      y = std::max(round_i32(h * 0.039), 36);
    }
    s.x = clamp_lo(x, 0, max_x);
    s.y = clamp_lo(y, 0, max_y);
    return;
  }
  // The old surface goes first, so a failed draw leaves none. The key is still stored, but reuse
  // also requires a surface, and the next call therefore draws again.
  rt.balance_surface.reset();
  if (rt.text != nullptr) {
    auto drawn = draw_balance_panel(snap, w, h, bg_alpha, bg, fx, fy, edit, rt.list_fonts.fonts[1], *rt.text);
    if (drawn) rt.balance_surface = CachedSurface{std::move(*drawn), rt.next_generation()};
  }
  rt.balance_key = {true, content_version, w, h, font_size, edit, bg_alpha, bg};
}

// Turns an anchor's fractions of the client area into the marker's top left corner. At 1920 x 1080
// with center_x 0.5, half_width 0.05 and a 40 wide marker, hp_right gives x 1056 + 3 = 1059 and
// hp_left gives 864 - 40 - 3 = 821. Any unknown mode places the marker below the anchor.
Point2 overlay_anchor_position(const GameUiAnchor& a, std::string_view mode, std::int32_t w, std::int32_t h,
                               std::int32_t mw, std::int32_t mh, float y_offset) {
  auto r = [](double v) { return round_i32(v); };
  const double W = w;
  const double H = h;
  Point2 p;
  if (mode == "hp_right") {
    p = {r(W * (static_cast<double>(a.center_x) + a.half_width)) + 3, r(H * a.center_y) - mh / 2};
  } else if (mode == "hp_left") {
    p = {r(W * (static_cast<double>(a.center_x) - a.half_width)) - mw - 3, r(H * a.center_y) - mh / 2};
  } else if (mode == "top") {
    p = {r(W * a.center_x) - mw / 2, r(H * a.top) - mh - 4};
  } else {
    p = {r(W * a.center_x) - mw / 2, r(H * a.bottom) + 3};
  }
  p.y += r(y_offset);
  return p;
}

// Marker q uses visual q and placement q throughout, so a skipped marker leaves its placement at
// the default and does not shift the later ones.
MarkerLayout layout_marker_visuals(OverlayRuntime& rt, const GameClientRect& rect) {
  MarkerLayout out;
  if (!rt.renderer || !rt.markers_enabled || rt.markers.empty() || !rt.signals().want_roster.load()) return out;
  std::vector<GameUiAnchor> anchors;
  {
    // The anchors are copied so that the mutex is not held during the surface uploads below.
    std::lock_guard lock(rt.signals().anchors_mutex);
    anchors = rt.signals().game_ui_anchors;
  }
  DcompRenderer& r = *rt.renderer;
  for (std::size_t q = 0; q < rt.markers.size() && q < kMarkerVisuals; ++q) {
    const MarkerBadge& m = rt.markers[q];
    const auto a = std::find_if(anchors.begin(), anchors.end(),
                                [&](const GameUiAnchor& x) { return text::ascii_iequals(x.name, m.name); });
    if (a == anchors.end()) continue;
    if (q >= r.marker_visuals.size()) continue;
    const int up = dcomp_upload_surface(r, r.marker_visuals[q], m.generation, m.width(), m.height(), m.pixels.bytes,
                                        rt.marker_alpha);
    if (up == 2) continue;
    if (up == 1) out.uploaded = true;
    const Point2 pos =
        overlay_anchor_position(*a, rt.marker_anchor_mode, rect.width, rect.height, m.width(), m.height(),
                                rt.marker_y_offset);
    // The position is relative to the client area; clipping adds the area's screen origin and cuts
    // what sticks out.
    out.placements[q] = clip_to_rect(rect.x, rect.y, rect.width, rect.height, pos.x, pos.y, m.width(), m.height());
  }
  return out;
}

namespace {
// Both borders count as inside: x0 10 and x1 20 accept 10 as well as 20. Where regions overlap,
// the first in the list wins.
std::optional<HitRegion> hit_in(const WidgetSurface& s, std::int32_t px, std::int32_t py) {
  for (const HitRegion& r : s.regions)
    if (r.x0 <= px && px <= r.x1 && r.y0 <= py && py <= r.y1) return r;
  return std::nullopt;
}
}  // namespace

// The order of the tests decides who gets the pointer where panels overlap: banner, allied list,
// table. Each test subtracts the panel's origin because regions are stored relative to their
// surface.
std::optional<HitRegion> overlay_hit_test_regions(const OverlayRuntime& rt, std::int32_t cx, std::int32_t cy) {
  if (rt.voice_banner_surface) {
    const WidgetSurface& s = rt.voice_banner_surface->surface;
    if (auto h = hit_in(s, cx - s.x, cy - s.y)) return h;
  }
  if (rt.signals().want_roster.load()) {
    if (rt.lists_shown && rt.lists_placed && rt.allied_list_surface) {
      const WidgetSurface& s = rt.allied_list_surface->surface;
      // The list's horizontal origin is left_offset, not the surface's own x.
      if (auto h = hit_in(s, cx - rt.left_offset, cy - s.y)) return h;
    }
    if (rt.table_surface) {
      const WidgetSurface& s = rt.table_surface->surface;
      if (auto h = hit_in(s, cx - s.x, cy - s.y)) return h;
    }
  }
  return std::nullopt;
}

// Remembers the last applied setting to avoid repeated calls; a capture_state of 2 matches neither
// setting, so the call goes through.
void overlay_set_capture_exclusion(OverlayRuntime& rt, bool wanted) {
  const std::uint8_t want = wanted ? 1 : 0;
  if (rt.capture_state != 2 && rt.capture_state == want) return;
  // Unsupported counts as done, otherwise a system without this feature would be asked again on
  // every call.
  auto ok = [](AffinityResult r) { return r != AffinityResult::failed; };
  if (rt.renderer) {
    if (rt.renderer->window != 0 && ok(rt.backend->set_capture_exclusion(rt.renderer->window, wanted)))
      rt.capture_state = want;
    return;
  }
  bool any = false;
  bool all_ok = true;
  for (const WindowSlot& s : rt.windows) {
    if (s.window == 0) continue;
    any = true;
    if (!ok(rt.backend->set_capture_exclusion(s.window, wanted))) all_ok = false;
  }
  // One failed window, or no window at all, leaves the state unchanged, and the next call tries
  // every window again.
  if (any && all_ok) rt.capture_state = want;
}

// Stops both timers first, which also cancels a drag, then hides through whichever presentation
// path is active.
void overlay_hide_all(OverlayRuntime& rt) {
  overlay_set_drag_timer(rt, false);
  overlay_set_tick_timer(rt, false);
  if (rt.renderer) {
    dcomp_hide(*rt.backend, *rt.renderer);
  } else {
    for (WindowSlot& s : rt.windows) {
      if (s.shown && s.window != 0) rt.backend->hide_window(s.window);
      s.shown = false;
      s.placed = false;
    }
  }
  rt.signals().any_window_shown.store(0);
}

}  // namespace kestrom::overlay
