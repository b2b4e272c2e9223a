// Builds without a compressed-audio decoder: PCM WAV still imports, everything else is
// refused plainly.
#include "soundpack_studio/audio.h"

namespace kestrom::studio {

namespace {

class WavOnlyDecoder final : public AudioDecoder {
 public:
  Result<std::vector<float>> decode(std::span<const std::uint8_t> bytes, std::string_view, std::uint32_t max_seconds,
                                    UiLanguage language) override {
    auto pcm = wav_decode_pcm(bytes);
    if (!pcm)
      return fail(unsupported_format_text(language) + " (" +
                  std::string(i18n::pick<std::string_view>(language, "у цій збірці імпортується лише WAV",
                                                           "this build imports WAV only",
                                                           "в этой сборке импортируется только WAV")) +
                  ")");
    return studio_finish_decode(pcm->samples, pcm->channels, pcm->sample_rate, max_seconds, language);
  }
};

}  // namespace

bool studio_decodes_compressed_audio() { return false; }

AudioDecoder& system_audio_decoder() {
  static WavOnlyDecoder decoder;
  return decoder;
}

}  // namespace kestrom::studio
