// The System tab in the headless window: the two layouts, and each section as the user meets
// it — the texts shown, what reaches config.json, the window and the program's hooks, the
// real autostart entry (XDG desktop file on Linux, the Run key in the Wine prefix), the
// uninstall sequence with and without the uninstaller, the links, and the diagnostics report
// sent to a stand-in on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/battle/battle_records.h"
#include "common/channel.h"
#include "common/text/text.h"
#include "fixtures/http_standin/http_standin.h"
#include "gui/window/report_contents_list.h"
#include "gui/tabs/system/system_tab.h"
#include "gui/window/links.h"
#include "gui/theme/setting_rows.h"
#include "installer/installer.h"
#include "platform/files/autostart.h"
#include "platform/files/paths.h"
#include "runtime/runtime.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using gui::theme::Rgba;

// Builds the window on its System tab, clicks items by their visible label and compares what is
// shown, saved and recorded by the fixture's host. The whole set-up goes into the options or the
// environment before the window is built: `adjust_deps` swaps single hooks, and the autostart and
// uninstall fixtures first point the system folders at temporary ones. Work done on other threads
// is awaited with frames_until(). For diagnostics, a local HTTP server and a runtime are owned
// next to the window and taken down after it.
constexpr Rgba kGreen{108, 168, 132, 255};
constexpr Rgba kRed{218, 114, 114, 255};


// The language is fixed because the tests find and click items by their English text.
settings::AppConfig english() {
  settings::AppConfig c = settings::AppConfig::defaults();
  c.language = "en";
  c.telemetry_consent_asked = true;
  return c;
}

WindowFixture::Options options(settings::AppConfig config = english()) {
  WindowFixture::Options o;
  o.config = std::move(config);
  o.display_height = 1600.0f;  // the whole page without scrolling
  return o;
}

// Two frames are drawn in the constructor, so the items can be looked up and clicked as soon as
// the window exists.
struct SystemWindow : WindowFixture {
  explicit SystemWindow(Options o = options()) : WindowFixture(std::move(o)) {
    app->active_tab = gui::kTabSystem;
    frames(2);
  }
  bool shows(std::string_view label) const { return gui.find(label) != nullptr; }
  // Frames until `done` holds, with real time passing for background work.
  template <class F>
  bool frames_until(F done) {
    // Asks before it draws, so a condition that already holds costs no waiting. Otherwise it tries
    // up to 1000 times with 10 ms pauses, at least 10 s.
    for (int i = 0; i < 1000 && !done(); ++i) {
      std::this_thread::sleep_for(10ms);
      frame();
    }
    // One more frame, so that texts depending on the new state are on screen when the caller
    // looks. The condition is asked again after it, so it must be one that stays true.
    frame();
    return done();
  }
};

// The sections in the order of the page, each by its first text, with where it stands.
struct Card {
  std::string first_text;
  float x = 0, y = 0;
};
// The result follows the list below, not the screen: 0 player, 1 diagnostics, 2 window, 3
// streamer, 4 uninstall, 5 legal. The callers check the positions against these indexes.
std::vector<Card> cards(const SystemWindow& w) {
  const i18n::Texts& t = i18n::texts(i18n::UiLanguage::english);
  std::vector<Card> out;
  for (std::string_view text : {t.sys_primary_nickname, std::string_view("Automatically send error and crash reports to the developer"),
                                t.sys_close_button_label, t.sys_hide_overlay_capture, t.sys_uninstall_hint,
                                t.sys_legal_notice}) {
    const GuiItem* item = w.gui.find(text);
    if (!item) {
      // The ASSERT macros need a function returning void, so the failure is added by hand. The
      // empty result then stops the caller at its size check before it indexes anything.
      ADD_FAILURE() << "no section starting with " << text << "\n" << w.gui.describe_items();
      return {};
    }
    out.push_back({std::string(text), item->x0, item->y0});
  }
  return out;
}

TEST(SystemTab, TwoColumnsWhenWideOneColumnInTheTableOrderWhenNarrow) {
  {
    SystemWindow w;
    const auto c = cards(w);
    ASSERT_EQ(c.size(), 6u);
    // Left: player, diagnostics; right: window, streamer, uninstall, legal.
    EXPECT_EQ(c[0].x, c[1].x);
    EXPECT_LT(c[0].y, c[1].y);
    // More than 200 points to the right can only be a second column, not an indent.
    EXPECT_GT(c[2].x, c[0].x + 200.0f);
    for (std::size_t i = 3; i < 6; ++i) {
      EXPECT_EQ(c[i].x, c[2].x) << c[i].first_text;
      EXPECT_LT(c[i - 1].y, c[i].y) << c[i].first_text;
    }
    EXPECT_LT(std::abs(c[2].y - c[0].y), 10.0f) << "both columns start at the same height";
    EXPECT_TRUE(w.shows("Check for Updates")) << "the update box stays on the tab";
    EXPECT_FALSE(w.saved_exists()) << "frames without a change write nothing";
  }
  {
    WindowFixture::Options o = options();
    o.display_width = 780.0f;  // the window's smallest width: under 660 for the page
    SystemWindow w(o);
    const auto c = cards(w);
    ASSERT_EQ(c.size(), 6u);
    // One column: all cards share the left edge, and each starts lower than the one before it in
    // the table.
    for (std::size_t i = 1; i < 6; ++i) {
      EXPECT_EQ(c[i].x, c[0].x) << c[i].first_text;
      EXPECT_LT(c[i - 1].y, c[i].y) << c[i].first_text;
    }
  }
}

