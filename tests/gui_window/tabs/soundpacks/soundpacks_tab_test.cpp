// The Sound packs tab in the headless window with a recording job spawner and a game folder
// on disk: what the first frame starts, what each click starts and with what, the busy
// states that keep a second job from starting, the results arriving as events, the banner's
// expiry on the virtual clock, and the two workers of the page (installed status, revoked
// packs) whose late or stale answers are dropped.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <future>
#include <string_view>
#include <thread>

#include <imgui_internal.h>

#include "fixture.h"
#include "gui/tabs/soundpacks/publish_dialog.h"
#include "platform/audio/fake_audio_host.h"
#include "gui/tabs/soundpacks/soundpacks_tab.h"
#include "gui/tabs/soundpacks/studio/studio_window.h"
#include "soundpacks/storage.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"
#include "telemetry/sender.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using soundpacks::GameClientInstall;
using soundpacks::InstalledPackStatus;
using soundpacks::SoundPackItem;

// Notes what each job was asked to do and runs nothing. No result ever comes back by itself, so
// the tab stays in its busy state until the test sends the matching event.
struct RecordingJobs final : gui::SoundPackJobs {
  // Only catalogue and publish requests are listed here; the other jobs are noted in their own
  // lists. A comparison with {"catalog"} therefore says nothing about installs or status
  // refreshes.
  std::vector<std::string> calls;
  std::vector<std::vector<std::string>> catalog_codes;
  std::vector<soundpacks::DownloadInstallJob> installs;
  std::vector<std::string> redeemed, previews, restored, reinstalled, lookups;
  std::vector<std::pair<std::string, std::uint8_t>> rated;
  std::vector<std::pair<fs::path, std::string>> custom;  // file, target language
  std::vector<std::uint64_t> status_generations;
  std::vector<std::vector<std::string>> revoked;

  void fetch_catalog(std::vector<std::string> codes, i18n::UiLanguage) override {
    calls.push_back("catalog");
    catalog_codes.push_back(std::move(codes));
  }
  void rate(std::string id, std::uint8_t score, i18n::UiLanguage) override { rated.emplace_back(id, score); }
  void redeem_code(std::string code, i18n::UiLanguage) override { redeemed.push_back(code); }
  // The whole job is kept, including its progress object, through which a test can play the
  // downloading worker.
  void download_install(soundpacks::DownloadInstallJob job) override { installs.push_back(std::move(job)); }
  void fetch_preview(SoundPackItem pack, i18n::UiLanguage) override { previews.push_back(pack.id); }
  void restore(GameClientInstall c, i18n::UiLanguage) override { restored.push_back(c.id); }
  void reinstall(GameClientInstall c, i18n::UiLanguage) override { reinstalled.push_back(c.id); }
  void custom_install(GameClientInstall, fs::path file, bool, std::string lang, i18n::UiLanguage) override {
    custom.emplace_back(std::move(file), std::move(lang));
  }
  // The generation is the number an answer must carry to be accepted, and each entry stands for
  // one refresh of the installed status.
  void installed_status(std::uint64_t generation, std::vector<GameClientInstall>,
                        soundpacks::SoundPacksStateStore) override {
    status_generations.push_back(generation);
  }
  void restore_revoked(std::vector<GameClientInstall>, std::vector<std::string> ids, i18n::UiLanguage) override {
    revoked.push_back(std::move(ids));
  }
  void clan_lookup(std::string query, std::uint64_t) override { lookups.push_back(query); }
  // The build step is stored, not run, so a test can call it later and see what it was given.
  void publish(soundpacks::PublishInput input, soundpacks::PublishBuildJob build) override {
    calls.push_back("publish");
    published.push_back(std::move(input));
    builds.push_back(std::move(build));
  }
  std::vector<soundpacks::PublishInput> published;
  std::vector<soundpacks::PublishBuildJob> builds;
};

// Lays out the Data/WwiseSound folder the tab looks for, with one small bank for each language.
// The root is returned so that a member initialiser can build the folder and keep its path in one
// go.
fs::path make_game_folder(const fs::path& root, const std::vector<std::string>& langs) {
  for (const auto& l : langs) {
    fs::create_directories(root / "Data" / "WwiseSound" / l);
    write_text(root / "Data" / "WwiseSound" / l / "voiceover_crew.bnk.dvpl", "stock " + l);
  }
  return root;
}

// Only the English name is filled in, which is enough for the cards of an English window. The size
// is one megabyte by the card's measure.
SoundPackItem catalogue_pack(std::string id, std::string name) {
  SoundPackItem p;
  p.id = std::move(id);
  p.name_en = std::move(name);
  p.preview_url = "https://kestrom.invalid/soundpacks/p.wav";
  p.size_bytes = 1048576;
  return p;
}

// Declaration order matters: game is built from root, and w comes last so that the window is
// destroyed before the fields its callbacks use. The callbacks hold `this`, so the object must not
// be moved or copied.
struct PacksWindow {
  TempDir root;
  fs::path game = make_game_folder(root / "game", {"en", "ru"});
  std::shared_ptr<RecordingJobs> jobs = std::make_shared<RecordingJobs>();
  // Empty stands for a picker the user cancelled. Both pickers are read at the moment of the
  // click, so a test can change the answer between two clicks.
  std::optional<fs::path> picked_folder;
  std::optional<fs::path> picked_file;
  // The studio view stands in as the publish dialog alone.
  gui::PublishOffer offer;
  int studio_stops = 0;
  std::unique_ptr<WindowFixture> w;

