/*
 * Takes battle, voice and window state from callers, stores it for the render side and asks for a
 * redraw when something relevant changed. Content lives in OverlayShared; flags, positions and
 * counters live in OverlaySignals, where they can be read without the shared state. A typical
 * setter compares and stores within one shared_->with call, then bumps the content version, then
 * posts, so the new state is in place before the message goes out. show and hide record whether
 * the game's window is there and where, and the want flags decide between them.
 */
#include "overlay/overlay_handle.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "common/text/text.h"
#include "overlay/views/gun_table.h"
#include "overlay/render/overlay_settings.h"
#include "overlay/views/reload_estimator.h"
#include "overlay/views/side_lists.h"

namespace kestrom::overlay {
namespace {

// An absent text and an empty one count as different.
bool opt_text_equal(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// Exact comparison: a NaN differs even from itself and so counts as a change.
bool opt_float_equal(const std::optional<float>& a, const std::optional<float>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// Compares position by position, so the same entries in another order count as a change.
bool quest_entries_equal(const std::vector<QuestEntry>& a, const std::vector<QuestEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const QuestEntry& x = a[i];
    const QuestEntry& y = b[i];
    if (x.detail != y.detail || x.progress != y.progress || x.target != y.target || x.extra != y.extra ||
        x.live != y.live || x.completed != y.completed || x.survival != y.survival || x.alive != y.alive ||
        x.kind != y.kind)
      return false;
  }
  return true;
}

template <class Map>
bool speaker_maps_equal(const Map& stored, const Map& next) {
  if (stored.size() != next.size()) return false;
  for (const auto& [key, value] : stored) {
    const auto it = next.find(key);
    if (it == next.end() || it->second.user_id != value.user_id || it->second.state != value.state) return false;
  }
  return true;
}

}  // namespace

// Order matters here. A list that holds a NaN counts as changed at each call, even when the caller
// passes the same one again.
bool anchors_equal(const std::vector<GameUiAnchor>& a, const std::vector<GameUiAnchor>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const GameUiAnchor& x = a[i];
    const GameUiAnchor& y = b[i];
    // Plain float comparison: a NaN never equals anything.
    if (!(x.center_x == y.center_x && x.top == y.top && x.bottom == y.bottom && x.center_y == y.center_y &&
          x.half_width == y.half_width && x.name == y.name))
      return false;
  }
  return true;
}

// Decides whether update_rosters has anything to do, so a row field has to be tested here for its
// change alone to be taken over. Row order counts too.
bool roster_rows_equal(const std::vector<RosterRow>& a, const std::vector<RosterRow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const RosterRow& x = a[i];
    const RosterRow& y = b[i];
    if (x.vehicle_id != y.vehicle_id || x.dead != y.dead || x.stat_key != y.stat_key || x.clip != y.clip ||
        x.name != y.name || !opt_text_equal(x.clan_tag, y.clan_tag) || x.nickname != y.nickname ||
        !opt_text_equal(x.vehicle_name, y.vehicle_name))
      return false;
  }
  return true;
}

// Two absent states are equal. The entries are compared first, then the HUD part, which can be
// absent on its own.
bool quest_states_equal(const std::optional<QuestPanelState>& a, const std::optional<QuestPanelState>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (!quest_entries_equal(a->entries, b->entries)) return false;
  if (a->hud.has_value() != b->hud.has_value()) return false;
  if (!a->hud) return true;
  const QuestHud& x = *a->hud;
  const QuestHud& y = *b->hud;
  return x.x0 == y.x0 && x.y0 == y.y0 && x.x1 == y.x1 && x.y1 == y.y1 && opt_float_equal(x.hud_value_a, y.hud_value_a) &&
         opt_float_equal(x.hud_value_b, y.hud_value_b);
}

bool banners_equal(const VoiceBannerContent& a, const VoiceBannerContent& b) {
  // Without a kind there is no banner, so leftover fields in two such contents do not count as a
  // change.
  if (a.kind == BannerKind::none && b.kind == BannerKind::none) return true;
  if (a.kind == BannerKind::none || b.kind == BannerKind::none) return false;
  return a.kind == b.kind && a.invitation_id == b.invitation_id && a.hint == b.hint &&
         opt_text_equal(a.invitation, b.invitation) && opt_text_equal(a.room_title, b.room_title) &&
         opt_text_equal(a.speakers, b.speakers) && a.in_room == b.in_room && a.can_join == b.can_join &&
         a.mic_muted == b.mic_muted && a.sound_muted == b.sound_muted && a.voice_active == b.voice_active;
}

