// The Voice tab in the headless window with a recording voice client: each button sends its
// command, the page writes the voice settings back (a click saves at once, a slider 350 ms
// after its last change), one device scan runs at a time, and the page's small rules.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/tabs/voice/voice_tab.h"
#include "support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
namespace cmd = voice::command;

// The window's clock once the window exists (the client is made before it).
struct ForwardClock final : Clock {
  // Null until the VoiceWindow constructor sets it. Until then both time readings come from the
  // real clocks, so the client can be built and asked for the time before a window exists.
  std::shared_ptr<const Clock> target;
  steady_time now() const override { return target ? target->now() : std::chrono::steady_clock::now(); }
  system_time system_now() const override { return target ? target->system_now() : std::chrono::system_clock::now(); }
  // A sleep is a real sleep on the calling thread even once target is set; it does not go through
  // the window's clock.
  void sleep_for(std::chrono::nanoseconds d) const override { std::this_thread::sleep_for(d); }
};

// A voice client whose state the test writes and whose commands the test reads.
struct RecordingVoice {
  // The body can use queue, state and clock because their default member initializers have run
  // before it. The client is filled in last, over those same objects, so what the test writes to
  // state is what the client was given.
  RecordingVoice() {
    auto [e, rx] = voice::AudioEngine::make_queue();
    engine_rx = rx;
    client = voice::VoiceClient::over(voice::QueueSender<voice::VoiceCommand>(queue), state, e, clock);
  }
  // Empties the queue without waiting, so a second call returns just what was sent since the
  // first. The tests lean on this to tie a command to the click right before it.
  std::vector<voice::VoiceCommand> take() {
    std::vector<voice::VoiceCommand> out;
    while (auto c = queue->try_recv()) out.push_back(std::move(*c));
    return out;
  }
  void set(const std::function<void(voice::VoiceState&)>& change) { state->with(change); }

  // The sending end goes to the client and take() reads the other. Nothing here carries the
  // commands out: after a click on Leave or Accept the room or the invite is still in the state
  // until the test changes it through set().
  std::shared_ptr<voice::AsyncQueue<voice::VoiceCommand>> queue =
      std::make_shared<voice::AsyncQueue<voice::VoiceCommand>>(voice::kCommandCapacity);
  voice::SharedVoiceState state = std::make_shared<Locked<voice::VoiceState>>();
  // The client holds this object rather than the window's clock, so setting its target later moves
  // the client to the window's time without building it anew.
  std::shared_ptr<ForwardClock> clock = std::make_shared<ForwardClock>();
  std::shared_ptr<Channel<voice::AudioEngineMsg>> engine_rx;
  voice::VoiceClient client;
};

