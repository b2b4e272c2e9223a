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

namespace kestrom::voice {

struct CapturedPacket {
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> packet;
};

enum class AudioCue : std::uint8_t { mic_muted, mic_unmuted, sound_muted, sound_unmuted, invitation, room_joined, room_left };

namespace engine {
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

using AudioEngineMsg = std::variant<engine::Stop, engine::SetDevices, engine::PeerDatagram, engine::PeerRemoved,
                                    engine::Settings, engine::Cue>;

// The sending end of the engine's queue, shared by whoever talks to the engine.
class AudioEngine {
 public:
  AudioEngine() = default;
  explicit AudioEngine(std::shared_ptr<Channel<AudioEngineMsg>> queue) : queue_(std::move(queue)) {}

  // A new queue for an engine (or a test) that reads it.
  static std::pair<AudioEngine, std::shared_ptr<Channel<AudioEngineMsg>>> make_queue() {
    auto q = std::make_shared<Channel<AudioEngineMsg>>(std::numeric_limits<std::size_t>::max());
    return {AudioEngine(q), q};
  }

  // False when the engine's receiving end is gone.
  bool send(AudioEngineMsg msg) const { return queue_ && queue_->try_send(std::move(msg)) == SendResult::sent; }

 private:
  std::shared_ptr<Channel<AudioEngineMsg>> queue_;
};

}  // namespace kestrom::voice
