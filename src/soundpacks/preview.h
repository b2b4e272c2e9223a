#pragma once
// The catalogue's preview player: one preview at a time, played once on
// an output device, stoppable from the settings window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/formats/wav.h"
#include "platform/audio/audio_devices.h"

namespace kestrom::soundpacks {

// Linear interpolation onto the device's rate and channel count, scaled by 0.85; at most
// `max_frames` device frames (the longest play), whatever the file's rate claims.
std::vector<float> preview_resample(const DecodedWav& wav, std::uint32_t device_rate, std::uint16_t device_channels,
                                    std::size_t max_frames);

// The lowest sample rate a preview may have.
inline constexpr std::uint32_t kPreviewMinRate = 8000;

// Shared by the settings window and the player threads. The two mutexes are never held together.
class PreviewPlayback : public std::enable_shared_from_this<PreviewPlayback> {
 public:
  explicit PreviewPlayback(platform::AudioHostPtr host = nullptr);  // null: the platform's default host

  std::optional<std::string> current_id() const;
  void stop();
  // Decodes (refusing rates below 8000 Hz), stops any running preview and starts a
  // detached player thread.
  Status start(std::string pack_id, std::span<const std::uint8_t> wav_bytes, std::string device_name);

  // Longest play before the player gives up (20 s; tests shorten it).
  std::chrono::milliseconds max_play = std::chrono::seconds(20);

 private:
  static void play_thread(std::shared_ptr<PreviewPlayback> self, std::string pack_id, DecodedWav wav,
                          std::string device_name, std::shared_ptr<std::atomic<bool>> stop_flag);
  platform::AudioHostPtr host_;
  mutable std::mutex id_mutex_;
  std::optional<std::string> current_id_;
  mutable std::mutex flag_mutex_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
};

// A player is always shared (its threads hold it).
std::shared_ptr<PreviewPlayback> make_preview_playback(platform::AudioHostPtr host = nullptr);

// Player errors are not shown; the last one is kept for tests and the log.
std::string preview_last_error();

}  // namespace kestrom::soundpacks