void OverlaySignals::set_waker(std::shared_ptr<OverlayWaker> w) {
  std::lock_guard lock(waker_mutex_);
  waker_ = std::move(w);
}

// Hands out a shared copy, so the caller can post after the lock is released and the waker stays
// alive even if set_waker replaces it meanwhile.
std::shared_ptr<OverlayWaker> OverlaySignals::waker() const {
  std::lock_guard lock(waker_mutex_);
  return waker_;
}

// Floats travel through 32-bit atomics as their bit pattern, so the exact value comes back.
float OverlaySignals::load_f32(const std::atomic<std::uint32_t>& a) { return std::bit_cast<float>(a.load()); }
void OverlaySignals::store_f32(std::atomic<std::uint32_t>& a, float v) { a.store(std::bit_cast<std::uint32_t>(v)); }

FeatureFlags feature_flags(const AppConfig& c) {
  FeatureFlags f;
  // Highlighting the target needs the crosshair state as well, even when the card itself is off.
  f.crosshair_card = (c.highlight_target || c.show_crosshair_card) ? 1 : 0;
  // Enemy reloads are recorded if at least one view shows them: the beta option, the crosshair
  // card with its reload, or the markers with theirs. A sub-option whose parent is off does not
  // count.
  f.enemy_reload = (c.show_enemy_reload_beta || (c.show_crosshair_card && c.show_crosshair_reload) ||
                    (c.show_tank_markers && c.tank_markers_show_reload))
                       ? 1
                       : 0;
  f.follow_game_ears = c.follow_game_ears ? 1 : 0;
  return f;
}

// Moves each ally's record through spotted, unspotted and expired, and returns whether something
// visible changed. Time passes only through these calls. Last seen at 10.00 s, an ally missing at
// 10.10 stays spotted; missing at 10.25 it becomes unspotted, and expires at the first call from
// 17.25 on. A new sighting returns it to spotted from either later state.
bool update_sixth_sense_entries(std::unordered_map<std::string, SixthSenseRecord>& records,
                                const std::vector<RosterRow>& allies, const std::vector<std::string>& spotted,
                                Instant now) {
  using State = SixthSenseRecord::State;
  bool changed = false;
  const std::size_t before = records.size();
  // Drops records of allies that died or left the roster. This has to come before the loop, which
  // looks only at allies still listed.
  std::erase_if(records, [&](const auto& item) {
    return std::none_of(allies.begin(), allies.end(),
                        [&](const RosterRow& r) { return r.dead == 0 && r.name == item.first; });
  });
  if (records.size() < before) changed = true;

  for (const RosterRow& ally : allies) {
    // Spotted names are matched without regard to ASCII case, but the record is keyed by the
    // roster's spelling, which the exact comparison above relies on.
    const bool is_spotted = std::any_of(spotted.begin(), spotted.end(),
                                        [&](const std::string& n) { return text::ascii_iequals(n, ally.name); });
    const auto it = records.find(ally.name);
    if (it == records.end()) {
      // A dead ally keeps no record (the first step just dropped it).
      if (is_spotted && ally.dead == 0) {
        records.emplace(ally.name, SixthSenseRecord{now, now, State::spotted});
        changed = true;
      }
      continue;
    }
    SixthSenseRecord& r = it->second;
    switch (r.state) {
      case State::spotted:
        if (is_spotted) {
          // Only the time is refreshed; changed stays false, so an ally who remains spotted causes
          // no redraw.
          r.last_seen = now;
        } else if (seconds_f32(r.last_seen, now) >= 0.22f) {
          r = {now, now, State::unspotted};
          changed = true;
        }
        break;
      case State::unspotted:
        if (is_spotted) {
          r = {now, now, State::spotted};
          changed = true;
        } else if (seconds_f32(r.since, now) >= 7.0f) {
          // The record stays in the map as expired; since is left alone because no later step
          // measures from it.
          r.state = State::expired;
          changed = true;
        }
        break;
      case State::expired:
        if (is_spotted) {
          r = {now, now, State::spotted};
          changed = true;
        }
        break;
    }
  }
  return changed;
}

OverlayHandle::OverlayHandle(std::shared_ptr<Locked<OverlayShared>> shared, SharedSettings settings,
                             std::shared_ptr<OverlaySignals> signals, OverlayContext context)
    : shared_(std::move(shared)), settings_(std::move(settings)), signals_(std::move(signals)),
      context_(std::move(context)) {
  // The methods below use the clock without a null check, so a context that brings none gets the
  // real one.
  if (!context_.clock) context_.clock = kestrom::Clock::real();
}