  explicit PacksWindow(settings::AppConfig config = settings::AppConfig::defaults(), float width = 1020.0f,
                       const char* language = "en") {
    config.language = language;
    config.telemetry_consent_asked = true;
    // Sound-pack errors go to the error reporter: with reports off, nothing leaves the machine.
    config.telemetry_enabled = false;
    // Published before the window is built, so the switched-off setting already holds when the
    // first frame runs.
    settings::publish_report_snapshot(config);
    // A test that brings its own game folder keeps it; the others get the one made above.
    if (config.soundpacks_custom_game_dir.empty()) config.soundpacks_custom_game_dir = game.string();
    WindowFixture::Options o;
    o.config = config;
    o.display_height = 1400.0f;
    o.display_width = width;
    gui::SoundPackEnvironment env = quiet_soundpack_environment(root.path());
    env.pick_game_folder = [this](i18n::UiLanguage) -> std::optional<std::string> {
      if (!picked_folder) return std::nullopt;
      return picked_folder->string();
    };
    env.pick_bank_file = [this](i18n::UiLanguage) { return picked_file; };
    env.stop_studio_playback = [this] { ++studio_stops; };
    // Shows the publish dialog with this object's offer in place of the studio, so changes a test
    // makes to offer are seen on the next frame.
    env.studio_view = [this](gui::SettingsWindowApp& app, i18n::UiLanguage, const GameClientInstall*, bool) {
      gui::show_publish_dialog(app, offer);
    };
    o.soundpacks = env;
    // The window shares the recorder with the test, which reads the same lists the tab writes to.
    o.soundpack_jobs = jobs;
    w = std::make_unique<WindowFixture>(std::move(o));
    w->app->active_tab = gui::kTabSoundPacks;
    // By the time a test's own lines run, the first catalogue request and status refresh 1 are
    // already recorded. Later counts therefore start from one.
    w->frames(2);
  }
  gui::SoundPackTabState& s() { return w->app->soundpacks; }
  // Looks for the exact label, including the leading tick or cross of a banner.
  bool shows(std::string_view label) const { return w->gui.find(label) != nullptr; }
  // A click, then the frame that shows its effect.
  bool click(std::string_view label) {
    if (!w->gui.click(label, w->ui)) return false;
    w->frame();
    return true;
  }
  // The event is only queued by send; the frame after it lets the tab act on it and draw the
  // result. A failed ASSERT here leaves this helper, not the test that called it.
  void event(gui::GuiEvent e) {
    ASSERT_TRUE(w->app->sender().send(std::move(e)));
    w->frame();
  }
  void catalogue(std::vector<SoundPackItem> packs, std::vector<std::string> revoked = {}) {
    soundpacks::RemoteCatalogPayload payload;
    payload.packs = std::move(packs);
    payload.revoked_pack_ids = std::move(revoked);
    event(gui::events::SoundPackCatalog{std::move(payload)});
  }
  // The worker's answer for the latest refresh, the client's status as given.
  void status(InstalledPackStatus st) {
    // The key must be the game path without a trailing separator, and the generation the current
    // one; an answer with an older number is dropped.
    std::map<std::string, InstalledPackStatus> m;
    m[soundpacks::path_trim_trailing_separators(game)] = st;
    event(gui::events::SoundPackStatusReady{s().status_generation, m});
  }
  // The place is asked from the window's own context, so the file lies where the tab looks for a
  // backup.
  void make_backup() {
    const fs::path dir = soundpacks::backup_dir(w->app->soundpack_context(), game) / "en";
    fs::create_directories(dir);
    write_text(dir / "voiceover_crew.bnk.dvpl", "stock en");
  }
};

// The matching count of 2 fits the two language folders of the default game, and it is the number
// shown in brackets for a bank of the user's own.
InstalledPackStatus active(std::string id, std::string name) {
  InstalledPackStatus st;
  st.kind = InstalledPackStatus::Kind::Active;
  st.matching = 2;
  st.pack_id = std::move(id);
  st.pack_name = std::move(name);
  return st;
}

TEST(SoundPacksTab, TheFirstFrameFindsTheGameAsksForTheCatalogueOnceAndHashesOnAWorker) {
  settings::AppConfig c = settings::AppConfig::defaults();
  c.soundpacks_access_codes = {"AB-12"};
  PacksWindow t(c);
  // One entry after the two frames of the constructor shows that later frames do not ask again
  // while the first request is open.
  EXPECT_EQ(t.jobs->calls, std::vector<std::string>{"catalog"});
  EXPECT_EQ(t.jobs->catalog_codes.front(), std::vector<std::string>{"AB-12"});
  EXPECT_EQ(t.jobs->status_generations, std::vector<std::uint64_t>{1});
  ASSERT_EQ(t.s().clients.size(), 1u);
  EXPECT_EQ(t.s().selected_client_id, "custom");
  EXPECT_EQ(t.s().clients[0].voice_languages, (std::vector<std::string>{"en", "ru"}));
  EXPECT_TRUE(t.shows("Custom \u2713")) << t.w->gui.describe_items();
  EXPECT_TRUE(t.shows("Loading voice packs catalog..."));

  // Refresh is disabled while the catalogue request is in flight.
  ASSERT_TRUE(t.click("Refresh"));
  // A click succeeds as soon as the label is drawn, also on a disabled button, so the unchanged
  // count is the real check.
  EXPECT_EQ(t.jobs->calls.size(), 1u);
  t.catalogue({});
  EXPECT_TRUE(t.shows("No voice packs in catalog yet. You can install a local .bnk file below or create your own "
                      "in Voiceover Studio."));
  ASSERT_TRUE(t.click("Refresh"));
  EXPECT_EQ(t.jobs->calls.size(), 2u);
  // Refresh does two things: it asks for the catalogue and starts a new look at the installations,
  // which raises the generation to 2.
  EXPECT_EQ(t.jobs->status_generations, (std::vector<std::uint64_t>{1, 2}));

  // A failure shows even with an older list held.
  t.catalogue({catalogue_pack("p1", "First")});
  ASSERT_TRUE(t.click("Refresh"));
  t.event(gui::events::SoundPackCatalog{std::unexpected(std::string("Catalog HTTP 503"))});
  EXPECT_TRUE(t.shows("Catalog HTTP 503"));
  EXPECT_FALSE(t.shows("First"));
}

TEST(SoundPacksTab, InstallMarksTheTabBusyUntilItsResultAndTheGreenBannerExpires) {
  PacksWindow t;
  t.catalogue({catalogue_pack("p1", "First"), catalogue_pack("p2", "Second")});
  ASSERT_TRUE(t.shows("First")) << t.w->gui.describe_items();
  // Both cards have a button with the same label, so the wanted one is picked from the list and
  // clicked by position.
  const auto installs = t.w->gui.find_all("Install");
  ASSERT_EQ(installs.size(), 2u);
  t.w->gui.click_at(installs[0]->centre(), t.w->ui);
  t.w->frame();
  ASSERT_EQ(t.jobs->installs.size(), 1u);
  const auto& job = t.jobs->installs[0];
  EXPECT_EQ(job.pack.id, "p1");
  EXPECT_EQ(job.client.id, "custom");
  // The fixture sets no target language, so the job carries the one the tab works out, which is
  // "en" in this window.
  EXPECT_EQ(job.target_lang, "en");
  EXPECT_TRUE(job.all_nations);
  EXPECT_EQ(job.display_name, "First");
  // The table holds one job at a time. An install is entered under its pack's id, while jobs
  // without a catalogue pack use names such as "__restore__".
  EXPECT_EQ(t.s().active_job, std::optional<std::string>("p1"));
  t.w->frame();
  EXPECT_TRUE(t.shows("Installing..."));

  // Busy: the other pack's Install, Restore default and the own-file button start nothing.
  t.picked_file = t.root / "mine.bnk";
  // The first card now reads "Installing...", so the label "Install" can only be the second pack's
  // button.
  ASSERT_TRUE(t.click("Install"));
  ASSERT_TRUE(t.click("Install voiceover"));
  EXPECT_EQ(t.jobs->installs.size(), 1u);
  EXPECT_TRUE(t.jobs->custom.empty());

  soundpacks::SoundPacksStateStore store;
  // An outcome with a state store is a success and gets the green banner with a tick. One with
  // nullopt is a failure and gets the red banner with a cross.
  t.event(gui::events::SoundPackOperationDone{{store, "Voice pack installed: First"}});
  EXPECT_FALSE(t.s().active_job);
  EXPECT_TRUE(t.shows("\u2713 Voice pack installed: First")) << t.w->gui.describe_items();
  EXPECT_EQ(t.w->app->log().lines().back(), "[12:34:56] Voice pack installed: First");
  EXPECT_EQ(t.jobs->status_generations.size(), 2u) << "the installations are looked at again";

  // Green: gone on the first frame after more than five seconds.
  t.w->gui.clock().advance(4s);
  t.w->frame();
  EXPECT_TRUE(t.shows("\u2713 Voice pack installed: First"));
  // Four seconds plus two makes six, past the limit of five; the frame at four seconds still had
  // to show the banner.
  t.w->gui.clock().advance(2s);
  t.w->frame();
  EXPECT_FALSE(t.shows("\u2713 Voice pack installed: First"));
  EXPECT_FALSE(t.s().banner);

  // Red stays until closed.
  ASSERT_TRUE(t.click("Install"));
  t.event(gui::events::SoundPackOperationDone{{std::nullopt, "Write failed: disk full"}});
  t.w->gui.clock().advance(30s);
  t.w->frames(2);
  EXPECT_TRUE(t.shows("\u2717 Write failed: disk full"));
  EXPECT_EQ(t.w->app->log().lines().back(), "[12:34:56] Soundpack error: Write failed: disk full");
  // The multiplication sign is the label of the banner's close button, the only thing here that
  // removes a red banner.
  ASSERT_TRUE(t.click("\u00D7"));
  EXPECT_FALSE(t.shows("\u2717 Write failed: disk full"));
}

