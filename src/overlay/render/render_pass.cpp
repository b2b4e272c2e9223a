// One render pass: copies the settings and the battle view, redraws only the widgets whose
// inputs changed, brings them into the windows or composition panels and presents the frame.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "i18n/language.h"
#include "i18n/texts.h"
#include "overlay/views/classic_table.h"
#include "overlay/views/crosshair_card.h"
#include "overlay/overlay_runtime.h"
#include "overlay/render/overlay_settings.h"
#include "overlay/views/panels.h"
#include "overlay/views/quest_panel.h"
#include "overlay/views/reload_estimator.h"

namespace kestrom::overlay {
namespace {

using i18n::UiLanguage;


Rgb8 rgb_of(OverlayColor c) { return {color_r(c), color_g(c), color_b(c)}; }

std::string_view banner_preview_text(UiLanguage lang) { return i18n::texts(lang).ovl_banner_preview; }

// Works on the already copied battle state, so it needs no lock. Only the current ears layout is
// carried over, and each sixth-sense record is reduced to its start time and a mark the views can
// draw.
RenderSnapshot make_snapshot(const OverlayShared& s) {
  RenderSnapshot snap;
  snap.allies = s.allies;
  snap.enemies = s.enemies;
  snap.crosshair_target = s.crosshair_target;
  snap.ears_layout = s.ears.current;
  snap.player_stats = s.player_stats;
  snap.voice_speaking_ids = s.voice_speaking_ids;
  snap.voice_speaking_names = s.voice_speaking_names;
  snap.reload_timers = s.reload_timers;
  for (const auto& [name, r] : s.ally_sixth_sense) {
    SixthSenseEntry e;
    e.first = r.since;
    // Spotted and unspotted keep their meaning; any further record state becomes other, so a state
    // added to the record later still maps to a valid mark.
    e.mark = r.state == SixthSenseRecord::State::spotted     ? SixthSenseEntry::Mark::spotted
             : r.state == SixthSenseRecord::State::unspotted ? SixthSenseEntry::Mark::unspotted
                                                             : SixthSenseEntry::Mark::other;
    snap.ally_sixth_sense.emplace(name, e);
  }
  return snap;
}

// GDI: the window's bitmap takes the surface (skipped when it holds that generation already).
bool window_surface_update(OverlayRuntime& rt, WindowSlot& slot, const CachedSurface& cs) {
  const WidgetSurface& s = cs.surface;
  if (s.width() < 1 || s.height() < 1) return false;
  WindowSurface& ws = slot.surface;
  // The size is compared along with the generation, so a bitmap is reused only when both agree.
  // Changing a surface's x or y leaves its generation alone, which is why a pure move costs no
  // copy.
  if (ws.has_bitmap && ws.generation == cs.generation && ws.width == s.width() && ws.height == s.height()) return true;
  // Four bytes per pixel with no row padding: a 200 by 50 surface needs 40000 bytes. The minimum
  // keeps first(n) inside the vector, since asking a span for more than it holds is undefined.
  const std::size_t n = std::min(s.pixels.bytes.size(), static_cast<std::size_t>(s.width()) * s.height() * 4);
  if (!rt.backend->set_bitmap(slot.window, s.width(), s.height(), std::span(s.pixels.bytes).first(n))) {
    // Forgetting the recorded bitmap makes the next pass try again instead of taking the early
    // return for a generation that was not stored.
    ws = WindowSurface{};
    return false;
  }
  ws = {true, cs.generation, s.width(), s.height()};
  // A new bitmap needs both a repaint and a new placement, even when the window's rectangle is the
  // same as before.
  slot.dirty = true;
  slot.placed = false;
  return true;
}

// sx and sy are relative to the game's client area, whose origin and size go along for the
// clipping. An empty surface or an empty client area gives a default placement.
PanelPlacement place_at(const GameClientRect& r, std::int32_t sx, std::int32_t sy, std::int32_t w, std::int32_t h) {
  if (w < 1 || h < 1 || r.width < 1 || r.height < 1) return {};
  return clip_to_rect(r.x, r.y, r.width, r.height, sx, sy, w, h);
}

// Both placement forms; `sx` overrides the surface's own x (the side lists).
PanelPlacement place_surface(OverlayRuntime& rt, std::size_t index, std::uint8_t alpha, bool& changed,
                             const std::optional<CachedSurface>& cs, const GameClientRect& rect,
                             std::optional<std::int32_t> sx = std::nullopt) {
  if (!cs) return {};
  const WidgetSurface& s = cs->surface;
  if (rt.renderer) {
    DcompRenderer& r = *rt.renderer;
    const int up = dcomp_upload_surface(r, r.panel_visuals[index], cs->generation, s.width(), s.height(),
                                        s.pixels.bytes, alpha);
    // Result 2 gives up the placement for this pass, and 1 marks the frame as changed so the
    // caller can pass that on to the commit. The GDI branch leaves changed alone, because its
    // slots carry their own dirty flag.
    if (up == 2) return {};
    if (up == 1) changed = true;
  } else if (!window_surface_update(rt, rt.windows[index], *cs)) {
    return {};
  }
  return place_at(rect, sx.value_or(s.x), s.y, s.width(), s.height());
}

// True when the view must be drawn again. Every input that can alter the picture has to be part of
// the key: one left out would let a stale surface stay on screen. An invalid key asks for a redraw
// whatever its other fields hold.
bool key_needs(const WidgetDrawKey& k, std::uint64_t content, std::uint64_t hash, std::int32_t w, std::int32_t h,
               std::uint64_t phase) {
  return !k.valid || k.content_version != content || k.settings_hash != hash || k.w != w || k.h != h ||
         k.phase != phase;
}

// Builds one plan per window slot, in slot order. A slot without a present placement still gets a
// plan, with an empty optional, so that windows no longer wanted are handled too.
void present_gdi(OverlayRuntime& rt, const std::array<PanelPlacement, kWindowCount>& placements,
                 const std::array<std::uint8_t, kWindowCount>& alphas, bool force) {
  std::vector<WindowPlan> plans;
  for (std::size_t i = 0; i < kWindowCount; ++i) {
    std::optional<PanelPlacement> p;
    if (placements[i].present) p = placements[i];
    plans.push_back(plan_window_update(rt.windows[i], i, p, alphas[i], force));
  }
  overlay_present_windows(rt, plans, false);
}

// The network warning goes where it covers none of `avoid`; only its place changes.
void place_warning(OverlayRuntime& rt, std::int32_t w, std::int32_t h, std::span<const PanelRect> avoid) {
  if (!rt.network_warning_surface) return;
  WidgetSurface& s = rt.network_warning_surface->surface;
  const Point p = place_network_warning(s.width(), s.height(), w, h, avoid);
  s.x = p.x;
  s.y = p.y;
}

// The x override is for the side lists, whose horizontal position comes from the frame's offsets
// and not from the surface.
PanelRect rect_of(const CachedSurface& cs, std::optional<std::int32_t> x = std::nullopt) {
  const WidgetSurface& s = cs.surface;
  return {x.value_or(s.x), s.y, s.width(), s.height()};
}

}  // namespace

namespace {
// What a colour setting falls back to while its text is no colour.
const AppConfig& setting_defaults() {
  // Built once on first use and shared by every later call; the returned reference stays valid for
  // the rest of the program.
  static const AppConfig defaults;
  return defaults;
}
}  // namespace

// A custom colour text wins over the named style. A text that is no colour falls back to the
// default background setting, not to the style.
OverlayColor background_color(const AppConfig& c) {
  if (!c.bg_color.empty()) return parse_hex_color(c.bg_color, setting_defaults().bg_color);
  // The literals are 0x00BBGGRR like a parsed colour: 0x1E0F05 is red 5, green 15, blue 30. An
  // unknown style name gets the last colour below.
  if (c.bg_style == "navy") return 0x1E0F05;
  if (c.bg_style == "pitch_black") return 0x000000;
  return 0x120C08;
}

// Timers are matched to living enemies by name, so a timer left behind by a destroyed tank does
// not keep the countdown running.
bool any_enemy_reloading(const std::vector<RosterRow>& enemies,
                         const std::unordered_map<std::string, ReloadTimer>& timers, Instant now) {
  for (const RosterRow& r : enemies) {
    if (r.dead != 0) continue;
    const auto it = timers.find(r.name);
    // Time left is the reload duration minus the seconds since the shot: 8.0 s with the shot 3.5 s
    // ago leaves 4.5 s and counts as running. At exactly 0 the reload is over.
    if (it != timers.end() && it->second.duration_s - seconds_f32(it->second.shot, now) > 0.0f) return true;
  }
  return false;
}

bool any_sixth_sense_running(const std::vector<RosterRow>& allies,
                             const std::unordered_map<std::string, SixthSenseRecord>& records, bool timer_on,
                             Instant now) {
  for (const RosterRow& r : allies) {
    if (r.dead != 0) continue;
    const auto it = records.find(r.name);
    if (it == records.end()) continue;
    const SixthSenseRecord& e = it->second;
    // A spotted ally counts as running without a time limit and whatever timer_on says; only the
    // unspotted state below expires.
    if (e.state == SixthSenseRecord::State::spotted) return true;
    // After being unspotted the countdown lasts 7.15 s: at 7.1 s the ally still counts, at 7.2 s
    // no longer. With the timer option off this state needs no ticking at all.
    if (e.state == SixthSenseRecord::State::unspotted && timer_on && seconds_f32(e.since, now) < 7.15f) return true;
  }
  return false;
}

// The same time-left rule as for the enemy list, for one name. It does not look at the roster, so
// a dead target is not filtered out here.
bool target_reloading(const std::unordered_map<std::string, ReloadTimer>& timers, Instant now,
                      const std::string& name) {
  const auto it = timers.find(name);
  return it != timers.end() && it->second.duration_s - seconds_f32(it->second.shot, now) > 0.0f;
}

namespace {

// What one pass works from: the game's client area, the copied settings and battle state,
// the style every view takes, and the placements the frame presents.
struct Frame {
  // A Frame lives for one pass. Its settings and battle state are copies, so drawing reads
  // consistent values without holding a lock while other threads go on changing the originals.
  GameClientRect rect{};
  std::int32_t W = 0;
  std::int32_t H = 0;
  std::uint64_t content = 0;
  AppConfig cfg;
  OverlayShared shared;
  RenderSnapshot snap;
  bool voice_preview = false;
  bool balance_preview = false;
  bool net_warning = false;
  TextRasterizer* ctx = nullptr;

