// The Voice tab in the real window under Xvfb: a real voice session against the stand-in voice
// server on 127.0.0.1 (connected, a click on "+ Create" answered with a room of two, an
// invitation whose countdown runs and whose Accept reaches the server), and the goldens of the
// tab with a session in every language.
#include <imgui.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window_run.h"
#include "gui/toolkit/shell.h"
#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "gui/theme/theme.h"
#include "gui_window/support/window_fixture.h"
#include "gui_window/support/window_shot.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "voice_standin.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

// The labels of each frame's items with their rectangles, from the toolkit's item hooks.
class LabelSink final : public gui::ItemHookSink {
 public:
  // ImGui reports an item's rectangle first and its label second, joined only by the id. A label
  // whose id had no rectangle yet would be stored with zeros, and its centre would be 0,0.
  void item_added(std::uint32_t id, float x0, float y0, float x1, float y1) override {
    rects_[id] = {x0, y0, x1, y1};
  }
  void item_info(std::uint32_t id, const char* label, int) override {
    // Unlabelled items are skipped. When two items in a frame share a label, the later one
    // overwrites the earlier, so `centre` gives the last one drawn.
    if (label && *label) labels_[label] = rects_[id];
  }
  void clear() {
    rects_.clear();
    labels_.clear();
  }
  bool has(const std::string& label) const { return labels_.contains(label); }
  // The result is relative to the window, not the screen: a rectangle from 100,20 to 180,50 gives
  // 140,35. A label absent from the last frame gives nullopt.
  std::optional<ImVec2> centre(const std::string& label) const {
    auto it = labels_.find(label);
    if (it == labels_.end()) return std::nullopt;
    return ImVec2((it->second[0] + it->second[2]) / 2, (it->second[1] + it->second[3]) / 2);
  }

 private:
  std::map<std::uint32_t, std::array<float, 4>> rects_;
  std::map<std::string, std::array<float, 4>> labels_;
};

// The settings window on the Voice tab as start-up opens it, with the given voice client.
struct VoiceWindow {
  // A failed open records a test failure and returns early, leaving `shell`, `host` and `app`
  // null. A test must therefore check `shell` before it calls `frame`, `until` or `click`, which
  // dereference them unchecked.
  explicit VoiceWindow(voice::VoiceClient client) {
    gui::add_settings_window_glyphs(fonts);
    gui::ShellOptions o;
    o.title = "Kestrom Overlay";
    o.width = 1020;
    o.height = 900;
    o.x = 40;
    o.y = 30;
    auto opened = gui::WindowShell::open(o, fonts);
    if (!opened) {
      ADD_FAILURE() << opened.error().message;
      return;
    }
    shell = std::move(*opened);
    // The lookup is global and captures `this`, so the destructor has to reset it and the object
    // must stay at one address while it is installed.
    gui::theme::set_font_lookup([this](gui::FontFamily f, float s) { return fonts.find(f, s); });
    gui::set_item_hook_sink(shell->context(), &sink);
    host = gui::make_shell_window_host(*shell);
    textures = gui::make_gl_texture_maker();
    settings::AppConfig config = settings::AppConfig::defaults();
    config.language = "en";
    config.telemetry_consent_asked = true;
    config.voice_enabled = true;
    gui::SettingsWindowDeps deps;
    deps.settings = settings::make_shared_settings(config);
    deps.config_path = dir / "config.json";
    deps.running_from_install_dir = false;
    deps.autostart_enabled = false;
    deps.cluster = offline_cluster_services();  // the System tab reaches no network
    deps.voice_tab.client = std::move(client);
    // An empty device list keeps the tab independent of the sound hardware of the machine that
    // runs the test.
    deps.voice_tab.list_devices = [] { return voice_audio::DeviceLists{}; };
    app = std::make_unique<gui::SettingsWindowApp>(std::move(deps));
    app->attach(host.get(), textures.get());
    app->active_tab = gui::kTabVoice;
  }
  // The sink is unhooked while the context still exists, and the app goes before the host and
  // textures it was given as raw pointers. The font lookup is dropped last, before `fonts` itself
  // is destroyed.
  ~VoiceWindow() {
    if (shell) gui::set_item_hook_sink(shell->context(), nullptr);
    app.reset();
    gui::theme::set_font_lookup(nullptr);
  }
  void frame() {
    // Clearing first makes `has` answer for the latest frame only; otherwise a card that has
    // disappeared would still be found.
    sink.clear();
    shell->poll_events();
    shell->begin_frame(1.0f / 60.0f);
    app->frame();
    shell->end_frame(gui::SettingsWindowApp::clear_colour());
  }
  // Frames until `done` holds, at most `limit`.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(15ms);
    }
  }
  // Clicks the item with `label` through the X server, as the user would.
  bool click(XServer& x, const std::string& label) {
    // The position comes from the last frame drawn, so the item must have been visible in it;
    // otherwise nothing is clicked and the result is false.
    const auto at = sink.centre(label);
    if (!at) return false;
    const auto r = shell->screen_rect();
    // The window origin turns the item's centre into screen coordinates: with the window at 40,30
    // and a centre of 140,35 the pointer goes to 180,65.
    if (!x.xdotool({"mousemove", std::to_string(r.x + static_cast<int>(at->x)), std::to_string(r.y + static_cast<int>(at->y))}))
      return false;
    // These frames let the window take in the pointer's move and hover the item before the button
    // goes down.
    until([] { return false; }, 150ms);
    if (!x.xdotool({"click", "1"})) return false;
    // The press and release are handled only while frames run, so the click has taken effect in
    // the app by the time this returns.
    until([] { return false; }, 150ms);
    return true;
  }

  TempDir dir;
  gui::FontRegistry fonts;
  LabelSink sink;
  // Members are destroyed in reverse order, so `host`, which was made from the shell, goes before
  // it, and `sink` and `fonts` outlive it.
  std::unique_ptr<gui::WindowShell> shell;
  std::unique_ptr<gui::WindowHost> host;
  std::unique_ptr<gui::TextureMaker> textures;
  std::unique_ptr<gui::SettingsWindowApp> app;
};

