#include "soundpacks/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "common/text/text.h"
#include "platform/process/process.h"
#include "platform/process/threads.h"

namespace kestrom::soundpacks {

namespace {

std::mutex g_error_mutex;
std::string g_last_error;
void note_error(std::string text) {
  std::lock_guard lock(g_error_mutex);
  g_last_error = std::move(text);
}

}  // namespace

std::string preview_last_error() {
  std::lock_guard lock(g_error_mutex);
  return g_last_error;
}

std::vector<float> preview_resample(const DecodedWav& wav, std::uint32_t device_rate, std::uint16_t device_channels,
                                    std::size_t max_frames) {
  const std::size_t c = wav.channels;
  if (c == 0 || wav.sample_rate == 0 || device_rate == 0 || device_channels == 0 || wav.samples.size() < c) return {};
  const std::size_t frames = wav.samples.size() / c;
  const double v = static_cast<double>(wav.sample_rate) / static_cast<double>(device_rate);
  // Compared as doubles first: a tiny rate would ask for more frames than a size holds.
  const double wanted = std::ceil(static_cast<double>(frames) / v);
  const auto k_frames = wanted >= static_cast<double>(max_frames) ? max_frames : static_cast<std::size_t>(wanted);
  std::vector<float> out;
  out.reserve(k_frames * device_channels);
  for (std::size_t k = 0; k < k_frames; ++k) {
    const double p = v * static_cast<double>(k);
    const std::size_t i0 = std::min(static_cast<std::size_t>(std::floor(p)), frames - 1);
    const std::size_t i1 = std::min(i0 + 1, frames - 1);
    const double t = p - static_cast<double>(i0);
    for (std::size_t j = 0; j < device_channels; ++j) {
      const std::size_t ch = std::min(j, c - 1);
      const float s0 = wav.samples[i0 * c + ch];
      const float s1 = wav.samples[i1 * c + ch];
      out.push_back(static_cast<float>((s0 + (s1 - s0) * t) * 0.85));
    }
  }
  return out;
}

PreviewPlayback::PreviewPlayback(platform::AudioHostPtr host) : host_(std::move(host)) {}

std::shared_ptr<PreviewPlayback> make_preview_playback(platform::AudioHostPtr host) {
  return std::make_shared<PreviewPlayback>(std::move(host));
}

std::optional<std::string> PreviewPlayback::current_id() const {
  std::lock_guard lock(id_mutex_);
  return current_id_;
}

void PreviewPlayback::stop() {
  std::shared_ptr<std::atomic<bool>> flag;
  {
    std::lock_guard lock(flag_mutex_);
    flag = std::move(stop_flag_);
    stop_flag_.reset();
  }
  if (flag) flag->store(true);
  std::lock_guard lock(id_mutex_);
  current_id_.reset();
}

Status PreviewPlayback::start(std::string pack_id, std::span<const std::uint8_t> wav_bytes, std::string device_name) {
  auto wav = wav_decode_pcm(wav_bytes);
  if (!wav) return std::unexpected(wav.error());
  // Previews are other users' uploads: a tiny rate would stretch a small file into hours.
  if (wav->sample_rate < kPreviewMinRate)
    return fail("Unsupported WAV sample rate (" + std::to_string(wav->sample_rate) + " Hz)");
  stop();
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(flag_mutex_);
    stop_flag_ = flag;
  }
  {
    std::lock_guard lock(id_mutex_);
    current_id_ = pack_id;
  }
  auto thread = platform::start_thread(
      "pack-preview", [self = shared_from_this(), pack_id = std::move(pack_id), wav = std::move(*wav),
                       device_name = std::move(device_name), flag = std::move(flag)]() mutable {
        play_thread(std::move(self), std::move(pack_id), std::move(wav), std::move(device_name), std::move(flag));
      });
  if (!thread) return fail("failed to spawn thread");
  thread->detach();
  return {};
}