// Mend: an installed pack can be removed also where the game had no bank to back up.
TEST(SoundPacksTab, RemoveAndRestoreDefaultWorkWithoutABackupAndStartTheRestoreWorker) {
  PacksWindow t;
  t.catalogue({catalogue_pack("p1", "First")});
  // No status has arrived yet, so there is no installed pack to take out and the click must start
  // nothing.
  ASSERT_TRUE(t.click("Restore default"));
  EXPECT_TRUE(t.jobs->restored.empty()) << "no pack installed";
  t.status(active("p1", "First"));
  EXPECT_TRUE(t.shows("Active"));
  // The hint about backups shows that none exists on disk, yet Remove is offered: it depends on
  // the installed status alone.
  EXPECT_TRUE(t.shows("Backup is created automatically on first install"));
  ASSERT_TRUE(t.shows("Remove"));
  ASSERT_TRUE(t.click("Remove"));
  EXPECT_EQ(t.jobs->restored, std::vector<std::string>{"custom"});
  EXPECT_EQ(t.s().active_job, std::optional<std::string>("__restore__"));
  ASSERT_TRUE(t.click("Restore default"));
  ASSERT_TRUE(t.click("Remove"));
  EXPECT_EQ(t.jobs->restored.size(), 1u) << "one job at a time";
  // Frees the job table. The recorder sends no new status, so the pack still counts as active and
  // the second restore below can start.
  t.event(gui::events::SoundPackOperationDone{{soundpacks::SoundPacksStateStore{}, "Default voiceover restored."}});

  t.make_backup();
  // The backup was written behind the tab's back, so a frame has to be drawn before its label can
  // change.
  t.w->frame();
  EXPECT_TRUE(t.shows("\u2713 Original backup saved"));
  ASSERT_TRUE(t.click("Restore default"));
  EXPECT_EQ(t.jobs->restored.size(), 2u);
}

// The studio's Build & Install is a job of the tab's table: nothing else starts while it
// runs, it cannot start while another job runs, and its end refreshes the installed status.
TEST(SoundPacksTab, TheStudiosBuildAndInstallHoldsTheJobTable) {
  PacksWindow t;
  t.catalogue({catalogue_pack("p1", "First")});
  t.status(active("p1", "First"));
  auto& ports = t.w->app->studio.ports;
  ASSERT_TRUE(ports.pack_job);
  // The flag is raised before the job is entered because the tab frees the studio's entry on the
  // first frame that finds it lowered.
  t.w->app->studio.job_busy->store(true);
  // The return value tells the studio whether it got the table; on false it must not build.
  ASSERT_TRUE(ports.pack_job(gui::kStudioExportJobId, true));
  t.w->frame();
  EXPECT_TRUE(gui::tab_soundpacks::busy(t.s()));
  ASSERT_TRUE(t.click("Remove"));
  ASSERT_TRUE(t.click("Restore default"));
  t.picked_file = t.root / "mine.bnk";
  ASSERT_TRUE(t.click("Install voiceover"));
  EXPECT_TRUE(t.jobs->restored.empty());
  EXPECT_TRUE(t.jobs->custom.empty());
  // Counted here so that the check after the build sees exactly the one refresh its end brings.
  const std::size_t refreshes = t.jobs->status_generations.size();
  // Several frames with the flag still up show that drawing alone does not free the table.
  t.w->frames(3);
  EXPECT_TRUE(gui::tab_soundpacks::busy(t.s())) << "still building";

  // The build ends (its thread clears the flag): the next frame frees the table and looks
  // at the installations again.
  t.w->app->studio.job_busy->store(false);
  t.w->frame();
  EXPECT_FALSE(t.s().active_job);
  EXPECT_EQ(t.jobs->status_generations.size(), refreshes + 1);
  ASSERT_TRUE(t.click("Remove"));
  EXPECT_EQ(t.jobs->restored.size(), 1u);
  // While the restore runs, the studio cannot enter.
  EXPECT_FALSE(ports.pack_job(gui::kStudioExportJobId, true));
  // The refused request must not overwrite the running job's id, or the end of the restore would
  // be booked on the studio.
  EXPECT_EQ(t.s().active_job, std::optional<std::string>("__restore__"));
}

