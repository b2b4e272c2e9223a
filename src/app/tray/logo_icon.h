#pragma once
// The program's logo as pixels for the window and tray icons: decoded from the embedded
// 256 x 256 PNG and scaled with a three-lobe Lanczos filter.
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/toolkit/shell.h"

namespace kestrom::app {

// The embedded logo, straight RGBA; none when it cannot be decoded.
std::optional<gui::Image> logo_image();

// `source` scaled to width x height with a Lanczos filter of three lobes (in premultiplied
// alpha, so transparent pixels lend no colour to their neighbours); straight RGBA out.
gui::Image scale_lanczos3(const gui::Image& source, int width, int height);

// The logo at width x height; empty when there is none.
std::vector<std::uint8_t> logo_rgba(int width, int height);

}  // namespace kestrom::app