  OverlayColor bg_color = 0;
  Rgb8 bg;
  std::uint8_t bg_alpha = 0;
  std::uint8_t overlay_alpha = 0;
  UiLanguage lang{};
  const i18n::Texts* texts = nullptr;
  // Width, height and font size. The voice banner and the network warning keep this triple in
  // their keys, so a change to any of the three redraws them.
  std::array<std::int32_t, 3> size_key{};
  float vbx = 0.0f;
  float vby = 0.0f;

  // Set when the game window's version moved since the last pass. It is kept apart from changed,
  // which reports new pixels, because a moved window needs new positions but no new pictures.
  bool window_changed = false;
  float bx = 0.0f;
  float by = 0.0f;
  // Slots that no step fills keep the default placement, so a view is left out of the frame simply
  // by not being placed.
  std::array<PanelPlacement, kWindowCount> placements{};
  std::array<std::uint8_t, kWindowCount> alphas{};
  bool changed = false;
  // Taken from the copied state; it lets the battle frame count passes in which there were rosters
  // but nothing ended up on screen.
  bool roster_present = false;

  // The battle frame only.
  Instant now{};
  std::uint64_t hash = 0;
  bool show_table = false;
  bool show_lists = false;
  bool balance_shown = false;
  bool quests_shown = false;
  std::int32_t left_offset = 0;
  std::int32_t right_edge = 0;
};

// Animation phases of the battle frame: a running countdown redraws its view every 100 ms.
struct Phases {
  std::uint64_t reload = 0;
  std::uint64_t sixth = 0;
  // Runs while either countdown does; the table uses it, so a tick of the reload or the
  // sixth-sense countdown redraws it.
  std::uint64_t any = 0;
  std::uint64_t crosshair = 0;
  std::uint64_t enemy = 0;
  std::uint64_t marker = 0;
};

// Which views this pass draws anew.
struct Redraws {
  bool table = false;
  bool left = false;
  bool right = false;
  bool card = false;
  bool quests = false;
  bool markers = false;
  // Tells whether everything but the countdown step is unchanged. It is a hint for redraw_markers
  // and not a redraw request, so any() leaves it out.
  bool markers_key_same = false;
  bool any() const { return table || left || right || card || quests || markers; }
};

// The colours and the side-list settings the redrawn views share.
struct ViewColors {
  OverlayColor own = 0;
  OverlayColor tank = 0;
  OverlayColor nick = 0;
  SideListSettings player;
};

// Capture exclusion first, every pass; then the game window, when anything is wanted and the
// game is visible.
std::optional<GameClientRect> wanted_game_window(OverlayRuntime& rt) {
  OverlaySignals& sg = rt.signals();
  // Only one flag is read under the settings lock; the full copy is taken later, once the pass is
  // known to have something to draw.
  const bool hide_capture = rt.handle->settings()->with([](const AppConfig& c) { return c.hide_overlay_from_capture; });
  overlay_set_capture_exclusion(rt, hide_capture);
  const bool wanted = sg.want_roster.load() || sg.want_voice_banner.load() || sg.want_voice_banner_preview.load() ||
                      sg.want_balance_preview.load() || sg.want_network_warning.load();
  // An empty result covers three cases alike, nothing wanted, game hidden or no tracker, and the
  // caller hides the overlay for each.
  if (!wanted || !sg.game_visible.load()) return std::nullopt;
  if (!rt.tracker()) return std::nullopt;
  return rt.tracker()->read_game_window_state();
}

// Marks every battle view stale but keeps the surfaces that are already drawn; each is replaced
// when its view is next redrawn or released when the view is switched off. The banner, the warning
// and the balance panel have their own keys, which are not touched here.
void drop_view_caches(OverlayRuntime& rt) {
  rt.side_caches.clear_render_caches();
  rt.table_cache.clear();
  rt.table_key.valid = rt.allied_key.valid = rt.enemy_key.valid = false;
  rt.crosshair_key.valid = rt.quest_key.valid = rt.markers_key.valid = false;
}

// A new battle empties the caches.
void forget_previous_battle(OverlayRuntime& rt) {
  const std::uint64_t battle = rt.signals().battle_version.load();
  // Compared for inequality, so battles that started and ended between two passes are noticed as a
  // single change.
  if (battle == rt.seen_battle_version) return;
  rt.seen_battle_version = battle;
  drop_view_caches(rt);
}

// Copy, settings lock first. The content version is read first: a change stored while
// the copy is taken raises it past this value, so the next pass draws that change.
void copy_frame_input(OverlayRuntime& rt, Frame& f) {
  OverlaySignals& sg = rt.signals();
  OverlayHandle& handle = *rt.handle;
  f.content = sg.content_version.load();
  // The battle state's lock is taken inside the settings lock. Code that needs both must take them
  // in this same order, or two threads could each hold one and wait for the other. Only copying
  // happens inside; drawing starts after both are released.
  handle.settings()->with([&](const AppConfig& c) {
    f.cfg = c;
    handle.shared()->with([&](const OverlayShared& s) { f.shared = s; });
  });
  f.snap = make_snapshot(f.shared);
  f.voice_preview = sg.want_voice_banner_preview.load() != 0;
  f.balance_preview = sg.want_balance_preview.load() != 0;
  f.net_warning = sg.want_network_warning.load() != 0;
}

// The previews and the network warning count on their own, so they can be shown outside a battle.
// When all of these are off the caller hides the overlay instead of presenting an empty frame.
bool nothing_to_draw(const Frame& f) {
  return f.shared.active == 0 && !f.voice_preview && !f.balance_preview && !f.net_warning &&
         f.shared.voice_banner.kind == BannerKind::none;
}

// The drawing context and the list fonts for this screen height; new fonts make every drawn
// view stale. False (a counted render failure) when there is no context.
bool open_drawing_context(OverlayRuntime& rt, Frame& f) {
  OverlaySignals& sg = rt.signals();
  // The begin and end pair brackets no drawing; it only finds out whether the backend can be drawn
  // to before any view relies on it.
  if (!rt.backend->begin_update()) {
    sg.render_failures.fetch_add(1);
    return false;
  }
  rt.backend->end_update();
  if (rt.text == nullptr) {
    sg.render_failures.fetch_add(1);
    return false;
  }
  f.ctx = rt.text;
  // Runs before any view is updated. The banner, warning and balance keys are dropped as well,
  // because a key that still matched would keep a picture drawn with the old fonts.
  if (ensure_list_fonts(rt.list_fonts, *f.ctx, static_cast<std::int32_t>(f.cfg.font_size), f.H)) {
    drop_view_caches(rt);
    rt.voice_banner_key.reset();
    rt.network_warning_key.reset();
    rt.balance_key.valid = false;
  }
  return true;
}

void take_style(OverlayRuntime& rt, Frame& f) {
  const OverlaySignals& sg = rt.signals();
  f.bg_color = background_color(f.cfg);
  f.bg = rgb_of(f.bg_color);
  // Kept within 20 to 240 whatever the setting holds: 0 becomes 20 and 255 becomes 240, so the
  // background is neither fully clear nor fully opaque.
  f.bg_alpha = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(f.cfg.bg_darkness, 20, 240));
  f.overlay_alpha = percent_alpha(f.cfg.overlay_opacity);
  // Stored in the runtime as well, so it outlives this frame.
  rt.panel_alpha = f.overlay_alpha;
  f.lang = i18n::parse_language(f.cfg.language);
  f.texts = &i18n::texts_for(f.lang);
  f.size_key = {f.W, f.H, static_cast<std::int32_t>(f.cfg.font_size)};
  f.vbx = OverlaySignals::load_f32(sg.voice_banner_x);
  f.vby = OverlaySignals::load_f32(sg.voice_banner_y);
}

// The voice banner: the room's or the invitation's, else the preview; an unchanged banner
// only moves.
void update_voice_banner(OverlayRuntime& rt, const Frame& f) {
  std::optional<VoiceBannerContent> banner;
  // A real banner always wins over the preview, so opening the preview does not cover a room or an
  // invitation.
  if (f.shared.voice_banner.kind != BannerKind::none) {
    banner = f.shared.voice_banner;
  } else if (f.voice_preview) {
    VoiceBannerContent p;
    p.kind = BannerKind::room;
    p.room_title = std::string(banner_preview_text(f.lang));
    p.in_room = 1;
    banner = std::move(p);
  }
  if (!banner) {
    rt.voice_banner_key.reset();
    rt.voice_banner_surface.reset();
  } else if (rt.voice_banner_key && banners_equal(rt.voice_banner_key->first, *banner) &&
             rt.voice_banner_key->first.kind == banner->kind && rt.voice_banner_key->second == f.size_key &&
             rt.voice_banner_surface) {
    // During a drag the surface keeps its current position. Recomputing it from the stored
    // fractions here could pull the banner away from the pointer.
    if (rt.drag != DragState::voice_banner) {
      WidgetSurface& s = rt.voice_banner_surface->surface;
      const Point p = voice_banner_position(f.W, f.H, s.width(), s.height(), f.vbx, f.vby);
      s.x = p.x;
      s.y = p.y;
    }
  } else {
    WidgetSurface s = draw_voice_banner(*banner, f.W, f.H, f.vbx, f.vby, rt.list_fonts.fonts[0],
                                        rt.list_fonts.fonts[2], *f.ctx);
    // The new generation number is what makes the next placement upload these pixels; the key is
    // stored together with it so later passes can skip the drawing.
    rt.voice_banner_surface = CachedSurface{std::move(s), rt.next_generation()};
    rt.voice_banner_key = std::make_pair(*banner, f.size_key);
  }
}

void update_network_warning(OverlayRuntime& rt, const Frame& f) {
  if (f.net_warning) {
    // The text depends on the language alone, so language and size key are enough to recognise an
    // unchanged picture. Its place is worked out later, once the other panels are known.
    const bool same = rt.network_warning_key && rt.network_warning_key->first == f.cfg.language &&
                      rt.network_warning_key->second == f.size_key && rt.network_warning_surface;
    if (!same) {
      WidgetSurface s = draw_network_warning(f.W, f.H, rt.list_fonts.fonts[2], f.texts->ovl_network_warning, *f.ctx);
      rt.network_warning_surface = CachedSurface{std::move(s), rt.next_generation()};
      rt.network_warning_key = std::make_pair(f.cfg.language, f.size_key);
    }
  } else {
    rt.network_warning_key.reset();
    rt.network_warning_surface.reset();
  }
}

// Whether the game window moved since the last pass, and every window's alpha.
void begin_placement(OverlayRuntime& rt, Frame& f) {
  OverlaySignals& sg = rt.signals();
  // Read once into a local: comparing and storing the same value means a move that arrives in
  // between is still seen as a change on the next pass.
  const std::uint64_t window_version = sg.window_version.load();
  f.window_changed = window_version != rt.seen_window_version;
  rt.seen_window_version = window_version;
  rt.screen_rect = f.rect;

  f.bx = OverlaySignals::load_f32(sg.balance_x);
  f.by = OverlaySignals::load_f32(sg.balance_y);
  // These values feed the GDI plans, while the composition path gets its alpha through
  // place_surface. The constants 240 and 190 below appear again in those calls, so a change has to
  // be made in both places.
  f.alphas[kWinTable] = f.alphas[kWinAlliedList] = f.alphas[kWinEnemyList] = f.alphas[kWinBalance] = f.overlay_alpha;
  f.alphas[kWinCrosshair] = percent_alpha(f.cfg.crosshair_card_opacity);
  f.alphas[kWinVoiceBanner] = 240;
  f.alphas[kWinQuests] = percent_alpha(f.cfg.quests_opacity);
  f.alphas[kWinNetWarning] = 190;
  f.roster_present = !f.shared.allies.empty() || !f.shared.enemies.empty();
}

// The balance panel can be dragged only during its preview; in a normal battle it may be visible
// without keeping the drag timer alive.
bool balance_draggable(const OverlayRuntime& rt, const Frame& f) {
  return f.balance_preview && rt.balance_surface.has_value();
}

// Outside a battle: the voice banner, the balance preview and the network warning only.
void present_idle_frame(OverlayRuntime& rt, Frame& f) {
  OverlaySignals& sg = rt.signals();
  overlay_set_tick_timer(rt, false);
  // Clears the flags that place_side_lists sets during a battle, so nothing goes on treating the
  // lists as shown or placed after it ends.
  rt.lists_shown = rt.follow_game_lists = rt.lists_placed = false;
  overlay_place_fraction_panel(rt, f.snap, f.content, f.balance_preview, f.balance_preview, f.W, f.H, f.cfg.font_size,
                               f.bg_alpha, f.bg, f.bx, f.by);
  // Comes after the balance panel's placement, because it asks whether rt.balance_surface exists.
  overlay_set_drag_timer(rt, rt.voice_banner_surface.has_value() || balance_draggable(rt, f));
  std::vector<PanelRect> avoid;
  if (f.balance_preview && rt.balance_surface) avoid.push_back(rect_of(*rt.balance_surface));
  place_warning(rt, f.W, f.H, avoid);
  auto& placements = f.placements;
  placements[kWinVoiceBanner] = place_surface(rt, kWinVoiceBanner, 240, f.changed, rt.voice_banner_surface, f.rect);
  if (f.balance_preview)
    placements[kWinBalance] = place_surface(rt, kWinBalance, f.overlay_alpha, f.changed, rt.balance_surface, f.rect);
  placements[kWinNetWarning] = place_surface(rt, kWinNetWarning, 190, f.changed, rt.network_warning_surface, f.rect);
  if (rt.renderer) {
    // Zeroed before the commit so that the value checked afterwards belongs to this frame and not
    // to an earlier failure.
    rt.renderer->last_hresult = 0;
    const bool ok = dcomp_commit_frame(rt, *rt.renderer, f.rect, placements, f.changed, f.window_changed);
    // Both the return value and the stored result must be good. Otherwise the renderer is
    // recovered and the shown flag keeps its previous value.
    if (ok && rt.renderer->last_hresult >= 0)
      sg.any_window_shown.store(rt.renderer->panel_bits != 0 ? 1 : 0);
    else
      overlay_recover_renderer(rt, rt.renderer->last_hresult);
  } else {
    present_gdi(rt, placements, f.alphas, f.window_changed);
    const bool shown =
        rt.windows[kWinVoiceBanner].shown || rt.windows[kWinBalance].shown || rt.windows[kWinNetWarning].shown;
    sg.any_window_shown.store(shown ? 1 : 0);
    if (shown) sg.cached_win32_visible.store(1);
  }
}

// The tick timer runs while a countdown does; each view's phase is the 100 ms step while
// its own countdown runs, else 0.
Phases battle_phases(OverlayRuntime& rt, Frame& f) {
  const AppConfig& cfg = f.cfg;
  const OverlayShared& shared = f.shared;
  f.now = rt.clock->now();
  const Instant now = f.now;
  // A reload countdown matters only if some enabled view displays it. With all three off the
  // roster is not searched and the tick timer is not kept running for reloads.
  const bool reload_on = cfg.show_enemy_reload_beta || (cfg.show_crosshair_card && cfg.show_crosshair_reload) ||
                         (cfg.show_tank_markers && cfg.tank_markers_show_reload);
  const bool reload_running = reload_on && any_enemy_reloading(shared.enemies, shared.reload_timers, now);
  const bool sixth_running = cfg.show_ally_sixth_sense && any_sixth_sense_running(shared.allies, shared.ally_sixth_sense,
                                                                                 cfg.ally_sixth_sense_timer, now);
  overlay_set_tick_timer(rt, reload_running || sixth_running);
  const auto since_start = now - rt.started_at;
  // Steps of 100 ms since the start: 1234 ms gives 12. A negative span is raised to 0 before the
  // unsigned cast, which would otherwise turn it into a huge number, and the outer minimum of 1
  // keeps a running countdown apart from 0, which means none is running.
  const std::uint64_t phase = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::max<std::int64_t>(
             0, std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count() / 100)));
  Phases p;
  p.reload = reload_running ? phase : 0;
  p.sixth = sixth_running ? phase : 0;
  p.any = (reload_running || sixth_running) ? phase : 0;
  // The card ticks only while the tank under the crosshair is itself reloading; other enemies'
  // reloads do not redraw it.
  p.crosshair = (reload_running && cfg.show_crosshair_card && cfg.show_crosshair_reload && shared.crosshair_target &&
                 target_reloading(shared.reload_timers, now, *shared.crosshair_target))
                    ? p.reload
                    : 0;
  f.hash = overlay_settings_hash(cfg);
  p.enemy = cfg.show_enemy_reload_beta ? p.reload : 0;
  p.marker = cfg.tank_markers_show_reload ? p.reload : 0;
  return p;
}