// Posts a message unless one of the same kind is already pending. A successful post leaves the
// flag at 1, so further calls are merged into that message until the flag is cleared elsewhere.
void OverlayHandle::post_if_idle(std::atomic<std::uint8_t>& pending, std::uint32_t message) const {
  if (signals_->hwnd.load() == 0) return;  // the next render tick picks the state up
  // exchange tests and sets in one step, so of two threads arriving together only one posts.
  if (pending.exchange(1) != 0) return;
  const auto waker = signals_->waker();
  if (!waker || !waker->post(message)) {
    // A failed post has to release the flag, or later calls would take the message for pending and
    // stay silent.
    pending.store(0);
    signals_->post_failures.fetch_add(1);
  }
}

// True while at least one part of the overlay has a reason to be shown. Setters that switch a part
// off ask this before hiding, so that the others stay.
bool OverlayHandle::any_wanted() const {
  const OverlaySignals& s = *signals_;
  return s.want_roster.load() || s.want_voice_banner.load() || s.want_voice_banner_preview.load() ||
         s.want_balance_preview.load() || s.want_network_warning.load();
}

// Looks the game's window up again and stores the answer. If it is not found, or there is no
// tracker, game_visible becomes 0, the rectangle is emptied and nothing is posted.
void OverlayHandle::show() {
  std::optional<GameClientRect> rect;
  if (context_.tracker) rect = context_.tracker->read_game_window_state();
  signals_->game_visible.store(rect ? 1 : 0);
  {
    std::lock_guard lock(signals_->game_rect_mutex);
    signals_->game_rect = rect;
  }
  if (rect) {
    // Raised before the redraw is posted, so the redraw already sees the new version.
    signals_->window_version.fetch_add(1);
    post_redraw();
  }
}

// Changes only the flag and the rectangle and leaves the rest to the redraw it posts; contents and
// want flags stay as they are.
void OverlayHandle::hide() {
  signals_->game_visible.store(0);
  {
    std::lock_guard lock(signals_->game_rect_mutex);
    signals_->game_rect.reset();
  }
  post_redraw();
}

// Ending a battle hides the overlay only if no banner, preview or warning still wants it. The
// rosters themselves are kept.
void OverlayHandle::set_roster_active(bool active) {
  shared_->with([&](OverlayShared& s) { s.active = active ? 1 : 0; });
  signals_->want_roster.store(active ? 1 : 0);
  if (any_wanted())
    show();
  else
    hide();
}

// Switching in either direction empties the battle's state first, so preview rows and real rows do
// not mix. Setting the mode it already has does nothing and leaves a running battle alone.
void OverlayHandle::set_preview_mode(bool preview) {
  const bool changed = shared_->with([&](OverlayShared& s) {
    if ((s.preview != 0) == preview) return false;
    s.preview = preview ? 1 : 0;
    s.allies.clear();
    s.enemies.clear();
    s.player_stats.clear();
    s.reload_timers.clear();
    s.ally_sixth_sense.clear();
    s.crosshair_target.reset();
    if (preview) {
      PreviewBattle battle = preview_battle();
      const Instant now = context_.clock->now();
      for (const std::string& name : battle.spotted)
        s.ally_sixth_sense[name] = SixthSenseRecord{now, now, SixthSenseRecord::State::spotted};
      s.allies = std::move(battle.allies);
      s.enemies = std::move(battle.enemies);
      s.player_stats = std::move(battle.stats);
    }
    s.active = preview ? 1 : 0;
    return true;
  });
  if (!changed) return;
  signals_->want_roster.store(preview ? 1 : 0);
  // The versions go up before show posts its redraw, so that redraw meets the new battle.
  signals_->battle_version.fetch_add(1);
  bump_content();
  if (any_wanted())
    show();
  else
    hide();
}

bool OverlayHandle::preview_mode() const {
  return shared_->with([](const OverlayShared& s) { return s.preview != 0; });
}