// A device lister the test holds until it lets go, counting its calls.
struct HeldLister {
  // Guards released and calls, which the scan worker and the test thread both use.
  std::mutex m;
  std::condition_variable cv;
  // Goes from false to true once and never back, so every scan after release() returns without
  // waiting.
  bool released = false;
  int calls = 0;
  voice_audio::DeviceLists lists{{"Mic A", "Mic B"}, {"Speakers"}};
  // Runs on the scan worker. The call is counted before the wait, so count() already shows a scan
  // that is still held. The predicate also covers a release() that came first: the wait then ends
  // at once.
  voice_audio::DeviceLists run() {
    std::unique_lock lock(m);
    ++calls;
    cv.wait(lock, [&] { return released; });
    return lists;
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  // Can be called while a scan is held, because the wait in run() gives up the mutex.
  int count() {
    std::lock_guard lock(m);
    return calls;
  }
};

// The language is pinned because the tests find buttons by their drawn text; the default "en"
// matches the English labels used in most of them.
settings::AppConfig config_with(bool voice_on, const char* language = "en") {
  settings::AppConfig c = settings::AppConfig::defaults();
  c.language = language;
  c.telemetry_consent_asked = true;
  c.voice_enabled = voice_on;
  return c;
}

// A window opened on the Voice tab over a RecordingVoice. The voice client has to exist first,
// since the window's options carry it; the window's clock is handed back to the client afterwards.
struct VoiceWindow : WindowFixture {
  // Static because it runs while the base class is being built, before voice and lister exist as
  // members. It therefore works on the constructor's arguments alone.
  static Options make(settings::AppConfig config, const std::shared_ptr<RecordingVoice>& voice,
                      const std::shared_ptr<HeldLister>& lister, float width) {
    Options o;
    o.config = std::move(config);
    o.display_height = 2400.0f;
    o.display_width = width;
    o.voice.client = voice->client;
    // The lambda owns a share of the lister, so a worker still inside run() keeps it alive.
    // Without a lister the scan returns empty lists straight away.
    o.voice.list_devices = [lister] {
      if (!lister) return voice_audio::DeviceLists{};
      return lister->run();
    };
    return o;
  }
  // The base is initialised before the members, so make() has read v and l by the time they are
  // moved into voice and lister. Keep the pointers unmoved in the base's arguments.
  VoiceWindow(settings::AppConfig config, std::shared_ptr<RecordingVoice> v, std::shared_ptr<HeldLister> l = nullptr,
              float width = 1020.0f)
      : WindowFixture(make(std::move(config), v, l, width)), voice(std::move(v)), lister(std::move(l)) {
    // From here on the client and the page read the same time, which invite countdowns and notice
    // ages depend on. The two frames below then draw the tab, and with voice on they already start
    // the first device scan.
    voice->clock->target = gui.shared_clock();
    app->active_tab = gui::kTabVoice;
    frames(2);
  }
  // Lets a held scan finish. The body runs before the members and the base window are destroyed,
  // so no worker is left waiting on the condition when the window goes down.
  ~VoiceWindow() {
    if (lister) lister->release();
  }
  bool shows(std::string_view label) const { return gui.find(label) != nullptr; }
  // Picks among equal labels by their order in find_all and returns false when there are too few.
  // It does not look at whether the item is enabled: a click on a disabled button also returns
  // true, so the tests prove the disabled state by an empty command queue afterwards.
  bool click(std::string_view label, std::size_t index = 0) {
    const auto all = gui.find_all(label);
    if (all.size() <= index) return false;
    gui.click_at(all[index]->centre(), ui);
    frame();
    return true;
  }
  // Frames until the scan worker's reply has been taken.
  bool scan_done() {
    // The worker is a real thread, so this sleeps in real time, and the frame is needed because
    // the page takes the reply while drawing. It gives up after 200 rounds of 5 ms, about one
    // second, and the return value then is false.
    for (int i = 0; i < 200 && app->voice.pending_scan; ++i) {
      std::this_thread::sleep_for(5ms);
      frame();
    }
    return !app->voice.pending_scan;
  }
  std::shared_ptr<RecordingVoice> voice;
  std::shared_ptr<HeldLister> lister;
};

// Null both when the number of commands is not one and when the single command has another type,
// so one check covers "sent" and "sent nothing else". The pointer leads into the vector: with a
// temporary from take() it is good for that one expression, which is why tests that read fields
// keep the vector in a variable first.
template <class T>
const T* only(const std::vector<voice::VoiceCommand>& sent) {
  if (sent.size() != 1) return nullptr;
  return std::get_if<T>(&sent[0]);
}

// The state most tests start from. Pass the window's own time as now: the invites are received at
// that moment, so 41 has its full 30 seconds left and 42 its full 60.
voice::VoiceState connected_state(Clock::steady_time now) {
  voice::VoiceState s;
  s.status = voice::status::Connected{};
  s.own_account_id = 1;
  s.own_nickname = "Me";
  s.invites = {{"Evening", "Ann", now, 41, 30}, {"Night", "Bob", now, 42, 60}};
  // Id 1 is the own account and must be left out of the list. Id 8 has no entry in online_allies
  // below, which makes it the offline ally.
  s.battle_allies = {{1, "Me"}, {7, "Ally7"}, {8, "Ally8"}};
  s.online_allies[7] = {7, "Ally7", voice::PeerStatus::in_battle, std::nullopt};
  // Cara is online with a last-talk time of 0 and a count of 3, which gives the row with nothing
  // between its bullets. Dan is offline, so his Invite button is disabled although his row is
  // drawn.
  s.contacts = {{10, "Cara", voice::PeerStatus::online, std::nullopt, "", 0, 3},
                {11, "Dan", voice::PeerStatus::offline, std::nullopt, "", 0, 1}};
  s.saved_groups = {{500, "Tankers", 0, {{10, "Cara", voice::PeerStatus::online}}}};
  s.arena_id = "MATCH_0000000000000001_0000000000000002";
  return s;
}

// The owner id equals own_account_id in connected_state, so the page offers the owner's buttons.
// Eve and Fox differ in their last two flags, which gives the room test one Speaking and one Muted
// to find.
voice::RoomInfo own_room(bool locked) {
  voice::RoomInfo r;
  r.room_id = 9;
  r.kind = voice::RoomKind::private_room;
  r.title = "Squad room";
  r.owner_account_id = 1;
  r.is_locked = locked;
  r.members = {{1, "Me", "", true, false, false}, {20, "Eve", "", true, true, false}, {21, "Fox", "", true, false, true}};
  return r;
}

TEST(VoiceTab, DisabledShowsOnlyTheHeaderAndTheCardAndActivatingSavesAtOnce) {
  auto voice = std::make_shared<RecordingVoice>();
  auto lister = std::make_shared<HeldLister>();
  VoiceWindow w(config_with(false), voice, lister);
  EXPECT_TRUE(w.shows("Voice Disabled")) << w.gui.describe_items();
  EXPECT_TRUE(w.shows("Activate Voice Chat"));
  EXPECT_TRUE(w.shows("Automatic match team voice channel"));
  EXPECT_FALSE(w.shows("Mute Mic")) << "no controls while voice is off";
  EXPECT_FALSE(w.shows("+ Create"));
  EXPECT_EQ(lister->count(), 0);
  // The call count alone could still be 0 just after a worker was started, because the worker
  // counts on its own thread. The start time is set by the page itself and settles it.
  EXPECT_FALSE(w.app->voice.scan_started_at.has_value()) << "no device scan while voice is off";

  ASSERT_TRUE(w.click("Activate Voice Chat"));
  ASSERT_TRUE(w.saved_exists()) << "saved in the frame of the click";
  EXPECT_TRUE(w.saved().voice_enabled);
  // The click's frame was drawn in the disabled layout; the controls are looked for after one more
  // frame.
  w.frame();
  EXPECT_TRUE(w.shows("+ Create"));
  EXPECT_TRUE(w.shows("Voice Enabled"));
  EXPECT_TRUE(w.app->voice.scan_started_at.has_value()) << "the first frame with voice on scans the devices";
}

TEST(VoiceTab, EveryButtonSendsItsCommand) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true), voice);
  voice->set([&](voice::VoiceState& s) { s = connected_state(w.app->now()); });
  // Draws the new state so that its buttons can be found. The queue is emptied after it, so that
  // commands from the window's start are not counted with the first click.
  w.frame();
  (void)voice->take();

  // Header.
  ASSERT_TRUE(w.click("Mute Mic"));
  EXPECT_NE(only<cmd::ToggleMicMute>(voice->take()), nullptr);
  ASSERT_TRUE(w.click("Mute Sound"));
  EXPECT_NE(only<cmd::ToggleSoundMute>(voice->take()), nullptr);
  ASSERT_TRUE(w.click("Test Mic"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::SetMicTest>(sent), nullptr);
    // The mic test is off at this point, so the button has to ask for on; the command carries the
    // wanted value, unlike the two mute toggles above.
    EXPECT_TRUE(only<cmd::SetMicTest>(sent)->on);
  }
  ASSERT_TRUE(w.click("Team Channel"));
  EXPECT_NE(only<cmd::JoinTeamRoom>(voice->take()), nullptr);

  // Invites: one card each, the newest last, each answering its own id.
  EXPECT_TRUE(w.shows("→ Evening"));
  EXPECT_TRUE(w.shows("60s"));
  // Index 1 is the second card, id 42. Accepting does not remove the card here, as nothing acts on
  // the command, so index 0 below is still id 41.
  ASSERT_TRUE(w.click("Accept (F8)", 1));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::RespondInvite>(sent), nullptr);
    EXPECT_EQ(only<cmd::RespondInvite>(sent)->invite_id, 42);
    EXPECT_TRUE(only<cmd::RespondInvite>(sent)->accept);
  }
  ASSERT_TRUE(w.click("Decline (F9)", 0));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::RespondInvite>(sent), nullptr);
    EXPECT_EQ(only<cmd::RespondInvite>(sent)->invite_id, 41);
    EXPECT_FALSE(only<cmd::RespondInvite>(sent)->accept);
  }

  // Private room: the name goes trimmed and the field empties; Enter works like the button.
  ASSERT_TRUE(w.gui.click("voice_room_name", w.ui)) << w.gui.describe_items();
  // The outer spaces go and the two inner ones stay: "  Late  night " arrives as "Late  night".
  w.gui.type_text("  Late  night ", w.ui);
  ASSERT_TRUE(w.click("+ Create"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::CreateRoom>(sent), nullptr);
    EXPECT_EQ(only<cmd::CreateRoom>(sent)->title, "Late  night");
    // CreateRoom serves three buttons, told apart by their fields: Create sends a title alone,
    // Start Room sends member ids with no title, and a group's Call sends the title with
    // saved_group_id.
    EXPECT_TRUE(only<cmd::CreateRoom>(sent)->initial_member_ids.empty());
    EXPECT_FALSE(only<cmd::CreateRoom>(sent)->saved_group_id.has_value());
  }
  EXPECT_EQ(w.app->voice.room_name_input, "");
  // The click on the button took the focus away from the field, so it has to be clicked again
  // before typing.
  ASSERT_TRUE(w.gui.click("voice_room_name", w.ui));
  w.gui.type_text("Quick", w.ui);
  w.gui.key(ImGuiKey_Enter, w.ui);
  w.frame();
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::CreateRoom>(sent), nullptr);
    EXPECT_EQ(only<cmd::CreateRoom>(sent)->title, "Quick");
  }

  // Allies: the own account is hidden; an ally missing from the presence map is offline and
  // cannot be invited.
  EXPECT_FALSE(w.shows("Me"));
  EXPECT_TRUE(w.shows("Ally7"));
  EXPECT_TRUE(w.shows("In Battle"));
  const auto invites = w.gui.find_all("Invite");
  // Disabled buttons are counted too. The order is Ally7, Ally8, Cara, Dan, and the indexes 0 to 3
  // used below rely on it.
  ASSERT_EQ(invites.size(), 4u) << "two allies and two contacts";
  ASSERT_TRUE(w.click("Invite", 0));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::CallPlayer>(sent), nullptr);
    EXPECT_EQ(only<cmd::CallPlayer>(sent)->account_id, 7u);
  }
  // The click finds the button and returns true; the empty queue is what shows it was disabled.
  ASSERT_TRUE(w.click("Invite", 1));
  EXPECT_TRUE(voice->take().empty()) << "an offline ally's button is disabled";

  // Contacts: Refresh, Invite, ticks with Start Room and Save Group.
  EXPECT_TRUE(w.shows("Recent (2)"));
  EXPECT_TRUE(w.shows("Groups (1)"));
  EXPECT_TRUE(w.shows("Online •  • ×3")) << "never talked: nothing between the bullets";
  // Two buttons carry this label: index 0 refreshes the contacts, index 1 in the audio card scans
  // the devices.
  ASSERT_TRUE(w.click("Refresh", 0));
  EXPECT_NE(only<cmd::RefreshContacts>(voice->take()), nullptr);
  ASSERT_TRUE(w.click("Invite", 2));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::CallPlayer>(sent), nullptr);
    EXPECT_EQ(only<cmd::CallPlayer>(sent)->account_id, 10u);
  }
  ASSERT_TRUE(w.click("Invite", 3));
  EXPECT_TRUE(voice->take().empty()) << "an offline contact's button is disabled";
  // Ticks are found by account id, not by row. Dan can be ticked although he is offline; just his
  // Invite button is disabled.
  ASSERT_TRUE(w.gui.click("contact_pick_10", w.ui));
  w.frame();  // the action row appears and moves the list down
  ASSERT_TRUE(w.gui.click("contact_pick_11", w.ui));
  w.frame();
  // The ticks are a set, so the ids leave in ascending order, {10, 11}, whichever was ticked
  // first.
  EXPECT_EQ(w.app->voice.selected_contacts, (std::set<std::uint32_t>{10, 11}));
  // The ticked contact leaves the list: its id still goes with Start Room.
  voice->set([](voice::VoiceState& s) { s.contacts.pop_back(); });
  w.frame();
  ASSERT_TRUE(w.click("Start Room"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::CreateRoom>(sent), nullptr);
    // Dan's id 11 is sent although his contact was dropped a frame earlier: the ticks are kept
    // apart from the contact list and are not pruned with it.
    EXPECT_EQ(only<cmd::CreateRoom>(sent)->initial_member_ids, (std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(only<cmd::CreateRoom>(sent)->title, "");
  }
  EXPECT_EQ(w.app->voice.selected_contacts.size(), 2u) << "Start Room keeps the ticks";
  ASSERT_TRUE(w.click("Save Group"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::SaveGroup>(sent), nullptr);
    // No name is asked for here, so one is built from the number of ticks: two give "Squad (2)".
    EXPECT_EQ(only<cmd::SaveGroup>(sent)->name, "Squad (2)");
    EXPECT_EQ(only<cmd::SaveGroup>(sent)->member_account_ids, (std::vector<std::uint32_t>{10, 11}));
  }
  // Saving clears the ticks, unlike Start Room, so this check has to come after both commands.
  EXPECT_TRUE(w.app->voice.selected_contacts.empty());

  // Groups: Call and ×.
  ASSERT_TRUE(w.click("Groups (1)"));
  EXPECT_TRUE(w.shows("● Cara"));
  ASSERT_TRUE(w.click("Call"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::CreateRoom>(sent), nullptr);
    EXPECT_EQ(only<cmd::CreateRoom>(sent)->title, "Tankers");
    // The group goes by its id and the member list stays empty, although the page knows that Cara
    // is in it.
    EXPECT_EQ(only<cmd::CreateRoom>(sent)->saved_group_id, std::optional<std::int64_t>(500));
    EXPECT_TRUE(only<cmd::CreateRoom>(sent)->initial_member_ids.empty());
  }
  // No index is needed: without a current room there are no member rows, and the one saved group
  // has the one ×.
  ASSERT_TRUE(w.click("×"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::DeleteGroup>(sent), nullptr);
    EXPECT_EQ(only<cmd::DeleteGroup>(sent)->group_id, 500);
  }
  // DeleteGroup was recorded but not carried out, so the test removes the group itself to see the
  // empty list's text.
  voice->set([](voice::VoiceState& s) { s.saved_groups.clear(); });
  w.frame();
  EXPECT_TRUE(w.shows("No saved groups yet. Save one from a room or from Recent contacts."));
}

TEST(VoiceTab, TheActiveRoomsButtonsAndVolumes) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true), voice);
  voice->set([&](voice::VoiceState& s) {
    s = connected_state(w.app->now());
    s.invites.clear();
    // The room is unlocked and belongs to the own account, so the button reads Lock and sends
    // locked = true.
    s.current_room = own_room(false);
  });
  w.frame();
  EXPECT_FALSE(w.shows("Accept (F8)")) << "no invites: no invites card";
  EXPECT_FALSE(w.shows("+ Create")) << "the active room takes the private room's place";
  EXPECT_TRUE(w.shows("Squad room"));
  EXPECT_TRUE(w.shows("Invite-only"));
  EXPECT_TRUE(w.shows("Owner"));
  EXPECT_TRUE(w.shows("Speaking"));
  EXPECT_TRUE(w.shows("Muted"));
  EXPECT_EQ(w.gui.find_all("×").size(), 2u) << "one × per other member";

  ASSERT_TRUE(w.click("Lock"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::SetRoomLock>(sent), nullptr);
    EXPECT_TRUE(only<cmd::SetRoomLock>(sent)->locked);
  }
  // The own row has no ×, so the indexes count the others: 0 is Eve with id 20, 1 is Fox with id
  // 21.
  ASSERT_TRUE(w.click("×", 1));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::KickMember>(sent), nullptr);
    EXPECT_EQ(only<cmd::KickMember>(sent)->account_id, 21u);
  }
  // Save without a name: the room's title, and never the own id.
  ASSERT_TRUE(w.click("Save"));
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::SaveGroup>(sent), nullptr);
    EXPECT_EQ(only<cmd::SaveGroup>(sent)->name, "Squad room");
    EXPECT_EQ(only<cmd::SaveGroup>(sent)->member_account_ids, (std::vector<std::uint32_t>{20, 21}));
  }
  // The room stays in the state after this, since nothing acts on LeaveRoom, and the member
  // sliders below are still there.
  ASSERT_TRUE(w.click("Leave"));
  EXPECT_NE(only<cmd::LeaveRoom>(voice->take()), nullptr);

  // A member's volume: stored under the member, applied at once, saved only after the pause.
  EXPECT_TRUE(w.shows("100%"));
  const auto sliders = w.gui.find_all("slider");
  // The member sliders come first, so index 0 is Eve's. Anything drawn above the audio card that
  // adds a slider shifts these positions.
  ASSERT_EQ(sliders.size(), 5u) << "Eve's, Fox's, then the audio card's three";
  const GuiItem* slider = sliders[0];
  // One pixel inside the right end still gives the top of the range, 2.0, shown as 200%.
  w.gui.click_at(ImVec2(slider->x1 - 1, slider->centre().y), w.ui);
  w.frame();
  const float stored = w.shared->copy().voice_peer_volumes[20];
  EXPECT_FLOAT_EQ(stored, 2.0F);
  // The engine has the new volume in the same frame, while the file has to wait. Hearing a change
  // must not depend on saving it.
  EXPECT_FLOAT_EQ(voice->client.engine().control().peer_volume(20), 2.0F);
  EXPECT_FALSE(w.saved_exists()) << "a slider does not save at once";
  // 0.4 s of the window's time is just past the 350 ms pause, so the save falls due within these
  // frames.
  w.gui.run_for(0.4, w.ui);
  ASSERT_TRUE(w.saved_exists());
  EXPECT_FLOAT_EQ(w.saved().voice_peer_volumes[20], 2.0F);
  EXPECT_TRUE(w.shows("200%"));

  // A team room: Team badge, no lock and no ×, even for its owner.
  voice->set([](voice::VoiceState& s) {
    // Only the kind changes and the owner is still the own account, so a missing Lock or × can
    // come from nothing but the team kind. The optional room was filled at the start of the test.
    s.current_room->kind = voice::RoomKind::team;
  });
  w.frame();
  EXPECT_TRUE(w.shows("Team"));
  EXPECT_FALSE(w.shows("Lock"));
  EXPECT_FALSE(w.shows("×"));
}

