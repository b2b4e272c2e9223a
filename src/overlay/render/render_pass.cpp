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
  if (ws.has_bitmap && ws.generation == cs.generation && ws.width == s.width() && ws.height == s.height()) return true;
  const std::size_t n = std::min(s.pixels.bytes.size(), static_cast<std::size_t>(s.width()) * s.height() * 4);
  if (!rt.backend->set_bitmap(slot.window, s.width(), s.height(), std::span(s.pixels.bytes).first(n))) {
    ws = WindowSurface{};
    return false;
  }
  ws = {true, cs.generation, s.width(), s.height()};
  slot.dirty = true;
  slot.placed = false;
  return true;
}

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
    if (up == 2) return {};
    if (up == 1) changed = true;
  } else if (!window_surface_update(rt, rt.windows[index], *cs)) {
    return {};
  }
  return place_at(rect, sx.value_or(s.x), s.y, s.width(), s.height());
}

bool key_needs(const WidgetDrawKey& k, std::uint64_t content, std::uint64_t hash, std::int32_t w, std::int32_t h,
               std::uint64_t phase) {
  return !k.valid || k.content_version != content || k.settings_hash != hash || k.w != w || k.h != h ||
         k.phase != phase;
}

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

PanelRect rect_of(const CachedSurface& cs, std::optional<std::int32_t> x = std::nullopt) {
  const WidgetSurface& s = cs.surface;
  return {x.value_or(s.x), s.y, s.width(), s.height()};
}

}  // namespace

namespace {
// What a colour setting falls back to while its text is no colour.
const AppConfig& setting_defaults() {
  static const AppConfig defaults;
  return defaults;
}
}  // namespace

OverlayColor background_color(const AppConfig& c) {
  if (!c.bg_color.empty()) return parse_hex_color(c.bg_color, setting_defaults().bg_color);
  if (c.bg_style == "navy") return 0x1E0F05;
  if (c.bg_style == "pitch_black") return 0x000000;
  return 0x120C08;
}

bool any_enemy_reloading(const std::vector<RosterRow>& enemies,
                         const std::unordered_map<std::string, ReloadTimer>& timers, Instant now) {
  for (const RosterRow& r : enemies) {
    if (r.dead != 0) continue;
    const auto it = timers.find(r.name);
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
    if (e.state == SixthSenseRecord::State::spotted) return true;
    if (e.state == SixthSenseRecord::State::unspotted && timer_on && seconds_f32(e.since, now) < 7.15f) return true;
  }
  return false;
}

bool target_reloading(const std::unordered_map<std::string, ReloadTimer>& timers, Instant now,
                      const std::string& name) {
  const auto it = timers.find(name);
  return it != timers.end() && it->second.duration_s - seconds_f32(it->second.shot, now) > 0.0f;
}