// A pack download shows how far it got on its card, and its Cancel stops it.
TEST(SoundPacksTab, ADownloadShowsItsProgressAndCanBeCancelled) {
  PacksWindow t;
  t.catalogue({catalogue_pack("p1", "First"), catalogue_pack("p2", "Second")});
  t.w->gui.click_at(t.w->gui.find_all("Install")[0]->centre(), t.w->ui);
  t.w->frame();
  ASSERT_EQ(t.jobs->installs.size(), 1u);
  // The card reads this same object on each frame, so storing into it stands in for the worker's
  // reports.
  const auto progress = t.jobs->installs[0].progress;
  ASSERT_TRUE(progress);
  t.w->frame();
  // While the total is not known the card gives only the amount received, without a percentage.
  EXPECT_TRUE(t.shows("Downloading 0.00 MB")) << t.w->gui.describe_items();
  // Shifting by 20 multiplies by 1048576, so 2 of 5 megabytes have arrived, which is 40%.
  progress->total.store(5u << 20);
  progress->received.store(2u << 20);
  t.w->frame();
  EXPECT_TRUE(t.shows("Downloading 40% \u00B7 2.00 MB / 5.00 MB")) << t.w->gui.describe_items();
  EXPECT_EQ(t.w->gui.find_all("Cancel").size(), 1u) << "only the downloading card";
  ASSERT_TRUE(t.click("Cancel"));
  // Cancel only raises a flag for the worker. The job stays in the table until its result comes,
  // so nothing else can start while the worker is still winding up.
  EXPECT_TRUE(progress->cancel.load());
  EXPECT_TRUE(t.s().active_job) << "busy until the job reports";
  t.event(gui::events::SoundPackOperationDone{{std::nullopt, "Download cancelled."}});
  EXPECT_FALSE(t.s().active_job);
  EXPECT_FALSE(t.shows("Cancel"));
  EXPECT_TRUE(t.shows("\u2717 Download cancelled."));

  // Both cards offer Install again, so index 1 is the second pack.
  t.w->gui.click_at(t.w->gui.find_all("Install")[1]->centre(), t.w->ui);
  t.w->frame();
  ASSERT_EQ(t.jobs->installs.size(), 2u);
  // A shared progress object would carry the raised cancel flag of the first download into the
  // second.
  EXPECT_NE(t.jobs->installs[1].progress, progress) << "each download its own";
  // From ten megabytes up the figures have one decimal, hence "250.0 MB" here and "5.00 MB" above.
  t.jobs->installs[1].progress->total.store(250u << 20);
  t.jobs->installs[1].progress->received.store(250u << 20);
  t.w->frame();
  EXPECT_TRUE(t.shows("Downloading 100% \u00B7 250.0 MB / 250.0 MB")) << t.w->gui.describe_items();
}

// Sound-pack errors go to the error reporter like the program's other errors.
TEST(SoundPacksTab, ErrorsReachTheErrorReporter) {
  std::vector<std::pair<std::string, std::string>> reports;
  // Installed before the window, so a report from its very first frames would be caught too. The
  // observer is called although the fixture has telemetry switched off.
  telemetry::telemetry_set_report_observer_for_test(
      [&](const std::string& type, const std::string& message, const std::string& details) {
        reports.emplace_back(type, message + " | " + details);
      });
  PacksWindow t;
  t.catalogue({catalogue_pack("p1", "First")});
  // Starts a job so that the failure below has an id to name: the report's details read "Sound
  // pack job p1".
  ASSERT_TRUE(t.click("Install"));
  t.event(gui::events::SoundPackOperationDone{{std::nullopt, "Write failed: disk full"}});
  // A success must send no report, which the comparison of the whole list proves.
  t.event(gui::events::SoundPackOperationDone{{soundpacks::SoundPacksStateStore{}, "Voice pack installed"}});
  ASSERT_TRUE(t.click("Refresh"));
  t.event(gui::events::SoundPackCatalog{std::unexpected(std::string("Catalog HTTP 503"))});
  // The observer refers to a local list, so it is taken out before the test ends and that list is
  // destroyed.
  telemetry::telemetry_set_report_observer_for_test({});
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, std::string>>{
                         {"error", "Write failed: disk full | Sound pack job p1"},
                         {"error", "Catalog HTTP 503 | Sound pack catalogue"}}));
}

// The catalogue's hashes reach the installs' context, so they know its packs.
TEST(SoundPacksTab, TheCatalogueHashesReachTheSoundPackContext) {
  PacksWindow t;
  SoundPackItem p = catalogue_pack("p1", "First");
  // Any text of 64 characters does here, since no file is hashed against it; the test follows the
  // value from the record to the context.
  p.sha256 = std::string(64, 'c');
  t.catalogue({p});
  EXPECT_TRUE(t.w->app->soundpack_context().catalogue->contains(std::string(64, 'c')));
}

TEST(SoundPacksTab, AGameUpdateOffersTheCacheAndStaleStatusAnswersAreDropped) {
  PacksWindow t;
  InstalledPackStatus reset;
  reset.kind = InstalledPackStatus::Kind::ResetByGame;
  // The game's update replaced the bank, but a cached copy is at hand, which is what the offer to
  // restore rests on.
  reset.cache_available = true;
  reset.pack_id = "p1";
  reset.pack_name = "First";
  t.status(reset);
  EXPECT_TRUE(t.shows("Game updated \u2014 voiceover was reset to default (First)")) << t.w->gui.describe_items();
  ASSERT_TRUE(t.click("Restore from cache"));
  EXPECT_EQ(t.jobs->reinstalled, std::vector<std::string>{"custom"});
  // Putting the cached pack back holds the job table under its own name, so installs have to wait
  // as they do for a restore.
  EXPECT_EQ(t.s().active_job, std::optional<std::string>("__reapply__"));

  // An answer of an older refresh changes nothing.
  std::map<std::string, InstalledPackStatus> old;
  old[soundpacks::path_trim_trailing_separators(t.game)] = InstalledPackStatus{};
  // The older answer carries a default status, so accepting it would replace ResetByGame and the
  // check below would see it.
  t.event(gui::events::SoundPackStatusReady{t.s().status_generation - 1, old});
  EXPECT_EQ(t.s().installed_status.begin()->second.kind, InstalledPackStatus::Kind::ResetByGame);
}

TEST(SoundPacksTab, RevokedPacksAreTakenBackOnAWorkerWhileTheTabIsBusy) {
  PacksWindow t;
  // The second list names packs whose access was withdrawn; the tab passes it to the worker as
  // soon as the catalogue arrives.
  t.catalogue({catalogue_pack("p1", "First")}, {"gone"});
  ASSERT_EQ(t.jobs->revoked.size(), 1u);
  EXPECT_EQ(t.jobs->revoked[0], std::vector<std::string>{"gone"});
  EXPECT_TRUE(t.shows("First")) << "the list is shown at once";
  ASSERT_TRUE(t.click("Install"));
  // The tab counts as busy through revocation_in_flight, which is lowered only when the worker's
  // answer arrives.
  EXPECT_TRUE(t.jobs->installs.empty()) << "busy while the revoked packs are restored";

  const std::string message = "Voice pack access revoked (left clan or removed) \u2014 restored default for: X (Custom).";
  t.event(gui::events::SoundPackRevocationDone{message});
  EXPECT_FALSE(t.s().revocation_in_flight);
  EXPECT_TRUE(t.shows(message));
  ASSERT_TRUE(t.s().banner);
  // Neither success nor failure: the message has its own colour and appears without the tick or
  // the cross.
  EXPECT_EQ(t.s().banner->colour, gui::soundpack_colours::notice);
  EXPECT_EQ(t.w->app->log().lines().back(), "[12:34:56] " + message);
  // The worker may have changed what is installed, so the end of the revocation starts a second
  // status refresh.
  EXPECT_EQ(t.jobs->status_generations.size(), 2u);
  ASSERT_TRUE(t.click("Install"));
  EXPECT_EQ(t.jobs->installs.size(), 1u);
}