TEST(VoiceTab, ANarrowWindowStacksTheCardsInOneColumn) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true), voice, nullptr, 780.0f);
  voice->set([&](voice::VoiceState& s) { s = connected_state(w.app->now()); });
  w.frame();
  // Invites, private room, allies, contacts and squads, audio settings, top to bottom.
  const std::vector<std::string> order = {"Accept (F8)", "+ Create", "Ally7", "Recent (2)", "Microphone"};
  // Starts above any real position so that the first label passes. The comparison is strict: two
  // cards side by side with their tops level would fail it.
  float last_y = -1;
  for (const auto& label : order) {
    const GuiItem* item = w.gui.find(label);
    ASSERT_NE(item, nullptr) << label;
    EXPECT_GT(item->y0, last_y) << label;
    last_y = item->y0;
  }
  const GuiItem* note = w.gui.find("Create a private room and invite players from battle allies or contacts.");
  ASSERT_NE(note, nullptr);
  // Rising y values alone would also fit two staggered columns. Equal left edges, within a pixel,
  // of a text in the contacts card and one in the private room card rule that out.
  EXPECT_NEAR(w.gui.find("Recent (2)")->x0, note->x0, 1.0f) << "the same column";
}

TEST(VoiceTab, NotConnectedDisablesTheServerActions) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true), voice);
  voice->set([&](voice::VoiceState& s) {
    s = connected_state(w.app->now());
    // Everything else stays as in the connected state, so the same buttons are drawn and the
    // connection is the one thing that can disable them.
    s.status = voice::status::Connecting{};
  });
  w.frame();
  EXPECT_TRUE(w.shows("● Connecting..."));
  ASSERT_TRUE(w.gui.click("voice_room_name", w.ui));
  w.gui.type_text("Kept", w.ui);
  w.gui.key(ImGuiKey_Enter, w.ui);
  ASSERT_TRUE(w.click("+ Create"));
  ASSERT_TRUE(w.click("Team Channel"));
  // Ally7 is in battle and can be invited when connected, so the missing command here is due to
  // the connection and not to the ally's presence.
  ASSERT_TRUE(w.click("Invite", 0));
  ASSERT_TRUE(w.click("Refresh", 0));
  // One check for five attempts: Enter in the name field, Create, Team Channel, Invite and the
  // contacts' Refresh.
  EXPECT_TRUE(voice->take().empty());
  // The field is emptied when the room is sent, not when the button is pressed, so a name typed
  // too early is not lost.
  EXPECT_EQ(w.app->voice.room_name_input, "Kept");
  // The local controls still work.
  ASSERT_TRUE(w.click("Mute Mic"));
  EXPECT_NE(only<cmd::ToggleMicMute>(voice->take()), nullptr);
}

