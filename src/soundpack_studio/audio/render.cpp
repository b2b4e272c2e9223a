/*
 * Turns a clip and its settings into the final 24000 Hz samples. The stages run in a fixed order:
 * optional denoising, trim, radio effect, loudness normalising, gain with limiting, opening and
 * closing clicks, and edge fades; each works on the level the one before it left. Trim limits and
 * curve times are fractions of the clip, so when denoising cuts the clip first, the curve is moved
 * to the shorter time base. The noise comes from a fixed seed, so equal input and settings render
 * the same samples.
 */
#include "soundpack_studio/audio/render.h"

#include <rnnoise.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "soundpack_studio/audio/audio.h"

namespace kestrom::studio {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kNoiseSeed = 1511496737u;

// A linear congruential generator that relies on unsigned wrap-around. Every new instance starts
// from the same seed, which makes the noise repeatable from render to render.
struct Lcg {
  std::uint32_t x = kNoiseSeed;
  std::uint32_t next() {
    x = x * 1664525u + 1013904223u;
    return x;
  }
  // In [-1, 1).
  float bipolar() { return static_cast<float>(next() >> 16) * (1.0f / 32768.0f) - 1.0f; }
};

// One second-order section in direct form I.
struct Biquad {
  // The defaults pass the input through unchanged. The second row is the filter's memory, which
  // set() leaves alone, so a filter can be retuned in mid-clip without restarting from silence.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  float run(float in) {
    const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
  }
  // Divides by a0 once here, so run() can treat that coefficient as 1 and needs no division per
  // sample.
  void set(double nb0, double nb1, double nb2, double a0, double na1, double na2) {
    b0 = nb0 / a0;
    b1 = nb1 / a0;
    b2 = nb2 / a0;
    a1 = na1 / a0;
    a2 = na2 / a0;
  }
  // The cutoff f is in Hz at the studio rate and must stay below half of it, 12000 Hz; q sets how
  // sharp the corner is. The same holds for the two designs below.
  void highpass(double f, double q) {
    const double w = 2 * kPi * f / kStudioRate, c = std::cos(w), al = std::sin(w) / (2 * q);
    set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al);
  }
  void lowpass(double f, double q) {
    const double w = 2 * kPi * f / kStudioRate, c = std::cos(w), al = std::sin(w) / (2 * q);
    set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al);
  }
  void bandpass(double f, double q) {
    const double w = 2 * kPi * f / kStudioRate, c = std::cos(w), al = std::sin(w) / (2 * q);
    set(al, 0, -al, 1 + al, -2 * c, 1 - al);
  }
};

float soft_limit(float y) {
  const float m = std::fabs(y);
  if (m <= 0.85f) return y;
  const float v = (0.85f + 0.15f * std::tanh((m - 0.85f) / 0.15f)) * 0.96f;
  return y < 0 ? -v : v;
}

