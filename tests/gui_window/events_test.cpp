// The background events: one unbounded channel with many senders, drained in arrival order
// once per frame; what the window does with each variant it owns the state of.
#include <gtest/gtest.h>

#include <thread>

#include "common/log.h"
#include "gui/window/links.h"
#include "support/temp_dir.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace gui;

// Sender and clone feed one queue, so their events come out in the order of sending, whichever of
// them was used. Once the receiver is destroyed, sending returns false instead of queueing.
TEST(GuiEventChannel, KeepsOrderAcrossClonesAndDropsAfterTheReceiverIsGone) {
  auto [sender, receiver] = make_gui_event_channel();
  const GuiEventSender clone = sender;
  EXPECT_TRUE(send_gui_event(sender, events::Log{"a"}));
  EXPECT_TRUE(send_gui_event(clone, events::Refresh{}));
  EXPECT_TRUE(send_gui_event(sender, events::Log{"b"}));
  ASSERT_EQ(receiver.pending(), 3u);
  auto first = receiver.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<events::Log>(*first).text, "a");
  EXPECT_TRUE(std::holds_alternative<events::Refresh>(*receiver.try_recv()));
  EXPECT_EQ(std::get<events::Log>(*receiver.try_recv()).text, "b");
  EXPECT_FALSE(receiver.try_recv());

  // Unbounded: a burst far beyond any bounded channel's size is all kept.
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(send_gui_event(clone, events::Refresh{}));
  EXPECT_EQ(receiver.pending(), 10000u);

  { GuiEventReceiver gone = std::move(receiver); }
  // The receiver was moved into a block that has just ended, so the channel lost its reading end
  // there. Both the original sender and its clone have to notice.
  EXPECT_FALSE(sender.connected());
  EXPECT_FALSE(send_gui_event(clone, events::Log{"late"}));
  // A default-constructed sender belongs to no channel and reports failure like a disconnected
  // one.
  EXPECT_FALSE(send_gui_event(GuiEventSender{}, events::Log{"nowhere"}));
}

// index() is the position of the alternative in the variant's type list. Inserting a type in the
// middle shifts every later number, which these checks bring to light.
TEST(GuiEventChannel, VariantNumbersFollowTheEventTable) {
  EXPECT_EQ(GuiEvent(events::Log{}).index(), 0u);
  EXPECT_EQ(GuiEvent(events::Refresh{}).index(), 2u);
  EXPECT_EQ(GuiEvent(events::CoverLoaded{}).index(), 18u);
  EXPECT_EQ(GuiEvent(events::VideoAudioLoaded{}).index(), 21u);
  // The names other parts use are the same types.
  EXPECT_TRUE((std::is_same_v<events::LogLine, events::Log>));
  // The inner parentheses are required: without them the preprocessor would split the macro's
  // argument at the comma between the template arguments.
  EXPECT_TRUE((std::is_same_v<events::Wake, events::Refresh>));
}

TEST(GuiEvents, FiftyEventsFromAThreadReachTheLogInOrder) {
  WindowFixture w;
  w.frame();
  // The window may have logged lines of its own by now, so the fifty are counted from here.
  const std::size_t before = w.app->log().size();
  const GuiEventSender sender = w.app->sender();
  // The sender is captured by value, so the thread works with its own clone and shares no variable
  // with the test.
  std::thread worker([sender] {
    for (int i = 0; i < 50; ++i) send_gui_event(sender, events::Log{"event " + std::to_string(i)});
  });
  // Joining before the frame makes sure all fifty events are queued when the drain starts, so a
  // single frame has to take them all.
  worker.join();
  w.frame();
  const auto& lines = w.app->log().lines();
  ASSERT_EQ(lines.size(), before + 50);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(lines[before + static_cast<std::size_t>(i)], "[12:34:56] event " + std::to_string(i));
  // An empty queue ends the drain at once.
  w.frame();
  EXPECT_EQ(w.app->log().size(), before + 50);
}

// The result is accepted because its generation matches the current 7 and its query matches the
// search box: " wolves " equals "WOLVES" once spaces at the ends and letter case are ignored.
TEST(GuiEvents, AClanSearchResultReachesTheClansTab) {
  WindowFixture w;
  w.app->clans.search_generation = 7;
  w.app->clans.search_text = "WOLVES";
  w.app->clans.searching = true;
  w.app->handle_event(events::ClanSearchResult{std::vector<ClanSearchEntry>{{1, "WLF", "Wolves", 30}}, " wolves ", 7});
  EXPECT_FALSE(w.app->clans.searching);
  EXPECT_EQ(w.app->clans.suggestions.size(), 1u);
}