TEST(VoiceTab, SlidersSaveAfterTheirPauseAndAClickSavesAtOnce) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true), voice);
  w.frame();
  // Opening the page must write nothing. The later checks for the file mean something only if it
  // is absent here.
  ASSERT_FALSE(w.saved_exists());
  const auto sliders = w.gui.find_all("slider");
  ASSERT_EQ(sliders.size(), 3u) << "threshold, gain, volume";
  // Gain to its right end: 300 %.
  w.gui.click_at(ImVec2(sliders[1]->x1 - 1, sliders[1]->centre().y), w.ui);
  w.frame();
  EXPECT_FLOAT_EQ(w.shared->copy().voice_mic_gain, 3.0F) << "written back in the frame";
  EXPECT_FLOAT_EQ(voice_audio::load(voice->client.engine().control().mic_gain), 3.0F) << "applied to the engine";
  EXPECT_FALSE(w.saved_exists());
  // The change arms a deadline. The two runs of 0.2 s below bracket the 350 ms pause: at 200 ms
  // nothing is written, at 400 ms it is.
  ASSERT_TRUE(w.app->voice.save_deadline.has_value());
  w.gui.run_for(0.2, w.ui);
  EXPECT_FALSE(w.saved_exists()) << "200 ms after the change";
  w.gui.run_for(0.2, w.ui);
  ASSERT_TRUE(w.saved_exists());
  EXPECT_FLOAT_EQ(w.saved().voice_mic_gain, 3.0F);
  // The save clears the deadline; left in place, it would make the page save again in later
  // frames.
  EXPECT_FALSE(w.app->voice.save_deadline.has_value());

  // A toggle during a pending debounce saves at once and cancels the deadline.
  const auto again = w.gui.find_all("slider");
  // Index 2 is the volume, and its left end is 0. The sliders are looked up again because frames
  // have been drawn since the first lookup.
  w.gui.click_at(ImVec2(again[2]->x0 + 1, again[2]->centre().y), w.ui);
  w.frame();
  ASSERT_TRUE(w.app->voice.save_deadline.has_value());
  // The file still holds the value from the first save, 1.0, which shows that the new volume is
  // pending and not yet written.
  EXPECT_FLOAT_EQ(w.saved().voice_speaker_volume, 1.0F);
  ASSERT_TRUE(w.click("Noise suppression"));
  EXPECT_FALSE(w.app->voice.save_deadline.has_value());
  EXPECT_FALSE(w.saved().voice_rnnoise_enabled);
  // The toggle's save writes the whole configuration, so the pending volume goes with it.
  // Cancelling the deadline therefore loses nothing.
  EXPECT_FLOAT_EQ(w.saved().voice_speaker_volume, 0.0F);

  // Push-to-talk: the key row and the fourth chip replace the threshold slider.
  ASSERT_TRUE(w.click("Key (PTT)"));
  EXPECT_TRUE(w.saved().voice_ptt_enabled);
  // Three sliders become two: the threshold has no use while a key decides when to talk.
  EXPECT_EQ(w.gui.find_all("slider").size(), 2u);
  EXPECT_TRUE(w.shows("talk"));
  ASSERT_TRUE(w.gui.click("voice_ptt_vk", w.ui));
  // The list of keys is drawn in the frame after the field is clicked, so its entries cannot be
  // found before this. The device lists in the next test need the same extra frame.
  w.frame();
  ASSERT_TRUE(w.click("CapsLock"));
  EXPECT_EQ(w.saved().voice_ptt_vk, 0x14u);
  EXPECT_TRUE(w.shows("CapsLock"));
}

