// The composition renderer's visual tree over a CompositionDevice, and its recovery: at most
// three rebuilds, each at least 1.5 s after the previous, then the layered windows for good.
#include <cmath>

#include "overlay/overlay_runtime.h"

namespace kestrom::overlay {
namespace {

// A cached NaN counts as never sent, so the first placement reaches the device even when the
// offset is 0.
bool differs(float cached, float v) { return std::isnan(cached) || cached != v; }

// Sets a visual from a placement; true when a call was made.
bool set_visual(DcompRenderer& r, VisualSlot& v, const PanelPlacement& p, const GameClientRect& rect) {
  bool changed = false;
  // The whole surface is shifted so that its source corner lands on the panel's place in the
  // client area. With p.x 500, src_x 20 and rect.x 100 the offset is 380, and the clip's left edge
  // at 20 then shows up at 400, which is 500 - 100.
  const float ox = static_cast<float>(p.x - p.src_x - rect.x);
  const float oy = static_cast<float>(p.y - p.src_y - rect.y);
  const ClipRect clip{static_cast<float>(p.src_x), static_cast<float>(p.src_y), static_cast<float>(p.src_x + p.width),
                      static_cast<float>(p.src_y + p.height)};
  if (differs(v.offset_x, ox)) {
    if (const HResult hr = r.device->set_offset_x(v.visual, ox); hr < 0) r.last_hresult = hr;
    v.offset_x = ox;
    changed = true;
  }
  if (differs(v.offset_y, oy)) {
    if (const HResult hr = r.device->set_offset_y(v.visual, oy); hr < 0) r.last_hresult = hr;
    v.offset_y = oy;
    changed = true;
  }
  // clip_valid plays the part NaN plays for the offsets: until one clip has been sent, the cached
  // rectangle is not compared.
  if (!v.clip_valid || !(v.clip == clip)) {
    if (const HResult hr = r.device->set_clip(v.visual, clip); hr < 0) r.last_hresult = hr;
    v.clip = clip;
    v.clip_valid = true;
    changed = true;
  }
  return changed;
}

// Makes the root's children match the wanted panels and the marker container. It reads
// r.marker_bits, so set_markers has to run earlier in the same frame. Any difference empties the
// root and adds everything again, container first and then panels by rising index, which keeps the
// child order the same however the set changed.
bool dcomp_attach_panels(DcompRenderer& r, std::uint8_t bits) {
  const bool want_container = r.marker_bits != 0;
  if (bits == r.panel_bits && want_container == r.container_attached) return false;
  if (const HResult hr = r.device->remove_all_visuals(r.root); hr < 0) r.last_hresult = hr;
  if (want_container)
    if (const HResult hr = r.device->add_visual(r.root, r.marker_container); hr < 0) r.last_hresult = hr;
  for (std::size_t i = 0; i < kWindowCount; ++i)
    if (bits & (1u << i))
      if (const HResult hr = r.device->add_visual(r.root, r.panel_visuals[i].visual); hr < 0) r.last_hresult = hr;
  r.panel_bits = bits;
  r.container_attached = want_container;
  return true;
}

// Moves, shows or raises the window only when something differs from the cached bounds or the
// backend's live state. True means the window was touched, which makes finish_frame commit.
bool dcomp_place_window(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect, bool verify) {
  OverlayBackend& be = *rt.backend;
  const std::int32_t w = rect.width < 2 ? 1 : rect.width;
  // The window is one pixel shorter than the client area, 1079 for a height of 1080, and neither
  // side drops below 1.
  const std::int32_t h = rect.height - 1 < 2 ? 1 : rect.height - 1;
  const bool visible = be.is_visible(r.window);
  const bool topmost = be.is_topmost(r.window);
  // Live visibility and the cached flag must both agree; a window hidden from outside is therefore
  // shown again on the next frame.
  const bool show = !visible || !r.window_shown;
  const bool moved = !r.window_placed || r.window_x != rect.x || r.window_y != rect.y || r.window_width != w ||
                     r.window_height != h || show;
  // An unhealthy window always gets its z-order set. For one that is visible, topmost and known as
  // shown, verify replaces that answer with the tracker's: the window is raised only when the game
  // is above it, and not at all without a tracker.
  bool zorder = !topmost || show || verify;
  if (visible && topmost && r.window_shown && verify)
    zorder = rt.tracker() != nullptr && rt.tracker()->game_above(r.window);
  if (!moved && !zorder) return false;
  be.set_window_bounds(r.window, ScreenRect{rect.x, rect.y, rect.x + w, rect.y + h}, zorder, show);
  // Visibility is read back rather than assumed, so a show that did not take effect is tried again
  // on the next call.
  r.window_shown = be.is_visible(r.window);
  r.window_placed = true;
  r.window_x = rect.x;
  r.window_y = rect.y;
  r.window_width = w;
  r.window_height = h;
  return true;
}

// Updates the marker visuals and rebuilds the container's children when the set of shown markers
// changes. It does not commit; changed is only ever raised here, and finish_frame acts on it.
void set_markers(DcompRenderer& r, const GameClientRect& rect,
                 const std::array<PanelPlacement, kMarkerVisuals>& markers, bool& changed) {
  // One bit per marker, so kMarkerVisuals must not exceed 32.
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kMarkerVisuals && i < r.marker_visuals.size(); ++i) {
    VisualSlot& v = r.marker_visuals[i];
    // A marker without a surface has nothing to show; its bit stays clear and the rebuild below
    // leaves it out.
    if (!markers[i].present || v.surface == 0) continue;
    if (set_visual(r, v, markers[i], rect)) changed = true;
    bits |= 1u << i;
  }
  if (bits != r.marker_bits) {
    if (const HResult hr = r.device->remove_all_visuals(r.marker_container); hr < 0) r.last_hresult = hr;
    for (std::size_t i = 0; i < r.marker_visuals.size(); ++i)
      if (bits & (1u << i))
        if (const HResult hr = r.device->add_visual(r.marker_container, r.marker_visuals[i].visual); hr < 0)
          r.last_hresult = hr;
    r.marker_bits = bits;
    changed = true;
  }
}

// Step 3 / 4 of every present call.
bool finish_frame(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect, std::uint8_t panel_bits,
                  bool changed, bool force, bool verify) {
  // Nothing to show is a normal result, not a failure: the tree is emptied, the window hidden and
  // true returned.
  if (panel_bits == 0 && r.marker_bits == 0) {
    dcomp_hide(*rt.backend, r);
    return true;
  }
  // The tree is brought up to date before the window is placed, and both come before the single
  // commit, so the frame's changes go out together.
  const bool attached = dcomp_attach_panels(r, panel_bits);
  const bool placed = dcomp_place_window(rt, r, rect, verify);
  if (changed || attached || placed || force) {
    // Only a failed commit makes the frame fail. Failed offset, clip or tree calls leave their
    // code in last_hresult and the frame goes on.
    if (const HResult hr = r.device->commit(); hr < 0) {
      r.last_hresult = hr;
      return false;
    }
  }
  return true;
}

// Detaches and frees the slot's surface; the visual stays.
void drop_surface(DcompRenderer& r, VisualSlot& v) {
  if (v.surface != 0) {
    // The visual lets go of the surface before the surface is released.
    r.device->set_content(v.visual, 0);
    r.device->release_surface(v.surface);
  }
  v.surface = 0;
  v.content_generation = 0;
  v.surface_width = v.surface_height = 0;
  v.content_alpha = 255;
}

// Zero ids are skipped, so this also works on slots that were never filled or were already
// released.
void release_slot(DcompRenderer& r, VisualSlot& v) {
  drop_surface(r, v);
  if (v.visual != 0) r.device->release_visual(v.visual);
  v.visual = 0;
}

}  // namespace

