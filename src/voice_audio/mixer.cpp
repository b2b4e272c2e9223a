/*
 * Mixes speaker audio, the microphone monitor and cue tones into one 48000 Hz mono block and turns
 * it into device samples. The append functions fill the queues of a MixerState; OutputPath::fill
 * drains them through voice_mix_output, then resamples, queues and writes the result to the device
 * channels. The append functions and voice_mix_output expect the caller to hold the mixer lock,
 * which fill only tries to take. The queue and resampler inside OutputPath have no lock and belong
 * to one stream's callback.
 */
#include "voice_audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kestrom::voice_audio {

using platform::SampleFormat;

// Leaves values up to 0.85 alone and bends larger ones towards 1.0 with a curve that starts at
// slope 1, so there is no kink at the knee. An input of 1.0 gives 0.85 + 0.15 * tanh(1), about
// 0.964.
float soft_clip(float x) {
  const float a = std::abs(x);
  if (a <= 0.85F) return x;
  const float y = 0.85F + 0.15F * std::tanh((a - 0.85F) / 0.15F);
  return x < 0 ? -y : y;
}

void voice_mix_output(MixerState& mixer, std::span<float> out, const AudioSettings& settings) {
  const float master = load(settings.speaker_volume);
  const bool muted = load(settings.speakers_muted);
  const bool test = load(settings.mic_test);
  const std::size_t n = out.size();
  std::fill(out.begin(), out.end(), 0.0F);

  if (muted) {
    for (auto& [id, e] : mixer.speakers) {
      if (!e.primed) continue;
      // Discards what would have been played, so unmuting resumes with current audio instead of a
      // backlog. Monitor and cues below still sound while speakers are muted.
      e.queue.drop(n);
      if (e.queue.empty()) e.primed = false;
    }
  } else {
    for (auto& [id, e] : mixer.speakers) {
      if (!e.primed && e.queue.empty()) continue;
      const float gain = e.volume * master;
      for (std::size_t i = 0; i < n; ++i) {
        float s = 0.0F;
        if (e.primed) {
          if (!e.queue.empty()) {
            s = e.queue.pop();
            // A queue that runs dry must collect kPrimeSamples again, 40 ms at 48000 Hz, before it
            // is heard. With 500 samples left and a block of 960, the speaker gives 500 samples
            // and then silence.
            if (e.queue.empty()) e.primed = false;
          } else {
            e.primed = false;
          }
        }
        out[i] += s * gain;
      }
    }
  }

  if (test) {
    for (std::size_t i = 0; i < n && !mixer.monitor.empty(); ++i) out[i] += mixer.monitor.pop() * master;
  } else {
    // Emptied while the test is off, so the next test does not begin with old sound.
    mixer.monitor.clear();
  }

  // Cues stay audible at low master volume: 0 still gives a gain of 0.3, and 2.0 gives 1.2.
  const float cue_gain = std::clamp(master, 0.3F, 1.2F);
  for (std::size_t i = 0; i < n && !mixer.cues.empty(); ++i) out[i] += mixer.cues.pop() * cue_gain;

  for (float& x : out) x = soft_clip(x);
}

void append_speaker_audio(MixerState& mixer, std::uint32_t account_id, float volume, std::span<const float> samples,
                          bool reset) {
  auto [it, created] = mixer.speakers.try_emplace(account_id);
  auto& e = it->second;
  if (created) e.account_id = account_id;
  // Refreshed on each append, so through this path a new volume takes effect with the speaker's
  // next audio.
  e.volume = volume;
  if (reset) {
    e.queue.clear();
    e.primed = false;
  }
  e.queue.append(samples);
  // Bounds the delay to 200 ms by dropping the oldest audio: 9000 queued plus 960 new makes 9960,
  // so 360 samples go.
  e.queue.keep_newest(kPeerQueueMax);
  if (e.queue.size() >= kPrimeSamples) e.primed = true;
}

void append_cue(MixerState& mixer, std::span<const float> tone) {
  // Checked before the append, so the queue may end up longer than the limit by one tone.
  if (mixer.cues.size() > kCueQueueLimit) mixer.cues.clear();
  mixer.cues.append(tone);
}

