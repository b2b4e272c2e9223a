#pragma once
// The studio's one audio form (mono 32-bit float at 24000 Hz) and the ways into and out of
// it: the clip WAV file, PCM WAV decoding, mixing down, resampling and audio-file import.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/formats/wav.h"
#include "i18n/language.h"

namespace kestrom::studio {

using i18n::UiLanguage;

inline constexpr std::uint32_t kStudioRate = 24000;
inline constexpr std::uint64_t kMaxAudioFileBytes = 52'428'800;
// The sample rates a clip's file may have: a header outside them is damaged or hostile (a
// 1 Hz header would resample to 24 000 outputs per input sample).
inline constexpr std::uint32_t kMinClipRate = 8'000;
inline constexpr std::uint32_t kMaxClipRate = 192'000;
inline bool studio_clip_rate_supported(std::uint32_t rate) { return rate >= kMinClipRate && rate <= kMaxClipRate; }

// The clip WAV file: 44-byte header, PCM, mono, 24000 Hz, 16 bits.
std::vector<std::uint8_t> wav_write_pcm16(std::span<const float> samples);
// Clamped, scaled by 32767, rounded half away from zero.
std::int16_t pcm16_sample(float x);

std::vector<float> studio_downmix_mono(std::span<const float> interleaved, std::size_t channels);
std::vector<float> resample_linear_mono(std::span<const float> samples, std::uint32_t from_rate, std::uint32_t to_rate);

// Mixes interleaved frames down to mono and resamples them to 24 kHz as they arrive, holding
// only the few input samples the next outputs need, so a long multichannel or high-rate input
// never sits in memory whole. The result is the same as mixing down and resampling the whole
// input at once. A change of rate ends one stretch and starts the next.
class MonoStream {
 public:
  explicit MonoStream(std::size_t cap) : cap_(cap) {}
  void push(std::span<const float> interleaved, std::size_t channels, std::uint32_t rate);
  // The cap of output samples is reached; further input is dropped.
  bool full() const { return out_.size() >= cap_; }
  // Input samples held back for the next outputs.
  std::size_t held() const { return pending_.size(); }
  std::vector<float> finish();

 private:
  void emit(bool at_end);
  std::size_t cap_;
  std::vector<float> out_;
  std::uint32_t rate_ = 0;
  std::vector<float> pending_;  // the stretch's input from index base_ on
  std::uint64_t base_ = 0;
  std::uint64_t received_ = 0;  // input samples of the stretch so far
  std::uint64_t next_ = 0;      // the stretch's next output index
};

// A decoder for the compressed formats; the build picks the one its platform has.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  // Mono 24 kHz samples, at most max_seconds long, or the user's message.
  virtual Result<std::vector<float>> decode(std::span<const std::uint8_t> bytes, std::string_view ext_hint,
                                            std::uint32_t max_seconds, UiLanguage language) = 0;
};
AudioDecoder& system_audio_decoder();
// False where the build has no compressed-audio decoder (only PCM WAV imports there).
bool studio_decodes_compressed_audio();

Result<std::vector<float>> studio_decode_audio(std::span<const std::uint8_t> bytes, std::string_view ext_hint,
                                               std::uint32_t max_seconds, UiLanguage language);
Result<std::vector<float>> studio_load_audio_file(const std::filesystem::path& path, std::uint32_t max_seconds,
                                                  UiLanguage language);

// The decoders' common end: mixed down, resampled from `rate`, cut to the cap; silence or
// nothing is the empty-file message.
Result<std::vector<float>> studio_finish_decode(std::span<const float> interleaved, std::size_t channels,
                                                std::uint32_t rate, std::uint32_t max_seconds, UiLanguage language);
// Mono 24 kHz samples as a decode's result: silence or nothing is the empty-file message.
Result<std::vector<float>> studio_audible(std::vector<float> mono, UiLanguage language);
// The output cap of a decode of at most `max_seconds`.
inline std::size_t studio_sample_cap(std::uint32_t max_seconds) {
  return static_cast<std::size_t>(max_seconds) * kStudioRate;
}

// The system's Open dialogs for a clip's audio file and a pack's cover; none on cancel.
std::optional<std::filesystem::path> studio_pick_audio_file(UiLanguage language);
std::optional<std::filesystem::path> studio_pick_cover_image(UiLanguage language);

// The messages the decoders share.
std::string unsupported_format_text(UiLanguage language);
std::string empty_audio_text(UiLanguage language);

}  // namespace kestrom::studio