TEST(VoiceTab, OneDeviceScanAtATimeAndAPickSendsTheDevices) {
  auto voice = std::make_shared<RecordingVoice>();
  auto lister = std::make_shared<HeldLister>();
  VoiceWindow w(config_with(true), voice, lister);
  // The constructor's two frames have already started the scan, and the lister holds it.
  ASSERT_TRUE(w.app->voice.pending_scan);
  // pending_scan says the page has started a worker, not that the worker has reached the lister.
  // This waits up to 500 ms for it to be counted.
  for (int i = 0; i < 100 && lister->count() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(lister->count(), 1);
  // Refresh is disabled while the scan runs; two quick clicks start nothing more.
  ASSERT_TRUE(w.click("Refresh", 1));
  ASSERT_TRUE(w.click("Refresh", 1));
  // Gives a second worker, if one had been started, time to reach the lister and be counted.
  // Without the pause the check below could pass too early.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(lister->count(), 1);
  lister->release();
  ASSERT_TRUE(w.scan_done());
  EXPECT_EQ(w.app->voice.input_devices, (std::vector<std::string>{"Mic A", "Mic B"}));
  EXPECT_EQ(w.app->voice.output_devices, (std::vector<std::string>{"Speakers"}));
  (void)voice->take();

  ASSERT_TRUE(w.gui.click("voice_in_dev", w.ui));
  w.frame();
  ASSERT_TRUE(w.click("Mic B"));
  EXPECT_EQ(w.saved().voice_input_device, "Mic B");
  {
    const auto sent = voice->take();
    ASSERT_NE(only<cmd::SetDevices>(sent), nullptr);
    EXPECT_EQ(only<cmd::SetDevices>(sent)->input_device, "Mic B");
    // The command carries both device names, so a pick in one list also passes on the current
    // choice of the other.
    EXPECT_EQ(only<cmd::SetDevices>(sent)->output_device, "");
  }
  // The system default stores an empty name; the same pick again still sends.
  ASSERT_TRUE(w.gui.click("voice_in_dev", w.ui));
  w.frame();
  ASSERT_TRUE(w.click("System Default"));
  EXPECT_EQ(w.saved().voice_input_device, "");
  EXPECT_NE(only<cmd::SetDevices>(voice->take()), nullptr);

  // A later Refresh scans again.
  w.frame();
  ASSERT_TRUE(w.click("Refresh", 1));
  // The lister is released by now and returns at once, so the scan may be over before this line is
  // reached. Either it is still pending or the second call has been counted.
  EXPECT_TRUE(w.app->voice.pending_scan || lister->count() == 2);
  ASSERT_TRUE(w.scan_done());
  EXPECT_EQ(lister->count(), 2);
}

TEST(VoiceTab, BannerEditingAndItsReset) {
  auto voice = std::make_shared<RecordingVoice>();
  settings::AppConfig c = config_with(true);
  // With a stored position the reset button is drawn. Resetting puts -1 in both fields, and the
  // button goes away with it.
  c.voice_banner_x_frac = 0.3F;
  c.voice_banner_y_frac = 0.6F;
  VoiceWindow w(c, voice);
  ASSERT_TRUE(w.click("Adjust banner position"));
  // The overlay double keeps the whole history of edit switches, so the later {true, false} also
  // proves that nothing switched it in between.
  EXPECT_EQ(w.overlay->voice_edit_swaps, (std::vector<bool>{true}));
  w.frame();
  EXPECT_TRUE(w.shows("✓ Lock position"));
  EXPECT_TRUE(w.shows("Edit mode active: hold LMB on the voice banner in the game window and drag it smoothly anywhere."));

  ASSERT_TRUE(w.click("↺ Reset banner position"));
  EXPECT_EQ(w.overlay->voice_banner_sets, (std::vector<std::pair<float, float>>{{-1.0F, -1.0F}}));
  EXPECT_FLOAT_EQ(w.saved().voice_banner_x_frac, -1.0F);
  EXPECT_FLOAT_EQ(w.saved().voice_banner_y_frac, -1.0F);
  w.frame();
  EXPECT_FALSE(w.shows("↺ Reset banner position"));

  // Voice off ends the editing in the same click.
  ASSERT_TRUE(w.click("Voice Enabled"));
  // Edit mode is still on when voice is turned off here. The page has to tell the overlay itself,
  // because the button that ends editing disappears with the other controls.
  EXPECT_EQ(w.overlay->voice_edit_swaps, (std::vector<bool>{true, false}));
  EXPECT_FALSE(w.saved().voice_enabled);
  EXPECT_TRUE(w.shows("Activate Voice Chat"));
}

TEST(VoiceTab, HeaderStatesAndTheUkrainianUnmuteSound) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true, "uk"), voice);
  voice->set([](voice::VoiceState& s) {
    s.status = voice::status::Failed{"auth refused"};
    s.sound_muted = true;
    s.mic_muted = true;
    s.own_account_id = 4242;
    s.own_nickname = "Tester";
    s.notice = voice::VoiceNotice{"Room is full", {}};
  });
  auto& ctl = voice->client.engine().control();
  // A loud level, so the missing dB figure can only come from the mute and not from silence.
  voice_audio::store(ctl.mic_level, 0.9F);
  w.frame();
  EXPECT_TRUE(w.shows("● ! auth refused"));
  EXPECT_TRUE(w.shows("Tester  •  ID 4242"));
  EXPECT_TRUE(w.shows("Увімк. звук")) << "the muted sound's button turns it on";
  EXPECT_FALSE(w.shows("Звук вимк."));
  EXPECT_TRUE(w.shows("Увімк. мікрофон"));
  EXPECT_TRUE(w.shows("— dB")) << "a muted microphone shows no level";
  EXPECT_FALSE(w.shows("Room is full")) << "a notice from long ago is not drawn";
  // The same text with the window's current time is drawn, so it was the age that hid it before. A
  // notice without a fresh time stamp does not reach the user.
  voice->set([&](voice::VoiceState& s) { s.notice = voice::VoiceNotice{"Room is full", w.app->now()}; });
  w.frame();
  EXPECT_TRUE(w.shows("Room is full"));
  // Larger frames make the wait cheap: 12.5 s of the window's time takes 25 frames of 0.5 s.
  w.gui.set_frame_seconds(0.5);
  w.gui.run_for(12.5, w.ui);
  EXPECT_FALSE(w.shows("Room is full"));
}

