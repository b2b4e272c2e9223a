#pragma once
// The overlay thread's own state and the steps it is made of: window slots and their
// presentation plans, the composition renderer over a CompositionDevice, the render pass,
// the message handlers and the drag and click timer. Never shared with another thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/views/classic_table.h"
#include "overlay/windows/overlay_backend.h"
#include "overlay/overlay_handle.h"
#include "overlay/views/side_lists.h"
#include "overlay/views/tank_markers.h"
#include "overlay/text/text.h"
#include "overlay/views/widget.h"
#include "kestrom/program_names.h"

namespace kestrom::overlay {

constexpr std::size_t kWindowCount = 8;
constexpr std::size_t kMarkerVisuals = 20;
enum WindowIndex : std::size_t {
  kWinTable = 0,
  kWinAlliedList = 1,
  kWinEnemyList = 2,
  kWinCrosshair = 3,
  kWinVoiceBanner = 4,
  kWinQuests = 5,
  kWinBalance = 6,
  kWinNetWarning = 7,
};

// The window class and titles of the overlay windows (slot order).
inline constexpr const char* kOverlayClassName = names::kOverlayClass.data();
inline constexpr const char* kCompositionTitle = "Dravel Overlay";
inline constexpr std::array<const char*, kWindowCount> kWindowTitles = {
    "Dravel Overlay", "Dravel Overlay Left", "Dravel Overlay Right", "Dravel Crosshair",
    "Dravel Voice",   "Dravel Quests",       "Dravel Balance",       "Dravel NetWarn"};

// Start failures of the overlay thread.
inline constexpr const char* kErrMainWindow = "Не удалось создать Win32 окно оверлея";
inline constexpr const char* kErrAuxWindows = "Не удалось создать вспомогательные окна оверлея";

constexpr std::uint32_t kDragTimerMs = 16;
constexpr std::uint32_t kTickTimerMs = 100;

// Where one window or panel goes in a pass (screen pixels; source = offset in the surface).
struct PanelPlacement {
  bool present = false;
  std::int32_t x = 0, y = 0, width = 0, height = 0, src_x = 0, src_y = 0;
  friend bool operator==(const PanelPlacement&, const PanelPlacement&) = default;
};

PanelPlacement clip_to_rect(std::int32_t rx, std::int32_t ry, std::int32_t rw, std::int32_t rh, std::int32_t px,
                            std::int32_t py, std::int32_t pw, std::int32_t ph);

// The surface part of a layered window: what its bitmap holds.
struct WindowSurface {
  bool has_bitmap = false;
  std::uint64_t generation = 0;  // 0 = none
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct WindowSlot {
  bool placed = false;
  std::int32_t x = 0, y = 0, width = 0, height = 0, src_x = 0, src_y = 0;
  std::uint8_t alpha = 0;
  WindowId window = 0;
  WindowSurface surface;
  bool shown = false;
  bool dirty = false;
};

struct WindowPlan {
  enum class Action : std::uint8_t { hide = 0, keep = 1, move = 2, update = 3 };
  std::size_t slot = 0;
  Action action = Action::hide;
  std::uint8_t alpha = 0;
  bool show = false;
  std::int32_t x = 0, y = 0, width = 0, height = 0, src_x = 0, src_y = 0;
};

WindowPlan plan_window_update(const WindowSlot& slot, std::size_t index, const std::optional<PanelPlacement>& placement,
                              std::uint8_t alpha, bool force);

// A widget surface with the generation it was drawn under.
struct CachedSurface {
  WidgetSurface surface;
  std::uint64_t generation = 0;
};

struct WidgetDrawKey {
  bool valid = false;
  std::uint64_t content_version = 0;
  std::uint64_t settings_hash = 0;
  std::int32_t w = 0, h = 0;
  std::uint64_t phase = 0;
  friend bool operator==(const WidgetDrawKey&, const WidgetDrawKey&) = default;
};

struct BalanceKey {
  bool valid = false;
  std::uint64_t content_version = 0;
  std::int32_t w = 0, h = 0;
  std::uint32_t font_size = 0;
  bool edit = false;
  std::uint8_t bg_alpha = 0;
  Rgb8 bg;
};

// One composition visual.
struct VisualSlot {
  VisualId visual = 0;
  SurfaceId surface = 0;
  std::uint64_t content_generation = 0;
  std::int32_t surface_width = 0, surface_height = 0;
  float offset_x = std::numeric_limits<float>::quiet_NaN();
  float offset_y = std::numeric_limits<float>::quiet_NaN();
  bool clip_valid = false;
  ClipRect clip;
  std::uint8_t content_alpha = 255;
};

// The composition renderer: one visual per panel and per marker over a device bound to its
// window.
struct DcompRenderer {
  std::unique_ptr<CompositionDevice> device;
  std::vector<VisualSlot> marker_visuals;
  std::vector<std::uint8_t> scratch;
  std::array<VisualSlot, kWindowCount> panel_visuals;
  WindowId window = 0;
  VisualId root = 0;
  VisualId marker_container = 0;
  bool window_placed = false;
  std::int32_t window_x = 0, window_y = 0, window_width = 0, window_height = 0;
  std::uint32_t marker_bits = 0;
  HResult last_hresult = 0;
  bool container_attached = false;
  bool window_shown = false;
  std::uint8_t panel_bits = 0;
  bool attached() const { return panel_bits != 0 || marker_bits != 0; }
};

enum class DragState : std::uint8_t { voice_banner = 0, balance_panel = 1, none = 2 };

struct OverlayRuntime {
  // The emoji of the side lists and the table come from the system's colour emoji font.
  OverlayRuntime();

