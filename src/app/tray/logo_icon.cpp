/*
 * Decodes the embedded logo once and resamples it to a requested size with a three-lobed Lanczos
 * filter. The scaling runs in two passes, across and then down, on premultiplied doubles, and
 * returns to straight 8-bit RGBA only at the end.
 */
#include "app/tray/logo_icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/assets.h"
#include "gui/toolkit/image_decode.h"

namespace kestrom::app {

namespace {

constexpr double kLobes = 3.0;

// Near zero the formula would be 0/0, so its limit 1 is returned. Between the lobes the value
// turns negative, about -0.135 at 1.5, which is why sums can later leave the range 0 to 255.
double lanczos(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= kLobes) return 0.0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// The taps of one output position along an axis: source indices and normalised weights.
struct Taps {
  std::vector<int> index;
  std::vector<double> weight;
};

// Pixel centres sit at half positions. Shrinking 8 to 4 gives ratio and stretch 2; output 0 has
// its centre at 0.5 and takes j from -5 to 6. When enlarging, stretch stays 1 so the filter never
// gets narrower than three source pixels a side.
std::vector<Taps> taps_for(int source_size, int target_size) {
  const double ratio = static_cast<double>(source_size) / target_size;
  const double stretch = std::max(1.0, ratio);  // wider filter when shrinking
  std::vector<Taps> out(static_cast<std::size_t>(target_size));
  for (int i = 0; i < target_size; ++i) {
    const double centre = (i + 0.5) * ratio - 0.5;
    const int first = static_cast<int>(std::ceil(centre - kLobes * stretch));
    const int last = static_cast<int>(std::floor(centre + kLobes * stretch));
    Taps& t = out[static_cast<std::size_t>(i)];
    double sum = 0.0;
    for (int j = first; j <= last; ++j) {
      const double w = lanczos((j - centre) / stretch);
      if (w == 0.0) continue;
      // Taps beyond the border repeat the edge pixel, so one index may appear several times in a
      // list.
      t.index.push_back(std::clamp(j, 0, source_size - 1));
      t.weight.push_back(w);
      sum += w;
    }
    // Weights are made to sum to 1, so a flat area keeps its value.
    if (sum != 0.0) {
      for (double& w : t.weight) w /= sum;
    }
  }
  return out;
}

}  // namespace

gui::Image scale_lanczos3(const gui::Image& source, int width, int height) {
  gui::Image out;
  // A size of zero or less, or a pixel buffer shorter than its dimensions claim, gives an empty
  // image; the loops below rely on this check for their indexing.
  if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0 ||
      source.rgba.size() < static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height) * 4) {
    return out;
  }
  const auto sw = static_cast<std::size_t>(source.width);
  const auto sh = static_cast<std::size_t>(source.height);
  // Premultiplied, as doubles.
  std::vector<double> pre(sw * sh * 4);
  for (std::size_t p = 0; p < sw * sh; ++p) {
    const double a = source.rgba[p * 4 + 3] / 255.0;
    // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding into
    // visible edges.
    for (int c = 0; c < 3; ++c) pre[p * 4 + static_cast<std::size_t>(c)] = source.rgba[p * 4 + static_cast<std::size_t>(c)] * a;
    pre[p * 4 + 3] = source.rgba[p * 4 + 3];
  }
  const auto tw = static_cast<std::size_t>(width);
  const auto th = static_cast<std::size_t>(height);
  const std::vector<Taps> across = taps_for(source.width, width);
  const std::vector<Taps> down = taps_for(source.height, height);
  // Kept unrounded and unclamped, so the second pass works on the exact sums of the first.
  std::vector<double> rows(tw * sh * 4, 0.0);  // scaled across, all source rows
  for (std::size_t y = 0; y < sh; ++y) {
    for (std::size_t x = 0; x < tw; ++x) {
      const Taps& t = across[x];
      for (std::size_t k = 0; k < t.index.size(); ++k) {
        const double* in = &pre[(y * sw + static_cast<std::size_t>(t.index[k])) * 4];
        double* o = &rows[(y * tw + x) * 4];
        for (int c = 0; c < 4; ++c) o[c] += in[c] * t.weight[k];
      }
    }
  }
  out.width = width;
  out.height = height;
  out.rgba.assign(tw * th * 4, 0);
  for (std::size_t y = 0; y < th; ++y) {
    const Taps& t = down[y];
    for (std::size_t x = 0; x < tw; ++x) {
      double px[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.index.size(); ++k) {
        const double* in = &rows[(static_cast<std::size_t>(t.index[k]) * tw + x) * 4];
        for (int c = 0; c < 4; ++c) px[c] += in[c] * t.weight[k];
      }
      const double alpha = std::clamp(px[3], 0.0, 255.0);
      std::uint8_t* o = &out.rgba[(y * tw + x) * 4];
      for (int c = 0; c < 3; ++c) {
        // Undoes the premultiplication: a sum of 64 at alpha 128 gives 127.5, stored as 128. At
        // alpha 0 the colour is set to 0 to avoid dividing by zero.
        const double straight = alpha > 0.0 ? px[c] * 255.0 / alpha : 0.0;
        o[c] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0, 255.0)));
      }
      o[3] = static_cast<std::uint8_t>(std::lround(alpha));
    }
  }
  return out;
}

std::optional<gui::Image> logo_image() {
  auto decoded = gui::decode_image(assets::logo_png());
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::vector<std::uint8_t> logo_rgba(int width, int height) {
  // The decode result is kept for the whole process, a failure included: after one, each call
  // returns an empty vector.
  static const std::optional<gui::Image> logo = logo_image();
  if (!logo) return {};
  return scale_lanczos3(*logo, width, height).rgba;
}

}  // namespace kestrom::app
