// The sound-pack studio in the real window under Xvfb: a fixture project with clips in two
// events shows its events list marks, its clip chips, the selected clip's waveform with the
// trim handles and radio curve, and its counters, and matches its golden.
#include <gtest/gtest.h>

#include <cmath>

#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "gui_window/support/window_shot.h"
#include "soundpack_studio/project.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

std::vector<float> voice_like(std::size_t n, double freq) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 24000.0;
    const double env = std::sin(3.14159265 * static_cast<double>(i) / static_cast<double>(n));
    s[i] = static_cast<float>(0.6 * env * env * std::sin(2 * 3.14159265 * freq * t) * (0.6 + 0.4 * std::sin(9.0 * t)));
  }
  return s;
}

TEST(StudioX11, AFixtureProjectShowsInTheWindow) {
  auto x = XServer::start({84, 85, 86, 87}, true);
  ASSERT_TRUE(x) << x.error().message;
  TempDir dir;
  studio::StudioProject project;
  project.pack_name = "Steel Crew";
  const std::string start = "ingame_voice_notifications_VO_start_battle";
  const std::string fire = "ingame_voice_notifications_VO_fire_started";
  for (int i = 0; i < 2; ++i) {
    auto clip = studio::studio_new_clip(voice_like(36000, 180.0 + 60.0 * i), "take", std::uint64_t(i), 1'700'000'000'000 + i);
    clip.meta.trim_start = 0.1f;
    clip.meta.trim_end = 0.85f;
    clip.meta.radio_fx = i == 0;
    clip.meta.radio_curve = {{0.2f, 0.3f}, {0.6f, 0.8f}};
    project.events[start].push_back(std::move(clip));
  }
  project.events[fire].push_back(studio::studio_new_clip(voice_like(20000, 300.0), "fire", std::nullopt, 1'700'000'000'100));
  ASSERT_TRUE(studio::studio_project_save(project, dir / "studio_project"));

  auto image = window_screenshot("en", [&](gui::SettingsWindowApp& app) {
    app.active_tab = gui::kTabSoundPacks;
    app.soundpacks.view = 1;  // the studio view of the tab
    app.studio.ports.project_dir = dir / "studio_project";
  });
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_TRUE(matches_golden(*image, std::filesystem::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) / "studio_project_en.png", 1));
}


// The video slicer over the studio, in Ukrainian: the link row, the zoom row, the waveform
// with a selection, the denoise row and the action row.
TEST(StudioX11, TheVideoSlicerShowsItsSelection) {
  auto x = XServer::start({88, 89, 90, 91}, true);
  ASSERT_TRUE(x) << x.error().message;
  TempDir dir;
  auto image = window_screenshot("uk", [&](gui::SettingsWindowApp& app) {
    app.active_tab = gui::kTabSoundPacks;
    app.soundpacks.view = 1;  // the studio view of the tab
    app.studio.ports.project_dir = dir / "studio_project";
    app.studio.ports.yt_dlp_installed = [] { return true; };
    auto& v = app.studio.slicer;
    v.open = true;
    v.video_url = "https://example.invalid/watch?v=1";
    v.audio = voice_like(24000 * 40, 220.0);
    v.sel_start = 0.25f;
    v.sel_end = 0.5f;
  });
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_TRUE(matches_golden(*image, std::filesystem::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) / "studio_slicer_uk.png", 1));
}

}  // namespace
}  // namespace kestrom::test