void OverlayHandle::begin_battle(std::vector<RosterRow> allies, std::vector<RosterRow> enemies, StatsMap stats) {
  // Counted before the lambda below moves enemies away; afterwards the list would be empty.
  signals_->enemies_without_reload.store(rows_without_reload(context_.vehicles.get(), enemies));
  shared_->with([&](OverlayShared& s) {
    s.allies = std::move(allies);
    s.enemies = std::move(enemies);
    s.player_stats = std::move(stats);
    // Timers and sightings are keyed by player name, so those of the last battle could otherwise
    // attach to a player who appears again.
    s.reload_timers.clear();
    s.ally_sixth_sense.clear();
    s.active = 1;
    // A real battle ends the preview; a later set_preview_mode(false) then finds nothing to change
    // and leaves the battle standing.
    s.preview = 0;
  });
  signals_->want_roster.store(1);
  signals_->battle_version.fetch_add(1);
  bump_content();
  show();
}

// Replaces the rosters within a battle and keeps the timers and sightings that still apply. With
// equal lists it returns before the clean-up as well.
void OverlayHandle::update_rosters(std::vector<RosterRow> allies, std::vector<RosterRow> enemies) {
  const Instant now = context_.clock->now();
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    if (roster_rows_equal(s.allies, allies) && roster_rows_equal(s.enemies, enemies)) return false;
    signals_->enemies_without_reload.store(rows_without_reload(context_.vehicles.get(), enemies));
    std::erase_if(s.reload_timers, [&](const auto& item) {
      // A timer goes once its time is up: 8 s of reload and a shot 9 s ago leave -1.
      if (item.second.duration_s - seconds_f32(item.second.shot, now) <= 0.0f) return true;
      // A dead enemy loses the timer. An enemy missing from the new list keeps it until it runs
      // out, whereas the allies' records below go in both cases.
      return std::any_of(enemies.begin(), enemies.end(),
                         [&](const RosterRow& r) { return r.name == item.first && r.dead != 0; });
    });
    std::erase_if(s.ally_sixth_sense, [&](const auto& item) {
      return std::none_of(allies.begin(), allies.end(),
                          [&](const RosterRow& r) { return r.name == item.first && r.dead == 0; });
    });
    // The moves come last, because the two clean-ups above still read the new lists.
    s.allies = std::move(allies);
    s.enemies = std::move(enemies);
    active = s.active != 0;
    return true;
  });
  if (!changed) return;
  bump_content();
  if (active) post_redraw();
}

// Stats are stored outside a battle too; only the redraw waits for an active one.
void OverlayHandle::set_player_stats(StatsMap stats) {
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    if (s.player_stats == stats) return false;
    s.player_stats = std::move(stats);
    active = s.active != 0;
    return true;
  });
  if (!changed) return;
  bump_content();
  if (active) post_redraw();
}

// nullopt removes the panel's state; removing it twice counts as no change.
void OverlayHandle::set_quests(std::optional<QuestPanelState> quests) {
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    if (quest_states_equal(s.quests, quests)) return false;
    s.quests = std::move(quests);
    active = s.active != 0;
    return true;
  });
  if (!changed) return;
  bump_content();
  if (active) post_redraw();
}

void OverlayHandle::update_ears_view(std::optional<EarsLayout> layout) {
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    active = s.active != 0;
    // Compares and stores in one go, so the layout is up to date even when nothing is posted
    // because no battle is active.
    return update_ears_layout(s.ears, layout);
  });
  if (changed && active) {
    bump_content();
    post_redraw();
  }
}

void OverlayHandle::set_game_ui_fraction(std::optional<float> fraction) {
  // An absent fraction is stored as 0xffffffff. As a float that pattern is a NaN, so it cannot be
  // mistaken for a real fraction.
  signals_->game_ui_fraction_bits.store(fraction ? std::bit_cast<std::uint32_t>(*fraction) : 0xffffffffu);
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    const auto& old = s.game_ui_fraction;
    const bool differs =
        old.has_value() != fraction.has_value() || (old && fraction && std::fabs(*old - *fraction) > 1e-5f);
    if (differs) s.game_ui_fraction = fraction;
    active = s.active != 0;
    return differs;
  });
  // A new scale moves windows only while they follow the game's own lists, and a reposition
  // message is enough for that.
  if (changed && active && signals_->feature_follow_game_ears.load())
    post_if_idle(signals_->pending_reposition, kMsgReposition);
}

void OverlayHandle::set_crosshair_target(std::optional<std::string> target) {
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    if (opt_text_equal(s.crosshair_target, target)) return false;
    s.crosshair_target = std::move(target);
    active = s.active != 0;
    return true;
  });
  if (!changed) return;
  bump_content();
  // The target is stored even with the feature off, so it is there when the card is switched on.
  if (active && signals_->feature_crosshair_card.load()) post_redraw();
}