// Builds the device, root, marker container and one visual per slot; surfaces come later, from
// dcomp_upload_surface. On success the renderer owns the window and dcomp_renderer_destroy will
// destroy it. On failure the window still belongs to the caller.
std::optional<DcompRenderer> dcomp_renderer_create(OverlayBackend& backend, WindowId window) {
  if (window == 0) return std::nullopt;
  DcompRenderer r;
  r.device = backend.create_composition(window);
  if (!r.device) return std::nullopt;
  r.window = window;
  // Can run after any step below: ids not created yet are 0 and skipped, and marker_visuals is
  // still empty until its resize.
  auto fail = [&]() -> std::optional<DcompRenderer> {
    for (auto& v : r.marker_visuals) release_slot(r, v);
    for (auto& v : r.panel_visuals) release_slot(r, v);
    if (r.marker_container) r.device->release_visual(r.marker_container);
    if (r.root) {
      r.device->set_root(0);
      r.device->release_visual(r.root);
    }
    r.device.reset();
    return std::nullopt;
  };
  auto [hr_root, root] = r.device->create_visual();
  if (hr_root < 0 || root == 0) return fail();
  r.root = root;
  if (r.device->set_root(root) < 0) return fail();
  auto [hr_c, container] = r.device->create_visual();
  if (hr_c < 0 || container == 0) return fail();
  r.marker_container = container;
  for (auto& v : r.panel_visuals) {
    auto [hr, id] = r.device->create_visual();
    if (hr < 0 || id == 0) return fail();
    v = VisualSlot{};
    v.visual = id;
  }
  r.marker_visuals.resize(kMarkerVisuals);
  for (auto& v : r.marker_visuals) {
    auto [hr, id] = r.device->create_visual();
    if (hr < 0 || id == 0) return fail();
    v.visual = id;
  }
  if (r.device->commit() < 0) return fail();
  return r;
}

