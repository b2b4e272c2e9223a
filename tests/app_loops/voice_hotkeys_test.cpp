// The voice hotkey loop with fake keys and a fake overlay: the identity sent on change,
// push-to-talk, F8 / F9 / F10 acted on at the press only, in front of the game only, and the
// voice banner: its position, its drag saved, its click actions and its content refreshes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "app/voice/voice_hotkeys.h"
#include "platform/desktop/key_state.h"
#include "support/temp_dir.h"

namespace kestrom::app {
namespace {

// Holds the loop together with the fakes behind its ports. A test changes fields such as down,
// pending or snapshot, calls tick(), and reads what was sent, shown or saved. The ports capture
// this, so a Rig must not be copied or moved.
struct Rig {
  std::vector<voice::VoiceCommand> sent;
  std::set<std::uint32_t> down;
  bool foreground = true;
  voice::InviteCount pending;
  // Empty until the loop first sets push-to-talk, which keeps "never called" apart from
  // "released".
  std::optional<bool> ptt;
  settings::SharedSettings settings = settings::make_shared_settings(settings::AppConfig{});
  VoiceActiveAccount account = std::make_shared<Locked<std::optional<VoiceActiveAccountRecord>>>();
  std::unique_ptr<VoiceHotkeyLoop> loop;
  // The banner side.
  test::TempDir dir;
  std::vector<std::pair<float, float>> positions;
  std::optional<std::pair<float, float>> moved;
  std::vector<OverlayVoiceView> shown;
  std::vector<PendingBannerAction> actions;
  // The loop redraws the banner when this counter changes. Tests raise it to stand for news from
  // the voice client, and the loop raises it itself through raise_revision.
  std::uint64_t revision = 1;
  voice::VoiceSnapshot snapshot;
  std::int64_t second = 1000;
  std::vector<settings::AppConfig> applied;
  int saves = 0;

  std::filesystem::path file() const { return dir.path() / "config.json"; }
  // Connected, in a battle, no room: the banner offers the team channel.
  void open_team_channel() {
    // Changing the snapshot does not raise the counter, so call this as a Rig's first tick, which
    // draws in any case.
    snapshot.status = voice::status::Connected{};
    snapshot.arena_id = "MATCH_1_2";
    (void)tick();
  }
  // Reads the file and not the settings in memory, so it has a meaning only after a save.
  nlohmann::json saved() const { return nlohmann::json::parse(test::read_text(file())); }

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
    // The exchange hands the drag over and clears it, so one drag is seen by one tick only;
    // take_actions below does the same with clicks.
    p.banner.take_moved = [this] { return std::exchange(moved, std::nullopt); };
    p.banner.set_position = [this](float x, float y) { positions.emplace_back(x, y); };
    p.banner.show = [this](OverlayVoiceView v) { shown.push_back(std::move(v)); };
    p.banner.take_actions = [this] { return std::exchange(actions, {}); };
    p.snapshot = [this] { return snapshot; };
    p.revision = [this] { return revision; };
    p.raise_revision = [this] { ++revision; };
    p.apply_audio_settings = [this](const settings::AppConfig& c) { applied.push_back(c); };
    // Goes through the real settings update, aimed at a file in the temporary directory, so tests
    // can check both the number of saves and the text written.
    p.save = [this](const std::function<void(settings::AppConfig&)>& change) {
      ++saves;
      settings::update_settings(settings, change, file());
    };
    p.unix_seconds = [this] { return second; };
    // This clock stands still at 100 s, while the unix second above can be moved by a test. Time
    // left on an invitation therefore depends only on the time stamped into it.
    p.steady_now = [] { return voice::SteadyTime{} + std::chrono::seconds(100); };
    loop = std::make_unique<VoiceHotkeyLoop>(std::move(p));
  }
  // The command indexes sent by one tick.
  std::vector<std::size_t> tick() {
    // Drops the commands of the tick before, so sent holds those of the latest tick only.
    sent.clear();
    loop->tick();
    std::vector<std::size_t> kinds;
    for (const auto& c : sent) kinds.push_back(c.index());
    return kinds;
  }
};

// Positions in the VoiceCommand variant. Reordering its alternatives, or inserting one before
// these, shifts the numbers, and they have to be updated with it.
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
  // The invitation is what F8 and F9 answer. It also lets F10 act although there is no room, as
  // the end of this test shows by taking it away.
  r.pending = {1, false};
  // Each row is one tick, and keys are compared with the tick before, so the order matters: an
  // empty row is a release, after which the same key counts as a press again.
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
  // F10 is still down from the last row. Without this released tick, the next one would stay
  // silent merely because the key is held.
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
  // The key stays down, so the release expected below can only come from voice being switched off.
  r.settings->with([](settings::AppConfig& c) { c.voice_enabled = false; });
  EXPECT_EQ(r.tick(), (std::vector<std::size_t>{kConfigure}));
  EXPECT_FALSE(std::get<voice::command::Configure>(r.sent[0]).enabled);
  EXPECT_EQ(r.ptt, false);
  // Calls the loop directly, because the Rig's own tick() drops the value the loop returns.
  EXPECT_EQ(r.loop->tick(), kVoiceIdleExtra);
}

