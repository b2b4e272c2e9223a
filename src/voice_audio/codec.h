#pragma once
// Thin owners of the Opus encoder/decoder and the RNNoise suppressor, with the settings the
// voice path uses.
#include <cstdint>
#include <memory>
#include <span>

#include "common/result.h"

struct OpusEncoder;
struct OpusDecoder;
struct DenoiseState;

namespace kestrom::voice_audio {

inline constexpr int kFrameSamples = 960;  // 20 ms at 48000 Hz
inline constexpr std::size_t kMaxPacketBytes = 512;

class VoiceEncoder {
 public:
  // 48000 Hz mono VoIP, 32 kbit/s, complexity 5, 5 % expected loss, in-band FEC on.
  static Result<VoiceEncoder> create();
  // Encodes one 960-sample frame; the packet length, or an error (always one for an encoder
  // that was never created).
  Result<std::size_t> encode(std::span<const float> frame, std::span<std::uint8_t> out);

 private:
  struct Free {
    void operator()(OpusEncoder* e) const;
  };
  std::unique_ptr<OpusEncoder, Free> enc_;
};

class VoiceDecoder {
 public:
  static Result<VoiceDecoder> create();
  // Each call yields at most 960 samples into `out`; the count, or an error.
  Result<std::size_t> decode(std::span<const std::uint8_t> packet, std::span<float> out);
  Result<std::size_t> conceal(std::span<float> out);
  // The frame before `next`, from next's forward-error-correction data.
  Result<std::size_t> decode_fec(std::span<const std::uint8_t> next, std::span<float> out);

 private:
  struct Free {
    void operator()(OpusDecoder* d) const;
  };
  std::unique_ptr<OpusDecoder, Free> dec_;
};

// RNNoise on 480-sample frames at 48000 Hz, in 16-bit sample scale.
class NoiseSuppressor {
 public:
  NoiseSuppressor();
  // Processes in place; the voice probability of the frame.
  float process(std::span<float, 480> frame);

 private:
  struct Free {
    void operator()(DenoiseState* s) const;
  };
  std::unique_ptr<DenoiseState, Free> st_;
};

}  // namespace kestrom::voice_audio