TEST(SystemTab, InANarrowColumnTheKeyMovesBelowItsLabelAndTheNicknameRowStaysOneLine) {
  settings::AppConfig config = english();
  config.player_nickname = "Tanker_77";
  for (const float width : {1020.0f, 440.0f}) {  // 440: cards at their 180-point least
    SCOPED_TRACE(width);
    WindowFixture::Options o = options(config);
    o.display_width = width;
    SystemWindow w(o);
    const GuiItem* label = w.gui.find("Copy enemy vehicles to clipboard:");
    const GuiItem* key = w.gui.find("[NUMPAD 6]");
    const GuiItem* nick = w.gui.find("Primary in-game nickname:");
    // The chip, whole or cut to the column.
    const GuiItem* chip = nullptr;
    // Found by how it starts, because in the narrow window the name may be cut and the full label
    // would not match.
    for (const GuiItem& item : w.gui.items())
      if (item.label.starts_with("\U0001F512 T")) chip = &item;
    ASSERT_TRUE(label && key && nick && chip) << w.gui.describe_items();
    if (width > 1000.0f) {
      EXPECT_EQ(key->y0, label->y0);
    } else {
      // One point of slack for rows that touch.
      EXPECT_GT(key->y0, label->y1 - 1.0f) << "below its label";
      EXPECT_EQ(key->x0, label->x0);
      // The column is narrower than 208 points: the cards' content keeps 180 and overflows.
      const GuiItem* row = w.gui.find("Keep settings window always on top");
      ASSERT_NE(row, nullptr);
      const GuiItem* toggle = nullptr;
      // The switches share the label "toggle", so the right one is picked by its height: it must
      // lie within the top and bottom of its row.
      for (const GuiItem* t : w.gui.find_all("toggle"))
        if (t->y0 >= row->y0 && t->y1 <= row->y1) toggle = t;
      ASSERT_NE(toggle, nullptr);
      // From the row's left edge to the switch's right edge is the width of the content, 180
      // points even though the column is narrower.
      EXPECT_FLOAT_EQ(toggle->x1 - row->x0, 180.0f);
    }
    EXPECT_GT(chip->x0, nick->x1) << "the chip stays beside its label";
    // It starts above the label's lower edge, so it has not wrapped to the next line.
    EXPECT_LT(chip->y0, nick->y1);
  }
}

TEST(SystemTab, TheNicknameChipShowsTheTrimmedNameOrADash) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {{"  Tanker_77 \t", "\U0001F512 Tanker_77"}, {"", "\u2014"}, {"   ", "\u2014"}};
  // Blanks and tabs around the name are dropped; a name of nothing else counts as empty and gives
  // the dash.
  for (const auto& c : cases) {
    EXPECT_EQ(gui::nickname_chip_text(c.stored), c.shown) << c.stored;
  }
  settings::AppConfig config = english();
  config.player_nickname = " Tanker_77 ";
  SystemWindow w(options(config));
  EXPECT_TRUE(w.shows("Primary in-game nickname:"));
  EXPECT_TRUE(w.shows("\U0001F512 Tanker_77")) << w.gui.describe_items();
  EXPECT_TRUE(w.shows("Copy enemy vehicles to clipboard:"));
  EXPECT_TRUE(w.shows("[NUMPAD 6]"));
}

// A long nickname is cut with "…" to its column: the right column stays where it was and
// nothing runs off the window.
TEST(SystemTab, ALongNicknameIsCutToItsColumn) {
  settings::AppConfig config = english();
  config.player_nickname = "Tanker_77";
  // The reference: two windows that differ in the nickname alone, so an item that moved was pushed
  // by the long name.
  SystemWindow short_name(options(config));
  config.player_nickname = std::string(60, 'W') + "_the_longest_name";
  SystemWindow w(options(config));
  const GuiItem* chip = nullptr;
  for (const GuiItem& item : w.gui.items())
    if (item.label.starts_with("\U0001F512 W")) chip = &item;
  ASSERT_NE(chip, nullptr) << w.gui.describe_items();
  EXPECT_TRUE(chip->label.ends_with("\u2026")) << chip->label;
  EXPECT_LE(chip->x1, 1020.0f);
  // Every other item stands where it stood with the short name.
  for (const GuiItem& before : short_name.gui.items()) {
    // The chip itself is left out, as its text and width are meant to differ, and so are items
    // without a label to match by.
    if (before.label.empty() || before.label.starts_with("\U0001F512")) continue;
    // A label that occurs twice cannot be paired with its counterpart, so only labels found once
    // in both windows are compared.
    if (short_name.gui.find_all(before.label).size() != 1 || w.gui.find_all(before.label).size() != 1) continue;
    const GuiItem* after = w.gui.find(before.label);
    if (!after) continue;
    EXPECT_FLOAT_EQ(after->x0, before.x0) << before.label << " moved";
  }
  // Half a point of slack for rounding at the window's right edge.
  for (const GuiItem& item : w.gui.items()) EXPECT_LE(item.x1, 1020.5f) << item.label;
  // The cut keeps whole characters and fits what it is given.
  EXPECT_EQ(gui::fit_chip_text("\U0001F512 Tanker_77", 1000.0f, 12.5f), "\U0001F512 Tanker_77");
  // These letters take two bytes each in UTF-8, so a cut counted in bytes could split one; the
  // validity check below would show it.
  const std::string cut = gui::fit_chip_text("\U0001F512 \u0416\u0416\u0416\u0416\u0416\u0416\u0416\u0416", 60.0f, 12.5f);
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  EXPECT_TRUE(text::is_valid_utf8(cut));
}