// Which views the display mode shows, and the balance panel in its place.
void lay_out_battle_frame(OverlayRuntime& rt, Frame& f) {
  const AppConfig& cfg = f.cfg;
  // Any mode other than both, table or ears shows neither the table nor the lists.
  f.show_table = cfg.display_mode == "both" || cfg.display_mode == "table";
  f.show_lists = cfg.display_mode == "both" || cfg.display_mode == "ears";
  // The win chance belongs to the side lists, so table mode hides it; the preview shows the panel
  // in any mode.
  f.balance_shown = (cfg.show_win_chance && f.show_lists) || f.balance_preview;
  overlay_place_fraction_panel(rt, f.snap, f.content, f.balance_shown, f.balance_preview, f.W, f.H, cfg.font_size,
                               f.bg_alpha, f.bg, f.bx, f.by);
  overlay_set_drag_timer(rt, rt.voice_banner_surface.has_value() || balance_draggable(rt, f));
  f.quests_shown = cfg.show_quests_widget && f.shared.quests.has_value();
}

// Only compares keys and changes nothing in the runtime. A view that is switched off is never
// asked for, so an invalid key on a hidden view costs no drawing.
Redraws redraw_decisions(const OverlayRuntime& rt, const Frame& f, const Phases& p) {
  const AppConfig& cfg = f.cfg;
  const std::uint64_t content = f.content;
  const std::uint64_t hash = f.hash;
  Redraws need;
  need.table = f.show_table && key_needs(rt.table_key, content, hash, f.W, f.H, p.any);
  need.left = f.show_lists && key_needs(rt.allied_key, content, hash, f.W, f.H, p.sixth);
  need.right = f.show_lists && key_needs(rt.enemy_key, content, hash, f.W, f.H, p.enemy);
  need.card = cfg.show_crosshair_card && key_needs(rt.crosshair_key, content, hash, f.W, f.H, p.crosshair);
  need.quests = f.quests_shown && key_needs(rt.quest_key, content, hash, f.W, f.H, 0);
  // The markers' key is tested with phase 0 and the countdown step is compared on its own. A mere
  // tick therefore redraws the badges but still reports the key as the same, which lets
  // redraw_markers hand over the previous ones.
  need.markers_key_same = !key_needs(rt.markers_key, content, hash, f.W, f.H, 0);
  need.markers = cfg.show_tank_markers && (!need.markers_key_same || p.marker != rt.marker_phase);
  return need;
}

