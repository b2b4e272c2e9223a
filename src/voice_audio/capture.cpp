#include "voice_audio/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace kestrom::voice_audio {

using platform::SampleFormat;

bool CaptureRing::push(float x) {
  const auto w = write_.load(std::memory_order_relaxed);
  const auto r = read_.load(std::memory_order_acquire);
  if (w - r >= kSlots) return false;
  slots_[w & (kSlots - 1)] = x;
  write_.store(w + 1, std::memory_order_release);
  return true;
}

void CaptureRing::drain_into(std::vector<float>& out) {
  const auto r = read_.load(std::memory_order_relaxed);
  const auto w = write_.load(std::memory_order_acquire);
  for (auto i = r; i < w; ++i) out.push_back(slots_[i & (kSlots - 1)]);
  read_.store(w, std::memory_order_release);
}

std::size_t CaptureRing::available() const {
  return static_cast<std::size_t>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}

platform::InputCallback voice_input_callback(std::shared_ptr<CaptureRing> ring, const platform::StreamConfig& config) {
  const std::size_t channels = std::max<std::size_t>(config.channels, 1);
  const float inv = 1.0F / static_cast<float>(channels);
  const auto format = config.format == SampleFormat::other ? SampleFormat::f32 : config.format;
  return [ring = std::move(ring), channels, inv, format](const void* data, std::size_t samples) {
    std::size_t i = 0;
    while (i < samples) {
      const std::size_t take = std::min(channels, samples - i);
      float sum = 0.0F;
      for (std::size_t c = 0; c < take; ++c) sum += read_device_sample(data, i + c, format);
      // A trailing incomplete frame is averaged over the samples it has.
      ring->push(take == channels ? sum * inv : sum / static_cast<float>(take));
      i += take;
    }
  };
}

bool suppressor_voiced(float first_half, float second_half) {
  if (!(first_half > 0.0F)) first_half = 0.0F;
  return std::max(first_half, second_half) >= 0.35F;
}

CaptureProcessor::CaptureProcessor(std::uint32_t input_rate, std::shared_ptr<AudioSettings> settings,
                                   PacketSender packets, MixerPtr mixer, VoiceEncoder encoder)
    : settings_(std::move(settings)),
      packets_(std::move(packets)),
      mixer_(std::move(mixer)),
      encoder_(std::move(encoder)) {
  resampler_.ratio = static_cast<double>(input_rate == 0 ? 1 : input_rate) / 48000.0;
  resampled_.reserve(2048);
}

void CaptureProcessor::process_block(std::span<const float> block) {
  const bool muted = load(settings_->mic_muted);
  const bool ptt = load(settings_->ptt_enabled);
  const bool held = load(settings_->ptt_held);
  const bool test = load(settings_->mic_test);
  if (muted || (ptt && !held && !test)) {
    pending_.clear();
    store(settings_->mic_level, 0.0F);
    store(settings_->mic_level_db, -96.0F);
    store(settings_->transmitting, false);
    hangover_ = 0;
    return;
  }
  resampled_.clear();
  voice_resample_linear(resampler_, block, resampled_);
  pending_.append(resampled_);
  pending_.keep_newest(5760);
  while (pending_.size() >= 960) {
    pending_.pop_into(frame_);
    process_frame(frame_, ptt, held, test);
  }
}

void CaptureProcessor::note_encoding(const std::string& failure) {
  const bool failing = !failure.empty();
  if (failing == encoder_failing_) return;
  encoder_failing_ = failing;
  if (failing) std::fprintf(stderr, "[voice-audio] %s\n", failure.c_str());
  settings_->set_capture_error(failure);
  store(settings_->capture_failed, failing);
}

