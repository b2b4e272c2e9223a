// What the voice banner shows for a voice snapshot: the state code of every player (1..8),
// the caption and speakers, the newest invitation counted down, and when there is no banner.
#include <gtest/gtest.h>

#include "voice_ui/banner_content.h"

namespace kestrom::voice_ui {
namespace {

using namespace std::chrono_literals;
using i18n::UiLanguage;

const voice::SteadyTime kNow = voice::SteadyTime{} + 1000s;

voice::RoomMemberInfo member(std::uint32_t id, std::string nick, bool speaking, bool muted) {
  voice::RoomMemberInfo m;
  m.account_id = id;
  m.nickname = std::move(nick);
  m.is_connected = true;
  m.is_speaking = speaking;
  m.is_muted = muted;
  return m;
}

voice::VoiceSnapshot connected() {
  voice::VoiceSnapshot s;
  s.status = voice::status::Connected{};
  s.own_account_id = 10;
  s.own_nickname = "Me";
  return s;
}

voice::VoiceSnapshot in_room(std::vector<voice::RoomMemberInfo> members) {
  voice::VoiceSnapshot s = connected();
  voice::RoomInfo room;
  room.room_id = 900;
  room.kind = voice::RoomKind::team;
  room.title = "Team";
  room.members = std::move(members);
  s.current_room = room;
  return s;
}

TEST(VoiceBannerContent, StateCodesOneToEight) {
  struct Case {
    const char* what;
    voice::RoomMemberInfo m;
    float volume;  // < 0: none stored
    bool own_mic_muted;
    std::uint8_t code;
  } cases[] = {
      {"member, silent", member(20, "Ally", false, false), -1, false, 2},
      {"member, speaking", member(20, "Ally", true, false), -1, false, 3},
      {"member, speaking at volume 0.02", member(20, "Ally", true, false), 0.02F, false, 3},
      {"member who muted himself", member(20, "Ally", true, true), -1, false, 4},
      {"member silenced by the user, speaking", member(20, "Ally", true, false), 0.005F, false, 5},
      {"member silenced at exactly 0.01, muted too", member(20, "Ally", false, true), 0.01F, false, 5},
      {"the user, silent", member(10, "Me", false, false), -1, false, 6},
      {"the user, speaking", member(10, "Me", true, false), -1, false, 7},
      {"the user muted in his record", member(10, "Me", false, true), -1, false, 8},
      {"the user, mic muted while the record says speaking", member(10, "Me", true, false), -1, true, 8},
  };
  for (const Case& c : cases) {
    voice::VoiceSnapshot s = in_room({c.m});
    s.mic_muted = c.own_mic_muted;
    std::map<std::uint32_t, float> volumes;
    if (c.volume >= 0) volumes[c.m.account_id] = c.volume;
    const auto model = voice_banner_content(s, volumes, UiLanguage::english, kNow);
    ASSERT_TRUE(model) << c.what;
    EXPECT_EQ(model->states_by_account.at(c.m.account_id), c.code) << c.what;
    EXPECT_EQ(model->states_by_name.at(c.m.nickname), c.code) << c.what;
    EXPECT_EQ(model->accounts_by_name.at(c.m.nickname), c.m.account_id) << c.what;
  }

  // Code 1: online, known, not in the room; an offline one is left out, a blank name is kept
  // by id only, and a room member's code overrides the presence one.
  voice::VoiceSnapshot s = in_room({member(20, " Ally ", false, false)});
  s.online_allies[20] = {20, "Ally", voice::PeerStatus::online, std::nullopt};
  s.online_allies[30] = {30, "  Friend  ", voice::PeerStatus::in_battle, std::nullopt};
  s.online_allies[40] = {40, "   ", voice::PeerStatus::in_voice, std::nullopt};
  s.online_allies[50] = {50, "Gone", voice::PeerStatus::offline, std::nullopt};
  const auto m = voice_banner_content(s, {}, UiLanguage::english, kNow);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->states_by_account, (std::map<std::uint32_t, std::uint8_t>{{20, 2}, {30, 1}, {40, 1}}));
  EXPECT_EQ(m->states_by_name, (std::map<std::string, std::uint8_t>{{"Ally", 2}, {"Friend", 1}}));
}

TEST(VoiceBannerContent, CaptionSpeakersAndFlagsInARoom) {
  voice::VoiceSnapshot s = in_room({member(10, "Me", true, false), member(20, " Ally", true, false),
                                    member(30, "Quiet", false, false), member(40, "Muted", true, true)});
  s.mic_muted = false;
  const auto m = voice_banner_content(s, {}, UiLanguage::english, kNow);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Team Voice");
  EXPECT_EQ(m->caption, "Team • 4");
  // Server's nicknames as sent, in member order; a muted speaker is not listed.
  EXPECT_EQ(m->speakers, "Me,  Ally");
  EXPECT_TRUE(m->in_room);
  EXPECT_FALSE(m->team_channel_available);
  EXPECT_TRUE(m->speakers_present);
  EXPECT_FALSE(m->invite);

  const auto quiet = voice_banner_content(in_room({member(10, "Me", false, false)}), {}, UiLanguage::russian, kNow);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->title, "Командный голос");
  EXPECT_FALSE(quiet->speakers);
  EXPECT_FALSE(quiet->speakers_present);
}