// Views that are switched off let go of their surfaces.
void release_hidden_views(OverlayRuntime& rt, const Frame& f) {
  if (!f.show_table) {
    rt.table_surface.reset();
    rt.table_key.valid = false;
  }
  if (!f.show_lists) {
    rt.allied_list_surface.reset();
    rt.enemy_list_surface.reset();
    rt.allied_key.valid = rt.enemy_key.valid = false;
  }
  if (!f.cfg.show_crosshair_card) {
    rt.crosshair_surface.reset();
    rt.crosshair_key.valid = false;
  }
  if (!f.quests_shown) {
    rt.quest_surface.reset();
    rt.quest_key.valid = false;
  }
  if (!f.cfg.show_tank_markers) {
    rt.markers.clear();
    rt.marker_phase = 0;
  }
}

void redraw_table(OverlayRuntime& rt, const Frame& f, const Phases& p, const ViewColors& colors,
                  const VehicleDirectory* vehicles) {
  ClassicStyle style;
  style.allies_caption = f.texts->ovl_allies_caption;
  style.enemies_caption = f.texts->ovl_enemies_caption;
  std::copy(std::begin(rt.list_fonts.fonts), std::end(rt.list_fonts.fonts), std::begin(style.fonts));
  style.font_size = static_cast<std::int32_t>(f.cfg.font_size);
  style.screen_w = f.W;
  style.screen_h = f.H;
  style.bg = f.bg;
  style.bg_alpha = f.bg_alpha;
  style.own = rgb_of(colors.own);
  style.vehicle = rgb_of(colors.tank);
  style.nick = rgb_of(colors.nick);
  style.vehicles = vehicles;
  WidgetSurface s = draw_classic_table(f.snap, classic_table_settings(f.cfg), style, f.now, *f.ctx,
                                       rt.side_caches.emoji, &rt.table_cache);
  rt.table_surface = CachedSurface{std::move(s), rt.next_generation()};
  // The key holds the same phase that redraw_decisions compares, here any. Storing a different one
  // would redraw the table on every pass or miss ticks.
  rt.table_key = {true, f.content, f.hash, f.W, f.H, p.any};
}