// The telephone band narrows and the drive, hiss and crackle grow with the intensity.
class RadioChain {
 public:
  // Must run before the first run(), with c in 0..1. At c = 0 the band is 280 to 3600 Hz with a
  // drive of 1.15; at c = 1 it is 620 to 2150 Hz with a drive of 15.65.
  void derive(float c) {
    c_ = c;
    const double lo = 340.0 * c + 280.0;
    const double hi = 3600.0 - 1450.0 * c;
    hp1_.highpass(lo, (0.95 * c + 0.78) * 2 * 0.5);
    hp2_.highpass(lo, 0.78);
    lp1_.lowpass(hi, 1.56 * 0.5);
    lp2_.lowpass(hi, 0.78);
    peak_.bandpass(3300.0 - 900.0 * c, 1.44);
    drive_ = std::pow(c, 1.35f) * 14.5f + 1.15f;
  }
  float c() const { return c_; }
  float run(float x) {
    float y = lp2_.run(lp1_.run(hp2_.run(hp1_.run(x))));
    y += peak_.run(y) * 0.35f * c_;
    // Dividing by tanh(drive_) maps an input of 1 back to 1 at every drive, so more drive adds
    // distortion and lifts quiet parts without raising that peak.
    y = std::tanh(y * drive_) / std::tanh(drive_);
    // One draw serves both effects: the upper 16 bits make the hiss, the low byte decides about a
    // crackle.
    const std::uint32_t r = rng_.next();
    float noise = static_cast<float>(r >> 16) * (1.0f / 32768.0f) - 1.0f;
    // A little coloured hiss: a one-pole smoother keeps it out of the top octave.
    hiss_ = hiss_ * 0.6f + noise * 0.4f;
    y += hiss_ * 0.012f * c_;
    // At c = 1 the low byte passes for 16 of its 256 values, at c = 0.5 for 8, and at c = 0 for
    // none. The sign of the noise gives the crackle its direction.
    if (static_cast<float>(r & 0xFF) < c_ * 16.0f) y += (noise > 0 ? 1.0f : -1.0f) * 0.06f * c_;
    return y * 0.6f;
  }

 private:
  Biquad hp1_, hp2_, lp1_, lp2_, peak_;
  float c_ = -1.0f;
  float drive_ = 1.0f;
  float hiss_ = 0.0f;
  Lcg rng_;
};

// The fixed band of the squelch noise.
struct ClickFilter {
  Biquad f;
  ClickFilter() { f.set(0.18111266, 0.0, -0.18111266, 1.0, -1.0480063, 0.8085743); }
  float run(float x) { return f.run(x); }
};

}  // namespace

TrimRange studio_trim_range(float trim_start, float trim_end, std::size_t n) {
  TrimRange r;
  // NaN is replaced first because std::clamp would let it through. Capping the start at 0.99
  // leaves room for the 0.01 minimum length, so the bounds of the next clamp stay in order.
  r.start = std::clamp(std::isnan(trim_start) ? 0.0f : trim_start, 0.0f, 0.99f);
  r.stop = std::clamp(std::isnan(trim_end) ? 1.0f : trim_end, r.start + 0.01f, 1.0f);
  // Without samples only the fractions are set; n - 1 below would wrap around.
  if (n == 0) return r;
  const double s = std::floor(static_cast<double>(r.start) * static_cast<double>(n));
  r.first = std::min(static_cast<std::size_t>(std::max(0.0, s)), n - 1);
  const double e = std::floor(static_cast<double>(r.stop) * static_cast<double>(n));
  // The range holds at least one sample: for n = 10 with both trims at 0.5, first is 5 and the
  // floor of 5.1 gives 5 again, so end is raised to 6.
  r.end = std::clamp(static_cast<std::size_t>(std::max(0.0, e)), r.first + 1, n);
  return r;
}

// Expects the points sorted by time, as studio_clamp_curve leaves them. Values are interpolated
// between neighbours and held flat beyond the ends: with (0, 0.2) and (0.5, 0.8), t = 0.25 gives
// 0.5.
float studio_curve_value(const std::vector<CurvePoint>& curve, float t, float fallback) {
  if (curve.empty()) return fallback;
  if (curve.size() == 1 || t <= curve.front().time) return curve.front().value;
  if (t >= curve.back().time) return curve.back().value;
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
    const CurvePoint& a = curve[i];
    const CurvePoint& b = curve[i + 1];
    if (t >= a.time && t <= b.time) {
      // The small floor avoids a division by zero when two points share a time.
      const float f = std::clamp((t - a.time) / std::max(b.time - a.time, 0.00001f), 0.0f, 1.0f);
      return a.value + (b.value - a.value) * f;
    }
  }
  return curve.back().value;
}

