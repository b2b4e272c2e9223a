#pragma once
// The voice hotkey loop: every 50 ms it tells the voice client who the user is, feeds the
// push-to-talk key to the audio engine, turns F8 / F9 / F10 and the clicks on the overlay's
// voice banner into voice commands, keeps the banner's content and position up to date and
// stores the position the user dragged it to. The step is a plain object so tests drive it
// with fake keys and a fake overlay; voice_hotkey_task runs it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "app/voice/voice_banner.h"
#include "app/voice/voice_presence.h"
#include "i18n/language.h"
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

  // The banner (all empty: no overlay, no banner).
  VoiceBannerPorts banner;
  std::function<voice::VoiceSnapshot()> snapshot;
  std::function<std::uint64_t()> revision;  // the voice client's change counter
  std::function<void()> raise_revision;
  std::function<void(const settings::AppConfig&)> apply_audio_settings;
  // The commit sequence for a few fields (the settings file store's).
  std::function<void(const std::function<void(settings::AppConfig&)>&)> save;
  std::function<std::int64_t()> unix_seconds;  // the system clock
  std::function<voice::SteadyTime()> steady_now;  // the invitation countdown's clock
};

class VoiceHotkeyLoop {
 public:
  explicit VoiceHotkeyLoop(VoiceHotkeyPorts ports) : p_(std::move(ports)) {}
  // One tick; returns how long to wait beyond the next tick (240 ms while voice is off).
  std::chrono::milliseconds tick();

 private:
  void handle_action(const PendingBannerAction& action);
  void refresh_banner(i18n::UiLanguage language);

  VoiceHotkeyPorts p_;
  std::optional<voice::command::Configure> last_identity_;
  std::optional<std::pair<float, float>> last_position_;
  std::map<std::uint32_t, float> peer_volumes_;
  std::uint64_t volumes_revision_ = 0;
  bool f8_ = false, f9_ = false, f10_ = false;
  std::uint64_t seen_revision_ = 0;
  std::int64_t refreshed_second_ = 0;
};

// The loop on the real key state, game window and voice client, until the runtime stops.
// `overlay` may be none (no banner).
asio::awaitable<void> voice_hotkey_task(voice::VoiceClient client, std::optional<overlay::OverlayHandle> overlay,
                                        settings::SharedSettings settings, VoiceActiveAccount active_account,
                                        std::function<bool()> game_foreground);

}  // namespace kestrom::app
