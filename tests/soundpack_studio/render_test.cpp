#include <gtest/gtest.h>

#include <cmath>

#include "soundpack_studio/audio/render.h"
#include "studio_fixture.h"

namespace kestrom::studio {

namespace {
std::vector<float> flat(std::size_t n, float v) { return std::vector<float>(n, v); }
std::vector<float> plain(const std::vector<float>& s, float ts, float te, float gain, bool norm = false) {
  return studio_apply_effects(s, ts, te, gain, norm, false, 0.35f, {});
}
}  // namespace

TEST(StudioRender, TrimRange) {
  const auto r = studio_trim_range(0.995f, 1.0f, 1000);
  EXPECT_EQ(r.first, 990u);
  EXPECT_EQ(r.end, 1000u);
  const auto back = studio_trim_range(0.5f, 0.2f, 1000);
  EXPECT_EQ(back.first, 500u);
  EXPECT_EQ(back.end, 509u);  // (0.5 + 0.01) x 1000 in single precision is just under 510
  EXPECT_EQ(plain(flat(1000, 0.1f), 0.995f, 1.0f, 0).size(), 10u);
  EXPECT_TRUE(plain({}, 0, 1, 0).empty());
}

TEST(StudioRender, GainLimitsAndSoftLimiter) {
  // 2000 samples of 0.01: fades touch only the ends.
  const auto up = plain(flat(2000, 0.01f), 0, 1, 20.0f);
  EXPECT_NEAR(up[1000], 0.01f * std::pow(10.0f, 12.0f / 20.0f), 1e-5);
  const auto down = plain(flat(2000, 0.5f), 0, 1, -40.0f);
  EXPECT_NEAR(down[1000], 0.5f * std::pow(10.0f, -24.0f / 20.0f), 1e-5);
  const auto hot = plain(flat(2000, 2.0f), 0, 1, 0.0f);
  EXPECT_LE(hot[1000], 0.96f);
  EXPECT_GT(hot[1000], 0.959f);
  EXPECT_NEAR(plain(flat(2000, -0.5f), 0, 1, 0)[1000], -0.5f, 1e-6);
}

TEST(StudioRender, Loudness) {
  const auto quiet_noise = plain(flat(2000, 0.01f), 0, 1, 0, true);
  EXPECT_FLOAT_EQ(quiet_noise[1000], 0.01f);  // nothing above 0.012: unchanged
  const auto quiet = plain(flat(2000, 0.02f), 0, 1, 0, true);
  EXPECT_NEAR(quiet[1000], 0.02f * 6.5f, 1e-6);  // raised at most 6.5 times
  const auto loud = plain(flat(2000, 0.9f), 0, 1, 0, true);
  EXPECT_NEAR(loud[1000], 0.9f * 0.4f, 1e-5);  // 0.36 / 0.9
}

TEST(StudioRender, Fades) {
  const auto r = plain(flat(12, 0.5f), 0, 1, 0);
  ASSERT_EQ(r.size(), 12u);
  EXPECT_FLOAT_EQ(r[0], 0.0f);
  EXPECT_FLOAT_EQ(r[1], 0.25f);
  EXPECT_FLOAT_EQ(r[2], 0.5f);
  EXPECT_FLOAT_EQ(r[11], 0.0f);
  EXPECT_FLOAT_EQ(r[10], 0.25f);
  const auto longer = plain(flat(6000, 0.5f), 0, 1, 0);
  EXPECT_FLOAT_EQ(longer[191], 0.5f * 191 / 192);
  EXPECT_FLOAT_EQ(longer[192], 0.5f);
}

TEST(StudioRender, SquelchClicksOnlyAbove800Samples) {
  StudioClip c = test::tone_clip("c", 1000, 800);
  c.meta.radio_fx = true;
  EXPECT_EQ(studio_render_clip(c, 0).size(), 800u);
  c = test::tone_clip("c", 1000, 801);
  c.meta.radio_fx = true;
  EXPECT_EQ(studio_render_clip(c, 0).size(), 801u + 960u);
}

TEST(StudioRender, RadioIsDeterministicAndNarrowsWithIntensity) {
  StudioClip c = test::tone_clip("c", 150, 24000, std::nullopt, 0.4f);
  c.meta.radio_fx = true;
  c.meta.auto_normalize = false;
  const auto a = studio_render_clip(c, 0);
  const auto b = studio_render_clip(c, 0);
  EXPECT_EQ(a, b);
  // A 150 Hz tone lies below the band: stronger intensity keeps less of it.
  auto energy = [](const std::vector<float>& s) {
    double e = 0;
    for (std::size_t i = 2000; i < 20000; ++i) e += s[i] * s[i];
    return e;
  };
  c.meta.radio_grit = 0.0f;
  const double low = energy(studio_render_clip(c, 0));
  c.meta.radio_curve = {{0.0f, 1.0f}};
  const double high = energy(studio_render_clip(c, 0));
  EXPECT_LT(high, low);
  for (float v : a) ASSERT_LE(std::fabs(v), 1.0f);
}

TEST(StudioRender, CurveValueAndClamp) {
  const std::vector<CurvePoint> curve = {{0.2f, 0.0f}, {0.6f, 1.0f}};
  EXPECT_FLOAT_EQ(studio_curve_value(curve, 0.1f, 9), 0.0f);
  EXPECT_FLOAT_EQ(studio_curve_value(curve, 0.4f, 9), 0.5f);
  EXPECT_FLOAT_EQ(studio_curve_value(curve, 0.9f, 9), 1.0f);
  EXPECT_FLOAT_EQ(studio_curve_value({}, 0.9f, 0.35f), 0.35f);
  const auto c = studio_clamp_curve({{1.5f, 2.0f}, {-1.0f, 0.5f}, {0.5f, -3.0f}, {0.5f, 0.7f}});
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0], (CurvePoint{0.0f, 0.5f}));
  EXPECT_EQ(c[1], (CurvePoint{0.5f, 0.0f}));
  EXPECT_EQ(c[2], (CurvePoint{0.5f, 0.7f}));
  EXPECT_EQ(c[3], (CurvePoint{1.0f, 1.0f}));
}

TEST(StudioRender, DenoiseKeepsLengthAndQuietsNoise) {
  std::vector<float> noise(24000);
  std::uint32_t x = 7;
  for (float& v : noise) {
    x = x * 1664525u + 1013904223u;
    v = (static_cast<float>(x >> 16) / 32768.0f - 1.0f) * 0.05f;
  }
  const auto clean = studio_speech_denoise(noise);
  EXPECT_EQ(clean.size(), noise.size());
  double in = 0, out = 0;
  for (std::size_t i = 4800; i < 24000; ++i) {
    in += noise[i] * noise[i];
    out += clean[i] * clean[i];
  }
  EXPECT_LT(out, in * 0.5);
  StudioClip c = test::tone_clip("c", 300, 4800);
  c.meta.speech_denoise = true;
  c.meta.trim_start = 0.5f;
  EXPECT_EQ(studio_render_clip(c, 0).size(), 2400u);
  EXPECT_EQ(studio_render_clip(c, 0), studio_render_clip(c, 0));
}

}  // namespace kestrom::studio