TEST(SoundPacksTab, TheCodeFieldPreviewStarsAndOwnFile) {
  PacksWindow t;
  t.catalogue({catalogue_pack("p1", "First")});
  // Three characters after trimming leave Unlock disabled; four enable it.
  ASSERT_TRUE(t.w->gui.click("soundpacks_code", t.w->ui));
  t.w->gui.type_text("  abc ", t.w->ui);
  ASSERT_TRUE(t.click("Unlock"));
  EXPECT_TRUE(t.jobs->redeemed.empty());
  ASSERT_TRUE(t.w->gui.click("soundpacks_code", t.w->ui));
  // The field still holds the earlier text, so it now reads "  abc d". The code is sent trimmed at
  // both ends, with the space inside it kept.
  t.w->gui.type_text("d", t.w->ui);
  ASSERT_TRUE(t.click("Unlock"));
  EXPECT_EQ(t.jobs->redeemed, std::vector<std::string>{"abc d"});
  EXPECT_TRUE(t.s().redeem_in_flight);

  ASSERT_TRUE(t.click("\u25B6 Preview"));
  EXPECT_EQ(t.jobs->previews, std::vector<std::string>{"p1"});
  EXPECT_EQ(t.s().preview_loading_id, std::optional<std::string>("p1"));
  // While the preview loads, the button's label changes to three dots, so the click has to look
  // for that.
  ASSERT_TRUE(t.click("..."));
  EXPECT_EQ(t.jobs->previews.size(), 1u) << "disabled while it loads";
  // A failure must also clear preview_loading_id, or the button would stay disabled.
  t.event(gui::events::SoundPackPreviewFetched{"p1", std::unexpected(std::string("Preview checksum mismatch"))});
  EXPECT_FALSE(t.s().preview_loading_id);
  EXPECT_TRUE(t.shows("\u2717 Preview checksum mismatch"));

  ASSERT_TRUE(t.click("\u26054"));
  EXPECT_EQ(t.jobs->rated, (std::vector<std::pair<std::string, std::uint8_t>>{{"p1", 4}}));
  // The reply brings the pack's new average and count. The card takes its figures from there,
  // without another catalogue request.
  soundpacks::RatedPack rated{"p1", 4.2f, 7, 4};
  t.event(gui::events::SoundPackRated{rated});
  EXPECT_TRUE(t.shows("4.2 (7)"));

  // Cancelled picker: nothing; a file: the own-file worker with the target language.
  ASSERT_TRUE(t.click("Install voiceover"));
  EXPECT_TRUE(t.jobs->custom.empty());
  t.picked_file = t.root / "mine.bnk";
  ASSERT_TRUE(t.click("Install voiceover"));
  ASSERT_EQ(t.jobs->custom.size(), 1u);
  EXPECT_EQ(t.jobs->custom[0].first, t.root / "mine.bnk");
  EXPECT_EQ(t.jobs->custom[0].second, "en");
  // A file of the user's own has no catalogue id, so the job is entered under this fixed name.
  EXPECT_EQ(t.s().active_job, std::optional<std::string>("__custom__"));
}

TEST(SoundPacksTab, AFetchedPreviewPlaysAndASecondClickStopsIt) {
  PacksWindow t;
  // The fake host takes the place of the sound card, so the test needs no audio device and makes
  // no sound.
  auto host = platform::FakeAudioHost::create();
  host->add_device({"Speakers", false, true, platform::StreamConfig{48000, 2, platform::SampleFormat::f32}, {}, false,
                    false});
  host->set_default_output("Speakers");
  // Set before the preview arrives, so the fetched sound is played through the fake host.
  t.s().preview_player = soundpacks::make_preview_playback(host);
  t.s().preview_player->max_play = std::chrono::seconds(30);
  t.catalogue({catalogue_pack("p1", "First")});
  ASSERT_TRUE(t.click("\u25B6 Preview"));
  const std::string wav = soundpacks::test::tone_wav(48000, 10.0, 440, 0.5);
  t.event(gui::events::SoundPackPreviewFetched{"p1", std::vector<std::uint8_t>(wav.begin(), wav.end())});
  EXPECT_EQ(t.s().preview_player->current_id(), std::optional<std::string>("p1"));
  EXPECT_TRUE(t.shows("\u25A0 Stop")) << t.w->gui.describe_items();
  ASSERT_TRUE(t.click("\u25A0 Stop"));
  // No current id means nothing is playing, and the button returns to its first label.
  EXPECT_FALSE(t.s().preview_player->current_id());
  EXPECT_EQ(t.jobs->previews.size(), 1u) << "stopping fetches nothing";
  EXPECT_TRUE(t.shows("\u25B6 Preview"));
}

TEST(SoundPacksTab, TheEighteenPlusButtonAndTheSortSelectorReorderTheList) {
  PacksWindow t;
  // Alpha is rated best but older, Bravo newer but unrated, so the two sort keys must give
  // opposite orders.
  SoundPackItem a = catalogue_pack("a", "Alpha");
  a.updated_at = 1;
  a.avg_rating = 5;
  SoundPackItem b = catalogue_pack("b", "Bravo");
  b.updated_at = 2;
  b.is_nsfw = true;
  t.catalogue({a, b});
  ASSERT_TRUE(t.shows("Alpha") && t.shows("Bravo"));
  // The cards lie side by side, so the smaller x belongs to the earlier pack.
  EXPECT_LT(t.w->gui.find("Alpha")->x0, t.w->gui.find("Bravo")->x0) << "best rated first";
  ASSERT_TRUE(t.click("Newest"));
  EXPECT_EQ(t.s().sort_key, "new");
  EXPECT_LT(t.w->gui.find("Bravo")->x0, t.w->gui.find("Alpha")->x0) << "newest first";
  ASSERT_TRUE(t.click("18+"));
  EXPECT_TRUE(t.s().hide_nsfw);
  EXPECT_FALSE(t.shows("Bravo"));
  // While the filter is on, its label carries a cross, so the same button is found under another
  // text.
  ASSERT_TRUE(t.click("18+ \u2715"));
  EXPECT_TRUE(t.shows("Bravo"));
}

TEST(SoundPacksTab, TheStudioPackNameFollowsTheLanguageOnlyWhileItIsADefault) {
  // The empty name and the Russian default both count as untouched and become the English default.
  // "Mine" is the user's choice and stays.
  for (const auto& [stored, want] : std::vector<std::pair<std::string, std::string>>{
           {"", "My Crew Voiceover"}, {"Моя озвучка экипажа", "My Crew Voiceover"}, {"Mine", "Mine"}}) {
    TempDir root;
    WindowFixture::Options o;
    o.config.language = "en";
    o.config.telemetry_consent_asked = true;
    gui::SoundPackEnvironment env = quiet_soundpack_environment(root.path());
    // The name is copied into the callback, which runs on another thread and so must not depend on
    // the loop's variable.
    env.studio_project_load = [stored = stored] {
      studio::StudioProject p;
      p.pack_name = stored;
      return p;
    };
    o.soundpacks = env;
    o.soundpack_jobs = std::make_shared<RecordingJobs>();
    WindowFixture w(o);
    w.app->active_tab = gui::kTabSoundPacks;
    // The project is read on a worker, so its name can be checked only once that read has been
    // taken in.
    ASSERT_TRUE(w.frames_until_studio_read(false));
    w.frames(2);
    EXPECT_EQ(w.app->soundpacks.studio_project.pack_name, want) << "stored '" << stored << "'";
  }
}