// The program's own notices (removed from the room, an invitation declined or expired) are
// drawn in the window's language; a server's message as it came.
TEST(VoiceTab, OwnNoticesInTheWindowsLanguage) {
  using Kind = voice::VoiceNotice::Kind;
  struct Row {
    const char* language;
    Kind kind;
    const char* shown;
  };
  const Row rows[] = {
      {"uk", Kind::kicked, "Вас видалено з голосової кімнати"},
      {"en", Kind::kicked, "You were removed from the voice room"},
      {"ru", Kind::kicked, "Вы были удалены из голосовой комнаты"},
      {"en", Kind::invitation_declined, "The player declined the invitation"},
      {"uk", Kind::invitation_expired, "Термін дії запрошення минув"},
      {"en", Kind::server_text, "Room is full"},
  };
  // Each row has a window and a voice client of its own, as the language comes in through the
  // configuration the window is built with, and no notice carries over.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.language) + " " + r.shown);
    auto voice = std::make_shared<RecordingVoice>();
    VoiceWindow w(config_with(true, r.language), voice);
    voice->set([&](voice::VoiceState& s) {
      // Only the server_text row brings a text. For the other kinds the words have to come from
      // the kind and the language.
      s.notice = voice::VoiceNotice{r.kind == Kind::server_text ? "Room is full" : "", w.app->now(), r.kind};
    });
    w.frame();
    EXPECT_TRUE(w.shows(r.shown));
  }
}