namespace {

struct SharedOut {
  std::vector<float> samples;
  std::atomic<std::size_t> position{0};
  std::atomic<bool> finished{false};
};

template <class T>
void fill(T* out, std::size_t n, SharedOut& shared, const std::atomic<bool>& stop, T silence, T (*conv)(float)) {
  if (stop.load() || shared.finished.load()) {
    std::fill(out, out + n, silence);
    return;
  }
  const std::size_t p = shared.position.fetch_add(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = p + k;
    if (i < shared.samples.size()) {
      out[k] = conv(shared.samples[i]);
    } else {
      out[k] = silence;
      shared.finished.store(true);
    }
  }
}

std::int16_t to_i16(float v) { return static_cast<std::int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)); }
std::uint16_t to_u16(float v) { return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to_i16(v)) ^ 0x8000u); }
float to_f32(float v) { return v; }

// The callbacks hold the flag and the samples themselves: a host may call a callback once
// more while the stream closes.
Status play(platform::AudioHost& host, const DecodedWav& wav, const std::string& device_name,
            const std::shared_ptr<std::atomic<bool>>& stop_flag, std::chrono::milliseconds max_play) {
  const std::atomic<bool>& stop = *stop_flag;
  platform::AudioDevicePtr device;
  const std::string_view wanted = text::trim(device_name);
  if (!wanted.empty()) {
    if (auto list = host.output_devices()) {
      for (const auto& d : *list) {
        if (d && d->name() == device_name) {
          device = d;
          break;
        }
      }
    }
  }
  if (!device) device = host.default_output_device();
  if (!device) return fail("No audio output device");
  auto config = device->default_output_config();
  if (!config) return fail("Audio config error: " + config.error().message);
  if (wav.samples.size() < wav.channels) return {};
  auto shared = std::make_shared<SharedOut>();
  const auto longest = static_cast<std::size_t>(
      std::ceil(static_cast<double>(max_play.count()) * static_cast<double>(config->sample_rate) / 1000.0));
  shared->samples = preview_resample(wav, config->sample_rate, config->channels, longest);
  platform::OutputCallback callback;
  switch (config->format) {
    case platform::SampleFormat::i16:
      callback = [shared, stop_flag](void* data, std::size_t n) {
        fill(static_cast<std::int16_t*>(data), n, *shared, *stop_flag, std::int16_t{0}, &to_i16);
      };
      break;
    case platform::SampleFormat::u16:
      callback = [shared, stop_flag](void* data, std::size_t n) {
        fill(static_cast<std::uint16_t*>(data), n, *shared, *stop_flag, std::uint16_t{0x8000}, &to_u16);
      };
      break;
    case platform::SampleFormat::f32:
      callback = [shared, stop_flag](void* data, std::size_t n) {
        fill(static_cast<float*>(data), n, *shared, *stop_flag, 0.0f, &to_f32);
      };
      break;
    default: return fail("Unsupported output format");
  }
  auto stream = device->build_output_stream(*config, std::move(callback), [](const Error&) {});
  if (!stream) return fail("Stream error: " + stream.error().message);
  if (auto played = (*stream)->play(); !played) return fail("Audio play error: " + played.error().message);
  const auto began = std::chrono::steady_clock::now();
  if (!stop.load()) {
    while (!shared->finished.load()) {
      if (std::chrono::steady_clock::now() - began >= max_play) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (stop.load()) break;
    }
  }
  stream->reset();  // closes the stream and waits for its callbacks
  return {};
}

}  // namespace

void PreviewPlayback::play_thread(std::shared_ptr<PreviewPlayback> self, std::string pack_id, DecodedWav wav,
                                  std::string device_name, std::shared_ptr<std::atomic<bool>> stop_flag) {
  platform::set_current_thread_name("soundpacks_preview");
  platform::AudioHostPtr host = self->host_ ? self->host_ : platform::default_audio_host();
  Status played = fail("No audio output device");
  try {
    if (host) played = play(*host, wav, device_name, stop_flag, self->max_play);
  } catch (const std::bad_alloc&) {
    // A device that asks for more than there is ends this preview, not the program.
    played = fail("Out of memory");
  }
  if (!played) note_error(played.error().message);
  std::lock_guard lock(self->id_mutex_);
  if (self->current_id_ == pack_id) self->current_id_.reset();
}

}  // namespace kestrom::soundpacks