TEST(VoiceBannerLoop, PositionIsSentOnceAndADragIsSavedOnceAndNotSentBack) {
  Rig r;
  (void)r.tick();
  // The default settings hold -1 on both axes, and the first tick passes that on like any other
  // position.
  EXPECT_EQ(r.positions, (std::vector<std::pair<float, float>>{{-1.0F, -1.0F}}));
  (void)r.tick();
  EXPECT_EQ(r.positions.size(), 1u) << "an unchanged position is not sent again";

  // The first tick takes the drag and saves it; the second finds nothing to take, so the counts
  // below would show a repeated save or an echo to the overlay.
  r.moved = std::pair{0.25F, 0.75F};
  (void)r.tick();
  (void)r.tick();
  EXPECT_EQ(r.saves, 1);
  // 0.25 and 0.75 are exact in binary, so the float written to JSON compares equal to the double
  // here.
  EXPECT_EQ(r.saved()["voice_banner_x_frac"], 0.25);
  EXPECT_EQ(r.saved()["voice_banner_y_frac"], 0.75);
  EXPECT_EQ(r.positions.size(), 1u) << "the dragged position went back to the overlay";

  // The Voice page resets the place: the overlay hears of it.
  r.settings->with([](settings::AppConfig& c) { c.voice_banner_x_frac = c.voice_banner_y_frac = -1.0F; });
  (void)r.tick();
  EXPECT_EQ(r.positions.back(), (std::pair{-1.0F, -1.0F}));
  // Only a drag makes the loop save. A place that comes from the settings does not, so the count
  // stays at one.
  EXPECT_EQ(r.saves, 1);
}

TEST(VoiceBannerLoop, ClickActionsBecomeCommands) {
  using namespace voice::command;
  // The first field selects the command, the second carries the account id for type 7, and the
  // third the invitation id for 5 and 6. Types 0 and 9 send nothing. Type 8 changes a peer's
  // volume without a command and has its own test below.
  struct Case {
    PendingBannerAction action;
    std::optional<voice::VoiceCommand> expect;
  } cases[] = {
      {{1, 0, 0}, ToggleMicMute{}},
      {{2, 0, 0}, ToggleSoundMute{}},
      {{3, 0, 0}, LeaveRoom{}},
      {{4, 0, 0}, JoinTeamRoom{}},
      {{5, 0, 31}, RespondInvite{31, true}},
      {{6, 0, 32}, RespondInvite{32, false}},
      {{7, 4242, 0}, CallPlayer{4242}},
      {{0, 1, 1}, std::nullopt},
      {{9, 1, 1}, std::nullopt},
  };
  // The first tick sends the identity, so it runs before the cases; otherwise Configure would be
  // counted as the answer to the first click.
  Rig r;
  (void)r.tick();
  for (const Case& c : cases) {
    r.actions = {c.action};
    r.tick();
    ASSERT_EQ(r.sent.size(), c.expect ? 1u : 0u) << int(c.action.type);
    if (!c.expect) continue;
    ASSERT_EQ(r.sent[0].index(), c.expect->index()) << int(c.action.type);
    // Equal indexes show only the kind of command, so the two kinds that carry data are compared
    // field by field as well.
    if (auto* want = std::get_if<RespondInvite>(&*c.expect)) {
      EXPECT_EQ(std::get<RespondInvite>(r.sent[0]).invite_id, want->invite_id);
      EXPECT_EQ(std::get<RespondInvite>(r.sent[0]).accept, want->accept);
    }
    if (auto* want = std::get_if<CallPlayer>(&*c.expect)) {
      EXPECT_EQ(std::get<CallPlayer>(r.sent[0]).account_id, want->account_id);
    }
  }
  // Several in one tick are handled in their order.
  r.actions = {{3, 0, 0}, {1, 0, 0}};
  r.tick();
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<LeaveRoom>(r.sent[0]));
  EXPECT_TRUE(std::holds_alternative<ToggleMicMute>(r.sent[1]));
}