TEST(VoiceTab, TransportFailuresInTheUsersLanguageWithTheirDetail) {
  // The failure arrives as an English sentence. Its known beginning is translated and the detail
  // after it is kept as it came, so "lookup failed: Host not found" ends in "Host not found" in
  // Ukrainian as well. In the last row both leading parts, the handshake and the rejected
  // certificate, become one phrase.
  struct Row {
    const char* language;
    const char* failed;
    const char* shown;
  };
  const Row rows[] = {
      {"uk", "Voice server lookup failed: Host not found", "● ! Не вдалося знайти голосовий сервер: Host not found"},
      {"ru", "Voice server connection timed out", "● ! Голосовой сервер не отвечает"},
      {"en", "Voice server handshake failed: certificate rejected: certificate chain ends in an untrusted root",
       "● ! Voice server handshake failed: certificate rejected: certificate chain ends in an untrusted root"},
      {"uk", "Voice server handshake failed: certificate rejected: certificate chain ends in an untrusted root",
       "● ! Сертифікат голосового сервера відхилено: certificate chain ends in an untrusted root"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.shown);
    auto voice = std::make_shared<RecordingVoice>();
    VoiceWindow w(config_with(true, r.language), voice);
    voice->set([&](voice::VoiceState& s) { s.status = voice::status::Failed{r.failed}; });
    w.frame();
    EXPECT_TRUE(w.shows(r.shown));
  }
}

TEST(VoiceTab, AServerWithoutDatagramsShowsVoiceUnavailableInsteadOfConnected) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true), voice);
  voice->set([](voice::VoiceState& s) { s.status = voice::status::Connected{}; });
  w.frame();
  EXPECT_TRUE(w.shows("● Connected"));
  // The status itself stays Connected; the flag alone changes what the header says.
  voice->set([](voice::VoiceState& s) { s.datagrams_unavailable = true; });
  w.frame();
  EXPECT_TRUE(w.shows("● ! voice unavailable on this server"));
  EXPECT_FALSE(w.shows("● Connected"));
}

