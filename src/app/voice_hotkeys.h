#pragma once
// The voice hotkey loop: every 50 ms it tells the voice client who the user is, feeds the
// push-to-talk key to the audio engine and turns F8 / F9 / F10 into voice commands. The
// step is a plain object so tests drive it with fake keys; voice_hotkey_task runs it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/voice_presence.h"
#include "runtime/runtime.h"
#include "settings/config_store.h"
#include "voice_client/voice_client.h"

namespace kestrom::app {

inline constexpr auto kVoiceHotkeyTick = std::chrono::milliseconds(50);
inline constexpr auto kVoiceIdleExtra = std::chrono::milliseconds(240);
inline constexpr const char* kVoiceClientVersion = "v1.4.5";

struct VoiceHotkeyPorts {
  std::function<void(voice::VoiceCommand)> send;
  std::function<voice::InviteCount()> pending;
  std::function<bool(std::uint32_t virtual_key)> key_down;
  std::function<bool()> game_foreground;
  std::function<void(bool held)> set_push_to_talk;
  settings::SharedSettings settings;
  VoiceActiveAccount active_account;
  std::string machine_id;
};

class VoiceHotkeyLoop {
 public:
  explicit VoiceHotkeyLoop(VoiceHotkeyPorts ports) : p_(std::move(ports)) {}
  // One tick; returns how long to wait beyond the next tick (240 ms while voice is off).
  std::chrono::milliseconds tick();

 private:
  VoiceHotkeyPorts p_;
  std::optional<voice::command::Configure> last_identity_;
  bool f8_ = false, f9_ = false, f10_ = false;
};

// The loop on the real key state, game window and voice client, until the runtime stops.
asio::awaitable<void> voice_hotkey_task(voice::VoiceClient client, settings::SharedSettings settings,
                                        VoiceActiveAccount active_account, std::function<bool()> game_foreground);

}  // namespace kestrom::app
