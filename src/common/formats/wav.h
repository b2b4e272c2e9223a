#pragma once
// The one reader of PCM WAV files: the sound packs' previews and the studio's clips and
// imports read their headers through it, so both agree on which files are valid.
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"

namespace kestrom {

// The chunks that matter of a RIFF/WAVE file, as its header states them.
struct WavHeader {
  std::uint16_t format = 0;  // the format tag: 1 PCM, 3 IEEE float
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
  std::span<const std::uint8_t> data;  // the "data" chunk's body, cut at the end of the file
};

struct DecodedWav {
  std::vector<float> samples;  // interleaved, -1..1
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// The chunk walk: "RIFF"/"WAVE", then a "fmt " chunk of at least 16 bytes before the first
// "data" chunk; chunks after that "data" are not read. Rate and channels are not judged here,
// so a caller can name a rate it refuses before anything else.
Result<WavHeader> wav_read_header(std::span<const std::uint8_t> bytes);
// The header's samples: PCM 8/16/24 bits or 32-bit float; no channels or a rate of 0 is
// "Invalid WAV header". A trailing partial sample is dropped.
Result<DecodedWav> wav_decode_pcm(const WavHeader& header);
Result<DecodedWav> wav_decode_pcm(std::span<const std::uint8_t> bytes);

}  // namespace kestrom
