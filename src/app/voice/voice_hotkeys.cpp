#include "app/voice/voice_hotkeys.h"

#include <bit>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "platform/desktop/key_state.h"
#include "telemetry/sender.h"

namespace kestrom::app {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

bool same(const voice::command::Configure& a, const voice::command::Configure& b) {
  return a.hwid == b.hwid && a.active_nickname == b.active_nickname && a.server_region == b.server_region &&
         a.client_version == b.client_version && a.active_account_id == b.active_account_id &&
         a.enabled == b.enabled && a.input_device == b.input_device && a.output_device == b.output_device;
}

bool same_position(const std::pair<float, float>& a, const std::pair<float, float>& b) {
  return std::bit_cast<std::uint32_t>(a.first) == std::bit_cast<std::uint32_t>(b.first) &&
         std::bit_cast<std::uint32_t>(a.second) == std::bit_cast<std::uint32_t>(b.second);
}

}  // namespace

std::chrono::milliseconds VoiceHotkeyLoop::tick() {
  const VoiceBannerPorts& banner = p_.banner;
  // The banner was dropped somewhere: keep the place, and do not send it back.
  if (banner.take_moved) {
    if (const auto moved = banner.take_moved()) {
      if (p_.save) {
        p_.save([&](settings::AppConfig& c) {
          c.voice_banner_x_frac = moved->first;
          c.voice_banner_y_frac = moved->second;
        });
      }
      last_position_ = *moved;
    }
  }
  const auto own = p_.active_account ? p_.active_account->copy() : std::nullopt;
  voice::command::Configure id;
  std::uint32_t ptt_vk = 0;
  i18n::UiLanguage language = i18n::UiLanguage::ukrainian;
  std::pair<float, float> position;
  p_.settings->with([&](const settings::AppConfig& c) {
    const std::uint64_t revision = settings::SettingsRevision::current();
    if (revision != volumes_revision_) {
      volumes_revision_ = revision;
      peer_volumes_ = c.voice_peer_volumes;
    }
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
    language = i18n::parse_language(c.language);
    position = {c.voice_banner_x_frac, c.voice_banner_y_frac};
  });
  if (!last_identity_ || !same(*last_identity_, id)) {
    last_identity_ = id;
    p_.send(id);
  }
  if (banner.set_position && (!last_position_ || !same_position(*last_position_, position))) {
    banner.set_position(position.first, position.second);
    last_position_ = position;
  }
  if (!id.enabled) {
    if (banner.take_actions) (void)banner.take_actions();
    p_.set_push_to_talk(false);
    f8_ = f9_ = f10_ = false;
    if (p_.revision) {
      const std::uint64_t revision = p_.revision();
      if (revision != seen_revision_) {
        seen_revision_ = revision;
        if (banner.show) banner.show(OverlayVoiceView{});
      }
    }
    return kVoiceIdleExtra;
  }
  if (banner.take_actions) {
    for (const PendingBannerAction& a : banner.take_actions()) handle_action(a);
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
  if (banner.show && p_.revision && p_.snapshot) {
    const std::uint64_t revision = p_.revision();
    const std::int64_t second = p_.unix_seconds ? p_.unix_seconds() : 0;
    if (revision != seen_revision_ || (pending.pending > 0 && second != refreshed_second_)) {
      seen_revision_ = revision;
      refreshed_second_ = second;
      refresh_banner(language);
    }
  }
  return std::chrono::milliseconds(0);
}

void VoiceHotkeyLoop::handle_action(const PendingBannerAction& a) {
  switch (static_cast<BannerAction>(a.type)) {
    case BannerAction::toggle_mic: p_.send(voice::command::ToggleMicMute{}); break;
    case BannerAction::toggle_sound: p_.send(voice::command::ToggleSoundMute{}); break;
    case BannerAction::leave_room: p_.send(voice::command::LeaveRoom{}); break;
    case BannerAction::join_team_room: p_.send(voice::command::JoinTeamRoom{}); break;
    case BannerAction::accept_invite:
      p_.send(voice::command::RespondInvite{static_cast<std::int64_t>(a.invite_id), true});
      break;
    case BannerAction::decline_invite:
      p_.send(voice::command::RespondInvite{static_cast<std::int64_t>(a.invite_id), false});
      break;
    case BannerAction::invite_player:
      p_.send(voice::command::CallPlayer{static_cast<std::uint32_t>(a.account_id)});
      break;
    case BannerAction::toggle_peer: {
      const auto peer = static_cast<std::uint32_t>(a.account_id);
      const auto stored = peer_volumes_.find(peer);
      const float volume = stored != peer_volumes_.end() && stored->second <= 0.01F ? 1.0F : 0.0F;
      peer_volumes_[peer] = volume;
      settings::AppConfig copy;
      bool saved = false;
      if (p_.save) {
        p_.save([&](settings::AppConfig& c) {
          c.voice_peer_volumes[peer] = volume;
          copy = c;
          saved = true;
        });
      }
      if (!saved) copy = p_.settings->copy();
      if (p_.apply_audio_settings) p_.apply_audio_settings(copy);
      volumes_revision_ = settings::SettingsRevision::current();
      if (p_.raise_revision) p_.raise_revision();
      break;
    }
    default: break;  // not an action of the banner
  }
}

void VoiceHotkeyLoop::refresh_banner(i18n::UiLanguage language) {
  const voice::VoiceSnapshot snap = p_.snapshot();
  const voice::SteadyTime now = p_.steady_now ? p_.steady_now() : std::chrono::steady_clock::now();
  p_.banner.show(overlay_voice_view(voice_ui::voice_banner_content(snap, peer_volumes_, language, now), snap.sound_muted));
}

asio::awaitable<void> voice_hotkey_task(voice::VoiceClient client, std::optional<overlay::OverlayHandle> overlay,
                                        settings::SharedSettings settings, VoiceActiveAccount active_account,
                                        std::function<bool()> game_foreground) {
  VoiceHotkeyPorts ports;
  ports.send = [client](voice::VoiceCommand c) { client.send(std::move(c)); };
  ports.pending = [client] { return client.pending_invite_count(); };
  ports.key_down = [](std::uint32_t vk) { return platform::is_key_down(vk); };
  ports.game_foreground = std::move(game_foreground);
  ports.set_push_to_talk = [client](bool held) { voice_audio::store(client.engine().control().ptt_held, held); };
  ports.settings = settings;
  ports.active_account = std::move(active_account);
  ports.machine_id = telemetry::telemetry_hwid();
  if (overlay) ports.banner = overlay_banner_ports(*overlay);
  ports.snapshot = [client] { return client.snapshot(); };
  ports.revision = [client] { return client.revision()->load(); };
  ports.raise_revision = [client] { client.revision()->fetch_add(1); };
  ports.apply_audio_settings = [client](const settings::AppConfig& c) { client.apply_audio_settings(c); };
  ports.save = [settings](const std::function<void(settings::AppConfig&)>& change) {
    settings::update_settings(settings, change);
  };
  ports.unix_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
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
