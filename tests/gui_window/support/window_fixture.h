#pragma once
// A settings window on the headless harness: the application object with recording fakes
// for its native window, textures, overlay and the program's hooks, and a temp config.json.
#include <imgui.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "gui/window/settings_window.h"
#include "gui/support/gui_harness.h"
#include "support/temp_dir.h"

namespace kestrom::test {

class FakeHost final : public gui::WindowHost {
 public:
  void set_title(std::string_view utf8) override { titles.emplace_back(utf8); }
  void minimise() override {
    ++minimise_calls;
    is_minimised = true;
  }
  void show() override { is_visible = true; }
  void hide() override {
    ++hide_calls;
    is_visible = false;
  }
  bool visible() const override { return is_visible; }
  bool minimised() const override { return is_minimised; }
  void request_close() override { close = true; }
  bool close_requested() const override { return close; }
  void cancel_close() override { close = false; }
  void begin_move() override { ++moves; }
  void begin_resize(gui::ResizeDirection d) override { resizes.push_back(d); }
  std::uintptr_t native_handle() const override { return handle; }
  void style_frame() override { ++styled; }
  gui::CaptureExclusion set_capture_excluded(bool excluded) override {
    capture_calls.push_back(excluded);
    return capture_result;
  }
  void raise(bool topmost, bool exclude) override { raises.push_back({topmost, exclude}); }
  void drop_topmost() override { ++topmost_drops; }
  void open_url(std::string_view url) override { urls.emplace_back(url); }
  void send_emoji_picker_keys() override { ++emoji_keys; }
  std::vector<std::string> take_dropped_files() override { return std::exchange(drops, {}); }
  std::vector<std::string> drops;  // files the test drops onto the window

  std::vector<std::string> titles;
  int minimise_calls = 0, hide_calls = 0, moves = 0, styled = 0, emoji_keys = 0, topmost_drops = 0;
  bool is_visible = true, is_minimised = false, close = false;
  std::vector<gui::ResizeDirection> resizes;
  std::uintptr_t handle = 0x1234;
  std::vector<bool> capture_calls;
  gui::CaptureExclusion capture_result = gui::CaptureExclusion::applied;
  std::vector<std::pair<bool, bool>> raises;
  std::vector<std::string> urls;
};

class FakeTextures final : public gui::TextureMaker {
 public:
  std::optional<ImTextureID> create(int width, int height, std::span<const std::uint8_t>, bool linear) override {
    const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(next++));
    live[id] = {width, height, linear};
    return id;
  }
  void destroy(ImTextureID texture) override {
    live.erase(texture);
    ++destroyed;
  }
  std::uintptr_t next = 100;
  struct Made {
    int width = 0, height = 0;
    bool linear = false;
  };
  std::map<ImTextureID, Made> live;
  int destroyed = 0;
};

class FakeOverlay final : public gui::OverlayPort {
 public:
  void refresh_visibility() override { ++refreshes; }
  std::optional<std::pair<float, float>> balance_position() override { return balance; }
  void set_balance_position(float x, float y) override {
    balance_sets.emplace_back(x, y);
    balance = std::pair{x, y};
  }
  void end_balance_edit() override {
    ++balance_edit_ends;
    (void)swap_balance_edit(false);
  }
  bool balance_edit_active() override { return edit_active; }
  bool swap_balance_edit(bool on) override {
    const bool was = edit_active;
    edit_active = on;
    if (was != on) edit_swaps.push_back(on);
    return was;
  }
  bool edit_active = false;
  std::vector<bool> edit_swaps;  // each change of the edit mode
  void set_roster_active(bool) override {}
  bool is_game_foreground() override { return game_foreground; }
  bool voice_banner_edit_active() override { return voice_edit; }
  bool swap_voice_banner_edit(bool on) override {
    const bool was = voice_edit;
    voice_edit = on;
    if (was != on) voice_edit_swaps.push_back(on);
    return was;
  }
  void set_voice_banner_position(float x, float y) override { voice_banner_sets.emplace_back(x, y); }
  bool game_foreground = false;
  bool voice_edit = false;
  std::vector<bool> voice_edit_swaps;
  std::vector<std::pair<float, float>> voice_banner_sets;
  int refreshes = 0;
  std::optional<std::pair<float, float>> balance;
  std::vector<std::pair<float, float>> balance_sets;
  int balance_edit_ends = 0;
};