TEST(SystemTab, CopyNowQueuesTheCopyActionAndAFullChannelDropsTheRest) {
  auto channel = app::ActionChannel::create(app::kActionChannelCapacity);
  WindowFixture::Options o = options();
  o.adjust_deps = [channel](gui::SettingsWindowDeps& deps) {
    // try_send does not wait: with the channel full the hook returns false and the click is lost,
    // without blocking the window.
    deps.send_action = [channel](std::uint8_t code) { return channel->try_send(code) == SendResult::sent; };
  };
  SystemWindow w(o);
  // Nothing reads the channel while the clicks go on, so it fills up: 32 of the 40 are queued and
  // the last 8 dropped.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(w.gui.click("\U0001F4CB Copy Now", w.ui));
  int queued = 0;
  while (auto code = channel->try_recv()) {
    EXPECT_EQ(*code, 1);
    ++queued;
  }
  EXPECT_EQ(queued, 32);
  EXPECT_FALSE(w.saved_exists()) << "the copy changes no setting";
}

TEST(SystemTab, AlwaysOnTopSetsTheWindowLevelAtOnceAndIsSaved) {
  SystemWindow w;
  // Counted from here, since opening the window may already have raised it.
  const std::size_t raises = w.host.raises.size();
  ASSERT_TRUE(w.gui.click("Keep settings window always on top", w.ui));
  ASSERT_EQ(w.host.raises.size(), raises + 1);
  EXPECT_EQ(w.host.raises.back(), (std::pair<bool, bool>{true, false}));
  EXPECT_TRUE(w.saved().window_always_on_top);
  ASSERT_TRUE(w.gui.click("Keep settings window always on top", w.ui));
  // Switching off goes through a call of its own, not through another raise.
  EXPECT_EQ(w.host.topmost_drops, 1);
  EXPECT_FALSE(w.saved().window_always_on_top);
}

TEST(SystemTab, TheCloseComboStoresEachPickAndTheCloseButtonFollowsIt) {
  const struct {
    float room, width;
  } widths[] = {{100, 140}, {400, 210}, {180, 172}};
  // The three results fit the room less 8 points, held between 140 and 210: 100 is lifted to 140,
  // 400 is cut to 210, and 180 gives 172.
  for (const auto& c : widths) EXPECT_EQ(gui::close_combo_width(c.room), c.width) << c.room;

  SystemWindow w;
  EXPECT_TRUE(w.shows("Close button [\u2715]:"));
  ASSERT_TRUE(w.gui.click("close_behavior_combo", w.ui));
  // The list opens with the click; its entries need frames of their own before one can be clicked.
  w.frames(2);
  ASSERT_TRUE(w.gui.click("Exit app", w.ui)) << w.gui.describe_items();
  w.frame();
  EXPECT_FALSE(w.saved().minimize_to_tray_on_close);
  // The already chosen entry saves the file again.
  fs::remove(w.config_path);
  ASSERT_TRUE(w.gui.click("close_behavior_combo", w.ui));
  w.frames(2);
  EXPECT_TRUE(w.shows("Minimize to tray"));
  ASSERT_TRUE(w.gui.click("Exit app", w.ui));
  w.frame();
  // The file was deleted above, so its being there proves that the second pick wrote it again.
  ASSERT_TRUE(w.saved_exists());
  EXPECT_FALSE(w.saved().minimize_to_tray_on_close);
  // The window's close now ends the program instead of hiding the window.
  w.host.request_close();
  w.frame();
  EXPECT_GE(w.exits, 1);
  EXPECT_EQ(w.host.hide_calls, 0);
}

// The real entry: an XDG desktop file in a fresh config folder on Linux, the Run key of the
// test's Wine prefix on Windows.
class AutostartTab : public ::testing::Test {
 protected:
  // An entry left by an earlier run would make the first window start switched on. By now the
  // members are built, so on Linux this already works in the temporary folder.
  void SetUp() override { (void)platform::autostart_entry_delete("KestromOverlay"); }
  void TearDown() override { (void)platform::autostart_entry_delete("KestromOverlay"); }
  static WindowFixture::Options from_system(settings::AppConfig config = english()) {
    WindowFixture::Options o = options(std::move(config));
    // No preset value: the window has to read the state from the system when it starts.
    o.autostart_enabled = std::nullopt;
    return o;
  }
  // Declared before the variable that takes its path. Members go in reverse order, so the folder
  // outlasts the variable pointing at it.
  TempDir config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", platform::path_to_utf8(config_.path())};
};

