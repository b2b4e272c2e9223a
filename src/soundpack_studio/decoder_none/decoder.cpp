// Builds without a compressed-audio decoder: PCM WAV still imports, everything else is
// refused plainly.
#include "soundpack_studio/audio/audio.h"
#include "i18n/texts.h"

namespace kestrom::studio {

namespace {

class WavOnlyDecoder final : public AudioDecoder {
 public:
  Result<std::vector<float>> decode(std::span<const std::uint8_t> bytes, std::string_view, std::uint32_t max_seconds,
                                    UiLanguage language) override {
    // The bytes alone decide: the string_view argument is left unnamed, so a clip's stated format
    // changes nothing. An empty result becomes the refusal in the user's language, with this
    // build's limit in brackets.
    auto pcm = wav_decode_pcm(bytes);
    if (!pcm)
      return fail(unsupported_format_text(language) + " (" +
                  std::string(i18n::texts(language).studio_build_imports_wav_only) + ")");
    return studio_finish_decode(pcm->samples, pcm->channels, pcm->sample_rate, max_seconds, language);
  }
};

}  // namespace

bool studio_decodes_compressed_audio() { return false; }

AudioDecoder& system_audio_decoder() {
  // Made on the first call and shared by later ones; the class keeps nothing between decodes.
  static WavOnlyDecoder decoder;
  return decoder;
}

}  // namespace kestrom::studio