// The tab reads the studio project off the window's thread: while the read is held up the
// tab goes on drawing, and the studio's name arrives when the read ends.
TEST(SoundPacksTab, TheStudioProjectIsReadOffTheWindowThread) {
  TempDir root;
  WindowFixture::Options o;
  o.config.language = "en";
  o.config.telemetry_consent_asked = true;
  gui::SoundPackEnvironment env = quiet_soundpack_environment(root.path());
  std::promise<void> release;
  // A shared_future can be copied, and the callback holding it is copied along with the
  // environment; a plain future could only be moved.
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> reader;
  auto reader_id = reader.get_future();
  // The reader promise can be fulfilled once, a second set_value would throw, so the callback is
  // good for a single read.
  env.studio_project_load = [&reader, released] {
    reader.set_value(std::this_thread::get_id());
    released.wait_for(30s);  // bounded: a read on the window's thread fails the test, never hangs it
    studio::StudioProject p;
    p.pack_name = "Mine";
    return p;
  };
  o.soundpacks = env;
  o.soundpack_jobs = std::make_shared<RecordingJobs>();
  WindowFixture w(o);
  w.app->active_tab = gui::kTabSoundPacks;
  w.frame();
  // Proves that the read has begun before the thread ids are compared. The wait is bounded, so a
  // read that never starts fails the test instead of blocking it.
  ASSERT_EQ(reader_id.wait_for(30s), std::future_status::ready);
  EXPECT_NE(reader_id.get(), std::this_thread::get_id());
  w.frames(3);
  // The read is still held, so the flag must be down, while the tab has drawn three more frames
  // with its header.
  EXPECT_FALSE(w.app->soundpacks.studio_loaded);
  EXPECT_NE(w.gui.find("Voiceover Studio"), nullptr) << w.gui.describe_items();
  // Lets the held read go on; before this the loader would wait out its 30 seconds.
  release.set_value();
  ASSERT_TRUE(w.frames_until_studio_read(false));
  EXPECT_EQ(w.app->soundpacks.studio_project.pack_name, "Mine");
}

TEST(SoundPacksTab, AnOwnBankInUseIsNamedUnderTheHeader) {
  PacksWindow t;
  // The id "__custom__" marks a bank from the user's own file, which has no card in the catalogue.
  // The header line shows its file name and the number of matching banks.
  InstalledPackStatus own = active("__custom__", "mine.bnk");
  t.status(own);
  EXPECT_TRUE(t.shows("\u2713 Active voiceover: mine.bnk (2)")) << t.w->gui.describe_items();
}

TEST(SoundPacksTab, AllNationsHidesTheLanguageComboAndAChoiceIsSaved) {
  settings::AppConfig c = settings::AppConfig::defaults();
  c.soundpacks_all_nations = true;
  PacksWindow t(c);
  EXPECT_FALSE(t.shows("soundpacks_lang_combo"));
  // Switches all nations off; the language choice matters only then, so the combo appears.
  ASSERT_TRUE(t.click("toggle"));
  t.w->frame();
  EXPECT_FALSE(t.w->saved().soundpacks_all_nations);
  ASSERT_TRUE(t.shows("soundpacks_lang_combo")) << t.w->gui.describe_items();
  ASSERT_TRUE(t.click("soundpacks_lang_combo"));
  // The headless window's items are found by their full label, hidden "##" suffix included. That
  // keeps the entry apart from other items reading "ru".
  ASSERT_TRUE(t.click("ru##sp_lang"));
  t.w->frame();
  EXPECT_EQ(t.w->saved().soundpacks_target_lang, "ru");
}

TEST(SoundPacksTab, AFolderWithoutTheSoundFolderIsRefusedAndAGoodOneSelected) {
  PacksWindow t;
  fs::create_directories(t.root / "not_a_game");
  t.picked_folder = t.root / "not_a_game";
  ASSERT_TRUE(t.click("Folder..."));
  EXPECT_TRUE(t.shows("Data\\WwiseSound was not found in the selected folder."));
  // The refused folder must not reach the settings, so the earlier game stays in use.
  EXPECT_EQ(t.w->shared->copy().soundpacks_custom_game_dir, t.game.string());

  const fs::path other = make_game_folder(t.root / "other", {"uk"});
  t.picked_folder = other;
  ASSERT_TRUE(t.click("Folder..."));
  EXPECT_EQ(t.w->saved().soundpacks_custom_game_dir, other.string());
  // A good choice also clears the error banner left by the refused folder.
  EXPECT_FALSE(t.s().banner);
  // The new folder takes the place of the earlier custom installation and is not added beside it.
  ASSERT_EQ(t.s().clients.size(), 1u);
  EXPECT_EQ(t.s().clients[0].voice_languages, std::vector<std::string>{"uk"});
}

TEST(SoundPacksTab, SwitchingTheViewOrLeavingTheTabStopsTheStudiosPlayback) {
  PacksWindow t;
  ASSERT_TRUE(t.click("Voiceover Studio"));
  EXPECT_EQ(t.s().view, 1);
  EXPECT_TRUE(t.s().view_switched);
  // The counter rises with each call of the stop callback, so its exact value also shows that one
  // switch stops playback once.
  EXPECT_EQ(t.studio_stops, 1);
  EXPECT_FALSE(t.shows("soundpacks_search")) << "no filter bar in the studio view";
  ASSERT_TRUE(t.click("Clans")) << t.w->gui.describe_items();
  EXPECT_EQ(t.w->app->active_tab, gui::kTabClans);
  EXPECT_EQ(t.studio_stops, 2);
  // Going from Clans to System does not pass through the Sound packs tab, so the counter must stay
  // at 2.
  ASSERT_TRUE(t.click("System"));
  EXPECT_EQ(t.studio_stops, 2) << "only leaving the Sound packs tab stops it";
}

TEST(SoundPacksTab, ANarrowPagePutsTheCodeFieldOnASecondRow) {
  for (const float width : {1100.0f, 760.0f}) {
    // A new window for each width, so the layout of one cannot carry over to the other.
    PacksWindow t(settings::AppConfig::defaults(), width);
    const GuiItem* search = t.w->gui.find("soundpacks_search");
    const GuiItem* code = t.w->gui.find("soundpacks_code");
    ASSERT_TRUE(search && code);
    if (width > 1000.0f) {
      // Equal top edges mean the same row. In the narrow case the code field must begin below the
      // bottom edge of the search field.
      EXPECT_EQ(search->y0, code->y0) << "one row";
      EXPECT_FLOAT_EQ(search->width(), 145.0f);
    } else {
      EXPECT_GT(code->y0, search->y1) << "two rows";
      EXPECT_FLOAT_EQ(code->width(), 150.0f);
    }
  }
}

