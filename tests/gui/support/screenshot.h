#pragma once
// Screenshot mode for golden images: the real shell window and OpenGL painter on the display
// of the process (a private Xvfb under test), fake frame times, and the painted pixels read back
// before they are shown. Plus PNG files and an image comparison with a per-channel tolerance.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"
#include "gui/toolkit/fonts.h"
#include "gui/toolkit/shell.h"

namespace kestrom::test {

struct ScreenshotOptions {
  int width = 640;  // window inner size in points
  int height = 480;
  int frames = 3;  // frames laid out before the captured one, so layout and animations settle
  double frame_seconds = 1.0 / 60.0;
  std::array<float, 4> clear_rgba{8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 1.0f};
  std::function<void(gui::FontRegistry&)> fonts;  // before the atlas is built
  std::function<void()> setup;                    // once, with the window's context current
};

// Renders `ui` in a new shell window and returns the last frame's pixels (straight RGBA).
Result<gui::Image> render_screenshot(const ScreenshotOptions& options, const std::function<void()>& ui);

Status write_png(const std::filesystem::path& path, const gui::Image& image);
Result<gui::Image> read_png(const std::filesystem::path& path);

struct ImageDiff {
  bool same_size = false;
  long differing_pixels = 0;  // pixels with a channel beyond the tolerance
  int max_delta = 0;
  int first_x = -1, first_y = -1;
};
ImageDiff compare_images(const gui::Image& a, const gui::Image& b, int tolerance);

// The `width` x `height` part of `image` from (`x0`, `y0`), which must lie inside it.
gui::Image crop_image(const gui::Image& image, int x0, int y0, int width, int height);

// Compares with the golden file. With KESTROM_UPDATE_GOLDENS=1 in the environment it writes the
// image as the new golden instead; a missing golden fails otherwise. On a mismatch the actual
// image is written beside the golden as "<name>.actual.png" for a look.
::testing::AssertionResult matches_golden(const gui::Image& image, const std::filesystem::path& golden,
                                          int tolerance = 1);

}  // namespace kestrom::test
