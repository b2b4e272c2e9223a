/*
 * Resamples a stream block by block through linear interpolation, carrying position and last
 * sample so that block borders leave no gap.
 */
#include "voice_audio/resampler.h"

#include <cmath>
#include <cstdint>

namespace kestrom::voice_audio {

void voice_resample_linear(LinearResampler& state, std::span<const float> in, std::vector<float>& out) {
  const auto n = static_cast<std::int64_t>(in.size());
  if (n == 0) return;
  if (std::abs(state.ratio - 1.0) < 0.000001) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  double p = state.position;
  while (p < static_cast<double>(n)) {
    const auto i = static_cast<std::int64_t>(std::floor(p));
    float s0 = 0.0F;
    if (i < 0) {
      s0 = state.has_last ? state.last : in[0];
    } else {
      s0 = in[static_cast<std::size_t>(i)];
    }
    // The right-hand neighbour lies in the next block. At ratio 0.5 with four samples, p stops at
    // 3.0 and is stored as -1.0, so the next block starts from last.
    if (i + 1 >= n) break;
    const float s1 = in[static_cast<std::size_t>(i + 1)];
    out.push_back(s0 + (s1 - s0) * static_cast<float>(p - static_cast<double>(i)));
    p += state.ratio;
  }
  state.position = p - static_cast<double>(n);
  state.last = in.back();
  state.has_last = true;
}

}  // namespace kestrom::voice_audio