TEST(VoiceBannerLoop, TogglingAPeerTwiceRestoresFullVolume) {
  Rig r;
  r.settings->with([](settings::AppConfig& c) { c.voice_peer_volumes = {{20, 0.4F}, {30, 0.005F}}; });
  settings::SettingsRevision::raise();
  (void)r.tick();
  // Read after the first tick, so the difference checked below comes from the toggles alone.
  const std::uint64_t before = r.revision;
  // Peer 20 goes from 0.4 to 0.0 and then to 1.0, not back to 0.4. Peer 30 starts at 0.005, which
  // already counts as silenced, so its first toggle gives 1.0. Peer 40 has no stored volume and
  // counts as audible, so it goes to 0.0.
  struct Step {
    std::int32_t peer;
    double volume;
  } steps[] = {{20, 0.0}, {20, 1.0}, {30, 1.0}, {40, 0.0}};
  for (const Step& s : steps) {
    r.actions = {{8, s.peer, 0}};
    r.tick();
    EXPECT_TRUE(r.sent.empty());
    // JSON object keys are text, so the numeric account id is looked up as "20".
    const auto key = std::to_string(s.peer);
    EXPECT_EQ(r.saved()["voice_peer_volumes"][key], s.volume) << s.peer;
    ASSERT_FALSE(r.applied.empty());
    EXPECT_FLOAT_EQ(r.applied.back().voice_peer_volumes.at(static_cast<std::uint32_t>(s.peer)), s.volume);
  }
  EXPECT_EQ(r.saves, 4);
  EXPECT_EQ(r.revision, before + 4) << "each toggle redraws the banner";
  // The counter raised by a toggle is noticed in the same tick: five ticks so far, five draws.
  EXPECT_EQ(r.shown.size(), 5u) << "first tick, then one redraw per toggle";
  // The redraw marks the silenced peer: 20 was toggled back to 1.0, 40 is at 0.0.
  r.snapshot.status = voice::status::Connected{};
  r.snapshot.own_account_id = 5;
  voice::RoomInfo room;
  room.title = "Team";
  room.members = {{40, "Forty", "member", true, true, false}};
  r.snapshot.current_room = room;
  // This further toggle of 20 is here for the redraw it causes, since the snapshot edits above
  // raise no counter. The peer being checked is 40, left at 0.0 by the loop above.
  r.actions = {{8, 20, 0}};
  r.tick();
  ASSERT_TRUE(r.shown.back().ids.contains(40));
  EXPECT_EQ(r.shown.back().ids.at(40).state, 5);
}

TEST(VoiceBannerLoop, ContentFollowsTheCounterAndAnInvitationEverySecond) {
  Rig r;
  r.open_team_channel();
  ASSERT_EQ(r.shown.size(), 1u);
  // The Rig leaves the language at its default, which gives Ukrainian texts; the switch to "en"
  // further down makes the invitation English.
  EXPECT_EQ(r.shown[0].banner.room_title, "Командний голос");
  EXPECT_EQ(r.shown[0].banner.hint, "Зв'язок • Ctrl+клік");
  EXPECT_EQ(r.shown[0].banner.can_join, 1);
  ++r.second;
  (void)r.tick();
  EXPECT_EQ(r.shown.size(), 1u) << "no invitation: a new second alone redraws nothing";

  // Stamped at 95 s with 30 s to live and read at 100 s, it has 30 - 5 = 25 s left, the number in
  // the text below.
  r.snapshot.invites.push_back({"room", "Friend", voice::SteadyTime{} + std::chrono::seconds(95), 12, 30});
  r.pending = {1, false};
  ++r.revision;
  r.settings->with([](settings::AppConfig& c) { c.language = "en"; });
  (void)r.tick();
  ASSERT_EQ(r.shown.size(), 2u);
  EXPECT_EQ(r.shown[1].banner.kind, overlay::BannerKind::invitation);
  EXPECT_EQ(r.shown[1].banner.invitation, "Friend invites (25s) [F8/F9]");
  EXPECT_EQ(r.shown[1].banner.invitation_id, 12u);
  (void)r.tick();
  EXPECT_EQ(r.shown.size(), 2u) << "same second, same counter";
  // The steady clock stands still, so the text would still say 25 s. What counts is that a new
  // unix second redraws the banner while an invitation is pending.
  ++r.second;
  (void)r.tick();
  EXPECT_EQ(r.shown.size(), 3u) << "the countdown moves once a second";
}

TEST(VoiceBannerLoop, VoiceOffClearsTheBannerAndDropsTheClicks) {
  Rig r;
  r.open_team_channel();
  ASSERT_EQ(r.shown.size(), 1u);
  r.settings->with([](settings::AppConfig& c) { c.voice_enabled = false; });
  // Clicks waiting when voice goes off must still be taken from the overlay, or they would be left
  // to act once voice is on again.
  r.actions = {{1, 0, 0}, {3, 0, 0}};
  ++r.revision;  // the client leaves its connection
  (void)r.tick();
  ASSERT_EQ(r.shown.size(), 2u);
  EXPECT_EQ(r.shown[1].banner.kind, overlay::BannerKind::none) << "empty content clears the banner";
  EXPECT_TRUE(r.shown[1].ids.empty());
  EXPECT_EQ(r.sent.size(), 1u) << "only the identity with voice off";
  EXPECT_TRUE(r.actions.empty());
  EXPECT_EQ(r.ptt, false);
  (void)r.tick();
  EXPECT_EQ(r.shown.size(), 2u) << "cleared once per change";
}