void OverlayHandle::update_reload_timer(const std::string& name, std::optional<std::string> vehicle,
                                        std::uint8_t flag) {
  // With no view that shows reloads, the shot is dropped, so switching one on later brings up no
  // timers for earlier shots.
  if (signals_->feature_enemy_reload.load() == 0) return;
  const Instant now = context_.clock->now();
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    active = s.active != 0;
    std::optional<std::string_view> tag;
    // The view points into vehicle, which lives until this method returns and so outlasts the call
    // below.
    if (vehicle) tag = *vehicle;
    return record_enemy_shot(s.reload_timers, s.enemies, context_.vehicles.get(), name, tag, flag, now);
  });
  if (!changed) return;
  bump_content();
  if (active) post_redraw();
}

// Does nothing when there are no timers, so repeated calls cost no redraw.
void OverlayHandle::clear_reload_timers() {
  const bool changed = shared_->with([](OverlayShared& s) {
    if (s.reload_timers.empty()) return false;
    s.reload_timers.clear();
    return true;
  });
  if (!changed) return;
  bump_content();
  if (signals_->want_roster.load()) post_redraw();
}

// Passes the spotted names on to the records. An empty list matters as well: it is what lets
// spotted allies age into unspotted.
void OverlayHandle::merge_sixth_sense(const std::vector<std::string>& names, bool own_lamp) {
  const Instant now = context_.clock->now();
  std::optional<SideListSettings> own;
  // The settings are read only when the own lamp is lit, and before the shared state is entered,
  // so the two are not held together.
  if (own_lamp) own = side_list_settings(settings_->copy());
  bool active = false;
  const bool changed = shared_->with([&](OverlayShared& s) {
    const std::vector<std::string>* list = &names;
    std::vector<std::string> with_own;
    if (own && !s.allies.empty()) {
      const auto me = std::find_if(s.allies.begin(), s.allies.end(), [&](const RosterRow& r) {
        // Only a living own player can be added; otherwise the caller's list is used as it is,
        // without a copy.
        return r.dead == 0 && is_own_player(*own, r.account_id, r.name);
      });
      if (me != s.allies.end()) {
        with_own = names;
        // Skips the own name if the list already has it in another spelling of case.
        if (std::none_of(with_own.begin(), with_own.end(),
                         [&](const std::string& n) { return text::ascii_iequals(n, me->name); }))
          with_own.push_back(me->name);
        list = &with_own;
      }
    }
    active = s.active != 0;
    return update_sixth_sense_entries(s.ally_sixth_sense, s.allies, *list, now);
  });
  if (!changed) return;
  bump_content();
  if (active) post_redraw();
}

void OverlayHandle::clear_sixth_sense() {
  const bool changed = shared_->with([](OverlayShared& s) {
    if (s.ally_sixth_sense.empty()) return false;
    s.ally_sixth_sense.clear();
    return true;
  });
  if (!changed) return;
  bump_content();
  // Tests the want flag rather than s.active, so no second look at the shared state is needed.
  if (signals_->want_roster.load()) post_redraw();
}

// Stores the speakers and the banner, then works out whether the windows have to appear, be
// redrawn or go. Nothing happens when neither the maps nor the banner changed.
void OverlayHandle::set_voice_speakers(std::unordered_map<std::uint32_t, VoiceSpeaker> ids,
                                       std::unordered_map<std::string, VoiceSpeaker> names,
                                       VoiceBannerContent banner) {
  bool map_changed = false;
  bool banner_changed = false;
  BannerKind new_kind = BannerKind::none;
  shared_->with([&](OverlayShared& s) {
    if (!speaker_maps_equal(s.voice_speaking_ids, ids)) {
      s.voice_speaking_ids = std::move(ids);
      map_changed = true;
    }
    if (!speaker_maps_equal(s.voice_speaking_names, names)) {
      s.voice_speaking_names = std::move(names);
      map_changed = true;
    }
    if (!banners_equal(s.voice_banner, banner)) {
      s.voice_banner = std::move(banner);
      banner_changed = true;
    }
    // Read after the possible move, so it is the stored banner's kind whether or not the banner
    // was replaced.
    new_kind = s.voice_banner.kind;
  });
  if (!map_changed && !banner_changed) return;
  signals_->want_voice_banner.store(new_kind != BannerKind::none ? 1 : 0);
  // A change of the banner alone does not raise the content version; it is covered by the redraw
  // below.
  if (map_changed) bump_content();

  OverlaySignals& sg = *signals_;
  const bool b = sg.want_voice_banner.load() || sg.want_roster.load();
  // show looks the game's window up again, which is needed when nothing is on screen yet. With
  // windows already shown a redraw does, and it also serves to take down what is no longer wanted.
  if (sg.game_visible.load()) {
    if (b) {
      if (sg.any_window_shown.load() == 0)
        show();
      else
        post_redraw();
    } else if (sg.any_window_shown.load() == 1) {
      post_redraw();
    } else if (sg.want_voice_banner_preview.load()) {
      show();
    } else {
      post_redraw();
    }
  } else if (b || sg.want_voice_banner_preview.load()) {
    show();
  } else {
    post_redraw();
  }
}