TEST(VoiceTab, AFailingEncoderIsShownInTheHeaderAndLoggedOnce) {
  auto voice = std::make_shared<RecordingVoice>();
  VoiceWindow w(config_with(true), voice);
  auto& ctl = voice->client.engine().control();
  // The window may have logged lines while starting, so the test counts from here and not from
  // zero.
  const std::size_t before = w.app->log().size();
  // The text is set before the flag, so a frame that sees the failure also finds its reason.
  ctl.set_capture_error("OpusEncoder init failed: invalid argument");
  voice_audio::store(ctl.capture_failed, true);
  w.frames(3);
  EXPECT_TRUE(w.shows("Your voice is not being sent: the voice encoder failed: OpusEncoder init failed: invalid argument"));
  ASSERT_EQ(w.app->log().size(), before + 1) << "one line, however many frames show it";
  EXPECT_TRUE(w.app->log().lines().back().ends_with("Voice capture failed: OpusEncoder init failed: invalid argument"))
      << w.app->log().lines().back();
  // It clears with the failure, and a new failure is logged again.
  voice_audio::store(ctl.capture_failed, false);
  ctl.set_capture_error("");
  // The page has to draw one frame without the failure. This is how it learns that the first one
  // is over and that the next is a new one to log.
  w.frame();
  EXPECT_FALSE(w.shows("Your voice is not being sent: the voice encoder failed: OpusEncoder init failed: invalid argument"));
  ctl.set_capture_error("Opus encode failed: internal error");
  voice_audio::store(ctl.capture_failed, true);
  w.frame();
  // Two lines for two failures: the frame in which the failure cleared added none.
  EXPECT_EQ(w.app->log().size(), before + 2);
}

TEST(VoiceTabRules, AgesPttNamesMeterAndCountdown) {
  const std::int64_t now = 1'700'000'000;
  // Seconds ago and the expected text, on both sides of each change of unit: 3599 s is still
  // "59m", 3600 s is "1h". The -30 is a time in the future and counts as just now.
  const std::vector<std::pair<std::int64_t, std::string>> ages = {
      {0, ""}, {59, "< 1m"}, {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {86399, "23h"}, {86400, "1d"}, {-30, "< 1m"}};
  for (const auto& [ago, text] : ages) {
    // The row with 0 passes the time stamp 0, which means never, and not now - 0, which would be a
    // moment ago.
    EXPECT_EQ(gui::voice_time_ago(ago == 0 ? 0 : now - ago, now), text) << ago;
  }
  EXPECT_EQ(gui::ptt_key_name(0xA4), "Left Alt");
  EXPECT_EQ(gui::ptt_key_name(0x06), "Mouse5");
  EXPECT_EQ(gui::ptt_key_name(0x99), "V") << "a code outside the table";

  EXPECT_EQ(gui::meter_lit_segments(0.70F, false), 17);
  EXPECT_EQ(gui::meter_lit_segments(0.70F, true), 0);
  EXPECT_EQ(gui::meter_lit_segments(-0.5F, false), 0);
  // Segments 15 and 16 sit on either side of a colour change, and at 15 the flag also picks
  // between two colours.
  EXPECT_EQ(gui::meter_segment_colour(15, true), gui::theme::rgb(108, 168, 132));
  EXPECT_EQ(gui::meter_segment_colour(15, false), gui::theme::rgb(92, 168, 196));
  EXPECT_EQ(gui::meter_segment_colour(16, true), gui::theme::rgb(179, 98, 67));
  EXPECT_EQ(gui::meter_segment_colour(21, true), gui::theme::rgb(218, 114, 114));
  // The ends give 0 and 1, and -37.5 is the midpoint between -70 and -5: 32.5 of 65 dB, so 0.5.
  EXPECT_FLOAT_EQ(gui::meter_marker_fraction(-70.0F), 0.0F);
  EXPECT_FLOAT_EQ(gui::meter_marker_fraction(-5.0F), 1.0F);
  EXPECT_FLOAT_EQ(gui::meter_marker_fraction(-37.5F), 0.5F);

  const Clock::steady_time t0{std::chrono::seconds(1000)};
  // A validity of zero would make the fraction 0 / 0, so the countdown has to answer 0 for both
  // values without dividing.
  const voice::PendingInvite zero{"r", "a", t0, 1, 0};
  EXPECT_EQ(gui::invite_countdown(zero, t0).remaining, 0u);
  EXPECT_FLOAT_EQ(gui::invite_countdown(zero, t0).fraction, 0.0F);
  // Received 5 s after t0, so the elapsed time is negative. Taken as it is, it would give 35 s
  // left of 30 and a fraction above 1.
  const voice::PendingInvite future{"r", "a", t0 + 5s, 1, 30};
  EXPECT_EQ(gui::invite_countdown(future, t0).remaining, 30u) << "a receipt in the future: full validity";
  EXPECT_FLOAT_EQ(gui::invite_countdown(future, t0).fraction, 1.0F);
  const voice::PendingInvite half{"r", "a", t0, 1, 30};
  EXPECT_EQ(gui::invite_countdown(half, t0 + 15s).remaining, 15u);
  EXPECT_FLOAT_EQ(gui::invite_countdown(half, t0 + 15s).fraction, 0.5F);
}

TEST(VoiceTabRules, EveryLanguageHasEightyTexts) {
  for (const auto language : {i18n::UiLanguage{0}, i18n::UiLanguage{1}, i18n::UiLanguage{2}}) {
    const gui::VoiceTexts& t = gui::voice_texts(language);
    // Walks the table to its own size and names the index of an empty entry, as a button without
    // text would be hard to trace back.
    for (std::size_t i = 0; i < t.size(); ++i) EXPECT_FALSE(t[i].empty()) << i;
  }
  // Ties one index to its words: a table that is complete but shifted by one entry would pass the
  // loop above and fail here.
  EXPECT_EQ(gui::voice_texts(i18n::UiLanguage{0})[gui::vt::unmute_sound], "Увімк. звук");
}


}  // namespace
}  // namespace kestrom::test
