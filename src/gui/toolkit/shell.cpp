/*
 * Converts back-end pixel input to layout points before a frame, and reorders captured pixels
 * after one; both work in place and keep no state.
 */
#include "gui/toolkit/shell.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>

#include <imgui.h>

namespace kestrom::gui {

void frame_io_in_points(ImGuiIO& io, float delta_seconds, float scale, bool ignore_pointer) {
  io.DeltaTime = delta_seconds > 0.0f ? delta_seconds : 1.0f / 1000.0f;
  if (scale != 1.0f) {
    io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
    // ImGui marks an absent pointer with -FLT_MAX, which must stay unscaled; at scale 1.5, a real
    // x of 300 becomes 200.
    if (io.MousePos.x > -1e30f) io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
  }
  if (ignore_pointer) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (bool& down : io.MouseDown) down = false;
    io.MouseWheel = io.MouseWheelH = 0.0f;
  }
}

void flip_rows(Image& image) {
  if (image.width <= 0 || image.height <= 0) return;
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  // A buffer too short for its stated size stays untouched, since the swaps would run past its
  // end.
  if (image.rgba.size() < row * static_cast<std::size_t>(image.height)) return;
  // With height 5, rows 0/4 and 1/3 swap and row 2 stays.
  for (int y = 0; y < image.height / 2; ++y) {
    auto* a = image.rgba.data() + static_cast<std::size_t>(y) * row;
    auto* b = image.rgba.data() + static_cast<std::size_t>(image.height - 1 - y) * row;
    std::swap_ranges(a, a + row, b);
  }
}

}  // namespace kestrom::gui