// Anchors have their own mutex, apart from the shared state. The lock is released before posting,
// so the woken thread does not have to wait for it.
void OverlayHandle::set_game_ui_anchors(std::vector<GameUiAnchor> anchors) {
  bool changed = false;
  {
    std::lock_guard lock(signals_->anchors_mutex);
    if (!anchors_equal(signals_->game_ui_anchors, anchors)) {
      signals_->game_ui_anchors = std::move(anchors);
      changed = true;
    }
  }
  // Outside a battle the anchors are only stored; they ask for a relayout rather than for new
  // content.
  if (changed && signals_->want_roster.load()) post_if_idle(signals_->pending_relayout, kMsgRelayout);
}

void OverlayHandle::clear_game_ui_anchors() {
  {
    std::lock_guard lock(signals_->anchors_mutex);
    // Already empty: returns without posting.
    if (signals_->game_ui_anchors.empty()) return;
    signals_->game_ui_anchors.clear();
  }
  post_if_idle(signals_->pending_relayout, kMsgRelayout);
}

// Stores a position in the signals and, if it is new, in the settings. Both exchanges run before
// the test, so a move along one axis alone is also caught.
void OverlayHandle::set_balance_position(float x, float y) {
  const std::uint32_t bx = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t by = std::bit_cast<std::uint32_t>(y);
  const std::uint32_t ox = signals_->balance_x.exchange(bx);
  const std::uint32_t oy = signals_->balance_y.exchange(by);
  // Compares bit patterns, so passing the same pair again neither touches the settings nor
  // redraws.
  if (ox == bx && oy == by) return;
  settings_->with([&](AppConfig& c) {
    c.balance_x_frac = x;
    c.balance_y_frac = y;
  });
  post_redraw();
}

// Works like set_balance_position, for the banner's own pair of signals and settings.
void OverlayHandle::set_voice_banner_position(float x, float y) {
  const std::uint32_t bx = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t by = std::bit_cast<std::uint32_t>(y);
  const std::uint32_t ox = signals_->voice_banner_x.exchange(bx);
  const std::uint32_t oy = signals_->voice_banner_y.exchange(by);
  if (ox == bx && oy == by) return;
  settings_->with([&](AppConfig& c) {
    c.voice_banner_x_frac = x;
    c.voice_banner_y_frac = y;
  });
  post_redraw();
}

// The other methods read only these cached flags, so a change in the settings has no effect on
// them until this runs.
void OverlayHandle::refresh_feature_flags() {
  const FeatureFlags f = settings_->with([](const AppConfig& c) { return feature_flags(c); });
  signals_->feature_crosshair_card.store(f.crosshair_card);
  signals_->feature_enemy_reload.store(f.enemy_reload);
  signals_->feature_follow_game_ears.store(f.follow_game_ears);
}

// The flags are refreshed in any case, the visibility only while a roster, banner or warning is
// wanted. The rectangle is left as it is.
void OverlayHandle::refresh_visibility() {
  refresh_feature_flags();
  OverlaySignals& sg = *signals_;
  if (!(sg.want_roster.load() || sg.want_voice_banner.load() || sg.want_network_warning.load())) return;
  const bool found = context_.tracker && context_.tracker->read_game_window_state().has_value();
  sg.game_visible.store(found ? 1 : 0);
  if (found) {
    sg.window_version.fetch_add(1);
    post_redraw();
  }
}