std::vector<CurvePoint> studio_clamp_curve(std::vector<CurvePoint> points) {
  for (auto& p : points) {
    // NaN has to go before the sort, since it would break the ordering the comparison must
    // provide. The stable sort keeps points with equal times in their given order.
    p.time = std::clamp(std::isnan(p.time) ? 0.0f : p.time, 0.0f, 1.0f);
    p.value = std::clamp(std::isnan(p.value) ? 0.0f : p.value, 0.0f, 1.0f);
  }
  std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.time < b.time; });
  return points;
}

std::vector<float> studio_apply_effects(std::span<const float> in, float trim_start, float trim_end, float gain_db,
                                        bool auto_normalize, bool radio_fx, float radio_grit,
                                        const std::vector<CurvePoint>& curve) {
  if (in.empty()) return {};
  const std::size_t n = in.size();
  const TrimRange r = studio_trim_range(trim_start, trim_end, n);
  std::vector<float> y(in.begin() + static_cast<std::ptrdiff_t>(r.first), in.begin() + static_cast<std::ptrdiff_t>(r.end));
  auto intensity = [&](float t) { return std::clamp(studio_curve_value(curve, t, radio_grit), 0.0f, 1.0f); };

  if (radio_fx) {
    RadioChain chain;
    float derived = -1.0f;
    for (std::size_t i = 0; i < y.size(); ++i) {
      if (i % 64 == 0) {
        // The time is a fraction of the whole input, not of the trimmed part: with 48000 samples
        // and a cut starting at 12000, the first lookup is at 0.25.
        const float c = intensity(static_cast<float>(r.first + i) / static_cast<float>(n));
        // Designing the filters takes several trigonometric calls, so they are rebuilt only when
        // the intensity has moved noticeably. The negative start value forces the first derive(),
        // which the chain needs before it runs.
        if (derived < 0.0f || std::fabs(c - derived) > 0.005f) {
          chain.derive(c);
          derived = c;
        }
      }
      y[i] = chain.run(y[i]);
    }
  }

  if (auto_normalize) {
    double sq = 0.0;
    std::size_t count = 0;
    for (float s : y)
      if (std::fabs(s) > 0.012f) {
        sq += static_cast<double>(s) * s;
        ++count;
      }
    if (count > 0) {
      const double rms = std::sqrt(sq / static_cast<double>(count));
      if (rms > 0.002) {
        // Aims at an RMS of 0.36 within limits: 0.09 gives a factor of 4, while 0.02 would ask for
        // 18 and gets 6.5.
        const auto k = static_cast<float>(std::clamp(0.36 / rms, 0.35, 6.5));
        for (float& s : y) s *= k;
      }
    }
  }

  const float g = std::pow(10.0f, std::clamp(std::isnan(gain_db) ? 0.0f : gain_db, -24.0f, 12.0f) / 20.0f);
  for (float& s : y) s = soft_limit(s * g);

  // Adds 480 samples, or 20 ms, at each end, so the result is 960 samples longer than the trimmed
  // range. The clicks come after normalising so that they don't count towards the measured
  // loudness; they follow the gain through k instead, up to 1.35.
  if (radio_fx && y.size() > 800) {
    const float k = std::clamp(g, 0.05f, 1.35f);
    const float open = (intensity(r.start) * 0.55f + 0.65f) * k;
    const float close = (intensity(r.stop) * 0.55f + 0.65f) * k;
    Lcg rng;
    ClickFilter filter;
    std::vector<float> out;
    out.reserve(y.size() + 960);
    for (int j = 0; j < 480; ++j) {
      const float b = filter.run(rng.bipolar());
      // Squared decay: full at the start, a quarter after 240 samples.
      const float env = (1.0f - static_cast<float>(j) / 480.0f) * (1.0f - static_cast<float>(j) / 480.0f);
      const float tone = static_cast<float>(std::sin(2 * kPi * 1180.0 * j / 24000.0));
      out.push_back(soft_limit(env * (b * 0.28f + tone * 0.14f) * open));
    }
    out.insert(out.end(), y.begin(), y.end());
    for (int j = 0; j < 480; ++j) {
      // The generator and the filter carry on from the opening click, so the closing one has
      // different noise. It also has no tone.
      const float b = filter.run(rng.bipolar());
      const float env = (1.0f - static_cast<float>(j) / 480.0f) * (1.0f - static_cast<float>(j) / 480.0f);
      out.push_back(soft_limit(b * 0.24f * env * close));
    }
    y = std::move(out);
  }

  const std::size_t m = y.size();
  // At most 192 samples, or 8 ms, per side, and never more than a sixth of the clip, so the two
  // ramps can't overlap. Under 6 samples f is 0 and the loop with its division is skipped.
  const std::size_t f = std::min<std::size_t>(m / 6, 192);
  for (std::size_t j = 0; j < f; ++j) {
    const float w = static_cast<float>(j) / static_cast<float>(f);
    y[j] *= w;
    y[m - 1 - j] *= w;
  }
  return y;
}