void redraw_side_lists(OverlayRuntime& rt, const Frame& f, const Phases& p, const Redraws& need,
                       const ViewColors& colors, const VehicleDirectory* vehicles) {
  EarsStyle style;
  style.avg_caption_a = f.texts->ovl_avg_caption_a;
  style.avg_caption_b = f.texts->ovl_avg_caption_b;
  style.f0 = rt.list_fonts.fonts[1];
  style.f1 = rt.list_fonts.fonts[3];
  style.f2 = rt.list_fonts.fonts[4];
  style.w = f.W;
  style.h = f.H;
  style.bg_alpha = f.bg_alpha;
  style.bg = f.bg;
  style.own = rgb_of(colors.own);
  style.vehicle = rgb_of(colors.tank);
  style.vehicles = vehicles;
  // One call serves both lists; the two flags say which sides to draw. Only the requested sides of
  // the result are taken over below, so the other list keeps its surface and its key.
  EarsViewResult res =
      draw_ears_view(f.snap, colors.player, style, f.now, rt.side_caches, *f.ctx, need.left, need.right);
  if (need.left) {
    rt.allied_lines = std::move(res.left_lines);
    // Cleared first because the view may return no surface; the old list would otherwise stay on
    // screen. The key is still marked valid, so an empty result is not drawn again until an input
    // changes.
    rt.allied_list_surface.reset();
    if (res.left) rt.allied_list_surface = CachedSurface{std::move(*res.left), rt.next_generation()};
    rt.allied_key = {true, f.content, f.hash, f.W, f.H, p.sixth};
  }
  if (need.right) {
    rt.enemy_lines = std::move(res.right_lines);
    rt.enemy_list_surface.reset();
    if (res.right) rt.enemy_list_surface = CachedSurface{std::move(*res.right), rt.next_generation()};
    rt.enemy_key = {true, f.content, f.hash, f.W, f.H, p.enemy};
  }
}

