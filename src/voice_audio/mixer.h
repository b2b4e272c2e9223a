#pragma once
// One MixerState per output stream: the speakers' queues, the microphone-test monitor and the
// cue queue, mixed at 48000 Hz mono and converted to the device in the output callback.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "platform/audio/audio_devices.h"
#include "voice_audio/audio_settings.h"
#include "voice_audio/resampler.h"
#include "voice_audio/sample_queue.h"

namespace kestrom::voice_audio {

inline constexpr std::size_t kPeerQueueCapacity = 5760;
inline constexpr std::size_t kPeerQueueMax = 9600;
inline constexpr std::size_t kPrimeSamples = 1920;
inline constexpr std::size_t kMonitorMax = 3840;
inline constexpr std::size_t kCueQueueLimit = 48000;

struct PeerMixEntry {
  std::uint32_t account_id = 0;
  SampleQueue queue{kPeerQueueCapacity};
  float volume = 1.0F;
  bool primed = false;
};

struct MixerState {
  SampleQueue monitor{kMonitorMax};
  SampleQueue cues{9600};
  std::unordered_map<std::uint32_t, PeerMixEntry> speakers;
};

// The mixer and its lock, shared by the supervisor, the capture worker and the output callback.
struct SharedMixer {
  std::mutex mutex;
  MixerState state;
};
using MixerPtr = std::shared_ptr<SharedMixer>;

float soft_clip(float x);

// Fills `out` with the mix of out.size() samples; the caller holds the mixer lock.
void voice_mix_output(MixerState& mixer, std::span<float> out, const AudioSettings& settings);

// Appends a speaker's decoded audio (creating its entry), capping and priming as the mixer
// wants; `reset` empties and unprimes the queue first.
void append_speaker_audio(MixerState& mixer, std::uint32_t account_id, float volume, std::span<const float> samples,
                          bool reset);
// Appends a tone to the cue queue, emptying a queue that holds more than 48000 samples first.
void append_cue(MixerState& mixer, std::span<const float> tone);

// Output callback state: device-rate queue, buffers and resampler (one per stream).
class OutputPath {
 public:
  OutputPath(MixerPtr mixer, std::shared_ptr<const AudioSettings> settings, std::uint32_t device_rate,
             std::uint16_t channels);
  // Fills one interleaved device buffer of `samples` values of format `format`.
  void fill(void* data, std::size_t samples, platform::SampleFormat format);
  std::size_t queued() const { return device_queue_.size(); }

 private:
  MixerPtr mixer_;
  std::shared_ptr<const AudioSettings> settings_;
  std::size_t channels_;
  LinearResampler resampler_;
  SampleQueue device_queue_{4096};
  std::vector<float> mix_;
  std::vector<float> resampled_;
};

// The device callback for one output stream in the given format (other formats open as f32).
platform::OutputCallback voice_output_callback(MixerPtr mixer, std::shared_ptr<const AudioSettings> settings,
                                               const platform::StreamConfig& config);

// Device sample conversions.
void write_device_sample(void* data, std::size_t index, float x, platform::SampleFormat format);
float read_device_sample(const void* data, std::size_t index, platform::SampleFormat format);

}  // namespace kestrom::voice_audio