// The page's scroll area, where the tab draws its column.
const ImGuiWindow* page_window() {
  // A child window's name also contains its parent's name and an id, so a part of the name is
  // looked for. Windows that are no longer drawn stay in the toolkit's list, hence the check of
  // Active.
  for (const ImGuiWindow* window : GImGui->Windows)
    if (std::string_view(window->Name).find("main_content_scroll") != std::string_view::npos && window->Active) return window;
  return nullptr;
}

// The left and right ends of what the page draws between two heights (frames, glyphs, buttons).
std::pair<float, float> drawn_extent(const ImGuiWindow& page, float top, float bottom) {
  // The bounds start at opposite extremes, so the first vertex in range sets both. With none in
  // range the pair stays inverted, left above right.
  float left = FLT_MAX, right = -FLT_MAX;
  for (const ImDrawVert& v : page.DrawList->VtxBuffer) {
    // Each vertex counts by its own height, which is why the caller widens the range by 6 pixels
    // to take in the edges of the frame.
    if (v.pos.y < top || v.pos.y > bottom) continue;
    left = std::min(left, v.pos.x);
    right = std::max(right, v.pos.x);
  }
  return {left, right};
}

// The banner's text wraps before its close button, and the frame, the text and the button stay
// inside the page's column: the folder error in each language, and an error naming a long path
// (a word longer than the line, cut where it meets the edge), at the widths the tests use.
TEST(SoundPacksTab, TheBannerWrapsItsTextBeforeItsCloseButtonInsideTheColumn) {
  // The path has no spaces, so wrapping between words is not enough; it has to be cut inside the
  // word.
  const std::string long_error =
      "Cannot write C:\\Users\\Player\\AppData\\Local\\Programs\\KestromOverlay\\soundpacks\\backups\\"
      "steam_world_of_tanks_blitz\\en\\history\\voiceover_crew.bnk.dvpl: the file is in use by another program.";
  for (const char* language : {"uk", "en", "ru"}) {
    for (const float width : {760.0f, 1020.0f, 1100.0f}) {
      for (const bool long_one : {false, true}) {
        SCOPED_TRACE(std::string(language) + " at " + std::to_string(width) + (long_one ? ", long error" : ""));
        PacksWindow t(settings::AppConfig::defaults(), width, language);
        if (long_one) {
          gui::events::SoundPackOperationDone done;
          // No state store is set, so the outcome is a failure and the red banner appears.
          done.outcome.message = long_error;
          t.event(std::move(done));
        } else {
          fs::create_directories(t.root / "not_a_game");
          t.picked_folder = t.root / "not_a_game";
          // The button has the same word in Ukrainian and Russian, so two labels serve the three
          // languages.
          ASSERT_TRUE(t.click(std::string(language) == "en" ? "Folder..." : "Папка..."));
        }
        ASSERT_TRUE(t.s().banner);
        // The wording depends on the language, so the text is taken from the state and then used
        // to find the drawn item.
        const std::string shown = t.s().banner->text;
        if (!long_one) {
          EXPECT_NE(shown.find("Data\\WwiseSound"), std::string::npos) << shown;
        }
        const GuiItem* text = t.w->gui.find(shown);
        const GuiItem* close = t.w->gui.find("\u00D7");
        const ImGuiWindow* page = page_window();
        ASSERT_TRUE(text && close && page) << t.w->gui.describe_items();
        const float column_left = page->Rect().Min.x, column_right = page->Rect().Max.x;
        EXPECT_GE(text->x0, column_left);
        EXPECT_LE(text->x1, close->x0) << "the text runs under the close button";
        EXPECT_LE(close->x1, column_right);
        if (long_one) {
          // One line of text stays within 18 pixels, so a greater height means at least two lines.
          EXPECT_GT(text->height(), 18.0f) << "the long error is not wrapped";
        }
        // Everything drawn in the banner's rows, its frame included, ends inside the column
        // (the edge smoothing aside).
        const auto [left, right] = drawn_extent(*page, std::min(text->y0, close->y0) - 6.0f,
                                                std::max(text->y1, close->y1) + 6.0f);
        // One pixel is allowed because the smoothing of edges puts vertices slightly outside the
        // shape.
        EXPECT_GE(left, column_left - 1.0f);
        EXPECT_LE(right, column_right + 1.0f) << "the banner runs past the column's right edge";
      }
    }
  }
}

}  // namespace
}  // namespace kestrom::test