// A failure the window shows from a background result is a line of the log file too (the
// file is what a user can send when something went wrong), once.
TEST(GuiEvents, FailuresTheWindowShowsAreLinesOfTheLogFile) {
  // The event is built by a function that receives the window, because some results are accepted
  // only if the window is waiting for them, and the function can set up that state first.
  struct Case {
    const char* name;
    std::function<GuiEvent(SettingsWindowApp&)> event;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"update check", [](SettingsWindowApp&) { return GuiEvent(events::UpdateFailed{"update host said 503", false}); },
       "update host said 503"},
      {"clan search",
       [](SettingsWindowApp& app) {
         // The generation and the text have to agree with the event below, or the answer would
         // count as outdated and the failure would not be shown.
         app.clans.search_generation = 4;
         app.clans.search_text = "WLF";
         return GuiEvent(events::ClanSearchResult{std::unexpected(std::string("clan lookup timed out")), "WLF", 4});
       },
       "clan lookup timed out"},
      {"sound-pack catalogue",
       [](SettingsWindowApp&) {
         return GuiEvent(events::SoundPackCatalog{std::unexpected(std::string("catalogue HTTP 500"))});
       },
       "catalogue HTTP 500"},
      {"cluster lookup",
       [](SettingsWindowApp& app) {
         // Matches the 9 in the event, so the window takes this as the answer to its current
         // check. The expected line names the cluster's host, not its id.
         app.cluster_check_generation = 9;
         ClusterSnapshot snapshot;
         snapshot.region = "eu";
         snapshot.clusters.push_back(GameCluster{"eu1", "login-eu1.game.test", {}, std::nullopt, {}, false});
         return GuiEvent(events::ClusterCheckResult{snapshot, 9});
       },
       "login-eu1.game.test"},
      {"no cluster at all",
       [](SettingsWindowApp& app) {
         app.cluster_check_generation = 3;
         ClusterSnapshot snapshot;
         // With no clusters in the snapshot there is no host to name, so the line carries the
         // region instead.
         snapshot.region = "asia";
         return GuiEvent(events::ClusterCheckResult{snapshot, 3});
       },
       "Cluster check (asia): no game host could be resolved"},
      {"diagnostic report",
       [](SettingsWindowApp&) { return GuiEvent(events::DiagnosticsSent{std::string("report host unreachable")}); },
       "report host unreachable"},
      {"sound-pack rating",
       [](SettingsWindowApp&) {
         return GuiEvent(events::SoundPackRated{std::unexpected(std::string("rating refused"))});
       },
       "rating refused"},
      {"video audio",
       [](SettingsWindowApp&) {
         return GuiEvent(events::VideoAudioLoaded{std::unexpected(std::string("no audio stream"))});
       },
       "no audio stream"},
  };
  // A new folder and window for each case keep the lines of one failure out of the next one's
  // count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WindowFixture w;
    w.frame();
    // Opened after the first frame, so lines logged while the window starts are not in the file.
    log::open_log_file(dir / "kestrom.log");
    // The argument is evaluated before the call, so the state that event() prepares is in place
    // when handle_event looks at it.
    w.app->handle_event(c.event(*w.app));
    log::close_log_file();
    const std::string file = read_text(dir / "kestrom.log");
    std::size_t count = 0;
    // Counts every occurrence by searching on from one character past the last hit. Expecting
    // exactly 1 catches a failure that is logged twice, for instance by the handler and again by
    // the window's log.
    for (std::size_t at = file.find(c.logged); at != std::string::npos; at = file.find(c.logged, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << file;
  }
}

