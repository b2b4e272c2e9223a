#pragma once
// Streaming linear resampler: the read position and the last sample carry across blocks.
#include <span>
#include <vector>

namespace kestrom::voice_audio {

struct LinearResampler {
  double ratio = 1.0;  // input samples advanced per output sample
  double position = 0.0;
  float last = 0.0F;
  bool has_last = false;
};

// Appends the resampled block to `out`.
void voice_resample_linear(LinearResampler& state, std::span<const float> in, std::vector<float>& out);

}  // namespace kestrom::voice_audio
