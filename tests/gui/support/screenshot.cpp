/*
 * Paints a UI in a real shell window, reads the pixels back and checks them against a stored PNG.
 * `render_screenshot` makes the image, `crop_image` can cut a part out of it, and `matches_golden`
 * either stores it or loads the golden and hands both to `compare_images`. Nothing is kept between
 * calls: each screenshot opens its own font registry and window, and both are gone when it
 * returns. An environment variable decides between writing and comparing.
 */
#include "gui/support/screenshot.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "gui/toolkit/glyphs.h"

namespace kestrom::test {

Result<gui::Image> render_screenshot(const ScreenshotOptions& options, const std::function<void()>& ui) {
  gui::FontRegistry fonts;
  gui::add_interface_glyphs(fonts);
  if (options.fonts) options.fonts(fonts);
  gui::ShellOptions shell_options;
  shell_options.title = "screenshot";
  shell_options.width = options.width;
  shell_options.height = options.height;
  // Keeps the minimum from exceeding the requested size: a 60 point wide shot gets a minimum of
  // 60, not 100.
  shell_options.min_width = std::min(options.width, 100);
  shell_options.min_height = std::min(options.height, 100);
  shell_options.x = 0;
  shell_options.y = 0;
  shell_options.ignore_pointer = true;  // Xvfb's pointer rests mid-screen, maybe over a widget
  auto shell = gui::WindowShell::open(shell_options, fonts);
  if (!shell) return std::unexpected(shell.error());
  if (options.setup) options.setup();
  const float dt = static_cast<float>(options.frame_seconds);
  // The window may take a moment to reach its size on the server; settle before painting.
  for (int i = 0; i < options.frames; ++i) {
    (*shell)->poll_events();
    (*shell)->begin_frame(dt);
    if (ui) ui();
    (*shell)->end_frame(options.clear_rgba);
  }
  (*shell)->poll_events();
  (*shell)->begin_frame(dt);
  // The captured frame runs `ui` once more, so `frames = 3` calls it four times and `frames = 0`
  // still calls it once. State changed inside `ui` advances accordingly.
  if (ui) ui();
  return (*shell)->end_frame_and_capture(options.clear_rgba);
}

gui::Image crop_image(const gui::Image& image, int x0, int y0, int width, int height) {
  gui::Image out;
  out.width = width;
  out.height = height;
  for (int y = 0; y < height; ++y) {
    // The bounds are not checked here. In an image 10 pixels wide, a crop from (2, 1) starts at
    // byte (1 * 10 + 2) * 4 = 48.
    const auto* row = image.rgba.data() + (static_cast<std::size_t>(y0 + y) * image.width + x0) * 4;
    out.rgba.insert(out.rgba.end(), row, row + static_cast<std::size_t>(width) * 4);
  }
  return out;
}

ImageDiff compare_images(const gui::Image& a, const gui::Image& b, int tolerance) {
  ImageDiff d;
  d.same_size = a.width == b.width && a.height == b.height && a.rgba.size() == b.rgba.size();
  // The pixel fields keep their defaults here, so `differing_pixels` is 0 for images of different
  // size too. Callers have to test `same_size` first.
  if (!d.same_size) return d;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)) * 4;
      int worst = 0;
      // A pixel counts once, by its worst channel, alpha included: deltas of 0, 3, 1 and 0 give 3,
      // which is one differing pixel at tolerance 1.
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a.rgba[at + c]) - int(b.rgba[at + c])));
      // Also raised by differences within the tolerance, so it can be above 0 when no pixel counts
      // as differing.
      d.max_delta = std::max(d.max_delta, worst);
      if (worst > tolerance) {
        // Has to be tested before the increment below, since a count of 0 marks the first hit in
        // row order.
        if (d.differing_pixels == 0) {
          d.first_x = x;
          d.first_y = y;
        }
        ++d.differing_pixels;
      }
    }
  }
  return d;
}

::testing::AssertionResult matches_golden(const gui::Image& image, const std::filesystem::path& golden,
                                          int tolerance) {
  const char* update = std::getenv("KESTROM_UPDATE_GOLDENS");
  // Just the exact value "1" switches to writing, and in that mode no comparison takes place.
  if (update != nullptr && std::string_view(update) == "1") {
    std::error_code ec;
    // `ec` is not looked at: if the folder is missing, `write_png` cannot create the file and
    // reports that.
    std::filesystem::create_directories(golden.parent_path(), ec);
    if (auto ok = write_png(golden, image); !ok)
      return ::testing::AssertionFailure() << "cannot write " << golden << ": " << ok.error().message;
    return ::testing::AssertionSuccess() << "golden written";
  }
  auto expected = read_png(golden);
  if (!expected)
    return ::testing::AssertionFailure() << "no golden " << golden << " (" << expected.error().message
                                         << "); run with KESTROM_UPDATE_GOLDENS=1 to write it";
  const ImageDiff d = compare_images(image, *expected, tolerance);
  if (d.same_size && d.differing_pixels == 0) return ::testing::AssertionSuccess();
  auto actual = golden;
  // Turns "menu.png" into "menu.actual.png", so the golden itself stays untouched.
  actual.replace_extension(".actual.png");
  (void)write_png(actual, image);
  if (!d.same_size)
    return ::testing::AssertionFailure() << "size " << image.width << "x" << image.height << " differs from golden "
                                         << expected->width << "x" << expected->height << "; actual in " << actual;
  return ::testing::AssertionFailure() << d.differing_pixels << " pixels differ by more than " << tolerance
                                       << " (largest " << d.max_delta << ", first at " << d.first_x << ","
                                       << d.first_y << "); actual in " << actual;
}

}  // namespace kestrom::test
