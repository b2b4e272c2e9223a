#pragma once
// Rendering a clip from its untouched source and its settings: trim, speech denoise, the
// tank-radio effect, loudness, gain with a soft limiter, squelch clicks and fades. The same
// clip and settings always give the same samples.
#include <cstddef>
#include <span>
#include <vector>

#include "soundpack_studio/project.h"

namespace kestrom::studio {

struct TrimRange {
  std::size_t first = 0;  // first used sample
  std::size_t end = 0;    // one past the last
  float start = 0.0f;     // the clamped fractions
  float stop = 1.0f;
};
TrimRange studio_trim_range(float trim_start, float trim_end, std::size_t n);

std::vector<float> studio_render_clip(const StudioClip& clip, float gain_db);
std::vector<float> studio_apply_effects(std::span<const float> samples, float trim_start, float trim_end,
                                        float gain_db, bool auto_normalize, bool radio_fx, float radio_grit,
                                        const std::vector<CurvePoint>& radio_curve);
std::vector<float> studio_speech_denoise(std::span<const float> samples);
std::vector<CurvePoint> studio_clamp_curve(std::vector<CurvePoint> points);
// The intensity at t (a fraction of the whole clip); `fallback` when the curve is empty.
float studio_curve_value(const std::vector<CurvePoint>& curve, float t, float fallback);

}  // namespace kestrom::studio
