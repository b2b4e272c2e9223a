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
#include "i18n/language.h"

namespace kestrom::studio {

using i18n::UiLanguage;

inline constexpr std::uint32_t kStudioRate = 24000;
inline constexpr std::uint64_t kMaxAudioFileBytes = 52'428'800;

// Interleaved PCM as read from a WAV file.
struct PcmAudio {
  std::vector<float> samples;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
};

// RIFF/WAVE PCM 8/16/24 bits or 32-bit float, any rate and channel count.
Result<PcmAudio> wav_decode_pcm(std::span<const std::uint8_t> bytes);
// The clip WAV file: 44-byte header, PCM, mono, 24000 Hz, 16 bits.
std::vector<std::uint8_t> wav_write_pcm16(std::span<const float> samples);
// Clamped, scaled by 32767, rounded half away from zero.
std::int16_t pcm16_sample(float x);

std::vector<float> studio_downmix_mono(std::span<const float> interleaved, std::size_t channels);
std::vector<float> resample_linear_mono(std::span<const float> samples, std::uint32_t from_rate, std::uint32_t to_rate);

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

// The system's Open dialogs for a clip's audio file and a pack's cover; none on cancel.
std::optional<std::filesystem::path> studio_pick_audio_file(UiLanguage language);
std::optional<std::filesystem::path> studio_pick_cover_image(UiLanguage language);

// The messages the decoders share.
std::string unsupported_format_text(UiLanguage language);
std::string empty_audio_text(UiLanguage language);

}  // namespace kestrom::studio
