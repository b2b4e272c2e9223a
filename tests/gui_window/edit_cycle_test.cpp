// The settings edit cycle: nothing is written for an unchanged copy; a change is written
// back once, counted once, saved once; and only the fields the edit changed are taken over,
// so another thread's write made meanwhile survives.
#include <gtest/gtest.h>

#include "gui/window/edit_cycle.h"
#include "gui_window/support/window_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

using namespace gui;
using settings::AppConfig;

// The edit callback's result decides whether anything happens: on false there is no new revision,
// no file and no overlay refresh.
TEST(SettingsEditCycle, AnUnchangedCopyWritesNothing) {
  TempDir dir;
  FakeOverlay overlay;
  const SettingsTarget target{settings::make_shared_settings(AppConfig::defaults()), dir / "config.json", &overlay};
  // The revision counter is shared by the whole process and other tests advance it, so it is
  // compared with its value from just before and not with a fixed number.
  const std::uint64_t revision = settings::SettingsRevision::current();
  EXPECT_FALSE(settings_edit_cycle(target, [](AppConfig&) { return false; }));
  EXPECT_EQ(settings::SettingsRevision::current(), revision);
  EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
  EXPECT_EQ(overlay.refreshes, 0);
}

TEST(SettingsEditCycle, OneChangeIsCountedSavedAndShownOnce) {
  TempDir dir;
  FakeOverlay overlay;
  const SettingsTarget target{settings::make_shared_settings(AppConfig::defaults()), dir / "config.json", &overlay};
  const std::uint64_t revision = settings::SettingsRevision::current();
  EXPECT_TRUE(settings_edit_cycle(target, [](AppConfig& c) {
    c.overlay_opacity = 42;
    return true;
  }));
  EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
  EXPECT_EQ(target.shared->copy().overlay_opacity, 42);
  // Parsed back from the disk, which proves that the new value was in the settings before the file
  // was written.
  auto saved = settings::parse_app_config(read_text(dir / "config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->overlay_opacity, 42);
  EXPECT_EQ(overlay.refreshes, 1);
}

// Two writers overlap here: the callback edits a copy while the live settings change underneath
// it. Writing the whole copy back would return both balance fractions to their old values, so the
// result must hold the edit and the other write together.
TEST(SettingsEditCycle, AnotherThreadsWriteMadeDuringTheEditIsKept) {
  TempDir dir;
  // No overlay is given, and the cycle has to work without one.
  const SettingsTarget target{settings::make_shared_settings(AppConfig::defaults()), dir / "config.json", nullptr};
  settings_edit_cycle(target, [&](AppConfig& copy) {
    // While the page edits its copy, the overlay stores the panel the user dragged.
    target.shared->with([](AppConfig& live) {
      live.balance_x_frac = 0.25f;
      live.balance_y_frac = 0.75f;
    });
    copy.font_size = 12;
    return true;
  });
  const AppConfig now = target.shared->copy();
  EXPECT_EQ(now.font_size, 12u);
  EXPECT_EQ(now.balance_x_frac, 0.25f);
  EXPECT_EQ(now.balance_y_frac, 0.75f);
  // The file holds both writes.
  auto saved = settings::parse_app_config(read_text(dir / "config.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->font_size, 12u);
  EXPECT_EQ(saved->balance_x_frac, 0.25f);
}

TEST(SettingsEditCycle, ChangedFieldsAreFoundByValue) {
  struct Case {
    const char* name;
    std::function<void(AppConfig&)> edit;
    std::vector<std::string_view> fields;
  };
  // Each case edits a copy of the defaults and lists the fields that must be reported. The names
  // are compared as a list, so their order counts too. In the last case the field is assigned its
  // default value again, which is no change: values are compared, not assignments tracked.
  const std::vector<Case> cases = {
      {"none", [](AppConfig&) {}, {}},
      {"a switch and a text", [](AppConfig& c) {
         c.show_win_chance = true;
         c.language = "en";
       }, {"show_win_chance", "language"}},
      {"a list member", [](AppConfig& c) { c.enemy_clans.push_back({"T", "N", 1, "x"}); }, {"enemy_clans"}},
      {"a map entry", [](AppConfig& c) { c.voice_peer_volumes[5] = 0.5f; }, {"voice_peer_volumes"}},
      {"a float set to the value it had", [](AppConfig& c) { c.overlay_y_offset = 35.0f; }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AppConfig base = AppConfig::defaults();
    AppConfig edited = base;
    c.edit(edited);
    EXPECT_EQ(changed_fields(base, edited), c.fields);
    AppConfig target = base;
    target.server = "na";  // someone else's change
    // The target differs from base in server, which the edit left alone. Applying must copy the
    // edited fields, return their number and keep "na". With the same server put into edited,
    // comparing the two whole objects shows that no other field moved.
    EXPECT_EQ(apply_changed_fields(target, base, edited), c.fields.size());
    edited.server = "na";
    EXPECT_EQ(target, edited);
  }
  // A NaN left as it was is no change either.
  AppConfig base = AppConfig::defaults();
  // NaN is unequal even to itself, so a plain == on floats would report this field as changed in
  // every cycle and save the file each time.
  base.ears_x_offset = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(changed_fields(base, base).empty());
}

TEST(SettingsEditCycle, TheStreamerButtonFlipsTheSettingThroughTheCycle) {
  WindowFixture::Options o;
  o.config.language = "en";
  WindowFixture w(o);
  w.frame();
  const std::uint64_t revision = settings::SettingsRevision::current();
  // Buttons are found by their visible text, which is why the language is set to English above.
  ASSERT_TRUE(w.gui.click("Streamer mode: OFF", w.ui)) << w.gui.describe_items();
  EXPECT_TRUE(w.shared->copy().hide_overlay_from_capture);
  EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
  EXPECT_TRUE(w.saved().hide_overlay_from_capture);
  EXPECT_EQ(w.overlay->refreshes, 1);
  // The label is drawn from the settings, so the new state is looked for after one more frame.
  w.frame();
  EXPECT_TRUE(w.gui.find("Streamer mode: ON"));
}

}  // namespace
}  // namespace kestrom::test