// The window log's own lines (notices, outcomes) reach the file as the window shows them.
TEST(GuiEvents, TheWindowLogsLinesReachTheLogFile) {
  TempDir dir;
  WindowFixture w;
  w.frame();
  log::open_log_file(dir / "kestrom.log");
  // Two routes lead into the window's log, an event from the channel and a direct push, and both
  // must end up in the file.
  w.app->handle_event(events::Log{"Statistics shown for 14 players"});
  w.app->log().push("Log copied to clipboard.");
  // A line its sender wrote to the file already (the program's own lines) is not repeated.
  w.app->handle_event(events::Log{"Battle started", true});
  log::close_log_file();
  const std::string file = read_text(dir / "kestrom.log");
  EXPECT_NE(file.find(" [info] Statistics shown for 14 players\n"), std::string::npos) << file;
  EXPECT_NE(file.find(" [info] Log copied to clipboard.\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("Battle started"), std::string::npos) << file;
  // The flag on the event keeps the line out of the file alone; the window still shows it.
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] Battle started");
}

TEST(GuiEvents, CatalogueStartsOneCoverRequestPerAddressAndNeverForTheDefaultLogo) {
  WindowFixture w;
  w.app->soundpacks.catalogue_in_flight = true;
  // Builds a pack with an id and a cover address, the two fields that matter for the requests; the
  // rest keep their defaults.
  auto pack = [](std::string id, std::string cover) {
    soundpacks::SoundPackItem p;
    p.id = std::move(id);
    p.cover_url = std::move(cover);
    return p;
  };
  soundpacks::RemoteCatalogPayload payload;
  payload.packs = {
      pack("a", "https://kestrom.invalid/covers/a.png"),
      pack("b", maker_default_logo_url()),
      pack("c", ""),
      pack("d", "https://kestrom.invalid/covers/a.png"),  // same address as "a"
      pack("e", "https://kestrom.invalid/covers/e.jpg"),
  };
  w.app->handle_event(events::SoundPackCatalog{payload});
  w.app->handle_event(events::SoundPackCatalog{payload});  // a reload asks for nothing again
  EXPECT_FALSE(w.app->soundpacks.catalogue_in_flight);
  // Five packs lead to two requests. "b" has the default logo, "c" has no address and "d" repeats
  // the address of "a", so the picture is asked for once, under the first pack's id.
  const std::vector<std::pair<std::string, std::string>> want = {{"https://kestrom.invalid/covers/a.png", "a"},
                                                                 {"https://kestrom.invalid/covers/e.jpg", "e"}};
  EXPECT_EQ(w.cover_requests, want);
  // Still 5 after the catalogue arrived twice: a reload replaces the packs and does not append to
  // them.
  EXPECT_EQ(w.app->soundpacks.packs.size(), 5u);

  // A failure is kept for the error card; the packs already held stay.
  w.app->handle_event(events::SoundPackCatalog{std::unexpected(std::string("offline"))});
  EXPECT_EQ(w.app->soundpacks.catalogue_error, std::optional<std::string>("offline"));
  EXPECT_EQ(w.app->soundpacks.packs.size(), 5u);
}

TEST(GuiEvents, CoverLoadedMakesATextureAndReplacesAnOlderOne) {
  WindowFixture w;
  // Four bytes per pixel: 2 x 3 x 4 = 24, and 4 x 4 x 4 = 64 for the second picture. The buffer
  // has to match the size given with it.
  w.app->handle_event(events::CoverLoaded{"pack1", 2, 3, std::vector<std::uint8_t>(24, 255)});
  const auto first = w.app->texture("sp_cover_pack1");
  ASSERT_TRUE(first);
  EXPECT_EQ(w.textures.live.at(*first).width, 2);
  EXPECT_EQ(w.textures.live.at(*first).height, 3);
  w.app->handle_event(events::CoverLoaded{"pack1", 4, 4, std::vector<std::uint8_t>(64, 255)});
  const auto second = w.app->texture("sp_cover_pack1");
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  // The replaced texture must be released, not just forgotten. Otherwise every new cover for the
  // same pack would leave one behind.
  EXPECT_FALSE(w.textures.live.contains(*first));
  EXPECT_EQ(w.app->soundpacks.covers.size(), 1u);
}

// Sends the results of several background tasks and checks what each leaves behind: the busy
// state, the status text with its colour, and the line in the log.
TEST(GuiEvents, StatusAndLogOfTaskResults) {
  WindowFixture w;
  w.app->system.diag_sending = true;
  // A string inside the event is the error text. The busy flag has to drop on failure too, or the
  // page would go on showing a report being sent.
  w.app->handle_event(events::DiagnosticsSent{std::string("no route")});
  EXPECT_FALSE(w.app->system.diag_sending);
  ASSERT_TRUE(w.app->system.diag_status);
  EXPECT_EQ(w.app->system.diag_status->text, "\u2717 no route");
  EXPECT_EQ(w.app->system.diag_status->colour, (theme::Rgba{248, 113, 113, 255}));

  w.app->soundpacks.active_job = "pack1";
  w.app->handle_event(events::SoundPackOperationDone{{std::nullopt, "disk full"}});
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] Soundpack error: disk full");
  ASSERT_TRUE(w.app->soundpacks.banner);
  EXPECT_EQ(w.app->soundpacks.banner->text, "\u2717 disk full");
  // The job is cleared after a failure as well, so the pack does not remain marked as busy.
  EXPECT_FALSE(w.app->soundpacks.active_job);

  w.app->handle_event(events::ClusterApplied{std::unexpected(std::string("denied")), std::nullopt});
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] Cluster selector error: denied");

  w.app->handle_event(events::UpdateStatus{"checking", {1, 2, 3, 4}});
  EXPECT_EQ(w.app->update_status.text, "checking");
  EXPECT_EQ(w.app->update_status.colour, (theme::Rgba{1, 2, 3, 4}));
}