void redraw_crosshair_card(OverlayRuntime& rt, const Frame& f, const Phases& p, const ViewColors& colors,
                           const VehicleDirectory* vehicles) {
  // The card has its own font, which follows the font size, the card's scale and the screen
  // height, so it is brought up to date before the style takes it.
  ensure_card_font(rt.card_font, static_cast<std::int32_t>(f.cfg.font_size),
                   static_cast<std::int32_t>(f.cfg.crosshair_card_scale), f.H);
  CardStyle style{rt.card_font.font, f.W, f.H, f.bg_alpha, f.bg.r, f.bg.g, f.bg.b};
  auto card = draw_crosshair_card(f.snap, colors.player, crosshair_card_settings(f.cfg), style, f.now, *f.ctx, vehicles);
  rt.crosshair_surface.reset();
  // The card can be absent, and then no surface is left to place. The key is recorded either way.
  if (card) rt.crosshair_surface = CachedSurface{std::move(*card), rt.next_generation()};
  rt.crosshair_key = {true, f.content, f.hash, f.W, f.H, p.crosshair};
}

void redraw_quests(OverlayRuntime& rt, const Frame& f) {
  ensure_panel_fonts(rt.panel_fonts, f.H, static_cast<std::int32_t>(f.cfg.quests_scale));
  QuestStyle style;
  std::copy(std::begin(rt.panel_fonts.fonts), std::end(rt.panel_fonts.fonts), std::begin(style.fonts));
  style.screen_w = f.W;
  style.screen_h = f.H;
  style.bg_alpha = f.bg_alpha;
  style.bg_r = f.bg.r;
  style.bg_g = f.bg.g;
  style.bg_b = f.bg.b;
  style.language = static_cast<std::uint8_t>(f.lang);
  auto panel = draw_quests_panel(f.shared.quests, quest_settings(f.cfg), style, *f.ctx);
  rt.quest_surface.reset();
  if (panel) rt.quest_surface = CachedSurface{std::move(*panel), rt.next_generation()};
  // Phase 0 matches the 0 used in redraw_decisions: this panel has no countdown and changes only
  // with content, settings or size.
  rt.quest_key = {true, f.content, f.hash, f.W, f.H, 0};
}

