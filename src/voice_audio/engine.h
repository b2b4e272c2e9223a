#pragma once
// The audio engine: one supervisor thread that owns the device streams, the capture worker and
// the per-speaker playout, driven only by AudioEngineMsg values on one bounded channel and by
// the shared AudioSettings record.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/channel.h"
#include "common/clock.h"
#include "platform/audio/audio_devices.h"
#include "voice_audio/audio_settings.h"

namespace kestrom::voice_audio {

// One encoded 20 ms frame for the network: (sequence number, Opus packet bytes).
struct VoicePacket {
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> bytes;
};

// The sending end of the voice session's outgoing packet channel. The capture worker only
// offers items (never waits); a full or closed channel loses the item.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual SendResult try_send(VoicePacket packet) = 0;
};
using PacketSender = std::shared_ptr<PacketSink>;

// A packet channel built on the project's bounded channel: the voice session reads `receiver`.
struct PacketChannel {
  PacketSender sender;
  std::shared_ptr<Channel<VoicePacket>> receiver;
};
PacketChannel make_packet_channel(std::size_t capacity);
// For a microphone test without a session: capacity 4, receiving end already gone.
PacketSender throwaway_packet_sender();

enum class CueKind : std::uint8_t {
  mic_muted = 0,
  mic_unmuted = 1,
  speakers_muted = 2,
  speakers_unmuted = 3,
  invite = 4,
  room_joined = 5,
  room_left = 6,
};

namespace msg {
struct Start {
  std::string input_device;
  std::string output_device;
  PacketSender packets;
};
struct SetDevices {
  std::string input_device;
  std::string output_device;
};
struct Stop {};
struct Datagram {
  std::vector<std::uint8_t> packet;
  std::uint32_t sender = 0;
  std::uint32_t sequence = 0;
};
struct RemovePeer {
  std::uint32_t account_id = 0;
};
struct SettingsChanged {};
struct Cue {
  std::uint8_t kind = 0;
};
}  // namespace msg

using AudioEngineMsg =
    std::variant<msg::Start, msg::SetDevices, msg::Stop, msg::Datagram, msg::RemovePeer, msg::SettingsChanged, msg::Cue>;

inline constexpr std::size_t kEngineChannelCapacity = 512;

// The handle: the sending end of the engine channel and the shared settings. Copies share one
// link; when the last copy is gone the channel closes and the supervisor ends.
class AudioEngine {
 public:
  AudioEngine() = default;

  // Start, SetDevices, Stop, RemovePeer and SettingsChanged: waits while the channel is full.
  void send(AudioEngineMsg message) const;
  // Datagram and Cue: lost when the channel is full.
  SendResult offer(AudioEngineMsg message) const;

  const std::shared_ptr<AudioSettings>& settings() const { return settings_; }
  bool valid() const { return link_ != nullptr; }

  struct Link;

 private:
  friend AudioEngine make_engine_handle(std::shared_ptr<Channel<AudioEngineMsg>> channel,
                                       std::shared_ptr<AudioSettings> settings);
  std::shared_ptr<Link> link_;
  std::shared_ptr<AudioSettings> settings_;
};

// Creates AudioSettings, the engine channel and the supervisor thread "dravel_voice_audio" on
// the platform's default host. Ends the program when the thread cannot be created.
AudioEngine voice_audio_spawn_supervisor();
// The same on a chosen host and clock (tests, tools).
AudioEngine spawn_engine(platform::AudioHostPtr host, std::shared_ptr<const Clock> clock);

struct DeviceLists {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};
// Names of all capture devices, then of all playback devices, in the host's order.
DeviceLists voice_list_devices();
DeviceLists voice_list_devices(platform::AudioHost& host);
// Body of the device-list worker: lists once and sends the reply, ignoring a closed channel.
void voice_device_list_thread(std::shared_ptr<Channel<DeviceLists>> reply);

}  // namespace kestrom::voice_audio