TEST(VoiceBannerView, ModelToOverlayContent) {
  voice_ui::VoiceBannerModel room;
  room.states_by_account = {{10, 7}, {20, 3}};
  room.states_by_name = {{"Me", 7}, {"Ally", 3}, {"Nameless", 1}};
  room.accounts_by_name = {{"Me", 10}, {"Ally", 20}, {"Nameless", 0}};
  room.title = "Team Voice";
  room.caption = "Team • 2";
  room.speakers = "Me, Ally";
  room.in_room = room.speakers_present = room.mic_muted = true;
  // The test sets no sound mute in the model, so the sound_muted of 1 checked below comes from the
  // second argument.
  const OverlayVoiceView v = overlay_voice_view(room, true);
  EXPECT_EQ(v.ids.at(20).state, 3);
  EXPECT_EQ(v.ids.at(20).user_id, 20u);
  // The name map is keyed in lower case: "Ally" in the model is found as "ally".
  EXPECT_EQ(v.names.at("ally").user_id, 20u);
  EXPECT_EQ(v.names.at("me").state, 7);
  // A player with account 0 still gets an entry by name, with 0 as its user id.
  EXPECT_EQ(v.names.at("nameless").user_id, 0u);
  EXPECT_EQ(v.banner.kind, overlay::BannerKind::room);
  // In a room the caption alone becomes the title. The invitation below shows the other form,
  // title and caption joined: "Team Voice • Mic test".
  EXPECT_EQ(v.banner.room_title, "Team • 2");
  EXPECT_EQ(v.banner.speakers, "Me, Ally");
  EXPECT_EQ(v.banner.hint, "");
  EXPECT_EQ(v.banner.in_room, 1);
  EXPECT_EQ(v.banner.can_join, 0);
  EXPECT_EQ(v.banner.mic_muted, 1);
  EXPECT_EQ(v.banner.sound_muted, 1);
  EXPECT_EQ(v.banner.voice_active, 1);

  voice_ui::VoiceBannerModel invite;
  invite.title = "Team Voice";
  invite.invite = voice_ui::BannerInvite{"Bob invites (9s) [F8/F9]", 77};
  invite.caption = "Mic test";
  const OverlayVoiceView i = overlay_voice_view(invite, false);
  EXPECT_EQ(i.banner.kind, overlay::BannerKind::invitation);
  EXPECT_EQ(i.banner.invitation, "Bob invites (9s) [F8/F9]");
  EXPECT_EQ(i.banner.invitation_id, 77u);
  EXPECT_EQ(i.banner.room_title, "Team Voice • Mic test");
  EXPECT_EQ(i.banner.in_room, 0);

  // With no model at all, the result is an empty banner and not an error.
  EXPECT_EQ(overlay_voice_view(std::nullopt, false).banner.kind, overlay::BannerKind::none);
}

TEST(VoiceBannerView, OverlayClicksBecomeActionsOneToEight) {
  auto settings = settings::make_shared_settings(settings::AppConfig{});
  overlay::OverlayHandle handle = overlay::make_overlay_handle(settings, overlay::OverlayContext{});
  {
    // The block ends the lock before the clicks are taken. The same thread must not hold this
    // mutex if the call below locks it too.
    std::lock_guard lock(handle.signals()->clicks_mutex);
    // Overlay types count from 0 and action types from 1, so {4, 0, 55} becomes {5, 0, 55} with
    // the other fields unchanged. The last two entries, 8 and -1, would give 9 and 0, outside one
    // to eight, and are dropped.
    handle.signals()->banner_clicks = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 55},
                                       {5, 0, 56}, {6, 4242, 0}, {7, 20, 0}, {8, 1, 1}, {-1, 1, 1}};
  }
  const std::vector<PendingBannerAction> want{{1, 0, 0}, {2, 0, 0}, {3, 0, 0},    {4, 0, 0},
                                              {5, 0, 55}, {6, 0, 56}, {7, 4242, 0}, {8, 20, 0}};
  EXPECT_EQ(take_pending_overlay_entries(handle), want);
  // Taking empties the list, so a click is handed out once.
  EXPECT_TRUE(take_pending_overlay_entries(handle).empty());
}

}  // namespace
}  // namespace kestrom::app