void redraw_markers(OverlayRuntime& rt, const Frame& f, const Phases& p, const Redraws& need,
                    const ViewColors& colors) {
  ensure_marker_font(rt.marker_font, static_cast<std::int32_t>(f.cfg.tank_markers_scale), f.H);
  // The old badges are offered only when nothing but the countdown moved; after any other change
  // they could show outdated data. The pointer refers to rt.markers, so that vector may be
  // replaced only after the drawing call returns.
  const std::vector<MarkerBadge>* previous = need.markers_key_same ? &rt.markers : nullptr;
  std::vector<MarkerBadge> badges = draw_tank_markers(f.snap, colors.player, marker_settings(f.cfg), f.bg_alpha,
                                                      f.bg_color, rt.marker_font.font, f.now, *f.ctx,
                                                      rt.surface_generation, previous);
  if (rt.surface_generation == 0) rt.surface_generation = 1;
  rt.markers = std::move(badges);
  rt.markers_key = {true, f.content, f.hash, f.W, f.H, 0};
  // Remembered apart from the key, so that the next pass can tell a tick from a real change.
  rt.marker_phase = p.marker;
}

void redraw_views(OverlayRuntime& rt, const Frame& f, const Phases& p, const Redraws& need) {
  // An unchanged pass stops here, before the colour texts are parsed and the settings are
  // converted.
  if (!need.any()) return;
  // A plain pointer for the length of the drawing calls; the context keeps the ownership.
  const VehicleDirectory* vehicles = rt.handle->context().vehicles.get();
  const AppConfig& d = setting_defaults();
  ViewColors colors;
  colors.own = parse_hex_color(f.cfg.self_nick_color, d.self_nick_color);
  colors.tank = parse_hex_color(f.cfg.tank_color, d.tank_color);
  colors.nick = parse_hex_color(f.cfg.nick_color, d.nick_color);
  colors.player = side_list_settings(f.cfg);
  if (need.table) redraw_table(rt, f, p, colors, vehicles);
  if (need.left || need.right) redraw_side_lists(rt, f, p, need, colors, vehicles);
  if (need.card) redraw_crosshair_card(rt, f, p, colors, vehicles);
  if (need.quests) redraw_quests(rt, f);
  if (need.markers) redraw_markers(rt, f, p, need, colors);
}

// The side lists beside the game's own team lists (or at the fixed fraction), what the fast
// re-placements need of them, and the network warning clear of every shown panel.
void place_side_lists(OverlayRuntime& rt, Frame& f) {
  const AppConfig& cfg = f.cfg;
  float fraction = 0.208f;
  if (cfg.follow_game_ears) {
    // All bits set stands for no value from the live signal. Then the fraction copied with the
    // battle state is used, and failing that the fixed one above. Read once, so the test and the
    // conversion see the same bits.
    const std::uint32_t bits = rt.signals().game_ui_fraction_bits.load();
    if (bits != 0xffffffffu)
      fraction = std::bit_cast<float>(bits);
    else if (f.shared.game_ui_fraction)
      fraction = *f.shared.game_ui_fraction;
  }
  // Worked out afresh every pass, so a changed fraction moves the lists without redrawing them.
  const auto [left_offset, right_edge] = ears_side_offsets(f.W, fraction, cfg.ears_x_offset);
  f.left_offset = left_offset;
  f.right_edge = right_edge;
  rt.lists_shown = f.show_lists;
  rt.follow_game_lists = cfg.follow_game_ears;
  rt.ears_x_offset = cfg.ears_x_offset;
  rt.markers_enabled = cfg.show_tank_markers;
  rt.marker_anchor_mode = cfg.tank_markers_pos;
  rt.marker_alpha = percent_alpha(cfg.tank_markers_opacity);
  rt.marker_y_offset = cfg.tank_markers_y_offset;
  rt.lists_placed = f.show_lists;
  rt.left_offset = left_offset;
  rt.right_edge = right_edge;

  // Only shown panels are collected. The lists enter with their frame offsets, because the x
  // stored in their surfaces is not where they end up.
  std::vector<PanelRect> avoid;
  if (f.show_table && rt.table_surface) avoid.push_back(rect_of(*rt.table_surface));
  if (f.show_lists && rt.allied_list_surface) avoid.push_back(rect_of(*rt.allied_list_surface, left_offset));
  // The right list is anchored by its right edge: with an edge at 1900 and a width of 300 it
  // starts at x 1600. The null check comes first because the width is read from the surface.
  if (f.show_lists && rt.enemy_list_surface)
    avoid.push_back(rect_of(*rt.enemy_list_surface, right_edge - rt.enemy_list_surface->surface.width()));
  if (f.balance_shown && rt.balance_surface) avoid.push_back(rect_of(*rt.balance_surface));
  place_warning(rt, f.W, f.H, avoid);
}

