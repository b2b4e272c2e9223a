#pragma once
// The capture path: the input callback reduces device blocks to mono floats in a lock-free
// ring; the worker resamples to 48000 Hz, cuts 20 ms frames, suppresses noise, applies gain
// and the soft clipper, meters, gates (voice activation with hang-over, or push-to-talk),
// feeds the microphone-test monitor and encodes numbered Opus packets.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/audio/audio_devices.h"
#include "voice_audio/codec.h"
#include "voice_audio/engine.h"
#include "voice_audio/mixer.h"

namespace kestrom::voice_audio {

// Single producer (input callback), single consumer (capture worker).
class CaptureRing {
 public:
  static constexpr std::size_t kSlots = 16384;
  bool push(float x);  // false when full (the value is dropped)
  // Moves every available sample to the back of `out`.
  void drain_into(std::vector<float>& out);
  std::size_t available() const;

 private:
  std::array<float, kSlots> slots_{};
  std::atomic<std::uint64_t> write_{0};
  std::atomic<std::uint64_t> read_{0};
};

// The device callback for one input stream (other formats are opened as f32).
platform::InputCallback voice_input_callback(std::shared_ptr<CaptureRing> ring, const platform::StreamConfig& config);

using EncoderFactory = std::function<Result<VoiceEncoder>()>;

// What one 20 ms frame came to.
struct FrameOutcome {
  float level_db = -96.0F;
  bool send = false;
  bool encoded = false;
};

// The worker's state and steps, also driven directly by tests and the benchmark.
class CaptureProcessor {
 public:
  CaptureProcessor(std::uint32_t input_rate, std::shared_ptr<AudioSettings> settings, PacketSender packets,
                   MixerPtr mixer, VoiceEncoder encoder);

  // Steps 2-5 for one drained block of device-rate mono samples.
  void process_block(std::span<const float> block);
  // One 960-sample frame (modified in place).
  FrameOutcome process_frame(std::span<float, 960> frame, bool ptt_enabled, bool ptt_held, bool mic_test);

  std::uint32_t next_sequence() const { return sequence_; }
  bool encoder_failing() const { return encoder_failing_; }
  int hangover() const { return hangover_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  std::shared_ptr<AudioSettings> settings_;
  PacketSender packets_;
  MixerPtr mixer_;
  VoiceEncoder encoder_;
  NoiseSuppressor suppressor_;
  LinearResampler resampler_;
  SampleQueue pending_{5760};
  std::vector<float> resampled_;
  std::array<float, 960> frame_{};
  std::array<float, 480> half_{};
  // Shows a failing encoder through the settings (only when that changes).
  void note_encoding(const std::string& failure);

  int hangover_ = 0;
  bool first_half_ = true;
  bool encoder_failing_ = false;
  std::uint32_t sequence_ = 1;
  std::array<std::uint8_t, kMaxPacketBytes> packet_{};
};

// The voice-activity decision of the suppressor: the larger probability of the two halves.
bool suppressor_voiced(float first_half, float second_half);

// The worker's body ("dravel_voice_enc"): runs until `stop` is set.
void voice_capture_worker(std::shared_ptr<CaptureRing> ring, std::uint32_t input_rate,
                          std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<AudioSettings> settings,
                          PacketSender packets, MixerPtr mixer, const EncoderFactory& make_encoder);

}  // namespace kestrom::voice_audio
