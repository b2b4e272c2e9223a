#pragma once
// The settings window's application object: the one owner of the window's state, driven
// once per frame by the run loop (logic, then layout). Background work never touches it;
// it reports through GuiEvent, and the window drains the channel at every frame.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "common/clock.h"
#include "gui/tabs/tab_pages.h"
#include "gui/window/edit_cycle.h"
#include "gui/window/gui_event.h"
#include "gui/toolkit/repaint.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/theme.h"
#include "gui/toolkit/window_host.h"
#include "gui/window/window_log.h"
#include "gui/window/window_ports.h"
#include "i18n/texts.h"
#include "runtime/runtime.h"
#include "common/result.h"
#include "settings/config_store.h"
#include "updater/update_download.h"

namespace kestrom::gui {

inline constexpr std::string_view kWindowVersion = "v1.4.5";

// 0 Overlay (the Pallisk tab), 1 Voice, 2 Sound packs, 3 System, 4 Clans; any other value
// shows the Overlay page.
using ActiveTab = std::uint8_t;
inline constexpr ActiveTab kTabOverlay = 0, kTabVoice = 1, kTabSoundPacks = 2, kTabSystem = 3, kTabClans = 4;
// The page a tab value shows (anything outside 1..4 is the Overlay page).
ActiveTab shown_tab(ActiveTab tab);

struct NotificationBanner {
  std::string title;
  std::string text;
  theme::Rgba colour;
  Clock::steady_time shown_at{};
};
inline constexpr std::chrono::seconds kBannerLifetime{12};

struct DeferredNotification {
  std::string title;
  std::string text;
  theme::Rgba colour;
  bool operator==(const DeferredNotification&) const = default;
};


// The parts of the tabs' state the window itself reads and writes (the pages keep more).

// A status line that stays on screen: the key of its text, drawn in the language of each
// frame (a language switch changes it too), between a fixed lead ("✗ ") and tail (a path).
// A message from outside (a system's error) has no key and is kept as it came, in `lead`.
struct KeyedStatus {
  std::string_view i18n::Texts::*key = nullptr;
  std::string lead{};
  std::string tail{};
  theme::Rgba colour;
  std::string text(const i18n::Texts& texts) const {
    return lead + (key ? std::string(texts.*key) : std::string()) + tail;
  }
  bool operator==(const KeyedStatus&) const = default;
};

struct SystemTabState {
  bool diag_sending = false;
  std::optional<StatusLine> diag_status;
  // Each replaced by the section's next action.
  std::optional<KeyedStatus> autostart_status;
  std::optional<KeyedStatus> capture_status;  // the settings window's capture exclusion failed
  std::optional<KeyedStatus> uninstall_status;
  bool uninstall_running = false;  // the cluster block's removal runs before the hand-over
};


struct StudioState : StudioWindowState {
  bool generating = false;
  bool yt_dlp_downloading = false;
  bool video_job_running = false;
};

// Everything the window receives from start-up. Every function may be left empty; the
// window then does without it (tests leave most of them empty).
struct SettingsWindowDeps {
  std::optional<runtime::RuntimeHandle> runtime;
  settings::SharedSettings settings;
  std::filesystem::path config_path;  // empty: settings::config_file_path()
  std::shared_ptr<OverlayPort> overlay;
  std::shared_ptr<VoicePort> voice;
  VoiceTabDeps voice_tab;
  RepaintHandle repaint;
  std::shared_ptr<std::atomic<bool>> battle_active;
  // Set while the memory reader meets the battle's panels but cannot read them: the sidebar
  // then says that the game version is not supported yet.
  std::shared_ptr<std::atomic<bool>> game_version_unsupported;
  // The debug-log gate: its flag, and the check behind it (empty: the settings' gate check).
  std::shared_ptr<std::atomic<bool>> debug_log_flag;
  std::function<bool()> debug_log_check;
  std::vector<std::string> args;
  std::shared_ptr<const Clock> clock;
  std::function<std::string()> clock_text;  // "HH:MM:SS"; empty: the local time

  // Empty: asked from the installer once at construction.
  std::optional<bool> running_from_install_dir;
  std::optional<bool> autostart_enabled;

  // Tray signals (0 show the window, anything else exit); empty when none is waiting.
  std::function<std::optional<std::uint8_t>()> take_tray_signal;
  // The program's one way out; it does not return in the product.
  std::function<void()> exit_program;
  // Whether the tray icon is there to bring a hidden window back (empty: it is). Without it,
  // close minimises to the task bar even where the setting says "to the tray".
  std::function<bool()> tray_icon_shown;
  std::function<void(std::string_view title, std::string_view text)> tray_balloon;
  // The action loop's command channel; false when the command was dropped.
  std::function<bool(std::uint8_t code)> send_action;
  // Spawned after either answer of the consent dialog.
  std::function<void()> resend_pending_crash;
  // The window's native handle, once known (for the exit path and other threads).
  std::function<void(std::uintptr_t handle)> window_found;
  // Re-registers the application's display name after a language change.
  std::function<void(i18n::UiLanguage language)> register_display_name;
  // Called once the window's channel exists, with a sender for the program's loops.
  std::function<void(const GuiEventSender& sender)> on_created;
  // Starts a cover download (empty: the cover task on the runtime).
  std::function<void(std::string url, std::string pack_key, GuiEventSender sender)> start_cover_download;
  // Self-update: the program around the swap (hide, tray icon, guard and their return), and
  // the two tasks (empty: the updater's tasks on the runtime).
  std::function<updater::RestartPorts()> update_restart_ports;
  std::function<void(std::string url, i18n::UiLanguage language, GuiEventSender sender)> start_update_check_task;
  std::function<void(updater::DownloadRequest request, GuiEventSender sender)> start_update_download_task;