// The Sound packs tab's places under `root`: no game installation, no studio project, the
// dialogs cancelled, no game process.
gui::SoundPackEnvironment quiet_soundpack_environment(const std::filesystem::path& root);
// Cluster selector workers that reach nothing: the check finds no cluster (nothing
// resolves), the lock and the reset succeed without touching the system.
gui::ClusterServices offline_cluster_services();

struct WindowFixture {
  struct Options {
    settings::AppConfig config = settings::AppConfig::defaults();
    std::vector<std::string> args;
    bool installed = false;
    bool debug_gate = false;
    std::optional<std::uintptr_t> handle;  // the host's native handle (default 0x1234)
    std::optional<runtime::RuntimeHandle> runtime;  // none: the window starts no tasks
    // In place of the recording overlay and a record of the fixture's own (a real overlay's
    // view, sharing the record with it).
    std::shared_ptr<gui::OverlayPort> overlay_port;
    std::optional<settings::SharedSettings> shared;
    float display_height = 700.0f;  // a long page fits without scrolling when taller
    float display_width = 1020.0f;
    std::optional<bool> autostart_enabled = false;  // none: read from the system's entry
    // Last changes to the window's deps before it is made (hooks a test replaces).
    std::function<void(gui::SettingsWindowDeps&)> adjust_deps;
    std::filesystem::path config_path;  // empty: config.json in the fixture's folder
    // The Sound packs tab's places and jobs. None: nothing of the machine's is looked at
    // (no game found, no studio project, dialogs cancelled) and the real jobs run.
    std::optional<gui::SoundPackEnvironment> soundpacks;
    std::shared_ptr<gui::SoundPackJobs> soundpack_jobs;
    gui::VoiceTabDeps voice;  // the Voice tab's client and device lister
    // The cluster selector's workers; an empty check finds no cluster (nothing resolves),
    // an empty lock or reset succeeds. Nothing reaches the real network or firewall.
    gui::ClusterServices cluster;
  };
  WindowFixture();
  explicit WindowFixture(Options options);
  ~WindowFixture();

  // One frame of the window, as the run loop runs it.
  void frame() { gui.frame(ui); }
  void frames(int n) { gui.frames(n, ui); }
  // Frames until the studio project is read (the tab and the studio read it off the
  // window's thread); false when it took longer than 30 s.
  bool frames_until_studio_read(bool studio_view = true);
  settings::AppConfig saved() const;  // config.json as written
  bool saved_exists() const;

  TempDir dir;
  std::filesystem::path config_path;  // where the window saves
  GuiHarness gui;
  FakeHost host;
  FakeTextures textures;
  std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
  settings::SharedSettings shared;
  std::shared_ptr<std::atomic<bool>> battle = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(false);
  gui::RepaintHandle repaint = gui::make_repaint_handle();
  std::vector<std::uint8_t> tray_signals;
  int exits = 0, resends = 0;
  std::vector<std::pair<std::string, std::string>> balloons;
  std::vector<std::uint8_t> actions;
  std::vector<std::pair<std::string, std::string>> cover_requests;  // url, key
  std::vector<std::string> update_checks;                // description addresses
  std::vector<updater::DownloadRequest> update_downloads;
  std::unique_ptr<gui::SettingsWindowApp> app;
  GuiHarness::Ui ui;
};

// Where the window, opened by the installed program with `config` at `width` x `height`,
// lays out the consent dialog's "Decline" (none when the dialog is not shown) and each side-bar
// item, for tests that click the real window there; `items` lists the layout when one is missing.
struct ClickTargets {
  std::optional<ImVec2> decline;
  std::map<gui::ActiveTab, ImVec2> tabs;
  std::string items;
};
ClickTargets click_targets(const settings::AppConfig& config, float width = 1020.0f, float height = 700.0f);

}  // namespace kestrom::test