// Children are detached first, then slots, root and device are released, and the window goes last
// because the device was created for it. A second call finds no device and a zero window and
// changes nothing.
void dcomp_renderer_destroy(OverlayBackend& backend, DcompRenderer& r) {
  if (r.device) {
    r.device->remove_all_visuals(r.marker_container);
    r.device->remove_all_visuals(r.root);
    for (auto& v : r.marker_visuals) release_slot(r, v);
    for (auto& v : r.panel_visuals) release_slot(r, v);
    r.device->set_root(0);
    r.device->release_visual(r.marker_container);
    r.device->release_visual(r.root);
    r.device.reset();
  }
  if (r.window != 0) backend.destroy_window(r.window);
  r.window = 0;
  r.root = r.marker_container = 0;
  r.panel_bits = 0;
  r.marker_bits = 0;
  r.container_attached = false;
  r.window_shown = false;
}

// Returns 0 when the slot already holds this content, 1 after an upload and 2 on failure. Pixels
// must hold at least w * h * 4 bytes; anything beyond that is ignored.
int dcomp_upload_surface(DcompRenderer& r, VisualSlot& slot, std::uint64_t generation, std::int32_t w, std::int32_t h,
                         std::span<const std::uint8_t> pixels, std::uint8_t alpha) {
  if (w < 1 || h < 1 || pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return 2;
  // Alpha is part of the key because it is multiplied into the uploaded pixels, so a new opacity
  // needs a new upload even for the same generation.
  if (generation == slot.content_generation && alpha == slot.content_alpha && w == slot.surface_width &&
      h == slot.surface_height && slot.surface != 0)
    return 0;
  // A surface has a fixed size, so a new size means a new surface. The old one is dropped first,
  // and a failure here leaves the slot empty, which keeps its panel or marker out of later frames.
  if (w != slot.surface_width || h != slot.surface_height || slot.surface == 0) {
    drop_surface(r, slot);
    auto [hr, surface] = r.device->create_surface(w, h);
    if (hr < 0 || surface == 0) {
      r.last_hresult = hr < 0 ? hr : -1;
      return 2;
    }
    if (const HResult set = r.device->set_content(slot.visual, surface); set < 0) {
      // The slot does not know this surface yet, so nothing else would release it.
      r.device->release_surface(surface);
      r.last_hresult = set;
      return 2;
    }
    slot.surface = surface;
    slot.surface_width = w;
    slot.surface_height = h;
  }
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  std::span<const std::uint8_t> data = pixels.first(n);
  if (alpha != 255) {
    r.scratch.resize(n);
    // All four bytes are scaled, alpha included, which suits premultiplied pixels. Adding 127
    // rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
    for (std::size_t i = 0; i < n; ++i) r.scratch[i] = static_cast<std::uint8_t>((pixels[i] * alpha + 127u) / 255u);
    data = r.scratch;
  }
  if (const HResult hr = r.device->upload(slot.surface, w, h, data); hr < 0) {
    r.last_hresult = hr;
    return 2;
  }
  // The key is stored only after a successful upload.
  slot.content_generation = generation;
  slot.content_alpha = alpha;
  return 1;
}

// Places the panels and leaves the markers as the last frame had them. Surfaces must be uploaded
// beforehand, since a panel without one is detached.
bool dcomp_commit_frame(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                        const std::array<PanelPlacement, kWindowCount>& panels, bool force, bool verify) {
  bool changed = false;
  std::uint8_t bits = 0;
  for (std::size_t i = 0; i < kWindowCount; ++i) {
    VisualSlot& v = r.panel_visuals[i];
    if (!panels[i].present || v.surface == 0) continue;
    if (set_visual(r, v, panels[i], rect)) changed = true;
    bits |= static_cast<std::uint8_t>(1u << i);
  }
  return finish_frame(rt, r, rect, bits, changed, force, verify);
}

bool dcomp_present_frame(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                         const std::array<PanelPlacement, kWindowCount>& panels,
                         const std::array<PanelPlacement, kMarkerVisuals>& markers, bool force, bool verify) {
  bool changed = false;
  std::uint8_t bits = 0;
  for (std::size_t i = 0; i < kWindowCount; ++i) {
    VisualSlot& v = r.panel_visuals[i];
    if (!panels[i].present || v.surface == 0) continue;
    if (set_visual(r, v, panels[i], rect)) changed = true;
    bits |= static_cast<std::uint8_t>(1u << i);
  }
  // Must come before finish_frame, which decides from marker_bits whether to hide and whether to
  // attach the container.
  set_markers(r, rect, markers, changed);
  return finish_frame(rt, r, rect, bits, changed, force, verify);
}

bool dcomp_move_side_lists(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                           const PanelPlacement& left, const PanelPlacement& right) {
  bool changed = false;
  // Both list bits are cleared and set again only for a list that can be shown, while the other
  // panels stay. From 0b111 with only the left list present the result is 0b011.
  std::uint8_t bits = r.panel_bits & static_cast<std::uint8_t>(~0b110u);
  if (left.present && r.panel_visuals[1].surface != 0) {
    if (set_visual(r, r.panel_visuals[1], left, rect)) changed = true;
    bits |= 0b10;
  }
  if (right.present && r.panel_visuals[2].surface != 0) {
    if (set_visual(r, r.panel_visuals[2], right, rect)) changed = true;
    bits |= 0b100;
  }
  return finish_frame(rt, r, rect, bits, changed, false, false);
}

// The same for a single panel; index must be below kWindowCount, as it is used unchecked.
bool dcomp_move_panel(OverlayRuntime& rt, DcompRenderer& r, std::size_t index, const GameClientRect& rect,
                      const PanelPlacement& placement) {
  bool changed = false;
  const auto bit = static_cast<std::uint8_t>(1u << index);
  std::uint8_t bits = r.panel_bits & static_cast<std::uint8_t>(~bit);
  if (placement.present && r.panel_visuals[index].surface != 0) {
    if (set_visual(r, r.panel_visuals[index], placement, rect)) changed = true;
    bits |= bit;
  }
  return finish_frame(rt, r, rect, bits, changed, false, false);
}

bool dcomp_commit_markers(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                          const std::array<PanelPlacement, kMarkerVisuals>& markers, bool force) {
  bool changed = false;
  set_markers(r, rect, markers, changed);
  return finish_frame(rt, r, rect, r.panel_bits, changed, force, false);
}

// Empties the tree but keeps surfaces and cached offsets, so a later frame only has to attach the
// visuals again. Clearing the bit fields is what makes that frame do so.
void dcomp_hide(OverlayBackend& backend, DcompRenderer& r) {
  bool removed = false;
  if (r.marker_bits != 0) {
    r.device->remove_all_visuals(r.marker_container);
    r.marker_bits = 0;
    removed = true;
  }
  if (r.panel_bits != 0 || r.container_attached) {
    r.device->remove_all_visuals(r.root);
    r.panel_bits = 0;
    r.container_attached = false;
    removed = true;
  }
  if (removed)
    if (const HResult hr = r.device->commit(); hr < 0) r.last_hresult = hr;
  // Asks the backend as well, because the window can be visible while the cached flag says
  // otherwise.
  if (r.window_shown || backend.is_visible(r.window)) backend.hide_window(r.window);
  r.window_shown = false;
}

void overlay_recover_renderer(OverlayRuntime& rt, HResult hr) {
  OverlaySignals& sg = rt.signals();
  OverlayBackend& be = *rt.backend;
  // Non-negative codes are stored as -1, so the signal always holds a negative value after a loss.
  sg.renderer_last_error.store(hr < -1 ? hr : -1);
  // Both timers stop before the renderer and its window are destroyed.
  overlay_set_drag_timer(rt, false);
  overlay_set_tick_timer(rt, false);
  if (rt.renderer) {
    dcomp_renderer_destroy(be, *rt.renderer);
    rt.renderer.reset();
  }
  sg.any_window_shown.store(0);

  const auto now = rt.clock->now();
  // A clock reading earlier than the last attempt also counts as too soon. A loss 1000 ms after a
  // rebuild does not wait for the remaining 500 ms; it goes straight to the layered windows.
  const bool too_soon = rt.last_recreate_at && (now < *rt.last_recreate_at ||
                                                now - *rt.last_recreate_at < std::chrono::milliseconds(1500));
  const bool allowed = rt.recreate_count <= 2 && !too_soon;
  const bool have_names = !rt.class_name.empty() && !rt.composition_title.empty();
  bool installed = false;

  auto apply_capture = [&] {
    rt.capture_state = 2;
    const bool hide = rt.handle->settings()->with([](const AppConfig& c) { return c.hide_overlay_from_capture; });
    overlay_set_capture_exclusion(rt, hide);
  };

  if (allowed && have_names) {
    // Counted before the attempt, so a rebuild that fails uses up one of the three as well.
    rt.recreate_count += 1;
    rt.last_recreate_at = now;
    const WindowId w = be.create_window(OverlayWindowKind::composition, -1, rt.composition_title);
    if (w != 0) {
      auto r = dcomp_renderer_create(be, w);
      if (r) {
        rt.renderer = std::move(*r);
        sg.hwnd.store(w);
        sg.composition_active.store(1);
        sg.renderer_recreations.fetch_add(1);
        apply_capture();
        installed = true;
      } else {
        // A failed create leaves the window with this function.
        be.destroy_window(w);
      }
    }
  }
  if (!installed && have_names) {
    // All new windows are made before any old slot is touched, so a partial failure only has to
    // destroy the new ones.
    std::array<WindowId, kWindowCount> made{};
    bool all = true;
    for (std::size_t i = 0; i < kWindowCount; ++i) {
      made[i] = be.create_window(OverlayWindowKind::layered, static_cast<std::int32_t>(i), kWindowTitles[i]);
      if (made[i] == 0) {
        all = false;
        break;
      }
    }
    if (all) {
      for (std::size_t i = 0; i < kWindowCount; ++i) {
        WindowSlot& s = rt.windows[i];
        if (s.window != 0) {
          // The bitmap is released by window id, so it goes before the window does.
          be.release_bitmap(s.window);
          be.destroy_window(s.window);
        }
        s = WindowSlot{};
        s.window = made[i];
      }
      sg.hwnd.store(made[0]);
      sg.composition_active.store(0);
      sg.gdi_fallback.store(1);
      sg.any_window_shown.store(0);
      apply_capture();
      installed = true;
    } else {
      for (const WindowId w : made)
        if (w != 0) be.destroy_window(w);
    }
  }
  if (!installed) {
    // No window is left: the overlay stays dark; the stop still reaches the thread itself.
    sg.hwnd.store(0);
    sg.composition_active.store(0);
    return;
  }
  // The new windows hold no drawn content yet, so the caches are emptied before the redraw is
  // posted.
  rt.side_caches.clear_render_caches();
  rt.table_cache.clear();
  sg.window_version.fetch_add(1);
  rt.handle->post_if_idle(sg.pending_redraw, kMsgRedraw);
}

}  // namespace kestrom::overlay