TEST_F(AutostartTab, TheSwitchWritesAndRemovesTheEntryAndAStartReadsIt) {
  {
    SystemWindow w(from_system());
    EXPECT_FALSE(w.app->autostart_enabled);
    ASSERT_TRUE(w.gui.click("Start with Windows", w.ui)) << w.gui.describe_items();
    w.frame();
    EXPECT_TRUE(w.app->autostart_enabled);
    const auto entry = platform::autostart_entry_read("KestromOverlay");
    ASSERT_TRUE(entry);
    // The switch writes the very command the installer would, so both mean the same entry.
    EXPECT_EQ(*entry, *installer::installer_autostart_command());
    // The closing quote before the argument shows that the program's path is quoted, as a path
    // with spaces needs.
    EXPECT_TRUE(entry->ends_with("\" --tray"));
    EXPECT_TRUE(w.shows("\u2713 Autorun enabled"));
    EXPECT_EQ(w.app->system.autostart_status->colour, kGreen);
    EXPECT_FALSE(w.saved_exists()) << "the entry is no setting";
  }
  {
    // A new start shows the entry; switching off removes it.
    SystemWindow w(from_system());
    EXPECT_TRUE(w.app->autostart_enabled);
    ASSERT_TRUE(w.gui.click("Start with Windows", w.ui));
    w.frame();
    EXPECT_FALSE(platform::autostart_entry_read("KestromOverlay"));
    EXPECT_TRUE(w.shows("Autorun disabled"));
    EXPECT_EQ(w.app->system.autostart_status->colour, kGreen);
  }
  // Written and removed outside the program: the next start follows the system.
  ASSERT_TRUE(platform::autostart_entry_write("KestromOverlay", "\"elsewhere\" --tray"));
  // The command in it is a foreign one, yet the switch shows on: the entry's presence under this
  // name decides, not its content.
  EXPECT_TRUE(SystemWindow(from_system()).app->autostart_enabled);
  ASSERT_TRUE(platform::autostart_entry_delete("KestromOverlay"));
  EXPECT_FALSE(SystemWindow(from_system()).app->autostart_enabled);
}

TEST_F(AutostartTab, AFailedWriteSpringsBackWithTheFailureInTheCurrentLanguage) {
  WindowFixture::Options o = from_system([] {
    settings::AppConfig c = english();
    c.language = "ru";
    return c;
  }());
  // Replaces the setter alone, so the failure comes without touching the real entry.
  o.adjust_deps = [](gui::SettingsWindowDeps& deps) {
    deps.autostart_set = [](bool) -> Status { return fail("the Run key cannot be opened"); };
  };
  SystemWindow w(o);
  const i18n::Texts& ru = i18n::texts(i18n::UiLanguage::russian);
  // The text holds the label and its hint in one string; the item on screen carries the label part
  // alone.
  ASSERT_TRUE(w.gui.click(gui::theme::split_label_hint(ru.sys_autorun).label, w.ui)) << w.gui.describe_items();
  w.frame();
  // The switch shows what the system has, not what was asked for: the write failed, so it is off
  // again.
  EXPECT_FALSE(w.app->autostart_enabled);
  EXPECT_TRUE(w.shows(ru.sys_autorun_failed));
  EXPECT_EQ(w.app->system.autostart_status->colour, kRed);
}

// The line stays on screen until the next flip: it follows the language the user picks.
TEST_F(AutostartTab, TheStatusLineFollowsALanguageSwitch) {
  SystemWindow w(from_system());
  ASSERT_TRUE(w.gui.click("Start with Windows", w.ui)) << w.gui.describe_items();
  w.frame();
  ASSERT_TRUE(w.shows("\u2713 Autorun enabled"));
  ASSERT_TRUE(w.gui.click("##header_lang_combo", w.ui));
  ASSERT_TRUE(w.gui.click("\u0420\u0443\u0441\u0441\u043a\u0438\u0439 (RU)", w.ui));
  w.frame();
  // The same line in Russian, with no new flip: what is kept is the outcome, and its words are
  // looked up for the language in use.
  EXPECT_TRUE(w.shows("\u2713 \u0410\u0432\u0442\u043e\u0437\u0430\u043f\u0443\u0441\u043a \u0432\u043a\u043b\u044e\u0447\u0451\u043d"))
      << w.gui.describe_items();
  EXPECT_FALSE(w.shows("\u2713 Autorun enabled"));
  ASSERT_TRUE(w.gui.click("##header_lang_combo", w.ui));
  ASSERT_TRUE(w.gui.click("English (EN)", w.ui));
  w.frame();
  EXPECT_TRUE(w.shows("\u2713 Autorun enabled"));
}

