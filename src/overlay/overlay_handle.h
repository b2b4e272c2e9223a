#pragma once
// The one way every thread feeds the overlay: OverlayHandle. Setters compare what they are
// given with what is stored, store only changes, and wake the overlay thread with a message
// that is posted only when none of its kind is pending, so at most one of each is in flight.
// No setter reports a failure; a failed post is counted in the signals.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.h"
#include "common/locked.h"
#include "overlay/windows/game_window.h"
#include "overlay/windows/overlay_backend.h"
#include "overlay/views/panels.h"
#include "overlay/views/quest_panel.h"
#include "overlay/views/roster.h"
#include "overlay/views/side_lists.h"
#include "overlay/views/snapshot.h"
#include "settings/config_store.h"

namespace kestrom::overlay {

using settings::AppConfig;
using settings::SharedSettings;

// One vehicle-marker position of the game, as fractions of the game's client area.
struct GameUiAnchor {
  std::string name;
  float center_x = 0;    // of the width
  float top = 0;         // of the height
  float bottom = 0;      // of the height
  float center_y = 0;    // of the height
  float half_width = 0;  // of the width
};
// Element by element: the five floats compare equal (NaN never does) and the names are equal.
bool anchors_equal(const std::vector<GameUiAnchor>& a, const std::vector<GameUiAnchor>& b);

// A click on a clickable region of the banner or the lists, waiting for the voice loop.
struct BannerClick {
  std::int32_t kind = 0;
  std::int32_t id = 0;
  std::uint64_t value = 0;
  friend bool operator==(const BannerClick&, const BannerClick&) = default;
};
constexpr std::size_t kMaxBannerClicks = 32;

// The spotting record of an ally as the shared state keeps it.
struct SixthSenseRecord {
  enum class State : std::uint8_t { spotted, unspotted, expired };
  Instant since{};
  Instant last_seen{};
  State state = State::spotted;
};

// Spotted allies and the own lamp, as the memory reader reports them.
struct SixthSenseSnapshot {
  std::vector<std::string> names;
  bool own_lamp = false;
};

// Lists equal in length and row by row: vehicle_id, dead, stat_key, clip, name, clan_tag,
// nickname and vehicle_name (account_id takes no part).
bool roster_rows_equal(const std::vector<RosterRow>& a, const std::vector<RosterRow>& b);
bool quest_states_equal(const std::optional<QuestPanelState>& a, const std::optional<QuestPanelState>& b);
bool banners_equal(const VoiceBannerContent& a, const VoiceBannerContent& b);

// The battle view, under one mutex.
struct OverlayShared {
  VoiceBannerContent voice_banner;  // BannerKind::none: no banner
  std::vector<RosterRow> allies;
  std::vector<RosterRow> enemies;
  std::optional<std::string> crosshair_target;
  std::optional<QuestPanelState> quests;
  std::optional<float> game_ui_fraction;
  EarsLayoutState ears;  // accepted layout, candidate and its flag
  StatsMap player_stats;
  std::unordered_map<std::uint32_t, VoiceSpeaker> voice_speaking_ids;
  std::unordered_map<std::string, VoiceSpeaker> voice_speaking_names;  // by lower-case name
  std::unordered_map<std::string, ReloadTimer> reload_timers;
  std::unordered_map<std::string, SixthSenseRecord> ally_sixth_sense;
  std::uint8_t active = 0;   // 1 while a battle is shown
  std::uint8_t preview = 0;  // 1 while the preview battle is shown
};

struct OverlayDiagnostics {
  std::uint32_t renderer_recreations = 0;
  std::int32_t renderer_last_error = 0;
  std::uint32_t post_failures = 0;
  std::uint32_t render_failures = 0;
  std::uint32_t zorder_fail_streak = 0;
  std::uint32_t zorder_fail_total = 0;
  std::uint32_t hidden_with_rosters = 0;
  std::uint8_t composition = 0;
  std::uint8_t gdi_fallback = 0;
  std::uint8_t roster_wanted = 0;
  std::uint8_t game_visible = 0;
  std::uint8_t any_window_shown = 0;
  std::uint8_t window_visible = 0;
  std::uint8_t window_topmost = 0;
  std::uint8_t window_above_game = 0;
  std::uint8_t window_ok = 0;
  std::uint32_t enemies_without_reload = 0;  // enemies of the battle whose vehicle has no reload row
};

// Lock-free block shared with the overlay thread (three small mutexes where stated).
struct OverlaySignals {
  std::atomic<std::uint64_t> content_version{1};
  std::atomic<std::uint64_t> window_version{1};
  std::atomic<std::uint64_t> battle_version{0};
  // The overlay's main window; 0 until the overlay thread made it and after the stop.
  std::atomic<WindowId> hwnd{0};

