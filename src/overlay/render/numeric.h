#pragma once
// The integer rules every overlay layout number follows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrom::overlay {

// Bounds can cross on odd screens (a lower bound above a computed upper one); std::clamp is
// undefined there. Here the lower bound wins, and a NaN input gives the lower bound.
template <typename T>
constexpr T clamp_lo(T v, T lo, T hi) {
  return std::max(lo, std::min(v, hi));
}

// Rounds to nearest, halves away from zero.
inline double round_half_away(double v) { return std::round(v); }
inline float round_half_away(float v) { return std::round(v); }

// Float to signed 32-bit with truncation toward zero; NaN gives 0, out-of-range values saturate.
inline std::int32_t sat_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// round then truncate, the usual layout conversion.
inline std::int32_t round_i32(double v) { return sat_i32(round_half_away(v)); }

}  // namespace kestrom::overlay
