#include "voice_audio/codec.h"

#include <opus/opus.h>
#include <rnnoise.h>

#include <algorithm>
#include <string>

namespace kestrom::voice_audio {

void VoiceEncoder::Free::operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
void VoiceDecoder::Free::operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
void NoiseSuppressor::Free::operator()(DenoiseState* s) const { rnnoise_destroy(s); }

Result<VoiceEncoder> VoiceEncoder::create() {
  int err = 0;
  OpusEncoder* e = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
  if (!e || err != OPUS_OK) return fail(opus_strerror(err), err);
  VoiceEncoder out;
  out.enc_.reset(e);
  const int settings[][2] = {{OPUS_SET_BITRATE_REQUEST, 32000},
                             {OPUS_SET_COMPLEXITY_REQUEST, 5},
                             {OPUS_SET_PACKET_LOSS_PERC_REQUEST, 5},
                             {OPUS_SET_INBAND_FEC_REQUEST, 1}};
  for (auto& [request, value] : settings) {
    err = opus_encoder_ctl(e, request, value);
    if (err != OPUS_OK) return fail(opus_strerror(err), err);
  }
  return out;
}

Result<std::size_t> VoiceEncoder::encode(std::span<const float> frame, std::span<std::uint8_t> out) {
  if (frame.size() != kFrameSamples) return fail("frame must hold 960 samples");
  if (!enc_) return fail("no encoder");
  const opus_int32 n =
      opus_encode_float(enc_.get(), frame.data(), kFrameSamples, out.data(), static_cast<opus_int32>(out.size()));
  if (n < 0) return fail(opus_strerror(n), n);
  return static_cast<std::size_t>(n);
}

Result<VoiceDecoder> VoiceDecoder::create() {
  int err = 0;
  OpusDecoder* d = opus_decoder_create(48000, 1, &err);
  if (!d || err != OPUS_OK) return fail(opus_strerror(err), err);
  VoiceDecoder out;
  out.dec_.reset(d);
  return out;
}

namespace {
Result<std::size_t> answer(int n) {
  if (n < 0) return fail(opus_strerror(n), n);
  return static_cast<std::size_t>(n);
}
}  // namespace

Result<std::size_t> VoiceDecoder::decode(std::span<const std::uint8_t> packet, std::span<float> out) {
  if (packet.empty()) return fail("empty packet");
  return answer(opus_decode_float(dec_.get(), packet.data(), static_cast<opus_int32>(packet.size()), out.data(),
                                  std::min<int>(static_cast<int>(out.size()), kFrameSamples), 0));
}

Result<std::size_t> VoiceDecoder::conceal(std::span<float> out) {
  return answer(opus_decode_float(dec_.get(), nullptr, 0, out.data(),
                                  std::min<int>(static_cast<int>(out.size()), kFrameSamples), 0));
}

Result<std::size_t> VoiceDecoder::decode_fec(std::span<const std::uint8_t> next, std::span<float> out) {
  if (next.empty()) return fail("empty packet");
  return answer(opus_decode_float(dec_.get(), next.data(), static_cast<opus_int32>(next.size()), out.data(),
                                  std::min<int>(static_cast<int>(out.size()), kFrameSamples), 1));
}

NoiseSuppressor::NoiseSuppressor() : st_(rnnoise_create(nullptr)) {}

float NoiseSuppressor::process(std::span<float, 480> frame) {
  return rnnoise_process_frame(st_.get(), frame.data(), frame.data());
}

}  // namespace kestrom::voice_audio