  std::mutex game_rect_mutex;
  std::optional<GameClientRect> game_rect;
  std::mutex anchors_mutex;
  std::vector<GameUiAnchor> game_ui_anchors;
  std::mutex clicks_mutex;
  std::vector<BannerClick> banner_clicks;

  std::atomic<std::uint32_t> game_ui_fraction_bits{0xffffffffu};
  std::atomic<std::uint32_t> voice_banner_x{0}, voice_banner_y{0};  // f32 bit patterns
  std::atomic<std::uint32_t> balance_x{0}, balance_y{0};            // f32 bit patterns

  std::atomic<std::uint32_t> renderer_recreations{0};
  std::atomic<std::int32_t> renderer_last_error{0};
  std::atomic<std::uint32_t> post_failures{0};
  std::atomic<std::uint32_t> enemies_without_reload{0};
  std::atomic<std::uint32_t> render_failures{0};
  std::atomic<std::uint32_t> zorder_fail_streak{0};
  std::atomic<std::uint32_t> zorder_fail_total{0};
  std::atomic<std::uint32_t> hidden_with_rosters{0};

  std::atomic<std::uint8_t> want_roster{0};
  std::atomic<std::uint8_t> want_voice_banner{0};
  std::atomic<std::uint8_t> want_voice_banner_preview{0};
  std::atomic<std::uint8_t> want_balance_preview{0};
  std::atomic<std::uint8_t> want_network_warning{0};  // raised and cleared by the app core
  std::atomic<std::uint8_t> feature_crosshair_card{0};
  std::atomic<std::uint8_t> feature_enemy_reload{0};
  std::atomic<std::uint8_t> feature_follow_game_ears{0};
  std::atomic<std::uint8_t> game_visible{0};
  std::atomic<std::uint8_t> any_window_shown{0};
  std::atomic<std::uint8_t> pending_reposition{0};
  std::atomic<std::uint8_t> pending_relayout{0};
  std::atomic<std::uint8_t> pending_redraw{0};
  std::atomic<std::uint8_t> pending_zorder{0};
  std::atomic<std::uint8_t> voice_banner_moved{0};
  std::atomic<std::uint8_t> balance_moved{0};
  std::atomic<std::uint8_t> composition_active{0};
  std::atomic<std::uint8_t> gdi_fallback{0};
  std::atomic<std::uint8_t> cached_win32_visible{0};
  std::atomic<std::uint8_t> cached_topmost{0};
  std::atomic<std::uint8_t> cached_above_game{1};

  // Set by the owner's stop; the overlay thread leaves its loop when it sees it.
  std::atomic<bool> quit{false};

  // The overlay thread's poster; set once by the overlay thread before `hwnd`.
  void set_waker(std::shared_ptr<OverlayWaker> w);
  std::shared_ptr<OverlayWaker> waker() const;

  static float load_f32(const std::atomic<std::uint32_t>& a);
  static void store_f32(std::atomic<std::uint32_t>& a, float v);

 private:
  mutable std::mutex waker_mutex_;
  std::shared_ptr<OverlayWaker> waker_;
};

// What the overlay thread and the handle share besides the three parts.
struct OverlayContext {
  std::shared_ptr<GameWindowTracker> tracker;
  std::shared_ptr<const kestrom::Clock> clock;
  std::shared_ptr<const VehicleDirectory> vehicles;  // may be null
};

class OverlayHandle {
 public:
  OverlayHandle(std::shared_ptr<Locked<OverlayShared>> shared, SharedSettings settings,
                std::shared_ptr<OverlaySignals> signals, OverlayContext context);