std::vector<float> studio_speech_denoise(std::span<const float> samples) {
  // RNNoise works on 48000 Hz audio in frames of 480 samples, hence the resampling on the way in
  // and out.
  std::vector<float> up = resample_linear_mono(samples, kStudioRate, 48000);
  if (up.empty()) return {};
  struct Free {
    void operator()(DenoiseState* s) const { rnnoise_destroy(s); }
  };
  std::unique_ptr<DenoiseState, Free> st(rnnoise_create(nullptr));
  constexpr std::size_t kFrame = 480;
  std::vector<float> out;
  out.reserve(up.size());
  float frame[kFrame];
  for (std::size_t i = 0; i < up.size(); i += kFrame) {
    const std::size_t k = std::min(kFrame, up.size() - i);
    // RNNoise expects floats on the 16-bit scale, not -1..1. The last frame is padded with zeros:
    // with 1000 samples, the third frame holds 40 real ones, and only those 40 are written out.
    for (std::size_t j = 0; j < kFrame; ++j) frame[j] = j < k ? up[i + j] * 32767.0f : 0.0f;
    // The frames must go through the one state in order, because it carries what it has learned
    // from one frame to the next.
    rnnoise_process_frame(st.get(), frame, frame);
    for (std::size_t j = 0; j < k; ++j) out.push_back(std::clamp(frame[j] / 32767.0f, -1.0f, 1.0f));
  }
  return resample_linear_mono(out, 48000, kStudioRate);
}

std::vector<float> studio_render_clip(const StudioClip& clip, float gain_db) {
  const StudioVariantMeta& m = clip.meta;
  if (!m.speech_denoise)
    return studio_apply_effects(clip.samples, m.trim_start, m.trim_end, gain_db, m.auto_normalize, m.radio_fx,
                                m.radio_grit, m.radio_curve);
  if (clip.samples.empty()) return {};
  const TrimRange r = studio_trim_range(m.trim_start, m.trim_end, clip.samples.size());
  // Cuts before denoising, so the denoiser spends no time on samples that are thrown away.
  const std::span<const float> cut(clip.samples.data() + r.first, r.end - r.first);
  const std::vector<float> clean = studio_speech_denoise(cut);
  std::vector<CurvePoint> curve = m.radio_curve;
  const float span = std::max(r.stop - r.start, 0.0001f);
  // The cut now spans 0..1 by itself, so point times are shifted and stretched to match: with a
  // trim of 0.25 to 0.75, a point at 0.4 moves to 0.3.
  for (auto& p : curve) p.time = std::clamp((p.time - r.start) / span, 0.0f, 1.0f);
  // The trim is already applied, so the full range is passed; giving the original fractions again
  // would cut the clip twice.
  return studio_apply_effects(clean, 0.0f, 1.0f, gain_db, m.auto_normalize, m.radio_fx, m.radio_grit, curve);
}

}  // namespace kestrom::studio