TEST(VoiceBannerContent, OutsideARoom) {
  struct Case {
    const char* what;
    voice::VoiceConnStatus status;
    std::optional<std::string> key;
    bool mic_test;
    UiLanguage lang;
    std::optional<std::string> caption;  // none: no banner at all
    bool channel;
  } cases[] = {
      {"connecting, nothing else", voice::status::Connecting{}, "K", false, UiLanguage::english, std::nullopt, false},
      {"connected without a battle", voice::status::Connected{}, std::nullopt, false, UiLanguage::english,
       std::nullopt, false},
      {"team channel open", voice::status::Connected{}, "K", false, UiLanguage::english, "Voice • Ctrl+click", true},
      {"team channel, Ukrainian", voice::status::Connected{}, "K", false, UiLanguage::ukrainian,
       "Зв'язок • Ctrl+клік", true},
      {"team channel, Russian", voice::status::Connected{}, "K", false, UiLanguage::russian, "Связь • Ctrl+клик",
       true},
      {"microphone test comes first", voice::status::Connected{}, "K", true, UiLanguage::english, "Mic test", true},
      {"microphone test while connecting", voice::status::Connecting{}, std::nullopt, true, UiLanguage::ukrainian,
       "Тест мікрофона", false},
  };
  for (const Case& c : cases) {
    voice::VoiceSnapshot s = connected();
    s.status = c.status;
    s.arena_id = c.key;
    s.mic_test = c.mic_test;
    const auto m = voice_banner_content(s, {}, c.lang, kNow);
    ASSERT_EQ(m.has_value(), c.caption.has_value()) << c.what;
    if (!m) continue;
    EXPECT_EQ(m->caption, c.caption) << c.what;
    EXPECT_EQ(m->team_channel_available, c.channel) << c.what;
    EXPECT_FALSE(m->speakers) << c.what;
    EXPECT_FALSE(m->in_room) << c.what;
  }
}

TEST(VoiceBannerContent, NewestInvitationCountedDown) {
  voice::VoiceSnapshot s = connected();
  s.status = voice::status::Connecting{};
  s.invites.push_back({"r1", "Older", kNow - 5s, 7, 30});
  s.invites.push_back({"r2", "Newer", kNow - 12s, 8, 30});
  const auto m = voice_banner_content(s, {}, UiLanguage::english, kNow);
  ASSERT_TRUE(m) << "an invitation alone shows the banner";
  ASSERT_TRUE(m->invite);
  EXPECT_EQ(m->invite->text, "Newer invites (18s) [F8/F9]");
  EXPECT_EQ(m->invite->invite_id, 8u);
  EXPECT_FALSE(m->caption);
  struct Lang {
    UiLanguage lang;
    voice::SteadyTime received;
    const char* text;
  } langs[] = {
      {UiLanguage::ukrainian, kNow - 500ms, "Newer кличе (30с) [F8/F9]"},
      {UiLanguage::russian, kNow + 3s, "Newer зовёт (30с) [F8/F9]"},  // arrival ahead of the clock
      {UiLanguage::english, kNow - 31s, "Newer invites (0s) [F8/F9]"},
  };
  for (const Lang& l : langs) {
    s.invites.back().received_at = l.received;
    const auto c = voice_banner_content(s, {}, l.lang, kNow);
    ASSERT_TRUE(c && c->invite);
    EXPECT_EQ(c->invite->text, l.text);
  }
}

}  // namespace
}  // namespace kestrom::voice_ui