TEST(SystemTab, HidingTheOverlayOnlySavesAndRefreshesTheOverlay) {
  SystemWindow w;
  // Making the window may already have refreshed the overlay, so only an increase from here
  // counts.
  const int refreshes = w.overlay->refreshes;
  ASSERT_TRUE(w.gui.click("Hide in-battle overlay from streams & recording", w.ui));
  EXPECT_TRUE(w.saved().hide_overlay_from_capture);
  EXPECT_FALSE(w.saved().hide_gui_from_capture);
  EXPECT_GT(w.overlay->refreshes, refreshes);
  EXPECT_TRUE(w.host.capture_calls.empty()) << "the settings window is left as it is";
}

TEST(SystemTab, HidingTheWindowAppliesAtOnceAndAFailureIsShownNotRetried) {
  const std::string hide = "Hide settings window from streams & recording";
  {
    SystemWindow w;
    ASSERT_TRUE(w.gui.click(hide, w.ui));
    EXPECT_EQ(w.host.capture_calls, (std::vector<bool>{true}));
    EXPECT_TRUE(w.saved().hide_gui_from_capture);
    // Idle frames, to catch a call repeated on each frame.
    w.frames(3);
    EXPECT_EQ(w.host.capture_calls.size(), 1u) << "applied in the click's frame, once";
    EXPECT_FALSE(w.app->system.capture_status);
    ASSERT_TRUE(w.gui.click(hide, w.ui));
    EXPECT_EQ(w.host.capture_calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(w.saved().hide_gui_from_capture);
  }
  {
    SystemWindow w;
    // Set once the window is up, so the click below is the first thing to meet the failure.
    w.host.capture_result = gui::CaptureExclusion::failed;
    ASSERT_TRUE(w.gui.click(hide, w.ui));
    w.frames(3);
    EXPECT_EQ(w.host.capture_calls.size(), 1u) << "the window logic does not retry";
    EXPECT_TRUE(w.saved().hide_gui_from_capture) << "the switch keeps its position";
    EXPECT_TRUE(w.shows("\u2717 Could not hide the settings window from screen capture \u2014 it still shows in "
                        "recordings."))
        << w.gui.describe_items();
    // A later success clears the line.
    w.host.capture_result = gui::CaptureExclusion::applied;
    // The failed attempt left the switch on, so the first click turns hiding off and the second
    // turns it on again, this time with success.
    ASSERT_TRUE(w.gui.click(hide, w.ui));
    ASSERT_TRUE(w.gui.click(hide, w.ui));
    EXPECT_FALSE(w.app->system.capture_status);
  }
  {
    SystemWindow w;
    w.host.capture_result = gui::CaptureExclusion::unsupported;
    ASSERT_TRUE(w.gui.click(hide, w.ui));
    EXPECT_TRUE(w.shows("\u2717 This system cannot hide windows from screen capture \u2014 the window still shows "
                        "in recordings."));
    ASSERT_TRUE(w.gui.click(hide, w.ui));
    EXPECT_FALSE(w.app->system.capture_status) << "nothing hidden is what switching off asks for";
  }
}

TEST(SystemTab, ASavedHiddenStateThatCannotBeAppliedAtStartIsShown) {
  settings::AppConfig config = english();
  config.hide_gui_from_capture = true;
  WindowFixture::Options o = options(config);
  // The window starts without a native handle, so the saved state cannot be applied in the first
  // frames. That leaves time to choose the failing result before the handle appears.
  o.handle = 0;
  SystemWindow w(o);
  w.host.capture_result = gui::CaptureExclusion::failed;
  w.host.handle = 0x77;
  w.frames(2);
  // Nobody clicked: the handle's arrival alone led to the attempt.
  EXPECT_FALSE(w.host.capture_calls.empty());
  EXPECT_TRUE(w.shows("\u2717 Could not hide the settings window from screen capture \u2014 it still shows in "
                      "recordings."));
  w.host.capture_result = gui::CaptureExclusion::applied;
  // No click here either; the line goes once a later frame finds the window hidden.
  w.frames(2);
  EXPECT_FALSE(w.app->system.capture_status);
}

// The program's side of the uninstall, recorded in order.
struct UninstallRecord {
  // The hand-over's own steps, kept apart from the worker's so that their order can be compared as
  // one list.
  std::vector<std::string> steps;
  std::vector<std::string> cluster_steps;  // on the worker
  bool declined = false, failed = false;
  // When set (before the window is made), the elevation prompt stays "open" until answered.
  bool hold_prompt = false;
  std::mutex mutex;
  std::condition_variable cv;
  bool prompt_answered = false;
  // The answer is stored under the mutex and signalled after it is released. If it comes before
  // the worker waits, the stored flag lets the worker straight through.
  void answer_prompt() {
    {
      std::lock_guard lock(mutex);
      prompt_answered = true;
    }
    cv.notify_all();
  }
};

// Only the two calls that belong to the uninstall are recorded; the others do nothing, so ordinary
// frames leave no trace in the steps.
class RecordingOverlay final : public gui::OverlayPort {
 public:
  explicit RecordingOverlay(std::shared_ptr<UninstallRecord> record) : record_(std::move(record)) {}
  void refresh_visibility() override {}
  std::optional<std::pair<float, float>> balance_position() override { return std::nullopt; }
  void set_balance_position(float, float) override {}
  void end_balance_edit() override {}
  void set_roster_active(bool active) override { record_->steps.push_back(active ? "roster on" : "roster off"); }
  bool is_game_foreground() override { return false; }
  void stop_overlay() override { record_->steps.push_back("overlay stopped"); }

 private:
  std::shared_ptr<UninstallRecord> record_;
};

class UninstallTab : public ::testing::Test {
 protected:
  SystemWindow window() {
    WindowFixture::Options o = options();
    o.overlay_port = std::make_shared<RecordingOverlay>(record_);
    o.adjust_deps = [record = record_](gui::SettingsWindowDeps& deps) {
      // Runs on the uninstall's worker and plays the elevated script together with its prompt.
      deps.remove_cluster_block = [record](i18n::UiLanguage language) -> Status {
        if (record->hold_prompt) {
          std::unique_lock lock(record->mutex);
          // There is no time limit, so a test that holds the prompt has to call answer_prompt().
          record->cv.wait(lock, [&] { return record->prompt_answered; });
        }
        // Recorded before the outcome is chosen, so a declined or failed run leaves its entry too.
        // The language shows which one the window passed in.
        record->cluster_steps.push_back(language == i18n::UiLanguage::english ? "cluster block removed (en)"
                                                                              : "cluster block removed");
        // A declined prompt and a failed script both come back as a failed Status and differ here
        // in their message alone. The tests below expect opposite results from them.
        if (record->declined) return fail(std::string(i18n::texts(language).cluster_confirm_cancelled));
        if (record->failed) return fail("netsh failed");
        return {};
      };
      deps.delete_tray_icon = [record] { record->steps.push_back("tray icon removed"); };
      // Only noted: nothing is started and the process does not end, so the test can look at what
      // came before.
      deps.run_uninstaller = [record] { record->steps.push_back("uninstaller"); };
    };
    return SystemWindow(o);
  }
  fs::path install_dir() const { return installer::installer_install_dir(); }

  // The install folder's base on either system.
  TempDir base_;
  // Both variables are set on either system, so installer_install_dir() leads into the temporary
  // folder.
  ScopedEnv windows_base_{"LOCALAPPDATA", platform::path_to_utf8(base_.path())};
  ScopedEnv linux_base_{"XDG_DATA_HOME", platform::path_to_utf8(base_.path())};
  std::shared_ptr<UninstallRecord> record_ = std::make_shared<UninstallRecord>();
};

TEST_F(UninstallTab, TheClickTakesBackTheProgramsChangesThenHandsOver) {
  fs::create_directories(install_dir());
  // Its content does not matter, since the hook that would run it is replaced; the tab only has to
  // find the file.
  write_text(install_dir() / "unins000.exe", "uninstaller");
  record_->hold_prompt = true;
  SystemWindow w = window();
  EXPECT_TRUE(w.shows("Removes the overlay, its startup entry and shortcuts. The settings file config.json is kept "
                      "for a later install."));
  ASSERT_TRUE(w.gui.click("\U0001F5D1 Uninstall App (Keep Settings)", w.ui));
  // The elevation prompt is open: the window goes on drawing and says what it waits for.
  w.frames(3);
  EXPECT_TRUE(w.app->system.uninstall_running);
  EXPECT_TRUE(w.shows("Removing the cluster block (confirm the system prompt)...")) << w.gui.describe_items();
  // Nothing that cannot be taken back happens while the prompt is open, as it may still be
  // declined.
  EXPECT_TRUE(record_->steps.empty());
  ASSERT_TRUE(w.gui.click("\U0001F5D1 Uninstall App (Keep Settings)", w.ui));  // off while busy
  record_->answer_prompt();
  ASSERT_TRUE(w.frames_until([&] { return !record_->steps.empty(); }));
  // A single entry although the button was clicked twice: the click during the run started no
  // second removal.
  EXPECT_EQ(record_->cluster_steps, (std::vector<std::string>{"cluster block removed (en)"}));
  // The uninstaller comes last, because the real one ends the process and later steps would be
  // lost.
  EXPECT_EQ(record_->steps,
            (std::vector<std::string>{"tray icon removed", "roster off", "overlay stopped", "uninstaller"}));
  EXPECT_FALSE(w.saved_exists()) << "the settings are not saved on the way out";
}

TEST_F(UninstallTab, ADeclinedPromptStopsTheUninstallAndSaysSoOtherFailuresDoNot) {
  fs::create_directories(install_dir());
  write_text(install_dir() / "unins000.exe", "uninstaller");
  {
    record_->declined = true;
    SystemWindow w = window();
    ASSERT_TRUE(w.gui.click("\U0001F5D1 Uninstall App (Keep Settings)", w.ui));
    const std::string shown =
        "\u2717 Nothing was uninstalled: the system prompt to remove the cluster block was declined. Confirm it to "
        "uninstall.";
    ASSERT_TRUE(w.frames_until([&] { return w.shows(shown); })) << w.gui.describe_items();
    // The tray icon and the overlay are still there, so the program can go on being used after the
    // refusal.
    EXPECT_TRUE(record_->steps.empty()) << "nothing went on after the declined prompt";
    EXPECT_FALSE(w.app->system.uninstall_running);
    EXPECT_EQ(w.app->system.uninstall_status->colour, kRed);
  }
  // The second window shares the same record. Its steps are still empty after the declined run, so
  // the wait below can only end through the new one.
  record_->declined = false;
  record_->failed = true;
  SystemWindow w = window();
  ASSERT_TRUE(w.gui.click("\U0001F5D1 Uninstall App (Keep Settings)", w.ui));
  ASSERT_TRUE(w.frames_until([&] { return !record_->steps.empty(); }));
  // A failed script does not hold the uninstall back; only a refusal by the user does.
  EXPECT_EQ(record_->steps.back(), "uninstaller");
}

// The install folder is not created here, so the look-up of the uninstaller fails before any step
// is taken.
TEST_F(UninstallTab, WithoutTheUninstallerNothingIsUndoneAndTheTabSaysSo) {
  SystemWindow w = window();
  ASSERT_TRUE(w.gui.click("\U0001F5D1 Uninstall App (Keep Settings)", w.ui));
  // One frame is enough: the refusal comes without a worker to wait for.
  w.frame();
  EXPECT_TRUE(record_->steps.empty());
  const std::string shown = "\u2717 Nothing was uninstalled: the uninstaller \"unins000.exe\" was not found. Run the "
                            "setup program again. Path: " +
                            platform::path_to_utf8(install_dir() / "unins000.exe");
  EXPECT_TRUE(w.shows(shown)) << w.gui.describe_items();
  EXPECT_EQ(w.app->system.uninstall_status->colour, kRed);
}

TEST(SystemTab, TheFourLinksOpenTheirPagesInTheBrowser) {
  SystemWindow w;
  EXPECT_TRUE(w.shows(i18n::texts(i18n::UiLanguage::english).sys_legal_notice));
  for (const char* label : {"Wargaming.net Support", "Official WoT Blitz Site", "Privacy Policy", "Terms of Use"}) {
    ASSERT_TRUE(w.gui.click(label, w.ui)) << label;
  }
  // In the order of the clicks. The last two are pages under the maker's site base, so they follow
  // it if it changes.
  EXPECT_EQ(w.host.urls, (std::vector<std::string>{gui::wg_support_url(), gui::official_site_url(),
                                                   gui::maker_site_base() + "/privacy.php",
                                                   gui::maker_site_base() + "/terms.php"}));
  EXPECT_FALSE(w.saved_exists());
}

// The maker's report endpoint on 127.0.0.1: "/report" takes the report, "/fail" refuses it.
struct DiagnosticsWindow {
  // Held until the test lets the reply go, so the window can be seen while it waits.
  std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
  // The handler takes its own copy of the flag's pointer, which is why `hold` is declared first. A
  // held reply is let go after about 10 s at most, so a failed test does not hang here.
  HttpStandIn server{[hold = hold](const StandInRequest& r) {
    for (int i = 0; i < 1000 && hold->load(); ++i) std::this_thread::sleep_for(10ms);
    if (r.path == "/fail") return StandInReply::json(500, "no");
    return StandInReply::json(200, "{}");
  }};
  std::unique_ptr<runtime::Runtime> rt = std::move(*runtime::Runtime::create());
  std::unique_ptr<SystemWindow> w;

  // The server is already listening when this runs, as it is a member, so its address can go into
  // the config before the window reads it.
  explicit DiagnosticsWindow(bool consent, const std::string& path = "/report", bool debug_gate = false) {
    settings::AppConfig c = english();
    c.telemetry_enabled = consent;
    c.report_url = server.url(path);
    WindowFixture::Options o = options(c);
    o.runtime = rt->handle();
    o.debug_gate = debug_gate;
    w = std::make_unique<SystemWindow>(o);
  }
  ~DiagnosticsWindow() {
    // The window goes first: it was given the runtime's handle and may still be using it.
    w.reset();
    rt->shutdown();
  }
};

TEST(SystemTab, TheConsentSwitchEnablesTheSendButtonAndClearsTheLastOutcome) {
  DiagnosticsWindow d(false);
  SystemWindow& w = *d.w;
  ASSERT_TRUE(w.gui.click("\U0001F4E8 Send diagnostic report now", w.ui));
  w.frame();
  EXPECT_FALSE(w.app->system.diag_sending) << "without consent the button does nothing";
  // Planted by hand, because without consent no report can be sent that would leave an outcome to
  // clear.
  w.app->system.diag_status = gui::StatusLine{"earlier", kGreen};
  ASSERT_TRUE(w.gui.click("Automatically send error and crash reports to the developer", w.ui));
  EXPECT_FALSE(w.app->system.diag_status);
  const settings::AppConfig saved = w.saved();
  EXPECT_TRUE(saved.telemetry_enabled);
  EXPECT_TRUE(saved.telemetry_consent_asked);
  EXPECT_TRUE(w.shows("Helps quickly fix crashes and memory reader issues. A report carries:"));
}

// The hint under the switch names everything a report carries, the diagnostic report's own
// parts apart, from the list the reports are checked against, in each language.
TEST(SystemTab, TheReportHintNamesWhatEachReportCarries) {
  using telemetry::ReportScope;
  for (const char* language : {"en", "uk", "ru"}) {
    SCOPED_TRACE(language);
    settings::AppConfig c = english();
    c.language = language;
    SystemWindow w(options(c));
    const i18n::Texts& t = i18n::texts(i18n::parse_language(language));
    EXPECT_TRUE(w.shows(t.sys_diag_auto_reports_hint));
    EXPECT_TRUE(w.shows(t.sys_diag_report_also));
    std::size_t items = 0;
    for (ReportScope scope : {ReportScope::every_report, ReportScope::fault_reports, ReportScope::diagnostic_only}) {
      for (std::string_view text : gui::report_content_texts(t, scope)) {
        ++items;
        EXPECT_TRUE(w.shows("\u2022 " + std::string(text))) << text;
      }
    }
    // The three scopes together give as many texts as the list has entries, so none is left out of
    // the hint by belonging to no scope.
    EXPECT_EQ(items, telemetry::report_contents().size());
  }
  const i18n::Texts& en = i18n::texts(i18n::UiLanguage::english);
  // The wording itself is looked at as well, so that a text that is shown but no longer names its
  // item would fail.
  EXPECT_NE(en.telem_item_machine_id.find("machine id"), std::string_view::npos);
  EXPECT_NE(en.telem_item_settings.find("settings"), std::string_view::npos);
  EXPECT_NE(en.telem_item_screen.find("screen size"), std::string_view::npos);
}

TEST(SystemTab, TheReportGoesToTheEndpointWithTheWindowLogAndItsOutcomeIsShown) {
  DiagnosticsWindow d(true);
  SystemWindow& w = *d.w;
  *d.hold = true;
  ASSERT_TRUE(w.gui.click("\U0001F4E8 Send diagnostic report now", w.ui));
  EXPECT_TRUE(w.app->system.diag_sending);
  w.frame();
  EXPECT_TRUE(w.shows("Sending report...")) << w.gui.describe_items();
  // The click finds the button under its waiting text, but must not send again: the server counts
  // one request below.
  ASSERT_TRUE(w.gui.click("Sending report...", w.ui));  // disabled: no second report while one is under way
  *d.hold = false;
  ASSERT_TRUE(w.frames_until([&] { return !w.app->system.diag_sending; }));
  EXPECT_TRUE(w.shows("\u2713 Diagnostic report sent to the developer!")) << w.gui.describe_items();
  EXPECT_EQ(w.app->system.diag_status->colour, (Rgba{52, 211, 153, 255}));
  const auto requests = d.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The log goes into the body under its own heading. The line looked for next is the one the
  // window wrote at its start.
  EXPECT_NE(requests[0].body.find("--- Recent Logs ---"), std::string::npos) << requests[0].body;
  EXPECT_NE(requests[0].body.find("[12:34:56] Kestrom Overlay v1.4.5 ready."), std::string::npos);
  EXPECT_NE(requests[0].body.find("Display mode: ears"), std::string::npos);
}

TEST(SystemTab, AReportThatCannotBeDeliveredSaysSoAndTheButtonWorksAgain) {
  DiagnosticsWindow d(true, "/fail");
  SystemWindow& w = *d.w;
  ASSERT_TRUE(w.gui.click("\U0001F4E8 Send diagnostic report now", w.ui));
  ASSERT_TRUE(w.frames_until([&] { return !w.app->system.diag_sending; }));
  // The server was reached and answered 500, yet the text is the general one for a report that did
  // not arrive.
  EXPECT_TRUE(w.shows("\u2717 Failed to send report. Check your internet connection.")) << w.gui.describe_items();
  ASSERT_TRUE(w.gui.click("\U0001F4E8 Send diagnostic report now", w.ui));
  EXPECT_TRUE(w.app->system.diag_sending) << "usable again";
  // Lets the second report finish before the window and the runtime are taken down.
  ASSERT_TRUE(w.frames_until([&] { return !w.app->system.diag_sending; }));
}

TEST(SystemTab, TheEventLogSwitchShowsOnlyInTheDebugModeAndIsNoSetting) {
  const std::string label = "\U0001F6E0 Show debug window";  // "(event log)" is the row's hover text
  {
    DiagnosticsWindow d(true);
    EXPECT_FALSE(d.w->shows(label));
  }
  // The last argument opens the debug gate; the window above, built without it, has no such row.
  DiagnosticsWindow d(true, "/report", true);
  SystemWindow& w = *d.w;
  ASSERT_TRUE(w.gui.click(label, w.ui)) << w.gui.describe_items();
  w.frame();
  // The flag lives in the app alone, so the panel's state is gone with the window and config.json
  // is not written.
  EXPECT_TRUE(w.app->log_panel_visible);
  EXPECT_FALSE(w.saved_exists());
}

}  // namespace
}  // namespace kestrom::test