void overlay_render_all(OverlayRuntime& rt) {
  OverlaySignals& sg = rt.signals();
  OverlayHandle& handle = *rt.handle;

  // 1. Capture exclusion first, every pass.
  const bool hide_capture = handle.settings()->with([](const AppConfig& c) { return c.hide_overlay_from_capture; });
  overlay_set_capture_exclusion(rt, hide_capture);

  // 2.-3. Wanted and a usable game window.
  const bool wanted = sg.want_roster.load() || sg.want_voice_banner.load() || sg.want_voice_banner_preview.load() ||
                      sg.want_balance_preview.load() || sg.want_network_warning.load();
  if (!wanted || !sg.game_visible.load()) return overlay_hide_all(rt);
  std::optional<GameClientRect> game;
  if (rt.tracker()) game = rt.tracker()->read_game_window_state();
  if (!game) return overlay_hide_all(rt);
  const GameClientRect rect = *game;
  const std::int32_t W = rect.width;
  const std::int32_t H = rect.height;

  // 4. A new battle empties the caches.
  const std::uint64_t battle = sg.battle_version.load();
  if (battle != rt.seen_battle_version) {
    rt.seen_battle_version = battle;
    rt.side_caches.clear_render_caches();
    rt.table_cache.clear();
    rt.table_key.valid = rt.allied_key.valid = rt.enemy_key.valid = false;
    rt.crosshair_key.valid = rt.quest_key.valid = rt.markers_key.valid = false;
  }

  // 5. Copy, settings lock first. The content version is read first: a change stored while
  // the copy is taken raises it past this value, so the next pass draws that change.
  const std::uint64_t content = sg.content_version.load();
  AppConfig cfg;
  OverlayShared shared;
  handle.settings()->with([&](const AppConfig& c) {
    cfg = c;
    handle.shared()->with([&](const OverlayShared& s) { shared = s; });
  });
  const RenderSnapshot snap = make_snapshot(shared);

  // 6. Nothing to draw.
  const bool voice_preview = sg.want_voice_banner_preview.load() != 0;
  const bool balance_preview = sg.want_balance_preview.load() != 0;
  const bool net_warning = sg.want_network_warning.load() != 0;
  if (shared.active == 0 && !voice_preview && !balance_preview && !net_warning && shared.voice_banner.kind == BannerKind::none)
    return overlay_hide_all(rt);

  // 7. Drawing context.
  if (!rt.backend->begin_update()) {
    sg.render_failures.fetch_add(1);
    return;
  }
  rt.backend->end_update();
  if (rt.text == nullptr) {
    sg.render_failures.fetch_add(1);
    return;
  }
  TextRasterizer& ctx = *rt.text;
  if (ensure_list_fonts(rt.list_fonts, ctx, static_cast<std::int32_t>(cfg.font_size), H)) {
    rt.side_caches.clear_render_caches();
    rt.table_cache.clear();
    rt.table_key.valid = rt.allied_key.valid = rt.enemy_key.valid = false;
    rt.crosshair_key.valid = rt.quest_key.valid = rt.markers_key.valid = false;
    rt.voice_banner_key.reset();
    rt.network_warning_key.reset();
    rt.balance_key.valid = false;
  }

  // 8. Style values.
  const OverlayColor bg_color = background_color(cfg);
  const Rgb8 bg = rgb_of(bg_color);
  const auto bg_alpha = static_cast<std::uint8_t>(std::clamp<std::uint32_t>(cfg.bg_darkness, 20, 240));
  const std::uint8_t overlay_alpha = percent_alpha(cfg.overlay_opacity);
  rt.panel_alpha = overlay_alpha;
  const UiLanguage lang = i18n::parse_language(cfg.language);
  const i18n::Texts& texts = i18n::texts_for(lang);
  const std::array<std::int32_t, 3> size_key{W, H, static_cast<std::int32_t>(cfg.font_size)};
  const float vbx = OverlaySignals::load_f32(sg.voice_banner_x);
  const float vby = OverlaySignals::load_f32(sg.voice_banner_y);

  // 9. Voice banner.
  std::optional<VoiceBannerContent> banner;
  if (shared.voice_banner.kind != BannerKind::none) {
    banner = shared.voice_banner;
  } else if (voice_preview) {
    VoiceBannerContent p;
    p.kind = BannerKind::room;
    p.room_title = std::string(banner_preview_text(lang));
    p.in_room = 1;
    banner = std::move(p);
  }
  if (!banner) {
    rt.voice_banner_key.reset();
    rt.voice_banner_surface.reset();
  } else if (rt.voice_banner_key && banners_equal(rt.voice_banner_key->first, *banner) &&
             rt.voice_banner_key->first.kind == banner->kind && rt.voice_banner_key->second == size_key &&
             rt.voice_banner_surface) {
    if (rt.drag != DragState::voice_banner) {
      WidgetSurface& s = rt.voice_banner_surface->surface;
      const Point p = voice_banner_position(W, H, s.width(), s.height(), vbx, vby);
      s.x = p.x;
      s.y = p.y;
    }
  } else {
    WidgetSurface s = draw_voice_banner(*banner, W, H, vbx, vby, rt.list_fonts.fonts[0], rt.list_fonts.fonts[2], ctx);
    rt.voice_banner_surface = CachedSurface{std::move(s), rt.next_generation()};
    rt.voice_banner_key = std::make_pair(*banner, size_key);
  }

  // 10. Network warning.
  if (net_warning) {
    const bool same = rt.network_warning_key && rt.network_warning_key->first == cfg.language &&
                      rt.network_warning_key->second == size_key && rt.network_warning_surface;
    if (!same) {
      WidgetSurface s = draw_network_warning(W, H, rt.list_fonts.fonts[2], texts.ovl_network_warning, ctx);
      rt.network_warning_surface = CachedSurface{std::move(s), rt.next_generation()};
      rt.network_warning_key = std::make_pair(cfg.language, size_key);
    }
  } else {
    rt.network_warning_key.reset();
    rt.network_warning_surface.reset();
  }

  // 11.
  const std::uint64_t window_version = sg.window_version.load();
  const bool window_changed = window_version != rt.seen_window_version;
  rt.seen_window_version = window_version;
  rt.screen_rect = rect;

  const float bx = OverlaySignals::load_f32(sg.balance_x);
  const float by = OverlaySignals::load_f32(sg.balance_y);
  std::array<PanelPlacement, kWindowCount> placements{};
  std::array<std::uint8_t, kWindowCount> alphas{};
  alphas[kWinTable] = alphas[kWinAlliedList] = alphas[kWinEnemyList] = alphas[kWinBalance] = overlay_alpha;
  alphas[kWinCrosshair] = percent_alpha(cfg.crosshair_card_opacity);
  alphas[kWinVoiceBanner] = 240;
  alphas[kWinQuests] = percent_alpha(cfg.quests_opacity);
  alphas[kWinNetWarning] = 190;
  bool changed = false;
  const bool roster_present = !shared.allies.empty() || !shared.enemies.empty();

  auto balance_draggable = [&] { return balance_preview && rt.balance_surface.has_value(); };

  // 12.-13. The idle frame.
  if (shared.active == 0) {
    overlay_set_tick_timer(rt, false);
    rt.lists_shown = rt.follow_game_lists = rt.lists_placed = false;
    overlay_place_fraction_panel(rt, snap, content, balance_preview, balance_preview, W, H, cfg.font_size, bg_alpha,
                                 bg, bx, by);
    overlay_set_drag_timer(rt, rt.voice_banner_surface.has_value() || balance_draggable());
    std::vector<PanelRect> avoid;
    if (balance_preview && rt.balance_surface) avoid.push_back(rect_of(*rt.balance_surface));
    place_warning(rt, W, H, avoid);
    placements[kWinVoiceBanner] = place_surface(rt, kWinVoiceBanner, 240, changed, rt.voice_banner_surface, rect);
    if (balance_preview)
      placements[kWinBalance] = place_surface(rt, kWinBalance, overlay_alpha, changed, rt.balance_surface, rect);
    placements[kWinNetWarning] = place_surface(rt, kWinNetWarning, 190, changed, rt.network_warning_surface, rect);
    if (rt.renderer) {
      rt.renderer->last_hresult = 0;
      const bool ok = dcomp_commit_frame(rt, *rt.renderer, rect, placements, changed, window_changed);
      if (ok && rt.renderer->last_hresult >= 0)
        sg.any_window_shown.store(rt.renderer->panel_bits != 0 ? 1 : 0);
      else
        overlay_recover_renderer(rt, rt.renderer->last_hresult);
    } else {
      present_gdi(rt, placements, alphas, window_changed);
      const bool shown = rt.windows[kWinVoiceBanner].shown || rt.windows[kWinBalance].shown ||
                         rt.windows[kWinNetWarning].shown;
      sg.any_window_shown.store(shown ? 1 : 0);
      if (shown) sg.cached_win32_visible.store(1);
    }
    return;
  }

  // 14. Timers of the battle frame.
  const Instant now = rt.clock->now();
  const bool reload_on = cfg.show_enemy_reload_beta || (cfg.show_crosshair_card && cfg.show_crosshair_reload) ||
                         (cfg.show_tank_markers && cfg.tank_markers_show_reload);
  const bool reload_running = reload_on && any_enemy_reloading(shared.enemies, shared.reload_timers, now);
  const bool sixth_running = cfg.show_ally_sixth_sense && any_sixth_sense_running(shared.allies, shared.ally_sixth_sense,
                                                                                 cfg.ally_sixth_sense_timer, now);
  overlay_set_tick_timer(rt, reload_running || sixth_running);
  const auto since_start = now - rt.started_at;
  const std::uint64_t phase = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::max<std::int64_t>(
             0, std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count() / 100)));
  const std::uint64_t reload_phase = reload_running ? phase : 0;
  const std::uint64_t sixth_phase = sixth_running ? phase : 0;
  const std::uint64_t any_phase = (reload_running || sixth_running) ? phase : 0;
  const std::uint64_t crosshair_phase =
      (reload_running && cfg.show_crosshair_card && cfg.show_crosshair_reload && shared.crosshair_target &&
       target_reloading(shared.reload_timers, now, *shared.crosshair_target))
          ? reload_phase
          : 0;
  const std::uint64_t hash = overlay_settings_hash(cfg);
  const std::uint64_t enemy_phase = cfg.show_enemy_reload_beta ? reload_phase : 0;
  const std::uint64_t marker_phase = cfg.tank_markers_show_reload ? reload_phase : 0;

  // 15.-16.
  const bool show_table = cfg.display_mode == "both" || cfg.display_mode == "table";
  const bool show_lists = cfg.display_mode == "both" || cfg.display_mode == "ears";
  const bool balance_shown = (cfg.show_win_chance && show_lists) || balance_preview;
  overlay_place_fraction_panel(rt, snap, content, balance_shown, balance_preview, W, H, cfg.font_size, bg_alpha, bg,
                               bx, by);
  overlay_set_drag_timer(rt, rt.voice_banner_surface.has_value() || balance_draggable());

  // 17.-18. Redraw decisions and releases.
  const bool quests_shown = cfg.show_quests_widget && shared.quests.has_value();
  const bool need_table = show_table && key_needs(rt.table_key, content, hash, W, H, any_phase);
  const bool need_left = show_lists && key_needs(rt.allied_key, content, hash, W, H, sixth_phase);
  const bool need_right = show_lists && key_needs(rt.enemy_key, content, hash, W, H, enemy_phase);
  const bool need_card = cfg.show_crosshair_card && key_needs(rt.crosshair_key, content, hash, W, H, crosshair_phase);
  const bool need_quests = quests_shown && key_needs(rt.quest_key, content, hash, W, H, 0);
  const bool markers_key_same = !key_needs(rt.markers_key, content, hash, W, H, 0);
  const bool need_markers = cfg.show_tank_markers && (!markers_key_same || marker_phase != rt.marker_phase);
  if (!show_table) {
    rt.table_surface.reset();
    rt.table_key.valid = false;
  }
  if (!show_lists) {
    rt.allied_list_surface.reset();
    rt.enemy_list_surface.reset();
    rt.allied_key.valid = rt.enemy_key.valid = false;
  }
  if (!cfg.show_crosshair_card) {
    rt.crosshair_surface.reset();
    rt.crosshair_key.valid = false;
  }
  if (!quests_shown) {
    rt.quest_surface.reset();
    rt.quest_key.valid = false;
  }
  if (!cfg.show_tank_markers) {
    rt.markers.clear();
    rt.marker_phase = 0;
  }

  // 19. Drawing.
  const VehicleDirectory* vehicles = handle.context().vehicles.get();
  if (need_table || need_left || need_right || need_card || need_quests || need_markers) {
    const AppConfig& d = setting_defaults();
    const OverlayColor own = parse_hex_color(cfg.self_nick_color, d.self_nick_color);
    const OverlayColor tank = parse_hex_color(cfg.tank_color, d.tank_color);
    const OverlayColor nick = parse_hex_color(cfg.nick_color, d.nick_color);
    const SideListSettings player = side_list_settings(cfg);
    if (need_table) {
      ClassicStyle style;
      style.allies_caption = texts.ovl_allies_caption;
      style.enemies_caption = texts.ovl_enemies_caption;
      std::copy(std::begin(rt.list_fonts.fonts), std::end(rt.list_fonts.fonts), std::begin(style.fonts));
      style.font_size = static_cast<std::int32_t>(cfg.font_size);
      style.screen_w = W;
      style.screen_h = H;
      style.bg = bg;
      style.bg_alpha = bg_alpha;
      style.own = rgb_of(own);
      style.vehicle = rgb_of(tank);
      style.nick = rgb_of(nick);
      style.vehicles = vehicles;
      WidgetSurface s =
          draw_classic_table(snap, classic_table_settings(cfg), style, now, ctx, rt.side_caches.emoji, &rt.table_cache);
      rt.table_surface = CachedSurface{std::move(s), rt.next_generation()};
      rt.table_key = {true, content, hash, W, H, any_phase};
    }
    if (need_left || need_right) {
      EarsStyle style;
      style.avg_caption_a = texts.ovl_avg_caption_a;
      style.avg_caption_b = texts.ovl_avg_caption_b;
      style.f0 = rt.list_fonts.fonts[1];
      style.f1 = rt.list_fonts.fonts[3];
      style.f2 = rt.list_fonts.fonts[4];
      style.w = W;
      style.h = H;
      style.bg_alpha = bg_alpha;
      style.bg = bg;
      style.own = rgb_of(own);
      style.vehicle = rgb_of(tank);
      style.vehicles = vehicles;
      EarsViewResult res = draw_ears_view(snap, player, style, now, rt.side_caches, ctx, need_left, need_right);
      if (need_left) {
        rt.allied_lines = std::move(res.left_lines);
        rt.allied_list_surface.reset();
        if (res.left) rt.allied_list_surface = CachedSurface{std::move(*res.left), rt.next_generation()};
        rt.allied_key = {true, content, hash, W, H, sixth_phase};
      }
      if (need_right) {
        rt.enemy_lines = std::move(res.right_lines);
        rt.enemy_list_surface.reset();
        if (res.right) rt.enemy_list_surface = CachedSurface{std::move(*res.right), rt.next_generation()};
        rt.enemy_key = {true, content, hash, W, H, enemy_phase};
      }
    }
    if (need_card) {
      ensure_card_font(rt.card_font, static_cast<std::int32_t>(cfg.font_size),
                       static_cast<std::int32_t>(cfg.crosshair_card_scale), H);
      CardStyle style{rt.card_font.font, W, H, bg_alpha, bg.r, bg.g, bg.b};
      auto card = draw_crosshair_card(snap, player, crosshair_card_settings(cfg), style, now, ctx, vehicles);
      rt.crosshair_surface.reset();
      if (card) rt.crosshair_surface = CachedSurface{std::move(*card), rt.next_generation()};
      rt.crosshair_key = {true, content, hash, W, H, crosshair_phase};
    }
    if (need_quests) {
      ensure_panel_fonts(rt.panel_fonts, H, static_cast<std::int32_t>(cfg.quests_scale));
      QuestStyle style;
      std::copy(std::begin(rt.panel_fonts.fonts), std::end(rt.panel_fonts.fonts), std::begin(style.fonts));
      style.screen_w = W;
      style.screen_h = H;
      style.bg_alpha = bg_alpha;
      style.bg_r = bg.r;
      style.bg_g = bg.g;
      style.bg_b = bg.b;
      style.language = static_cast<std::uint8_t>(lang);
      auto panel = draw_quests_panel(shared.quests, quest_settings(cfg), style, ctx);
      rt.quest_surface.reset();
      if (panel) rt.quest_surface = CachedSurface{std::move(*panel), rt.next_generation()};
      rt.quest_key = {true, content, hash, W, H, 0};
    }
    if (need_markers) {
      ensure_marker_font(rt.marker_font, static_cast<std::int32_t>(cfg.tank_markers_scale), H);
      const std::vector<MarkerBadge>* previous = markers_key_same ? &rt.markers : nullptr;
      std::vector<MarkerBadge> badges = draw_tank_markers(snap, player, marker_settings(cfg), bg_alpha, bg_color,
                                                          rt.marker_font.font, now, ctx, rt.surface_generation,
                                                          previous);
      if (rt.surface_generation == 0) rt.surface_generation = 1;
      rt.markers = std::move(badges);
      rt.markers_key = {true, content, hash, W, H, 0};
      rt.marker_phase = marker_phase;
    }
  }

  // 20. Side-list placement.
  float f = 0.208f;
  if (cfg.follow_game_ears) {
    const std::uint32_t bits = sg.game_ui_fraction_bits.load();
    if (bits != 0xffffffffu)
      f = std::bit_cast<float>(bits);
    else if (shared.game_ui_fraction)
      f = *shared.game_ui_fraction;
  }
  const auto [left_offset, right_edge] = ears_side_offsets(W, f, cfg.ears_x_offset);
  rt.lists_shown = show_lists;
  rt.follow_game_lists = cfg.follow_game_ears;
  rt.ears_x_offset = cfg.ears_x_offset;
  rt.markers_enabled = cfg.show_tank_markers;
  rt.marker_anchor_mode = cfg.tank_markers_pos;
  rt.marker_alpha = percent_alpha(cfg.tank_markers_opacity);
  rt.marker_y_offset = cfg.tank_markers_y_offset;
  rt.lists_placed = show_lists;
  rt.left_offset = left_offset;
  rt.right_edge = right_edge;
  {
    std::vector<PanelRect> avoid;
    if (show_table && rt.table_surface) avoid.push_back(rect_of(*rt.table_surface));
    if (show_lists && rt.allied_list_surface) avoid.push_back(rect_of(*rt.allied_list_surface, left_offset));
    if (show_lists && rt.enemy_list_surface)
      avoid.push_back(rect_of(*rt.enemy_list_surface, right_edge - rt.enemy_list_surface->surface.width()));
    if (balance_shown && rt.balance_surface) avoid.push_back(rect_of(*rt.balance_surface));
    place_warning(rt, W, H, avoid);
  }

  // 21. Drag and click timer, final.
  const bool clickable =
      sg.want_roster.load() &&
      ((show_lists && rt.allied_list_surface && !rt.allied_list_surface->surface.regions.empty()) ||
       (rt.table_surface && !rt.table_surface->surface.regions.empty()));
  overlay_set_drag_timer(rt, rt.voice_banner_surface.has_value() || balance_draggable() || clickable);

  // 22. Presentation.
  if (show_table) placements[kWinTable] = place_surface(rt, kWinTable, overlay_alpha, changed, rt.table_surface, rect);
  if (show_lists) {
    placements[kWinAlliedList] =
        place_surface(rt, kWinAlliedList, overlay_alpha, changed, rt.allied_list_surface, rect, left_offset);
    if (rt.enemy_list_surface)
      placements[kWinEnemyList] = place_surface(rt, kWinEnemyList, overlay_alpha, changed, rt.enemy_list_surface, rect,
                                                right_edge - rt.enemy_list_surface->surface.width());
  }
  if (cfg.show_crosshair_card)
    placements[kWinCrosshair] =
        place_surface(rt, kWinCrosshair, alphas[kWinCrosshair], changed, rt.crosshair_surface, rect);
  placements[kWinVoiceBanner] = place_surface(rt, kWinVoiceBanner, 240, changed, rt.voice_banner_surface, rect);
  if (cfg.show_quests_widget)
    placements[kWinQuests] = place_surface(rt, kWinQuests, alphas[kWinQuests], changed, rt.quest_surface, rect);
  if (balance_shown)
    placements[kWinBalance] = place_surface(rt, kWinBalance, overlay_alpha, changed, rt.balance_surface, rect);
  placements[kWinNetWarning] = place_surface(rt, kWinNetWarning, 190, changed, rt.network_warning_surface, rect);

  if (rt.renderer) {
    DcompRenderer& r = *rt.renderer;
    r.last_hresult = 0;
    const MarkerLayout markers = layout_marker_visuals(rt, rect);
    const bool ok = dcomp_present_frame(rt, r, rect, placements, markers.placements, changed || markers.uploaded,
                                        window_changed);
    if (ok && rt.renderer && rt.renderer->last_hresult >= 0) {
      const bool attached = rt.renderer->attached();
      sg.any_window_shown.store(attached ? 1 : 0);
      if (!attached && roster_present) sg.hidden_with_rosters.fetch_add(1);
    } else {
      overlay_recover_renderer(rt, rt.renderer ? rt.renderer->last_hresult : -1);
    }
  } else {
    present_gdi(rt, placements, alphas, window_changed);
    const bool shown = any_slot_shown(rt);
    sg.any_window_shown.store(shown ? 1 : 0);
    if (shown) sg.cached_win32_visible.store(1);
    if (!shown && roster_present) sg.hidden_with_rosters.fetch_add(1);
  }
}

}  // namespace kestrom::overlay