// Searches every frame received so far for the exact text, so key order and spacing in the needle
// matter, and an earlier matching frame counts too.
bool server_got(const voice::standin::VoiceStandin& s, const std::string& needle) {
  for (const auto& f : s.frames()) {
    if (f.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Unlike `VoiceWindow::until`, this draws no frames, so it suits conditions met on the server's
// side; a condition on the window's labels would never change here.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 8s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The owner's id, 4242, is the account the test configures its client with, and Buddy is the one
// member marked as speaking, which the "Speaking" check depends on.
const char* kRoomOfTwo =
    R"({"type":"room_joined","room":{"room_id":31,"kind":"private","title":"Evening squad","owner_account_id":4242,)"
    R"("is_locked":false,"allowed_account_ids":[],"members":[)"
    R"({"account_id":4242,"nickname":"Tester","role":"owner","is_connected":true,"is_speaking":false,"is_muted":false},)"
    R"({"account_id":77,"nickname":"Buddy","role":"member","is_connected":true,"is_speaking":true,"is_muted":false}]}})";

TEST(VoiceTabX11, ARealSessionShowsConnectedARoomOfTwoAndAnInviteCountdown) {
  auto x = XServer::start({80, 81, 82, 83}, true);
  ASSERT_TRUE(x) << x.error().message;
  voice::standin::Options so;
  so.auto_reply = true;
  auto server = voice::standin::VoiceStandin::start(so);
  ASSERT_TRUE(server) << server.error().message;
  auto rt = std::move(*runtime::Runtime::create());
  auto [engine, engine_rx] = voice::AudioEngine::make_queue();
  voice::VoiceEndpoint ep;
  ep.server = {"localhost", (*server)->port()};
  ep.extra_root_pem = voice::standin::test_ca_pem();
  {
    // The inner scope destroys the window and this client before the runtime they work with is
    // shut down.
    auto client = voice::VoiceClient::start(rt->handle(), engine, ep);
    client.send(voice::command::Configure{"hw-1", "Tester", "eu", "v1.4.5", 4242, true, "", ""});
    VoiceWindow w(client);
    ASSERT_TRUE(w.shell);
    // The connection is made in the background, so frames are drawn until the badge changes.
    ASSERT_TRUE(w.until([&] { return w.sink.has("● Connected"); })) << "the badge shows the session";
    EXPECT_TRUE(w.sink.has("Tester  •  ID 4242"));

    // The user names a room and creates it; the server answers with a room of two.
    ASSERT_TRUE(w.click(**x, "##voice_room_name"));
    ASSERT_TRUE((*x)->xdotool({"type", "Evening squad"}));
    // Typed keys arrive over several frames; clicking before the whole name is in the field could
    // create a room with a cut-off title.
    ASSERT_TRUE(w.until([&] { return w.app->voice.room_name_input == "Evening squad"; }, 3s));
    ASSERT_TRUE(w.click(**x, "+ Create"));
    ASSERT_TRUE(eventually([&] { return server_got(**server, R"("type":"create_room")"); }));
    EXPECT_TRUE(server_got(**server, R"("title":"Evening squad")"));
    (*server)->send_frame(kRoomOfTwo);
    // This name comes only from the server's answer, so seeing it shows the room was received and
    // drawn; the checks below then read that same frame.
    ASSERT_TRUE(w.until([&] { return w.sink.has("Buddy"); }));
    EXPECT_TRUE(w.sink.has("Evening squad"));
    EXPECT_TRUE(w.sink.has("Invite-only"));
    EXPECT_TRUE(w.sink.has("Owner"));
    EXPECT_TRUE(w.sink.has("Speaking")) << "Buddy talks";
    EXPECT_TRUE(w.sink.has("Leave"));
    EXPECT_FALSE(w.sink.has("+ Create")) << "the active room replaces the private room card";

    // An invitation arrives: its card counts down on the real clock.
    (*server)->send_frame(
        R"({"type":"incoming_invite","invite_id":901,"room_id":40,"room_title":"Night raid","from_account_id":55,)"
        R"("from_nickname":"Captain","expires_in_secs":30})");
    ASSERT_TRUE(w.until([&] { return w.sink.has("→ Night raid"); }));
    EXPECT_TRUE(w.sink.has("Captain"));
    // Two values are accepted because a second may tick over between the arrival of the invitation
    // and the frame examined.
    ASSERT_TRUE(w.sink.has("30s") || w.sink.has("29s")) << "a fresh invitation shows its validity";
    ASSERT_TRUE(w.until([&] { return w.sink.has("28s") || w.sink.has("27s"); }, 5s)) << "the countdown runs";
    ASSERT_TRUE(w.click(**x, "Accept (F8)"));
    ASSERT_TRUE(eventually([&] { return server_got(**server, R"("type":"respond_invite","invite_id":901,"accept":true)"); }));
    // The 3 s limit ends well before the 30 s validity does, so the card can only have left
    // because of the answer, not by expiring.
    ASSERT_TRUE(w.until([&] { return !w.sink.has("→ Night raid"); }, 3s)) << "the answered invitation leaves";
  }
  rt->shutdown();
}

// The tab with a session in each language: connected header, an invitation, the active room
// with its members, allies, contacts and the audio settings.
TEST(VoiceTabGolden, TheSessionInEveryLanguage) {
  auto x = XServer::start({80, 81, 82, 83}, true);
  ASSERT_TRUE(x) << x.error().message;
  for (const char* code : {"uk", "en", "ru"}) {
    SCOPED_TRACE(code);
    // Each language gets its own queue and state, so nothing carries over from the previous image.
    auto queue = std::make_shared<voice::AsyncQueue<voice::VoiceCommand>>(voice::kCommandCapacity);
    auto state = std::make_shared<Locked<voice::VoiceState>>();
    auto [engine, engine_rx] = voice::AudioEngine::make_queue();
    // Fixed levels keep the microphone meter identical on every run.
    voice_audio::store(engine.control().mic_level, 0.55F);
    voice_audio::store(engine.control().mic_level_db, -31.0F);
    voice_audio::store(engine.control().transmitting, true);
    // This client has no connection behind it: the tab reads the state filled in below, and its
    // commands just go into the queue.
    const auto client = voice::VoiceClient::over(voice::QueueSender<voice::VoiceCommand>(queue), state, engine);
    state->with([](voice::VoiceState& s) {
      s.status = voice::status::Connected{};
      s.own_account_id = 4242;
      s.own_nickname = "Tester";
      // Received "later" than any frame: the card shows the full validity, whatever the timing.
      s.invites = {{"Night raid", "Captain", std::chrono::steady_clock::now() + 1h, 901, 45}};
      voice::RoomInfo room;
      room.room_id = 31;
      room.title = "Evening squad";
      room.owner_account_id = 4242;
      room.members = {{4242, "Tester", "", true, false, false}, {77, "Buddy", "", true, true, false}};
      s.current_room = room;
      s.battle_allies = {{77, "Buddy"}, {78, "Scout"}};
      // Buddy is account 77 in room 31 in every list, matching the room above, while Scout has no
      // entry here, so the two allies differ in presence.
      s.online_allies[77] = {77, "Buddy", voice::PeerStatus::in_voice, 31};
      s.contacts = {{77, "Buddy", voice::PeerStatus::in_voice, 31, "", 0, 4}};
    });
    auto image = window_screenshot(
        code, [&](gui::SettingsWindowDeps& deps) {
          deps.voice_tab.client = client;
          deps.voice_tab.list_devices = [] { return voice_audio::DeviceLists{}; };
        },
        [](gui::SettingsWindowApp& app) {
          app.active_tab = gui::kTabVoice;
          // The helper builds the settings itself, so voice is switched on afterwards through the
          // shared settings.
          app.shared_settings()->with([](settings::AppConfig& c) { c.voice_enabled = true; });
        });
    // A failed screenshot ends the test and skips the remaining languages, whereas a mismatch with
    // the golden below lets the loop go on.
    ASSERT_TRUE(image) << image.error().message;
    // The language code picks the file, for example window_voice_session_uk.png.
    EXPECT_TRUE(matches_golden(*image,
                               std::filesystem::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) /
                                   (std::string("window_voice_session_") + code + ".png"),
                               1));
  }
}

}  // namespace
}  // namespace kestrom::test
