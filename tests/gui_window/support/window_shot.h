#pragma once
// Screenshots of the real settings window (and of plain scenes) in the window shell of the
// platform, with the window's fonts, for goldens and pixel checks.
#include <functional>
#include <vector>

#include "common/result.h"
#include "gui/window/settings_window.h"
#include "gui/toolkit/shell.h"
#include "gui/support/gui_harness.h"

namespace kestrom::test {

// The settings window in `language` ("uk", "en", "ru"), `set` run on it before the frames.
Result<gui::Image> window_screenshot(const char* language, const std::function<void(gui::SettingsWindowApp&)>& set);
// The same at another window size (a long page seen whole).
Result<gui::Image> window_screenshot(const char* language, const std::function<void(gui::SettingsWindowApp&)>& set,
                                     int width, int height);
// The same with the window's dependencies adjusted before it is made.
Result<gui::Image> window_screenshot(const char* language, const std::function<void(gui::SettingsWindowDeps&)>& deps,
                                     const std::function<void(gui::SettingsWindowApp&)>& set);
// The window drawn at `width` x `height` with its dependencies adjusted, and the items laid
// out in the frame that was captured (to find a widget's place in the picture); with
// `scrolled_to_end` the page is scrolled as far down as it goes.
struct DrawnWindow {
  gui::Image image;
  std::vector<GuiItem> items;
};
Result<DrawnWindow> drawn_window(const char* language, const std::function<void(gui::SettingsWindowDeps&)>& deps,
                                 const std::function<void(gui::SettingsWindowApp&)>& set, int width, int height,
                                 bool scrolled_to_end = false);
// A scene drawn by `scene` each frame, with the window's fonts and theme lookup.
Result<gui::Image> scene_screenshot(const std::function<void()>& scene);
// The same in a window of `width` x `height` points, with the window's theme.
Result<gui::Image> scene_screenshot(const std::function<void()>& scene, int width, int height);

}  // namespace kestrom::test