void write_device_sample(void* data, std::size_t index, float x, SampleFormat format) {
  x = std::clamp(x, -1.0F, 1.0F);
  // Full scale needs the upper clamp: 1.0 becomes 32768, one more than int16 can hold.
  auto i16 = [&] { return static_cast<std::int16_t>(std::clamp(x * 32768.0F, -32768.0F, 32767.0F)); };
  auto i8 = [&] { return static_cast<std::int8_t>(std::clamp(x * 128.0F, -128.0F, 127.0F)); };
  auto i32 = [&]() -> std::int32_t {
    // Computed in double because a float cannot represent 2147483647 exactly and would round it up
    // to a value outside int32.
    const double v = static_cast<double>(x) * 2147483648.0;
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
  };
  switch (format) {
    case SampleFormat::i8: static_cast<std::int8_t*>(data)[index] = i8(); break;
    case SampleFormat::u8:
      static_cast<std::uint8_t*>(data)[index] = static_cast<std::uint8_t>(static_cast<int>(i8()) + 128);
      break;
    case SampleFormat::i16: static_cast<std::int16_t*>(data)[index] = i16(); break;
    case SampleFormat::u16:
      // Flipping the top bit adds the 32768 offset: -32768 becomes 0, 0 becomes 32768 and 32767
      // becomes 65535.
      static_cast<std::uint16_t*>(data)[index] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(i16()) ^ 0x8000U);
      break;
    case SampleFormat::i32: static_cast<std::int32_t*>(data)[index] = i32(); break;
    case SampleFormat::u32:
      static_cast<std::uint32_t*>(data)[index] = static_cast<std::uint32_t>(i32()) + 2147483648U;
      break;
    case SampleFormat::f32:
    case SampleFormat::other: static_cast<float*>(data)[index] = x; break;
  }
}

float read_device_sample(const void* data, std::size_t index, SampleFormat format) {
  switch (format) {
    case SampleFormat::i8: return static_cast<float>(static_cast<const std::int8_t*>(data)[index]) / 128.0F;
    case SampleFormat::u8:
      return (static_cast<float>(static_cast<const std::uint8_t*>(data)[index]) - 128.0F) / 128.0F;
    case SampleFormat::i16: return static_cast<float>(static_cast<const std::int16_t*>(data)[index]) / 32768.0F;
    case SampleFormat::u16:
      return (static_cast<float>(static_cast<const std::uint16_t*>(data)[index]) - 32768.0F) / 32768.0F;
    case SampleFormat::i32:
      return static_cast<float>(static_cast<double>(static_cast<const std::int32_t*>(data)[index]) / 2147483648.0);
    case SampleFormat::u32:
      return static_cast<float>(
          (static_cast<double>(static_cast<const std::uint32_t*>(data)[index]) - 2147483648.0) / 2147483648.0);
    case SampleFormat::f32:
    case SampleFormat::other: return static_cast<const float*>(data)[index];
  }
  return 0.0F;
}

OutputPath::OutputPath(MixerPtr mixer, std::shared_ptr<const AudioSettings> settings, std::uint32_t device_rate,
                       std::uint16_t channels)
    : mixer_(std::move(mixer)), settings_(std::move(settings)), channels_(std::max<std::size_t>(channels, 1)) {
  // Input samples per device sample, so 24000 Hz gives 2.0. A rate of 0 counts as 48000 to avoid
  // dividing by zero.
  resampler_.ratio = 48000.0 / static_cast<double>(device_rate == 0 ? 48000 : device_rate);
  mix_.reserve(4096);
  resampled_.reserve(4096);
}

void OutputPath::fill(void* data, std::size_t samples, SampleFormat format) {
  const std::size_t frames = samples / channels_;
  if (device_queue_.size() < frames) {
    std::size_t need = frames - device_queue_.size();
    if (std::abs(resampler_.ratio - 1.0) >= 0.000001) {
      // The two extra samples cover the right-hand neighbour that interpolation needs and the
      // carried fraction. At ratio 2.0, 480 missing frames ask for 962 mixer samples.
      need = static_cast<std::size_t>(std::ceil(resampler_.ratio * static_cast<double>(need))) + 2;
    }
    if (mix_.size() < need) mix_.resize(need, 0.0F);
    std::span<float> block(mix_.data(), need);
    // The device callback must not wait for another thread. If the lock is taken, this block is
    // silent and the mixer queues stay untouched, so their audio is delayed and not lost.
    std::unique_lock lock(mixer_->mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      voice_mix_output(mixer_->state, block, *settings_);
    } else {
      std::fill(block.begin(), block.end(), 0.0F);
    }
    if (lock.owns_lock()) lock.unlock();
    resampled_.clear();
    voice_resample_linear(resampler_, block, resampled_);
    device_queue_.append(resampled_);
  }
  // Every frame, a trailing incomplete one included, gets one sample in each channel.
  std::size_t index = 0;
  while (index < samples) {
    const float x = device_queue_.empty() ? 0.0F : device_queue_.pop();
    for (std::size_t c = 0; c < channels_ && index < samples; ++c) write_device_sample(data, index++, x, format);
  }
}

platform::OutputCallback voice_output_callback(MixerPtr mixer, std::shared_ptr<const AudioSettings> settings,
                                               const platform::StreamConfig& config) {
  // Copies of the callback share this one OutputPath, and with it the queue and resampler
  // position.
  auto path = std::make_shared<OutputPath>(std::move(mixer), std::move(settings), config.sample_rate, config.channels);
  const auto format = config.format == SampleFormat::other ? SampleFormat::f32 : config.format;
  return [path, format](void* data, std::size_t samples) { path->fill(data, samples, format); };
}

}  // namespace kestrom::voice_audio
