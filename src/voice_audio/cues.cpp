#include "voice_audio/cues.h"

#include <cmath>
#include <initializer_list>

namespace kestrom::voice_audio {

namespace {

struct Segment {
  int samples;
  float f0;     // frequency at t = 0 (0: silence)
  float slope;  // Hz added across the segment (f = f0 + slope * t)
  float level;
};

void render(const Segment& seg, std::vector<float>& out) {
  if (seg.f0 == 0.0F) {
    out.insert(out.end(), static_cast<std::size_t>(seg.samples), 0.0F);
    return;
  }
  float phase = 0.0F;
  for (int i = 0; i < seg.samples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(seg.samples);
    const float e = t < 0.15F ? t / 0.15F : (t > 0.75F ? (1.0F - t) * 4.0F : 1.0F);
    phase += (seg.f0 + seg.slope * t) * 6.2831855F / 48000.0F;
    out.push_back(std::sin(phase) * seg.level * e);
  }
}

}  // namespace

std::vector<float> voice_cue_samples(std::uint8_t kind) {
  std::vector<float> out;
  out.reserve(8192);
  auto play = [&](std::initializer_list<Segment> segs) {
    for (const auto& s : segs) render(s, out);
  };
  switch (kind) {
    case 0: play({{3600, 580.0F, -180.0F, 0.16F}}); break;
    case 1: play({{3600, 420.0F, 240.0F, 0.16F}}); break;
    case 2: play({{4320, 460.0F, -150.0F, 0.15F}}); break;
    case 3: play({{4320, 330.0F, 190.0F, 0.15F}}); break;
    case 4: play({{3120, 784.0F, 0.0F, 0.15F}, {1680, 0.0F, 0.0F, 0.0F}, {4560, 1046.5F, 0.0F, 0.16F}}); break;
    case 5: play({{2640, 523.25F, 0.0F, 0.14F}, {960, 0.0F, 0.0F, 0.0F}, {3840, 659.25F, 124.75F, 0.15F}}); break;
    case 6: play({{4080, 523.25F, -131.25F, 0.14F}}); break;
    default: break;
  }
  return out;
}

}  // namespace kestrom::voice_audio