// The drag and click timer runs while anything can be dragged or clicked.
void update_click_timer(OverlayRuntime& rt, const Frame& f) {
  // Clicks count only while the roster is wanted. The table needs no test of show_table, since
  // release_hidden_views has already dropped its surface when it is hidden.
  const bool clickable =
      rt.signals().want_roster.load() &&
      ((f.show_lists && rt.allied_list_surface && !rt.allied_list_surface->surface.regions.empty()) ||
       (rt.table_surface && !rt.table_surface->surface.regions.empty()));
  // Sets the timer again after lay_out_battle_frame, because the clickable regions are known only
  // once the lists and the table have been redrawn.
  overlay_set_drag_timer(rt, rt.voice_banner_surface.has_value() || balance_draggable(rt, f) || clickable);
}

void present_battle_frame(OverlayRuntime& rt, Frame& f) {
  OverlaySignals& sg = rt.signals();
  const AppConfig& cfg = f.cfg;
  const GameClientRect& rect = f.rect;
  auto& placements = f.placements;
  bool& changed = f.changed;
  if (f.show_table)
    placements[kWinTable] = place_surface(rt, kWinTable, f.overlay_alpha, changed, rt.table_surface, rect);
  if (f.show_lists) {
    placements[kWinAlliedList] =
        place_surface(rt, kWinAlliedList, f.overlay_alpha, changed, rt.allied_list_surface, rect, f.left_offset);
    // The check guards the width read in the arguments below, which are evaluated before
    // place_surface could notice a missing surface.
    if (rt.enemy_list_surface)
      placements[kWinEnemyList] = place_surface(rt, kWinEnemyList, f.overlay_alpha, changed, rt.enemy_list_surface,
                                                rect, f.right_edge - rt.enemy_list_surface->surface.width());
  }
  if (cfg.show_crosshair_card)
    placements[kWinCrosshair] =
        place_surface(rt, kWinCrosshair, f.alphas[kWinCrosshair], changed, rt.crosshair_surface, rect);
  placements[kWinVoiceBanner] = place_surface(rt, kWinVoiceBanner, 240, changed, rt.voice_banner_surface, rect);
  if (cfg.show_quests_widget)
    placements[kWinQuests] = place_surface(rt, kWinQuests, f.alphas[kWinQuests], changed, rt.quest_surface, rect);
  if (f.balance_shown)
    placements[kWinBalance] = place_surface(rt, kWinBalance, f.overlay_alpha, changed, rt.balance_surface, rect);
  placements[kWinNetWarning] = place_surface(rt, kWinNetWarning, 190, changed, rt.network_warning_surface, rect);

  if (rt.renderer) {
    DcompRenderer& r = *rt.renderer;
    r.last_hresult = 0;
    // Markers are laid out before the frame is presented, since their placements go into the same
    // call. Freshly uploaded badges count as a change even when no panel has one.
    const MarkerLayout markers = layout_marker_visuals(rt, rect);
    const bool ok = dcomp_present_frame(rt, r, rect, placements, markers.placements, changed || markers.uploaded,
                                        f.window_changed);
    // The renderer is tested again after the call instead of relying on the reference taken above;
    // if it is gone, recovery gets -1 as the result code.
    if (ok && rt.renderer && rt.renderer->last_hresult >= 0) {
      const bool attached = rt.renderer->attached();
      sg.any_window_shown.store(attached ? 1 : 0);
      // Counts passes that had a roster yet left nothing attached.
      if (!attached && f.roster_present) sg.hidden_with_rosters.fetch_add(1);
    } else {
      overlay_recover_renderer(rt, rt.renderer ? rt.renderer->last_hresult : -1);
    }
  } else {
    present_gdi(rt, placements, f.alphas, f.window_changed);
    // Looks at all slots, unlike the idle frame, which asks only about the three windows it can
    // show.
    const bool shown = any_slot_shown(rt);
    sg.any_window_shown.store(shown ? 1 : 0);
    if (shown) sg.cached_win32_visible.store(1);
    if (!shown && f.roster_present) sg.hidden_with_rosters.fetch_add(1);
  }
}

}  // namespace

// The steps build on each other: input is copied, fonts and style are settled, stale views are
// redrawn, and only then are positions worked out and the frame presented. Placement has to follow
// redrawing because it depends on the new surfaces' sizes.
void overlay_render_all(OverlayRuntime& rt) {
  const std::optional<GameClientRect> game = wanted_game_window(rt);
  if (!game) return overlay_hide_all(rt);
  Frame f;
  f.rect = *game;
  f.W = game->width;
  f.H = game->height;

  forget_previous_battle(rt);
  copy_frame_input(rt, f);
  // Asked before the drawing context is opened, so an idle overlay cannot add to the render
  // failure count.
  if (nothing_to_draw(f)) return overlay_hide_all(rt);
  // Returns without hiding, so a failed pass leaves on screen what the last one presented. The
  // battle version is already noted by then, and the invalid keys still force the redraw later.
  if (!open_drawing_context(rt, f)) return;
  take_style(rt, f);
  update_voice_banner(rt, f);
  update_network_warning(rt, f);
  begin_placement(rt, f);
  // Outside a battle the pass ends here, before the countdowns, the display mode and the battle
  // views are looked at.
  if (f.shared.active == 0) return present_idle_frame(rt, f);

  const Phases phases = battle_phases(rt, f);
  lay_out_battle_frame(rt, f);
  // Decided before the hidden views are released. The two steps do not interfere: this one asks
  // only for views that are shown, and the next one touches only those that are not.
  const Redraws need = redraw_decisions(rt, f, phases);
  release_hidden_views(rt, f);
  redraw_views(rt, f, phases, need);
  place_side_lists(rt, f);
  update_click_timer(rt, f);
  present_battle_frame(rt, f);
}

}  // namespace kestrom::overlay