FrameOutcome CaptureProcessor::process_frame(std::span<float, 960> frame, bool ptt_enabled, bool ptt_held,
                                             bool mic_test) {
  FrameOutcome outcome;
  const bool suppress = load(settings_->noise_suppression);
  bool voiced_by_suppressor = false;
  if (suppress) {
    float probability[2] = {0.0F, 0.0F};
    for (int h = 0; h < 2; ++h) {
      auto part = frame.subspan(static_cast<std::size_t>(h) * 480, 480);
      for (std::size_t i = 0; i < 480; ++i) half_[i] = std::clamp(part[i] * 32768.0F, -32768.0F, 32767.0F);
      float p = suppressor_.process(half_);
      if (first_half_) {
        // The suppressor's very first half-frame is its warm-up: silence it.
        std::fill(half_.begin(), half_.end(), 0.0F);
        p = 0.0F;
        first_half_ = false;
      }
      for (std::size_t i = 0; i < 480; ++i) part[i] = std::clamp(half_[i] / 32768.0F, -1.0F, 1.0F);
      probability[h] = p;
    }
    voiced_by_suppressor = suppressor_voiced(probability[0], probability[1]);
  }

  const float gain = load(settings_->mic_gain);
  double sum = 0.0;
  for (float& x : frame) {
    x = soft_clip(x * gain);
    sum += static_cast<double>(x) * x;
  }
  const double rms = std::sqrt(sum / 960.0);
  const float level_db = rms > 0.000001 ? static_cast<float>(20.0 * std::log10(rms)) : -96.0F;
  store(settings_->mic_level, std::clamp((level_db + 65.0F) / 55.0F, 0.0F, 1.0F));
  store(settings_->mic_level_db, std::clamp(level_db, -96.0F, 0.0F));
  outcome.level_db = level_db;

  bool send = false;
  if (ptt_enabled) {
    send = ptt_held;
    hangover_ = 0;
  } else {
    const bool loud = level_db >= load(settings_->vad_threshold_db);
    const bool voiced = suppress ? loud && voiced_by_suppressor : loud;
    if (voiced) {
      send = true;
      hangover_ = 15;
    } else {
      send = hangover_ > 0;
      hangover_ = std::max(hangover_ - 1, 0);
    }
  }
  store(settings_->transmitting, send);
  outcome.send = send;

  if (mic_test && mixer_) {
    std::lock_guard lock(mixer_->mutex);
    mixer_->state.monitor.append(frame);
    mixer_->state.monitor.keep_newest(kMonitorMax);
  }

  if (send) {
    auto n = encoder_.encode(frame, packet_);
    note_encoding(n ? std::string() : "Opus encode failed: " + n.error().message);
    if (n && *n >= 1 && *n <= kMaxPacketBytes) {
      if (packets_) {
        packets_->try_send(VoicePacket{sequence_, std::vector<std::uint8_t>(packet_.begin(), packet_.begin() + *n)});
      }
      sequence_ = sequence_ == 0xFFFFFFFFU ? 1 : sequence_ + 1;
      outcome.encoded = true;
    }
  }
  return outcome;
}

void voice_capture_worker(std::shared_ptr<CaptureRing> ring, std::uint32_t input_rate,
                          std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<AudioSettings> settings,
                          PacketSender packets, MixerPtr mixer, const EncoderFactory& make_encoder) {
  auto encoder = make_encoder ? make_encoder() : VoiceEncoder::create();
  if (!encoder) {
    const std::string text = "OpusEncoder init failed: " + encoder.error().message;
    std::fprintf(stderr, "[voice-audio] %s\n", text.c_str());
    // Shown through the engine's state instead of leaving the user silent without a word.
    settings->set_capture_error(text);
    store(settings->capture_failed, true);
    return;
  }
  store(settings->capture_failed, false);
  settings->set_capture_error("");
  CaptureProcessor processor(input_rate, settings, std::move(packets), std::move(mixer), std::move(*encoder));
  std::vector<float> block;
  block.reserve(2048);
  while (!stop->load(std::memory_order_relaxed)) {
    block.clear();
    ring->drain_into(block);
    if (block.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    processor.process_block(block);
  }
}

}  // namespace kestrom::voice_audio
