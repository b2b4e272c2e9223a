#pragma once
// What the voice client needs of the audio engine: its message queue (unbounded; a send fails
// only when the engine's receiving end is gone) and the messages it sends. The engine itself
// belongs to the voice audio subsystem; until it exists, tests and the probe read the queue.
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "voice_audio/audio_settings.h"
#include "voice_client/async_queue.h"

namespace kestrom::voice {

struct CapturedPacket {
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> packet;
};

enum class AudioCue : std::uint8_t { mic_muted, mic_unmuted, sound_muted, sound_unmuted, invitation, room_joined, room_left };

namespace engine {
struct Start {
  std::string input_device, output_device;
  QueueSender<CapturedPacket> packets;
};
struct Stop {};
struct SetDevices {
  std::string input_device, output_device;
};
struct PeerDatagram {
  std::vector<std::uint8_t> packet;
  std::uint32_t sender_account_id = 0;
  std::uint32_t sequence = 0;
};
struct PeerRemoved {
  std::uint32_t account_id = 0;
};
struct Settings {};
struct Cue {
  AudioCue cue = AudioCue::room_joined;
};
}  // namespace engine

using AudioEngineMsg = std::variant<engine::Start, engine::Stop, engine::SetDevices, engine::PeerDatagram, engine::PeerRemoved,
                                    engine::Settings, engine::Cue>;

// The sending end of the engine's queue, shared by whoever talks to the engine.
class AudioEngine {
 public:
  AudioEngine() = default;
  explicit AudioEngine(std::shared_ptr<Channel<AudioEngineMsg>> queue,
                       std::shared_ptr<voice_audio::AudioSettings> control = std::make_shared<voice_audio::AudioSettings>())
      : queue_(std::move(queue)), control_(std::move(control)) {}

  // A new queue for an engine (or a test) that reads it.
  static std::pair<AudioEngine, std::shared_ptr<Channel<AudioEngineMsg>>> make_queue() {
    auto q = std::make_shared<Channel<AudioEngineMsg>>(std::numeric_limits<std::size_t>::max());
    return {AudioEngine(q), q};
  }

  // The control record shared with the engine: mute flags, push-to-talk, levels, the
  // speaking flag the engine sets while the user's voice goes out.
  voice_audio::AudioSettings& control() const { return *control_; }
  const std::shared_ptr<voice_audio::AudioSettings>& control_ptr() const { return control_; }

  // False when the engine's receiving end is gone.
  bool send(AudioEngineMsg msg) const { return queue_ && queue_->try_send(std::move(msg)) == SendResult::sent; }

 private:
  std::shared_ptr<Channel<AudioEngineMsg>> queue_;
  std::shared_ptr<voice_audio::AudioSettings> control_ = std::make_shared<voice_audio::AudioSettings>();
};

}  // namespace kestrom::voice
