/*
 * Records the microphone into a shared state object and plays clips back, each on a detached
 * thread. In a recording, the input callback mixes every block to mono at the device rate and
 * appends it to the shared buffer; stopping takes that buffer out and converts it to 24000 Hz.
 * Playback runs the other way: the clip is resampled to the device rate up front, then the output
 * callback walks through it and counts what it has handed out. Callers and threads talk only
 * through atomics, locked values and shared pointers, so no thread is ever joined.
 */
#include "soundpack_studio/audio/recorder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/log.h"
#include "i18n/texts.h"
#include "platform/process/threads.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/audio/render.h"

namespace kestrom::studio {

using namespace std::chrono_literals;
using platform::SampleFormat;

namespace {

// The overloads bring the device formats to one -1..1 scale, so input_callback picks the right one
// by its sample type. Unsigned samples rest at 32768: 49152 becomes 0.5 and 0 becomes -1.
float to_float(float x) { return x; }
float to_float(std::int16_t x) { return static_cast<float>(x) / 32768.0F; }
float to_float(std::uint16_t x) { return (static_cast<float>(x) - 32768.0F) / 32768.0F; }

// Appends the frames' channel averages while below the cap; publishes the block's peak.
template <class T>
platform::InputCallback input_callback(StudioRecorderHandles h, std::uint16_t channel_count, std::size_t cap) {
  // A channel count of 0 is treated as 1, since it divides the sample count and the frame sum
  // below.
  const std::size_t channels = channel_count == 0 ? 1 : channel_count;
  return [h = std::move(h), channels, cap](const void* data, std::size_t count) {
    const T* in = static_cast<const T*>(data);
    // The count covers all channels together: 960 samples in stereo are 480 frames. A partial
    // frame at the end is dropped by the integer division.
    const std::size_t frames = count / channels;
    float peak = 0.0F;
    h->samples.with([&](std::vector<float>& out) {
      // The cap is tested for each frame, so the buffer stops exactly at it even in mid-block.
      // Frames past the cap don't reach the peak either, and a block that arrives when the buffer
      // is full publishes a level of 0.
      for (std::size_t f = 0; f < frames && out.size() < cap; ++f) {
        float sum = 0.0F;
        for (std::size_t c = 0; c < channels; ++c) sum += to_float(in[f * channels + c]);
        const float v = std::clamp(sum / static_cast<float>(channels), -1.0F, 1.0F);
        out.push_back(v);
        peak = std::max(peak, std::fabs(v));
      }
    });
    h->level.store(peak, std::memory_order_relaxed);
  };
}

// Takes the handles and the device by value: the thread is detached, so its own references must
// keep both alive after studio_start_recording has returned.
void recording_thread(StudioRecorderHandles h, platform::AudioDevicePtr device, platform::StreamConfig config,
                      std::size_t cap) {
  // Common exit of every path. The error is logged before it is moved away, and it is stored
  // before running goes false, so whoever sees the recording ended can already read why.
  auto end = [&](std::string error) {
    if (!error.empty()) log::warn("studio recording: " + error);
    h->last_error.set(std::move(error));
    h->running.store(false);
    h->stream_active.store(false);
    h->level.store(0.0F);
  };
  platform::InputCallback callback;
  switch (config.format) {
    case SampleFormat::f32: callback = input_callback<float>(h, config.channels, cap); break;
    case SampleFormat::i16: callback = input_callback<std::int16_t>(h, config.channels, cap); break;
    case SampleFormat::u16: callback = input_callback<std::uint16_t>(h, config.channels, cap); break;
    default: return end("Unsupported mic sample format");
  }
  auto stream = device->build_input_stream(config, std::move(callback), [](const Error& e) {
    log::warn("studio recording: stream error: " + e.message);
  });
  if (!stream) return end("Mic stream error: " + stream.error().message);
  if (auto played = (*stream)->play(); !played) return end("Mic stream error: " + played.error().message);
  h->stream_active.store(true);
  // Polls for a stop request or a full buffer, so the thread notices either one about 25 ms late
  // at most, plus scheduling. A full buffer ends the recording without any call to
  // studio_stop_recording; the samples stay in the handles until they are fetched.
  while (!h->stop.load()) {
    const bool full = h->samples.with([&](const std::vector<float>& s) { return s.size() >= cap; });
    if (full) break;
    std::this_thread::sleep_for(25ms);
  }
  // The stream is let go before end() clears running, so a caller waiting on running sees it drop
  // only after this thread has given up the device stream.
  stream->reset();
  end({});
}

}  // namespace

StudioRecorderHandles studio_recorder_handles() { return std::make_shared<StudioRecorderState>(); }

Status studio_start_recording(const StudioRecorderHandles& h, UiLanguage l, platform::AudioHostPtr host) {
  // Reports success without touching the capture in progress, so a second start neither clears its
  // samples nor opens another stream.
  if (h->running.load()) return {};
  platform::AudioDevicePtr device = host ? host->default_input_device() : nullptr;
  if (!device) {
    return fail(std::string(i18n::texts(l).studio_no_microphone_input_device));
  }
  auto config = device->default_input_config();
  if (!config) return fail("Mic config error: " + config.error().message);
  // The failures above return before this point, so a start without a usable microphone leaves the
  // earlier capture and its rate as they were.
  h->samples.with([](std::vector<float>& s) { s.clear(); });
  h->device_rate.store(config->sample_rate);
  h->last_error.set({});
  h->stop.store(false);
  // Set here and not in the thread, so that a second start or a stop arriving before the thread
  // first runs already sees a recording under way. If the thread can't be created, it has to be
  // taken back below.
  h->running.store(true);
  // Counted in mono samples at the device rate: 30 seconds at 48000 Hz is 1,440,000.
  const std::size_t cap = static_cast<std::size_t>(kMaxRecordSeconds) * config->sample_rate;
  auto thread = platform::start_thread("studio-recorder", [h, device, cfg = *config, cap] {
    recording_thread(h, device, cfg, cap);
  });
  if (!thread) {
    h->running.store(false);
    return fail("Mic stream error: " + thread.error().message);
  }
  thread->detach();
  return {};
}

std::vector<float> studio_stop_recording(const StudioRecorderHandles& h, bool denoise) {
  h->stop.store(true);
  // Waits in 20 steps of 15 ms and leaves as soon as running is false, which is at once when the
  // recording had already ended on its own.
  for (int i = 0; i < 20 && h->running.load(); ++i) std::this_thread::sleep_for(15ms);
  // Moves the samples out and leaves an empty vector behind, so the conversion and denoising below
  // work on a private buffer, outside the lock the input callback needs.
  std::vector<float> captured = h->samples.with([](std::vector<float>& s) { return std::exchange(s, {}); });
  const std::uint32_t rate = std::max<std::uint32_t>(8000, h->device_rate.load());
  std::vector<float> out = resample_linear_mono(captured, rate, kStudioRate);
  // Denoising comes after the resampling because studio_speech_denoise expects 24000 Hz input.
  if (denoise) out = studio_speech_denoise(out);
  const std::size_t max = static_cast<std::size_t>(kMaxRecordSeconds) * kStudioRate;
  if (out.size() > max) out.resize(max);
  return out;
}

double studio_recorded_seconds(const StudioRecorderHandles& h) {
  const std::size_t n = h->samples.with([](const std::vector<float>& s) { return s.size(); });
  // The buffer is mono at the device rate, so 72000 samples at 48000 Hz give 1.5 seconds. The
  // floor of 1 keeps the division defined for a rate of 0.
  return static_cast<double>(n) / std::max<std::uint32_t>(1, h->device_rate.load());
}

// --- preview playback ---

struct StudioPlayback::Shared {
  // The samples, the clip length and the ratio are filled in before the callback and the thread
  // exist and only read afterwards, so they need no lock. What changes during playback is atomic.
  std::vector<float> samples;  // at the device rate
  std::size_t clip_length = 0;  // in 24000 Hz samples
  double ratio = 1.0;          // device samples per clip sample
  std::atomic<std::size_t> played{0};  // device samples
  std::atomic<float> volume{1.0F};
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
};

namespace {

template <class T>
T from_float(float x) {
  // The volume can be as high as 2, so a sample of 0.6 may arrive as 1.2. Without the clamp, the
  // integer conversions below would leave their range.
  x = std::clamp(x, -1.0F, 1.0F);
  if constexpr (std::is_same_v<T, float>) {
    return x;
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return static_cast<std::int16_t>(std::lround(x * 32767.0F));
  } else {
    // Silence is 32768 here; full scale runs from 1 to 65535.
    return static_cast<std::uint16_t>(std::lround(x * 32767.0F) + 32768);
  }
}

template <class T>
platform::OutputCallback output_callback(std::shared_ptr<StudioPlayback::Shared> s, std::uint16_t channel_count) {
  const std::size_t channels = channel_count == 0 ? 1 : channel_count;
  return [s = std::move(s), channels](void* data, std::size_t count) {
    T* out = static_cast<T*>(data);
    const std::size_t frames = count / channels;
    std::size_t pos = s->played.load(std::memory_order_relaxed);
    const float volume = s->volume.load(std::memory_order_relaxed);
    const bool stopped = s->stop.load(std::memory_order_relaxed);
    for (std::size_t f = 0; f < frames; ++f) {
      float v = 0.0F;
      // Once stopped or past the end, the callback goes on filling the block with silence and
      // leaves the position where it is, so the device never plays stale memory.
      if (!stopped && pos < s->samples.size()) v = s->samples[pos++] * volume;
      for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = from_float<T>(v);
    }
    s->played.store(pos, std::memory_order_relaxed);
  };
}

}  // namespace

// Only asks for the stop and doesn't wait. The preview thread and the output callback hold their
// own references to the shared state, so it outlives this object.
StudioPlayback::~StudioPlayback() { stop(); }
void StudioPlayback::stop() { shared_->stop.store(true); }
bool StudioPlayback::finished() const { return shared_->done.load(); }
void StudioPlayback::set_volume(float volume) { shared_->volume.store(std::clamp(volume, 0.0F, 2.0F)); }
std::size_t StudioPlayback::position() const {
  // Converts device samples back to clip samples: at a ratio of 2, 12000 played samples are
  // position 6000. The clip length caps the result against rounding.
  const double p = static_cast<double>(shared_->played.load()) / shared_->ratio;
  return std::min(shared_->clip_length, static_cast<std::size_t>(p));
}

Result<std::unique_ptr<StudioPlayback>> studio_play_clip(std::span<const float> samples, float volume,
                                                        platform::AudioHostPtr host) {
  if (samples.empty()) return fail("Empty clip");
  platform::AudioDevicePtr device = host ? host->default_output_device() : nullptr;
  if (!device) return fail("Audio stream error: no output device");
  auto config = device->default_output_config();
  if (!config) return fail("Audio stream error: " + config.error().message);
  auto shared = std::make_shared<StudioPlayback::Shared>();
  shared->samples = resample_linear_mono(samples, kStudioRate, std::max<std::uint32_t>(8000, config->sample_rate));
  shared->clip_length = samples.size();
  // Measured from the two lengths and not from the rates, so that the last device sample lands on
  // the end of the clip however the resampler rounded its length.
  shared->ratio = static_cast<double>(shared->samples.size()) / static_cast<double>(samples.size());
  if (shared->ratio <= 0) shared->ratio = 1.0;
  shared->volume.store(std::clamp(volume, 0.0F, 2.0F));
  platform::OutputCallback callback;
  switch (config->format) {
    case SampleFormat::f32: callback = output_callback<float>(shared, config->channels); break;
    case SampleFormat::i16: callback = output_callback<std::int16_t>(shared, config->channels); break;
    case SampleFormat::u16: callback = output_callback<std::uint16_t>(shared, config->channels); break;
    default: return fail("Unsupported output format");
  }
  auto stream = device->build_output_stream(*config, std::move(callback), [](const Error& e) {
    log::warn("studio preview: stream error: " + e.message);
  });
  if (!stream) return fail("Audio stream error: " + stream.error().message);
  if (auto played = (*stream)->play(); !played) return fail("Audio stream error: " + played.error().message);
  // The stream lives on its own thread until the clip has played out or was stopped.
  std::shared_ptr<platform::AudioStream> owned = std::move(*stream);
  // The thread's reference keeps the stream alive after this function returns. A stop is noticed
  // within about 20 ms, and both endings then go through the same 60 ms wait.
  auto thread = platform::start_thread("studio-preview", [shared, owned]() mutable {
    while (!shared->stop.load() && shared->played.load() < shared->samples.size()) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(60ms);  // the device's last buffer
    owned.reset();
    // Set last, so finished() turns true only after this thread has dropped its stream reference.
    shared->done.store(true);
  });
  if (!thread) return fail("Audio stream error: " + thread.error().message);
  thread->detach();
  return std::make_unique<StudioPlayback>(shared);
}

}  // namespace kestrom::studio
