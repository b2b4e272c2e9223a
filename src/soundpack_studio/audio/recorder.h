#pragma once
// The studio's microphone recording (at most 30 seconds, mono 24000 Hz once stopped) and
// the preview playback of clips.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/locked.h"
#include "common/result.h"
#include "i18n/language.h"
#include "platform/audio/audio_devices.h"

namespace kestrom::studio {

using i18n::UiLanguage;

inline constexpr std::uint32_t kMaxRecordSeconds = 30;

// Made once with the studio window's state; shared by the window, the recording thread and
// the input callback, freed with its last holder.
struct StudioRecorderState {
  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  Locked<std::vector<float>> samples;  // mono, at the device rate
  std::atomic<std::uint32_t> device_rate{48000};
  std::atomic<bool> stream_active{false};
  std::atomic<float> level{0.0F};  // peak of the callback's last block, for the meter
  Locked<std::string> last_error;  // why the last recording thread ended early; empty when it did not
};
using StudioRecorderHandles = std::shared_ptr<StudioRecorderState>;

StudioRecorderHandles studio_recorder_handles();

// Starts capturing from the default input device; succeeds at once while running.
Status studio_start_recording(const StudioRecorderHandles& handles, UiLanguage language,
                              platform::AudioHostPtr host = platform::default_audio_host());
// Ends the capture (waiting at most 300 ms for the thread) and returns the clip: mono
// 24000 Hz, denoised when asked, at most 30 seconds.
std::vector<float> studio_stop_recording(const StudioRecorderHandles& handles, bool denoise);
// Seconds captured so far, for the window.
double studio_recorded_seconds(const StudioRecorderHandles& handles);

// One preview playing on the default output device.
class StudioPlayback {
 public:
  ~StudioPlayback();
  void stop();
  bool finished() const;
  // Played position in 24000 Hz samples of the clip.
  std::size_t position() const;
  void set_volume(float volume);

  struct Shared;
  explicit StudioPlayback(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> shared_;
};

// Plays mono 24000 Hz samples at a volume (0..2); "Empty clip" for no samples.
Result<std::unique_ptr<StudioPlayback>> studio_play_clip(std::span<const float> samples, float volume,
                                                        platform::AudioHostPtr host = platform::default_audio_host());

}  // namespace kestrom::studio