namespace kestrom::test {
namespace {

// Starts in the studio view with the publish dialog open, a finished offer and one clan of the
// user's own. The catalogue request of the first frame is already answered.
struct PublishWindow : PacksWindow {
  PublishWindow() {
    // The blanks around the title are there on purpose: the published title must arrive without
    // them.
    offer.title = "  My Crew Voiceover ";
    offer.ready = true;
    offer.build = [this](std::optional<fs::path> cover) -> Result<soundpacks::PublishBuild> {
      built_with = cover;
      return soundpacks::PublishBuild{};
    };
    catalogue({}, {});
    // The catalogue helper has no argument for clans, so a second answer is put together by hand
    // to bring the user's own clan.
    soundpacks::RemoteCatalogPayload payload;
    payload.my_clans = {"MINE"};
    event(gui::events::SoundPackCatalog{payload});
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(click("Voiceover Studio"));
  }
  // Adds to what the field already holds: "a" followed by "p" leaves "ap".
  void type_query(std::string_view text) {
    ASSERT_TRUE(w->gui.click("pub_clan_query", w->ui)) << w->gui.describe_items();
    w->gui.type_text(text, w->ui);
  }
  // The outer optional tells whether the build ran at all, the inner one which cover it got. Set
  // outside and empty inside means built without a cover.
  std::optional<std::optional<fs::path>> built_with;
};

TEST(PublishDialog, TheClanSearchWaitsForTwoCharactersAndThePauseAndDropsStaleAnswers) {
  PublishWindow t;
  ASSERT_TRUE(t.click("Clan / Alliance")) << t.w->gui.describe_items();
  EXPECT_TRUE(t.shows("+ My clan: [MINE]"));
  t.type_query("a");
  // A full second is well past the pause, so the missing lookup is due to the length of the query.
  t.w->gui.run_for(1.0, t.w->ui);
  EXPECT_TRUE(t.jobs->lookups.empty());
  EXPECT_FALSE(t.shows("No clans found")) << "no box for one character";

  t.type_query("p");
  // 0.2 s is short of the 380 ms pause; the further 0.3 s brings it to 0.5 s and the lookup
  // starts.
  t.w->gui.run_for(0.2, t.w->ui);
  EXPECT_TRUE(t.jobs->lookups.empty()) << "not before 380 ms";
  t.w->gui.run_for(0.3, t.w->ui);
  ASSERT_EQ(t.jobs->lookups, std::vector<std::string>{"ap"});
  EXPECT_TRUE(t.shows("Searching clans..."));
  // The number of the lookup in progress. Answers with a smaller one belong to an earlier query
  // and are ignored.
  const std::uint64_t seq = t.s().publish_clan_seq;

  // An older answer is dropped; the latest fills the box.
  t.event(gui::events::PublishClanSuggestions{"a", seq - 1, std::vector<gui::ClanSearchEntry>{{1, "OLD", "", 1}}});
  // The dropped answer must not end the search either, as the answer to "ap" is still to come.
  EXPECT_TRUE(t.s().publish_clan_searching);
  t.event(gui::events::PublishClanSuggestions{
      "ap", seq, std::vector<gui::ClanSearchEntry>{{2, "AP4CH", "Apache", 30}, {3, "MINE", "", 5}}});
  EXPECT_FALSE(t.s().publish_clan_searching);
  EXPECT_TRUE(t.shows("[AP4CH] Apache (30 members)")) << t.w->gui.describe_items();
  // A clan without a name is shown by its tag alone, without the member count.
  EXPECT_TRUE(t.shows("[MINE]"));

  // The own clan added from its chip: no chip any more, its suggestion row shows a tick and adds nothing.
  ASSERT_TRUE(t.click("+ My clan: [MINE]"));
  EXPECT_EQ(t.s().publish_allowed_clans, std::vector<std::string>{"MINE"});
  EXPECT_FALSE(t.shows("+ My clan: [MINE]"));
  EXPECT_TRUE(t.s().publish_clan_query.empty()) << "adding empties the search";

  // A failed lookup shows its message until the query changes.
  t.type_query("zz");
  t.w->gui.run_for(0.5, t.w->ui);
  t.event(gui::events::PublishClanSuggestions{"zz", t.s().publish_clan_seq, std::unexpected(std::string("API down"))});
  EXPECT_TRUE(t.shows("\u26A0 API down"));
  t.type_query("z");
  EXPECT_FALSE(t.shows("\u26A0 API down"));
}

TEST(PublishDialog, AddAcceptsSeveralTagsAndPublishSendsTheFields) {
  PublishWindow t;
  ASSERT_TRUE(t.click("Clan / Alliance"));
  // The field takes the same separators as the tag list. The 17-byte tag is too long and "Red"
  // repeats "red", which leaves two.
  t.type_query("red,blu;" + std::string(17, 'Q') + " Red");
  ASSERT_TRUE(t.click("Add"));
  EXPECT_EQ(t.s().publish_allowed_clans, (std::vector<std::string>{"red", "blu"}));
  EXPECT_TRUE(t.shows("[red] \u00D7"));
  // An added tag is drawn as a button, and clicking it takes the tag out again.
  ASSERT_TRUE(t.click("[blu] \u00D7"));
  EXPECT_EQ(t.s().publish_allowed_clans, std::vector<std::string>{"red"});

  // A change of visibility clears the last publish message; by code reads "Publish by code"
  // with the code field empty.
  t.s().publish_status = gui::TabMessage{"\u2717 old", gui::soundpack_colours::error};
  ASSERT_TRUE(t.click("By access code"));
  EXPECT_FALSE(t.s().publish_status);
  EXPECT_TRUE(t.shows("Publish by code"));
  ASSERT_TRUE(t.click("Clan / Alliance"));
  // The tag "red" has survived the change to access code and back, and is sent with the fields
  // below.
  ASSERT_TRUE(t.click("Publish for clans"));
  ASSERT_EQ(t.jobs->published.size(), 1u);
  const soundpacks::PublishInput& in = t.jobs->published[0];
  EXPECT_EQ(in.title, "My Crew Voiceover");
  EXPECT_EQ(in.visibility, "clan");
  EXPECT_EQ(in.allowed_clans, "red");
  EXPECT_EQ(in.lang, "RU");
  EXPECT_TRUE(t.s().publish_busy);
  EXPECT_TRUE(t.shows("Uploading..."));
  // The button stays in place under its busy label, so the second click lands on it and must start
  // nothing.
  ASSERT_TRUE(t.click("Uploading..."));
  EXPECT_EQ(t.jobs->published.size(), 1u) << "one upload at a time";
  // Runs the stored build on the test's thread, as the worker would before uploading. It shows
  // that the job leads back to the offer's own build function.
  ASSERT_TRUE(t.jobs->builds[0]());
  EXPECT_EQ(t.built_with, std::optional<std::optional<fs::path>>(std::optional<fs::path>()));

  const std::size_t catalogue_requests = t.jobs->catalog_codes.size();
  t.event(gui::events::SoundPackPublished{soundpacks::PublishReply{"id1", "approved", "clan", ""}});
  EXPECT_FALSE(t.s().publish_busy);
  EXPECT_TRUE(t.shows("\u2713 The voice pack is published in the catalog.")) << t.w->gui.describe_items();
  // A successful upload asks for the catalogue again, so the new pack can appear in the list.
  EXPECT_EQ(t.jobs->catalog_codes.size(), catalogue_requests + 1);
  t.event(gui::events::SoundPackPublished{soundpacks::PublishReply{"id2", "pending", "code", "XYZ-9"}});
  // For a pack shared by code the message gives the code, although the status is still "pending";
  // the user needs it to pass the pack on.
  EXPECT_TRUE(t.shows("\u2713 Published by access code: XYZ-9"));
}

}  // namespace
}  // namespace kestrom::test

namespace kestrom::test {

// The studio header counts the events with clips of the project the studio edits, so a clip
// added in the studio view shows there at once.
TEST(SoundPacksTab, TheStudioHeaderCountsClipsAddedInTheStudio) {
  WindowFixture::Options o;
  o.config.language = "en";
  o.config.telemetry_consent_asked = true;
  // Built from the plain fixture, because PacksWindow replaces the studio view with the publish
  // dialog alone.
  WindowFixture w(o);
  w.app->active_tab = gui::kTabSoundPacks;
  w.frames(2);
  ASSERT_NE(w.gui.find("Voiceover Studio"), nullptr) << w.gui.describe_items();
  ASSERT_TRUE(w.gui.click("Voiceover Studio", w.ui));
  // The clip has to go into the project that was read, so the read must be over before it is
  // added.
  ASSERT_TRUE(w.frames_until_studio_read());
  w.frames(2);
  // With no clips the header has no number at all, not even a zero.
  EXPECT_EQ(w.gui.find("Voiceover Studio (1)"), nullptr);
  // The clip is added through the studio's own function and not by a click, so the header has to
  // notice the change in the shared project by itself.
  gui::studio_window_add_clip(w.app->studio, "", 0, 0, std::vector<float>(24000, 0.25f), "tone");
  w.frames(2);
  EXPECT_NE(w.gui.find("Voiceover Studio (1)"), nullptr) << w.gui.describe_items();
}

}  // namespace kestrom::test