  // The System tab. Autostart entry (empty: the installer's).
  std::function<Status(bool enable)> autostart_set;
  // Sends the diagnostics report of the settings copy and the window's log lines, then one
  // events::DiagnosticsSent (empty: the report task on the runtime, without the overlay's and
  // the reader's health).
  std::function<void(settings::AppConfig config, std::vector<std::string> log_lines, GuiEventSender sender)>
      start_diagnostics_report;
  // The uninstall sequence: the cluster block removed (synchronously, outcome ignored), the
  // tray icon removed, and the uninstaller started with the process ended (empty: the
  // installer's; it does not return in the product).
  std::function<Status(i18n::UiLanguage language)> remove_cluster_block;
  std::function<void()> delete_tray_icon;
  std::function<void()> run_uninstaller;
  // The Sound packs tab's places and hooks, and its jobs (empty: the real jobs).
  SoundPackEnvironment soundpacks;
  std::shared_ptr<SoundPackJobs> soundpack_jobs;
  // The cluster selector's check, lock and reset (empty: the cluster block's own).
  ClusterServices cluster;
};

class SettingsWindowApp final : public LanguagePickerHost, public ClusterSelectorState {
 public:
  explicit SettingsWindowApp(SettingsWindowDeps deps);
  ~SettingsWindowApp() override;
  SettingsWindowApp(const SettingsWindowApp&) = delete;
  SettingsWindowApp& operator=(const SettingsWindowApp&) = delete;

  // The native window and the textures; both may be absent (headless tests).
  void attach(WindowHost* host, TextureMaker* textures);

  // One frame: logic before the layout, then the layout. Both run on the window's thread,
  // inside the toolkit's frame.
  void logic();
  void ui();
  void frame() {
    logic();
    ui();
  }

  // The toolkit interface's fixed values.
  static constexpr std::array<float, 4> clear_colour() { return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f}; }
  static constexpr std::chrono::seconds auto_save_interval() { return std::chrono::seconds(30); }

  GuiEventSender sender() const { return sender_; }

  // Log and notifications.
  WindowLog& log() { return log_; }
  void show_notification(std::string_view title, std::string_view text, theme::Rgba colour);
  void notify(std::string_view title, std::string_view text, theme::Rgba colour);
  const std::optional<NotificationBanner>& banner() const { return banner_; }
  const std::vector<DeferredNotification>& deferred_notifications() const { return deferred_; }

  bool debug_log_enabled() const;
  // The cluster check for the server text on a worker thread of its own (a new generation),
  // and the lock (an id) or reset (none) on another.
  void start_cluster_check(std::string server);
  void start_cluster_apply(std::optional<std::string> cluster_id);
  void bring_window_to_front(bool topmost);
  // The window level at once: above other windows (raised) or the normal level.
  void set_window_level(bool always_on_top);
  // Keeps the settings window out of screen captures, or lets it in again.
  CaptureExclusion set_capture_exclusion(bool hide);

  // Background events, in arrival order; called by logic().
  void drain_gui_events();
  void handle_event(GuiEvent event);

  // Whether the consent dialog shows in this frame's layout.
  bool consent_dialog_wanted() const;
  // Either answer of the consent dialog.
  void answer_consent(bool allow);

  // The settings edit cycle with this window's target.
  SettingsTarget settings_target() const;

  // State (the tabs' pages and tests read and write it).
  ActiveTab active_tab = kTabOverlay;
  bool log_panel_visible = false;
  bool log_autoscroll_enabled = true;
  bool scroll_to_top = false;
  std::uint8_t emoji_picker_countdown = 0;
  std::optional<ImGuiID> emoji_focus_id;
  std::optional<ImVec2> window_drag_origin;
  bool mandatory_lock = false;
  bool mandatory_pending = false;
  std::optional<updater::RemoteVersionInfo> latest_update;
  StatusLine update_status{"", theme::Rgba{52, 211, 153, 255}};
  bool update_in_progress = false;  // a download runs
  float update_progress = 0.0f;
  std::string update_progress_text;  // "1.5 MB / 12.0 MB"
  bool autostart_enabled = false;
  ClansTabState clans;
  VoicePageState voice;
  SystemTabState system;
  SoundPackTabState soundpacks;
  std::shared_ptr<SoundPackJobs> soundpack_jobs;
  // Where the sound-pack code keeps its files and checks for the game.
  const soundpacks::Context& soundpack_context() const { return soundpack_context_; }
  StudioState studio;