  void set_roster_active(bool active);
  void set_preview_mode(bool preview);
  bool preview_mode() const;
  void begin_battle(std::vector<RosterRow> allies, std::vector<RosterRow> enemies, StatsMap stats);
  void update_rosters(std::vector<RosterRow> allies, std::vector<RosterRow> enemies);
  // Statistics that arrived after the battle was shown (timers and lamps stay as they are).
  void set_player_stats(StatsMap stats);
  void set_quests(std::optional<QuestPanelState> quests);
  void update_ears_view(std::optional<EarsLayout> layout);
  void set_game_ui_fraction(std::optional<float> fraction);
  void set_crosshair_target(std::optional<std::string> target);
  void update_reload_timer(const std::string& name, std::optional<std::string> vehicle, std::uint8_t flag);
  void clear_reload_timers();
  void merge_sixth_sense(const std::vector<std::string>& names, bool own_lamp);
  void merge_marker_entries(const SixthSenseSnapshot& snapshot) { merge_sixth_sense(snapshot.names, snapshot.own_lamp); }
  void clear_sixth_sense();
  void clear_target_map() { set_crosshair_target(std::nullopt); }
  void clear_marker_map() { clear_sixth_sense(); }
  void set_voice_speakers(std::unordered_map<std::uint32_t, VoiceSpeaker> ids,
                          std::unordered_map<std::string, VoiceSpeaker> names, VoiceBannerContent banner);
  void set_game_ui_anchors(std::vector<GameUiAnchor> anchors);
  void clear_game_ui_anchors();
  void set_balance_position(float x, float y);
  void set_voice_banner_position(float x, float y);
  void refresh_feature_flags();
  void refresh_visibility();
  void update_game_window(bool game_running, bool hold_hidden);
  void show();
  void hide();
  // The wanted bytes that the voice page and the overlay page raise while they edit.
  void set_voice_banner_preview(bool on);
  void set_balance_preview(bool on);
  void set_network_warning(bool on);
  std::vector<BannerClick> take_banner_clicks();
  bool take_balance_moved() { return signals_->balance_moved.exchange(0) != 0; }
  bool take_voice_banner_moved() { return signals_->voice_banner_moved.exchange(0) != 0; }
  // From the cached results of the overlay thread's last window check.
  OverlayDiagnostics diagnostics_snapshot() const;

  // Posts `message` unless its pending byte is already set (or no overlay window exists).
  void post_if_idle(std::atomic<std::uint8_t>& pending, std::uint32_t message) const;
  // Stops the overlay thread from any thread (the exit paths): raises the quit flag, takes the
  // window handle out and posts the quit message to the thread. The owner's stop also joins.
  void request_quit() const;
  // Posts the z-order check (the battle loop's every-2-s request).
  void request_zorder_check() const { post_if_idle(signals_->pending_zorder, kMsgZOrder); }

  const std::shared_ptr<Locked<OverlayShared>>& shared() const { return shared_; }
  const SharedSettings& settings() const { return settings_; }
  const std::shared_ptr<OverlaySignals>& signals() const { return signals_; }
  const OverlayContext& context() const { return context_; }

 private:
  void post_redraw() const { post_if_idle(signals_->pending_redraw, kMsgRedraw); }
  void bump_content() const { signals_->content_version.fetch_add(1); }
  bool any_wanted() const;

  std::shared_ptr<Locked<OverlayShared>> shared_;
  SharedSettings settings_;
  std::shared_ptr<OverlaySignals> signals_;
  OverlayContext context_;
};

// The three feature bytes from the settings.
struct FeatureFlags {
  std::uint8_t crosshair_card = 0;
  std::uint8_t enemy_reload = 0;
  std::uint8_t follow_game_ears = 0;
};
FeatureFlags feature_flags(const AppConfig& config);

// Step of the sixth-sense machine over the allies; true when a record changed.
bool update_sixth_sense_entries(std::unordered_map<std::string, SixthSenseRecord>& records,
                                const std::vector<RosterRow>& allies, const std::vector<std::string>& spotted,
                                Instant now);

// The made-up battle the preview mode shows (allies, enemies, statistics).
struct PreviewBattle {
  std::vector<RosterRow> allies;
  std::vector<RosterRow> enemies;
  StatsMap stats;
  std::vector<std::string> spotted;  // allies shown as spotted
};
PreviewBattle preview_battle();

// Builds the shared parts with their initial values from the settings (no thread started).
OverlayHandle make_overlay_handle(SharedSettings settings, OverlayContext context);

}  // namespace kestrom::overlay
