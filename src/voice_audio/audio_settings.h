#pragma once
// The record the voice client, the push-to-talk poller, the Voice tab and the engine's threads
// share: settings written by the client, live readings written by the capture worker. Every
// scalar is its own atomic with one writer (relaxed order is enough); only the per-speaker
// volume map is locked.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace kestrom::voice_audio {

struct AudioSettings {
  // account id -> playback volume; read with peer_volume(), replaced whole by set_peer_volumes().
  std::map<std::uint32_t, float> peer_volumes;
  mutable std::shared_mutex peer_volumes_lock;

  std::atomic<float> vad_threshold_db{-45.0F};
  std::atomic<float> mic_gain{1.0F};
  std::atomic<float> speaker_volume{1.0F};
  std::atomic<float> mic_level{0.0F};
  std::atomic<float> mic_level_db{-96.0F};
  std::atomic<bool> mic_muted{false};
  std::atomic<bool> speakers_muted{false};
  std::atomic<bool> ptt_enabled{false};
  std::atomic<bool> ptt_held{false};
  std::atomic<bool> noise_suppression{true};
  std::atomic<bool> mic_test{false};
  std::atomic<bool> transmitting{false};
  std::atomic<bool> audio_cues{true};

  // Set while the capture worker of the running runtime could not start its encoder, or its
  // encoder fails on the frames it should send: the user would otherwise be silent with
  // nothing shown. Cleared when a worker's encoder works again and when the runtime stops.
  std::atomic<bool> capture_failed{false};

  // The volume for one speaker: 1.0 when absent, clamped to [0, 2.5].
  float peer_volume(std::uint32_t account_id) const;
  void set_peer_volumes(std::map<std::uint32_t, float> volumes);
  // The text of the last capture failure ("" when none); see capture_failed.
  std::string capture_error() const;
  void set_capture_error(std::string text);

 private:
  mutable std::mutex capture_error_lock_;
  std::string capture_error_;
};

template <class T>
T load(const std::atomic<T>& a) {
  return a.load(std::memory_order_relaxed);
}
template <class T, class U>
void store(std::atomic<T>& a, U value) {
  a.store(static_cast<T>(value), std::memory_order_relaxed);
}

}  // namespace kestrom::voice_audio