  // Collaborators (owned by the thread body).
  OverlayBackend* backend = nullptr;
  OverlayHandle* handle = nullptr;
  TextRasterizer* text = nullptr;
  const kestrom::Clock* clock = nullptr;

  // Render caches.
  std::optional<CachedSurface> table_surface, allied_list_surface, enemy_list_surface, crosshair_surface,
      quest_surface, balance_surface, voice_banner_surface, network_warning_surface;
  WidgetDrawKey table_key, allied_key, enemy_key, crosshair_key, quest_key, markers_key;
  std::uint64_t marker_phase = 0;
  std::vector<MarkerBadge> markers;
  std::optional<std::pair<VoiceBannerContent, std::array<std::int32_t, 3>>> voice_banner_key;
  std::optional<std::pair<std::string, std::array<std::int32_t, 3>>> network_warning_key;
  std::uint64_t seen_battle_version = 0;
  SideListCaches side_caches;
  ClassicTableCache table_cache;
  // The lines of the list surfaces above, as last drawn.
  std::vector<DrawnLine> allied_lines, enemy_lines;
  ListFonts list_fonts;
  SingleFont card_font;
  SingleFont marker_font;
  PanelFonts panel_fonts;
  std::uint64_t surface_generation = 1;

  BalanceKey balance_key;
  std::string marker_anchor_mode = "bottom";
  std::string class_name;
  std::string composition_title;
  std::optional<DcompRenderer> renderer;
  std::array<WindowSlot, kWindowCount> windows;
  std::chrono::steady_clock::time_point started_at{};
  std::optional<std::chrono::steady_clock::time_point> last_recreate_at;
  std::uint64_t seen_window_version = 0;
  std::optional<GameClientRect> screen_rect;
  bool lists_placed = false;
  std::int32_t left_offset = 0;
  std::int32_t right_edge = 0;
  DragState drag = DragState::none;
  std::int32_t grab_x = 0, grab_y = 0;
  float ears_x_offset = 0;
  float marker_y_offset = 0;
  std::uint32_t recreate_count = 0;
  bool lists_shown = false;
  bool follow_game_lists = false;
  bool markers_enabled = false;
  bool button_latch = false;
  bool drag_timer_on = false;
  bool tick_timer_on = false;
  std::uint8_t capture_state = 2;  // 0 allowed, 1 excluded, 2 not applied yet
  std::uint8_t marker_alpha = 230;
  std::uint8_t panel_alpha = 255;

  // Timer deadlines (the core's own timers, handed to wait_event).
  std::optional<std::chrono::steady_clock::time_point> drag_due;
  std::optional<std::chrono::steady_clock::time_point> tick_due;

