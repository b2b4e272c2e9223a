#include "app/voice_hotkeys.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "platform/key_state.h"
#include "telemetry/sender.h"

namespace kestrom::app {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

bool same(const voice::command::Configure& a, const voice::command::Configure& b) {
  return a.hwid == b.hwid && a.active_nickname == b.active_nickname && a.server_region == b.server_region &&
         a.client_version == b.client_version && a.active_account_id == b.active_account_id &&
         a.enabled == b.enabled && a.input_device == b.input_device && a.output_device == b.output_device;
}

}  // namespace

std::chrono::milliseconds VoiceHotkeyLoop::tick() {
  const auto own = p_.active_account ? p_.active_account->copy() : std::nullopt;
  voice::command::Configure id;
  std::uint32_t ptt_vk = 0;
  p_.settings->with([&](const settings::AppConfig& c) {
    id.hwid = p_.machine_id;
    if (own && own->account_id != 0) {
      id.active_account_id = own->account_id;
      id.active_nickname = own->nickname && !blank(*own->nickname) ? *own->nickname : c.player_nickname;
    } else {
      id.active_account_id = c.player_account_id;
      id.active_nickname = c.player_nickname;
    }
    id.server_region = c.server;
    id.client_version = kVoiceClientVersion;
    id.enabled = c.voice_enabled && id.active_account_id != 0;
    id.input_device = c.voice_input_device;
    id.output_device = c.voice_output_device;
    ptt_vk = c.voice_ptt_vk;
  });
  if (!last_identity_ || !same(*last_identity_, id)) {
    last_identity_ = id;
    p_.send(id);
  }
  if (!id.enabled) {
    p_.set_push_to_talk(false);
    f8_ = f9_ = f10_ = false;
    return kVoiceIdleExtra;
  }
  // Push-to-talk is read whether or not the game is in front.
  p_.set_push_to_talk(ptt_vk != 0 && p_.key_down(ptt_vk));
  const auto pending = p_.pending();
  bool f8 = false, f9 = false, f10 = false;
  if ((pending.pending > 0 || pending.in_room) && p_.game_foreground()) {
    f8 = p_.key_down(platform::kVkF8);
    f9 = p_.key_down(platform::kVkF9);
    f10 = p_.key_down(platform::kVkF10);
  }
  if (pending.pending > 0) {
    if (f8 && !f8_) {
      p_.send(voice::command::RespondInvite{0, true});
    } else if (f9 && !f9_) {
      p_.send(voice::command::RespondInvite{0, false});
    }
  }
  if (f10 && !f10_) p_.send(voice::command::ToggleMicMute{});
  f8_ = f8;
  f9_ = f9;
  f10_ = f10;
  return std::chrono::milliseconds(0);
}

asio::awaitable<void> voice_hotkey_task(voice::VoiceClient client, settings::SharedSettings settings,
                                        VoiceActiveAccount active_account, std::function<bool()> game_foreground) {
  VoiceHotkeyPorts ports;
  ports.send = [client](voice::VoiceCommand c) { client.send(std::move(c)); };
  ports.pending = [client] { return client.pending_invite_count(); };
  ports.key_down = [](std::uint32_t vk) { return platform::is_key_down(vk); };
  ports.game_foreground = std::move(game_foreground);
  ports.set_push_to_talk = [client](bool held) { voice_audio::store(client.engine().control().ptt_held, held); };
  ports.settings = std::move(settings);
  ports.active_account = std::move(active_account);
  ports.machine_id = telemetry::telemetry_hwid();
  VoiceHotkeyLoop loop(std::move(ports));
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    const auto extra = loop.tick();
    // Missed ticks are skipped, not made up.
    next += kVoiceHotkeyTick + extra;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;
    timer.expires_at(next);
    auto waiting = timer.async_wait(asio::use_awaitable);
    co_await std::move(waiting);
  }
}

}  // namespace kestrom::app