  // Per-frame logic state.
  std::uintptr_t window_handle = 0;
  bool applied_streamer_mode = false;
  bool first_frame_done = false;
  bool first_raise_done = false;
  // Named deadlines of the tabs; each action runs once when its time is reached.
  std::map<std::string, std::pair<Clock::steady_time, std::function<void(SettingsWindowApp&)>>> timers;

  // Textures by name ("app_logo", "bg_watermark", "flag_uk", "flag_en", "flag_ru",
  // "telegram_icon", "sp_cover_<key>"); absent until made.
  std::optional<ImTextureID> texture(std::string_view name) const;

  // LanguagePickerHost.
  const settings::SharedSettings& shared_settings() const override { return deps_.settings; }
  const FlagTextures& flag_textures() const override { return flags_; }
  void language_changed(i18n::UiLanguage language, const settings::AppConfig& copy, std::uint64_t ticket) override;

  WindowHost* host() const { return host_; }
  TextureMaker* texture_maker() const { return textures_; }
  const SettingsWindowDeps& deps() const { return deps_; }
  Clock::steady_time now() const { return clock_->now(); }
  void request_repaint_after(std::chrono::nanoseconds delay) const;
  void request_repaint() const;

  // Frame pieces (window_frame.cpp, window_chrome.cpp, window_edges.cpp).
  void draw_central_content(bool normal);
  void show_active_tab(float content_width);
  void show_overlay_page(float content_width);
  void draw_title_bar(const i18n::Texts& texts);
  void draw_sidebar(const i18n::Texts& texts);
  void draw_log_panel(const i18n::Texts& texts);
  // The log list's height (its rows, at most 105) and the panel's (its content, at least 145).
  float log_list_height() const;
  float log_panel_height() const;
  // The full-window screen of a mandatory update, headed by the compact top bar.
  void draw_mandatory_screen();
  // Logo, product line with the version, window buttons and the language picker `picker_id`.
  void screen_top_bar(const char* picker_id);
  void draw_banner();
  void draw_consent_dialog(const i18n::Texts& texts);
  // Returns whether the close or minimise button took the press.
  void window_buttons();
  std::optional<std::string> sidebar_ping_text() const;

  // Set by the frame: the pointer is in a resize band this frame.
  bool pointer_on_edge = false;

 private:
  void style_native_window();
  void apply_streamer_mode();
  void take_show_requests();
  // Hides the window or leaves through the exit path, as the settings say; in the logic
  // step (a close from the system) and after the layout (the close button).
  void handle_close_request();
  void make_textures();
  void deliver_deferred();
  void run_timers();
  void keep_alive();
  bool raise_requested_ = false;
  // A raise kept the window above all others; undone when the battle ends unless the
  // settings keep it on top.
  bool topmost_applied_ = false;
  void raise_window(bool topmost, bool exclude);
  bool exiting_ = false;

  SettingsWindowDeps deps_;
  soundpacks::Context soundpack_context_;
  std::shared_ptr<const Clock> clock_;
  GuiEventSender sender_;
  GuiEventReceiver receiver_;
  WindowLog log_;
  std::optional<NotificationBanner> banner_;
  bool banner_closed_ = false;
  std::vector<DeferredNotification> deferred_;
  bool installed_ = false;
  WindowHost* host_ = nullptr;
  TextureMaker* textures_ = nullptr;
  std::map<std::string, ImTextureID, std::less<>> texture_slots_;
  std::set<std::string> texture_failed_;
  FlagTextures flags_;

  friend struct WindowFrameAccess;
};

// The tab titles and subtitles of the normal screen, in the given language.
struct TabHeading {
  std::string_view title;
  std::string_view subtitle;  // empty: none
};
TabHeading tab_heading(ActiveTab tab, i18n::UiLanguage language);

// A plain label that tests can find by its text; it takes no input, so it stays part of
// the passive surface a window drag may start on. With `wrap` it wraps at the content edge.
void findable_label(std::string_view text, float size, theme::FontFamily family, theme::Rgba colour,
                    bool wrap = false);

// The title row over the active tab's page: the title, and the dot and subtitle when there is one.
void tab_title_row(std::string_view title, std::string_view subtitle);

// "--just-updated" among the arguments, ASCII case ignored.
bool has_just_updated_flag(const std::vector<std::string>& args);

// The cluster the side bar shows the ping of: the selected one by id, else the open one
// with the lowest ping (an unmeasured ping counts as the largest; ties keep the earlier).
const GameCluster* sidebar_cluster(const std::vector<GameCluster>& clusters, std::string_view selected);

// "42ms" for the side bar; none without a cluster or a ping.
std::optional<std::string> cluster_ping_text(const std::vector<GameCluster>& clusters, std::string_view selected);

}  // namespace kestrom::gui