  OverlaySignals& signals() const { return *handle->signals(); }
  GameWindowTracker* tracker() const { return handle->context().tracker.get(); }
  std::uint64_t next_generation();
};

// --- windows, layout and presentation
void overlay_present_windows(OverlayRuntime& rt, const std::vector<WindowPlan>& plans, bool reassert);
void reassert_topmost(OverlayBackend& backend, const std::vector<WindowId>& windows);
void overlay_set_drag_timer(OverlayRuntime& rt, bool on);
void overlay_set_tick_timer(OverlayRuntime& rt, bool on);
void overlay_place_fraction_panel(OverlayRuntime& rt, const RenderSnapshot& snap, std::uint64_t content_version,
                                  bool show, bool edit, std::int32_t w, std::int32_t h, std::uint32_t font_size,
                                  std::uint8_t bg_alpha, Rgb8 bg, float fx, float fy);
struct Point2 {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Point2&, const Point2&) = default;
};
Point2 overlay_anchor_position(const GameUiAnchor& a, std::string_view mode, std::int32_t w, std::int32_t h,
                               std::int32_t mw, std::int32_t mh, float y_offset);
struct MarkerLayout {
  std::array<PanelPlacement, kMarkerVisuals> placements{};
  bool uploaded = false;
};
MarkerLayout layout_marker_visuals(OverlayRuntime& rt, const GameClientRect& rect);
std::optional<HitRegion> overlay_hit_test_regions(const OverlayRuntime& rt, std::int32_t cx, std::int32_t cy);
void overlay_set_capture_exclusion(OverlayRuntime& rt, bool wanted);
void overlay_hide_all(OverlayRuntime& rt);
bool any_slot_shown(const OverlayRuntime& rt);

// --- composition renderer
std::optional<DcompRenderer> dcomp_renderer_create(OverlayBackend& backend, WindowId window);
void dcomp_renderer_destroy(OverlayBackend& backend, DcompRenderer& r);
// 0 unchanged, 1 uploaded, 2 skipped or failed.
int dcomp_upload_surface(DcompRenderer& r, VisualSlot& slot, std::uint64_t generation, std::int32_t w, std::int32_t h,
                         std::span<const std::uint8_t> pixels, std::uint8_t alpha);
bool dcomp_commit_frame(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                        const std::array<PanelPlacement, kWindowCount>& panels, bool force, bool verify);
bool dcomp_present_frame(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                         const std::array<PanelPlacement, kWindowCount>& panels,
                         const std::array<PanelPlacement, kMarkerVisuals>& markers, bool force, bool verify);
bool dcomp_move_side_lists(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                           const PanelPlacement& left, const PanelPlacement& right);
bool dcomp_move_panel(OverlayRuntime& rt, DcompRenderer& r, std::size_t index, const GameClientRect& rect,
                      const PanelPlacement& placement);
bool dcomp_commit_markers(OverlayRuntime& rt, DcompRenderer& r, const GameClientRect& rect,
                          const std::array<PanelPlacement, kMarkerVisuals>& markers, bool force);
void dcomp_hide(OverlayBackend& backend, DcompRenderer& r);
void overlay_recover_renderer(OverlayRuntime& rt, HResult hr);

// --- render pass
void overlay_render_all(OverlayRuntime& rt);
bool any_enemy_reloading(const std::vector<RosterRow>& enemies,
                         const std::unordered_map<std::string, ReloadTimer>& timers, Instant now);
bool any_sixth_sense_running(const std::vector<RosterRow>& allies,
                             const std::unordered_map<std::string, SixthSenseRecord>& records, bool timer_on,
                             Instant now);
bool target_reloading(const std::unordered_map<std::string, ReloadTimer>& timers, Instant now,
                      const std::string& name);
// The background colour (0x00BBGGRR) of bg_color / bg_style.
OverlayColor background_color(const AppConfig& c);

// --- the overlay thread
void handle_reposition(OverlayRuntime& rt);
void handle_zorder(OverlayRuntime& rt);
void handle_relayout(OverlayRuntime& rt);
void handle_drag_tick(OverlayRuntime& rt);
// Handles one message; false for the quit message.
bool overlay_handle_message(OverlayRuntime& rt, std::uint32_t message);
// Runs the timers that are due at `now`.
void overlay_run_due_timers(OverlayRuntime& rt);
std::optional<std::chrono::steady_clock::time_point> overlay_next_deadline(const OverlayRuntime& rt);
void overlay_teardown(OverlayRuntime& rt);

// Creates the windows (composition first, then the layered set). On success the runtime is
// ready and `hwnd` is set; else the failure text.
std::optional<std::string> overlay_create_windows(OverlayRuntime& rt);
// The message loop until the quit message, the quit flag or the end of the event source.
void overlay_run_loop(OverlayRuntime& rt);

}  // namespace kestrom::overlay
