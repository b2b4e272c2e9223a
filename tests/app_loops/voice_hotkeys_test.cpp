// The voice hotkey loop with fake keys: the identity sent on change, push-to-talk, and F8 /
// F9 / F10 acted on at the press only, in front of the game only.
#include <gtest/gtest.h>

#include <set>

#include "app/voice_hotkeys.h"
#include "platform/key_state.h"

namespace kestrom::app {
namespace {

struct Rig {
  std::vector<voice::VoiceCommand> sent;
  std::set<std::uint32_t> down;
  bool foreground = true;
  voice::InviteCount pending;
  std::optional<bool> ptt;
  settings::SharedSettings settings = settings::make_shared_settings(settings::AppConfig{});
  VoiceActiveAccount account = std::make_shared<Locked<std::optional<VoiceActiveAccountRecord>>>();
  std::unique_ptr<VoiceHotkeyLoop> loop;

  Rig() {
    settings->with([](settings::AppConfig& c) {
      c.voice_enabled = true;
      c.player_account_id = 5;
      c.player_nickname = "Me";
      c.server = "eu";
      c.voice_ptt_vk = 0x56;
    });
    VoiceHotkeyPorts p;
    p.send = [this](voice::VoiceCommand c) { sent.push_back(std::move(c)); };
    p.pending = [this] { return pending; };
    p.key_down = [this](std::uint32_t vk) { return down.count(vk) > 0; };
    p.game_foreground = [this] { return foreground; };
    p.set_push_to_talk = [this](bool held) { ptt = held; };
    p.settings = settings;
    p.active_account = account;
    p.machine_id = "machine-1";
    loop = std::make_unique<VoiceHotkeyLoop>(std::move(p));
  }
  // The command indexes sent by one tick.
  std::vector<std::size_t> tick() {
    sent.clear();
    loop->tick();
    std::vector<std::size_t> kinds;
    for (const auto& c : sent) kinds.push_back(c.index());
    return kinds;
  }
};

constexpr std::size_t kConfigure = 0, kRespond = 4, kMute = 12;

TEST(VoiceHotkeys, IdentityIsSentOnceAndAgainOnChange) {
  Rig r;
  EXPECT_EQ(r.tick(), (std::vector<std::size_t>{kConfigure}));
  const auto& c = std::get<voice::command::Configure>(r.sent[0]);
  EXPECT_EQ(c.hwid, "machine-1");
  EXPECT_EQ(c.active_account_id, 5u);
  EXPECT_EQ(c.client_version, "v1.4.5");
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(r.tick(), std::vector<std::size_t>{});
  // The battle's own player takes over the sign-in; a blank nickname falls back.
  r.account->set(VoiceActiveAccountRecord{77, std::string("  ")});
  EXPECT_EQ(r.tick(), (std::vector<std::size_t>{kConfigure}));
  EXPECT_EQ(std::get<voice::command::Configure>(r.sent[0]).active_account_id, 77u);
  EXPECT_EQ(std::get<voice::command::Configure>(r.sent[0]).active_nickname, "Me");
}

TEST(VoiceHotkeys, KeysActOnThePressOnlyAndOnlyInFrontOfTheGame) {
  Rig r;
  (void)r.tick();
  r.pending = {1, false};
  struct Step {
    std::set<std::uint32_t> keys;
    bool foreground;
    std::vector<std::size_t> expect;
  } steps[] = {
      {{platform::kVkF8}, true, {kRespond}},
      {{platform::kVkF8}, true, {}},  // held: one accept only
      {{}, true, {}},
      {{platform::kVkF8, platform::kVkF9}, true, {kRespond}},  // F8 wins
      {{}, true, {}},
      {{platform::kVkF9}, false, {}},  // game in the background
      {{platform::kVkF10}, true, {kMute}},
  };
  for (const auto& s : steps) {
    r.down = s.keys;
    r.foreground = s.foreground;
    EXPECT_EQ(r.tick(), s.expect);
  }
  // Nothing pending and no room: F10 does nothing.
  r.pending = {0, false};
  r.down = {};
  (void)r.tick();
  r.down = {platform::kVkF10};
  EXPECT_EQ(r.tick(), std::vector<std::size_t>{});
}

TEST(VoiceHotkeys, PushToTalkWorksInTheBackgroundAndVoiceOffReleasesIt) {
  Rig r;
  r.foreground = false;
  r.down = {0x56};
  (void)r.tick();
  EXPECT_EQ(r.ptt, true);
  r.settings->with([](settings::AppConfig& c) { c.voice_enabled = false; });
  EXPECT_EQ(r.tick(), (std::vector<std::size_t>{kConfigure}));
  EXPECT_FALSE(std::get<voice::command::Configure>(r.sent[0]).enabled);
  EXPECT_EQ(r.ptt, false);
  EXPECT_EQ(r.loop->tick(), kVoiceIdleExtra);
}

}  // namespace
}  // namespace kestrom::app