// Follows the game's window and posts only when there is news: it has just appeared, it moved or
// changed size, or it is there but no overlay window is shown. Calls that find the same window
// with the overlay up post nothing. hold_hidden has the same effect as a game that is not running.
void OverlayHandle::update_game_window(bool game_running, bool hold_hidden) {
  OverlaySignals& sg = *signals_;
  std::uint8_t old_visible = 0;
  if (any_wanted() && game_running && !hold_hidden) {
    std::optional<GameClientRect> rect;
    if (context_.tracker) rect = context_.tracker->read_game_window_state();
    // The old value tells a window that has just appeared from one that was there before; a plain
    // store would lose it.
    old_visible = sg.game_visible.exchange(rect ? 1 : 0);
    if (rect) {
      bool rect_changed = false;
      {
        std::lock_guard lock(sg.game_rect_mutex);
        // The first rectangle after a reset also counts as changed.
        if (!sg.game_rect || !(*sg.game_rect == *rect)) {
          sg.game_rect = rect;
          rect_changed = true;
        }
      }
      if (old_visible == 0) {
        sg.window_version.fetch_add(1);
        post_redraw();
      } else if (rect_changed || sg.any_window_shown.load() == 0) {
        post_redraw();
      }
      return;
    }
    // Not found: hide with the old value remembered above.
    sg.game_visible.store(0);
  } else {
    old_visible = sg.game_visible.exchange(0);
  }
  {
    std::lock_guard lock(sg.game_rect_mutex);
    sg.game_rect.reset();
  }
  // Posts once when the overlay has to go. After that both values are 0 and further calls stay
  // quiet.
  if (old_visible || sg.any_window_shown.load()) post_redraw();
}

// Switching the preview off hides the overlay only if nothing else wants it, such as a running
// battle.
void OverlayHandle::set_voice_banner_preview(bool on) {
  signals_->want_voice_banner_preview.store(on ? 1 : 0);
  if (any_wanted())
    show();
  else
    hide();
}

void OverlayHandle::set_balance_preview(bool on) {
  signals_->want_balance_preview.store(on ? 1 : 0);
  if (any_wanted())
    show();
  else
    hide();
}

void OverlayHandle::set_network_warning(bool on) {
  // exchange returns the previous value, so setting the warning to what it already is ends here
  // without another window lookup.
  if (signals_->want_network_warning.exchange(on ? 1 : 0) == (on ? 1 : 0)) return;
  if (any_wanted())
    show();
  else
    hide();
}

void OverlayHandle::request_quit() const {
  // The quit flag plus a message to the thread itself: this reaches the loop also when the
  // windows are gone (a failed recovery) or were just being replaced.
  signals_->quit.store(true);
  // Without a window id post_if_idle sends nothing more, so the quit message is not followed by
  // redraws.
  signals_->hwnd.exchange(0);
  if (const auto waker = signals_->waker()) waker->post(kMsgQuit);
}

// Hands the collected clicks over and leaves the list empty, so a click is returned only once.
std::vector<BannerClick> OverlayHandle::take_banner_clicks() {
  std::lock_guard lock(signals_->clicks_mutex);
  return std::exchange(signals_->banner_clicks, {});
}

// Reads the values one after another, so they may stem from slightly different moments. The window
// fields are filled only if there is a window and the window system, when there is one, still
// knows it.
OverlayDiagnostics OverlayHandle::diagnostics_snapshot() const {
  const OverlaySignals& s = *signals_;
  OverlayDiagnostics d;
  const WindowId hwnd = s.hwnd.load();
  GameWindowTracker* tracker = context_.tracker.get();
  WindowSystem* ws = tracker ? &tracker->window_system() : nullptr;
  if (hwnd != 0 && (!ws || ws->is_window(hwnd))) {
    d.window_ok = 1;
    if (s.composition_active.load()) {
      // The window system answers from any thread; the topmost bit is the last check's.
      d.window_visible = ws ? (ws->is_visible(hwnd) ? 1 : 0) : s.cached_win32_visible.load() ? 1 : 0;
      d.window_topmost = s.cached_topmost.load() ? 1 : 0;
      // Asked live, and only a tracker that sees the game above the window gives 0; without a
      // tracker the answer is 1.
      d.window_above_game = (tracker && tracker->game_above(hwnd)) ? 0 : 1;
    } else {
      // Here the cached answer comes first, and the window system is asked only when the cache
      // says hidden.
      d.window_visible = s.cached_win32_visible.load() ? 1 : (ws && ws->is_visible(hwnd)) ? 1 : 0;
      d.window_topmost = s.cached_topmost.load() ? 1 : 0;
      d.window_above_game = s.cached_above_game.load() ? 1 : 0;
    }
  }
  d.renderer_recreations = s.renderer_recreations.load();
  d.renderer_last_error = s.renderer_last_error.load();
  d.post_failures = s.post_failures.load();
  d.render_failures = s.render_failures.load();
  d.enemies_without_reload = s.enemies_without_reload.load();
  d.zorder_fail_streak = s.zorder_fail_streak.load();
  d.zorder_fail_total = s.zorder_fail_total.load();
  d.hidden_with_rosters = s.hidden_with_rosters.load();
  d.composition = s.composition_active.load() ? 1 : 0;
  d.gdi_fallback = s.gdi_fallback.load() ? 1 : 0;
  d.roster_wanted = s.want_roster.load() ? 1 : 0;
  d.game_visible = s.game_visible.load() ? 1 : 0;
  d.any_window_shown = s.any_window_shown.load() ? 1 : 0;
  return d;
}