// A redeemed code changes the stored settings, so it goes through the edit cycle: one new revision
// and one save. The window's input text and busy flag are reset along with it.
TEST(GuiEvents, ARedeemedCodeIsStoredThroughTheEditCycleOnceUnderCaseFolding) {
  settings::AppConfig config = settings::AppConfig::defaults();
  config.language = "en";
  config.soundpacks_access_codes = {"OLD-1"};
  WindowFixture::Options o;
  o.config = config;
  WindowFixture w(o);
  const std::uint64_t revision = settings::SettingsRevision::current();
  w.app->soundpacks.access_code_text = "ABC";
  w.app->soundpacks.redeem_in_flight = true;
  w.app->handle_event(events::SoundPackCodeRedeemed{soundpacks::RedeemedPackCode{"ABC-123", "Pack"}});
  EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
  // The new code is appended and the one already stored keeps its place.
  EXPECT_EQ(w.shared->copy().soundpacks_access_codes, (std::vector<std::string>{"OLD-1", "ABC-123"}));
  EXPECT_EQ(w.saved().soundpacks_access_codes, (std::vector<std::string>{"OLD-1", "ABC-123"}));
  EXPECT_TRUE(w.app->soundpacks.access_code_text.empty());
  EXPECT_FALSE(w.app->soundpacks.redeem_in_flight);
  EXPECT_TRUE(w.app->soundpacks.catalogue_in_flight) << "the catalogue is asked for again";
  ASSERT_TRUE(w.app->soundpacks.banner);
  EXPECT_EQ(w.app->soundpacks.banner->text, "Access granted: Pack");

  // The same code in other letters is not stored twice.
  w.app->soundpacks.catalogue_in_flight = false;
  w.app->handle_event(events::SoundPackCodeRedeemed{soundpacks::RedeemedPackCode{"old-1", "Old"}});
  EXPECT_EQ(w.shared->copy().soundpacks_access_codes, (std::vector<std::string>{"OLD-1", "ABC-123"}));
  // "old-1" equals the stored "OLD-1" when case is ignored, so the list is unchanged. The revision
  // has not moved either, which shows that a known code causes no write.
  EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
}

// Every check started takes the next number and its answer carries that number back. With two
// checks started, answer 1 is outdated and is dropped without touching the state, while answer 2
// ends the wait and is shown.
TEST(GuiEvents, ClusterChecksCarryRisingGenerations) {
  WindowFixture w;
  w.app->start_cluster_check("eu");
  w.app->start_cluster_check("eu");
  EXPECT_EQ(w.app->cluster_check_generation, 2u);
  EXPECT_TRUE(w.app->cluster_check_running);
  // The older check's answer leaves the newer one running.
  w.app->handle_event(events::ClusterCheckResult{gui::ClusterSnapshot{"eu", {}, {}, false}, 1});
  EXPECT_TRUE(w.app->cluster_check_running);
  EXPECT_FALSE(w.app->cluster_snapshot);
  // A single cluster with a known ping, so it is the one to be selected, and its 30 appears in the
  // sidebar as "30ms".
  gui::GameCluster c;
  c.id = "EU_C1";
  c.ping_ms = 30;
  w.app->handle_event(events::ClusterCheckResult{gui::ClusterSnapshot{"eu", {c}, {}, false}, 2});
  EXPECT_FALSE(w.app->cluster_check_running);
  ASSERT_TRUE(w.app->cluster_snapshot);
  EXPECT_EQ(w.app->cluster_selected, "EU_C1");
  EXPECT_EQ(w.app->sidebar_ping_text(), "30ms");
}

}  // namespace
}  // namespace kestrom::test