// Builds a fixed battle of eight against eight for the preview, the same at each call. One ally
// has a clan tag, one is spotted, and one enemy is dead, so these cases can be seen.
PreviewBattle preview_battle() {
  static constexpr const char* kAllies[] = {"Sentinel_77", "IronWolf",   "Kestrel_Ace", "Marauder", "Quiet_Storm",
                                            "BlueFalcon",  "Raptor_Zed", "TankDoc"};
  static constexpr const char* kEnemies[] = {"Nightshade", "Boreas_X", "Grim_Tide", "Havoc_One", "Saber_Lynx",
                                             "Dune_Rider", "Volt_9",   "Ashen"};
  static constexpr const char* kVehicles[] = {"T-34-85", "Tiger I", "M4 Sherman", "IS-3", "Leopard 1",
                                              "Pz. IV H", "KV-1",   "Hellcat"};
  PreviewBattle b;
  for (std::int32_t i = 0; i < 8; ++i) {
    RosterRow a;
    a.name = kAllies[i];
    a.nickname = kAllies[i];
    a.vehicle_name = kVehicles[i];
    a.vehicle_id = i;
    a.account_id = 1000 + static_cast<std::uint32_t>(i);
    a.clip = 1;
    if (i == 2) a.clan_tag = "KSTR";
    // Starts as a copy of the ally; what must differ is overwritten below, including the clan tag
    // that ally 2 has just received.
    RosterRow e = a;
    e.name = kEnemies[i];
    e.nickname = kEnemies[i];
    // Shifted by three and wrapped, so opposite rows show different vehicles: row 6 takes entry (6
    // + 3) % 8 = 1, the Tiger I.
    e.vehicle_name = kVehicles[(i + 3) % 8];
    e.account_id = 2000 + static_cast<std::uint32_t>(i);
    e.clan_tag.reset();
    if (i == 5) e.dead = 1;
    // One spotted ally, so the preview shows the sixth-sense bulb.
    if (i == 1) b.spotted.push_back(a.name);
    // Stats are keyed by name and so are added before the rows are moved away. Ally 2 gets 44 + 6
    // = 50.0, 1200 + 1400 = 2600 and 900 + 300 = 1200.
    b.stats.emplace(a.name, PlayerStats{44.0 + 3.0 * i, 1200u + 700u * static_cast<std::uint32_t>(i),
                                        900u + 150u * static_cast<std::uint32_t>(i)});
    b.stats.emplace(e.name, PlayerStats{47.5 + 2.5 * i, 3000u + 400u * static_cast<std::uint32_t>(i),
                                        1100u + 120u * static_cast<std::uint32_t>(i)});
    b.allies.push_back(std::move(a));
    b.enemies.push_back(std::move(e));
  }
  return b;
}

// Creates the signals and fills them from the settings before the handle exists, so its first
// reader meets the configured flags and positions. Setting an unchanged position later is then
// recognised as no change.
OverlayHandle make_overlay_handle(SharedSettings settings, OverlayContext context) {
  auto signals = std::make_shared<OverlaySignals>();
  settings->with([&](const AppConfig& c) {
    const FeatureFlags f = feature_flags(c);
    signals->feature_crosshair_card.store(f.crosshair_card);
    signals->feature_enemy_reload.store(f.enemy_reload);
    signals->feature_follow_game_ears.store(f.follow_game_ears);
    OverlaySignals::store_f32(signals->voice_banner_x, c.voice_banner_x_frac);
    OverlaySignals::store_f32(signals->voice_banner_y, c.voice_banner_y_frac);
    OverlaySignals::store_f32(signals->balance_x, c.balance_x_frac);
    OverlaySignals::store_f32(signals->balance_y, c.balance_y_frac);
  });
  // settings is moved only here, after the call above has finished reading through it.
  return OverlayHandle(std::make_shared<Locked<OverlayShared>>(), std::move(settings), std::move(signals),
                       std::move(context));
}

}  // namespace kestrom::overlay
