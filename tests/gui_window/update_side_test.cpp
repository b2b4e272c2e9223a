// The window's side of self-update on the headless harness: the update box on the System
// tab, the update events, the mandatory lock (held back while a battle runs) and its screen.
#include <gtest/gtest.h>

#include "gui/window/update_side.h"
#include "http_standin.h"
#include "runtime/runtime.h"
#include "updater/update_check.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace gui;

// An offer with the fields the window reads. The build time ts matters as much as the version: two
// offers with equal version and ts count as the same one, so tests that want a new offer change
// it. The checksum has the length of a SHA-256 in hex, 64 characters.
updater::RemoteVersionInfo offer(std::string version, bool mandatory = false, std::uint64_t ts = 7) {
  updater::RemoteVersionInfo info;
  info.version = std::move(version);
  info.download_url = "https://www.kestrom.invalid/dl/KestromOverlay.exe";
  info.checksum_sha256 = std::string(64, 'a');
  info.is_mandatory = mandatory;
  info.build_ts = ts;
  return info;
}

WindowFixture::Options english() {
  WindowFixture::Options o;
  o.config.language = "en";
  return o;
}

// Returns the matching lines rather than a yes or no, because the tests count them to catch an
// offer that is logged twice.
std::vector<std::string> log_lines_containing(WindowFixture& w, std::string_view part) {
  std::vector<std::string> out;
  for (const auto& line : w.app->log().lines()) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST(UpdateBox, CheckOfferDownloadProgressAndFailure) {
  WindowFixture w(english());
  w.app->active_tab = kTabSystem;
  w.frames(2);
  // Before any check: the idle text, and the install button does nothing.
  EXPECT_TRUE(w.gui.find("Current application version:"));
  EXPECT_TRUE(w.gui.find("Click 'Check for Updates' to check.")) << w.gui.describe_items();
  // The click finds the button and succeeds even though it is disabled; the empty download list is
  // the proof.
  ASSERT_TRUE(w.gui.click("Download & Install Update", w.ui));
  EXPECT_TRUE(w.update_downloads.empty());
  EXPECT_FALSE(w.app->update_in_progress);

  ASSERT_TRUE(w.gui.click("Check for Updates", w.ui));
  ASSERT_EQ(w.update_checks.size(), 1u);
  // The fixture records the check instead of making it. The answer is played by the test, which
  // sends the events a finished check would send.
  EXPECT_EQ(w.update_checks[0], w.shared->copy().update_url);
  EXPECT_EQ(w.app->update_status.text, "Connecting to update server...");
  EXPECT_EQ(w.app->update_status.colour, (theme::Rgba{56, 189, 248, 255}));
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] Checking for updates...");

  // Events go through the app's channel and are handled while frames are drawn, so nothing changes
  // in the window before the next line.
  w.app->sender().send(events::UpdateInfo{offer("v1.4.6")});
  w.frames(2);
  EXPECT_TRUE(w.gui.find("New Update Available: v1.4.6")) << w.gui.describe_items();
  ASSERT_TRUE(w.gui.click("Download & Install Update", w.ui));
  ASSERT_EQ(w.update_downloads.size(), 1u);
  EXPECT_EQ(w.update_downloads[0].download_url, "https://www.kestrom.invalid/dl/KestromOverlay.exe");
  // The checksum of the offer has to travel with the download request, since the downloaded file
  // is checked against it.
  EXPECT_EQ(w.update_downloads[0].checksum, std::string(64, 'a'));
  EXPECT_EQ(w.update_downloads[0].language, i18n::UiLanguage::english);
  EXPECT_TRUE(w.app->update_in_progress);
  EXPECT_EQ(w.app->update_status.text, "Downloading and installing update...");
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] Downloading update...");

  // While it runs the button is off and the bar shows the sizes.
  w.app->sender().send(events::UpdateProgress{1572864, 12582912, 0.125f});
  w.frames(2);
  EXPECT_TRUE(w.gui.find("update_progress 1.5 MB / 12.0 MB")) << w.gui.describe_items();
  ASSERT_TRUE(w.gui.click("Download & Install Update", w.ui));
  EXPECT_EQ(w.update_downloads.size(), 1u);

  // A failure ends the download but keeps the offer. The bar goes, the button works again, and the
  // second click below starts another download without a new check.
  w.app->sender().send(events::UpdateFailed{"Failed to save update file to disk.", false});
  w.frames(2);
  EXPECT_FALSE(w.app->update_in_progress);
  EXPECT_FALSE(w.gui.find("update_progress 1.5 MB / 12.0 MB"));
  EXPECT_EQ(w.app->update_status.text, "\u2717 Failed to save update file to disk.");
  EXPECT_EQ(w.app->update_status.colour, (theme::Rgba{248, 113, 113, 255}));
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] \u2717 Failed to save update file to disk.");
  EXPECT_TRUE(w.gui.find("\u2717 Failed to save update file to disk."));
  ASSERT_TRUE(w.gui.click("Download & Install Update", w.ui));
  EXPECT_EQ(w.update_downloads.size(), 2u);
}

// A periodic check repeats the same offer every 90 seconds: the window logs and notifies it
// once, and again only for another build.
// A long status line (Russian in the narrowest window) wraps inside its card, in the update
// box of the System tab and on the mandatory screen alike.
TEST(UpdateBox, ALongStatusLineWrapsInItsCard) {
  const std::string status =
      "\u2717 \u041d\u0435 \u0443\u0434\u0430\u043b\u043e\u0441\u044c \u043f\u0440\u043e\u0432\u0435\u0440\u0438\u0442\u044c "
      "\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u044f: \u0441\u0435\u0440\u0432\u0435\u0440 "
      "\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0439 \u043d\u0435 \u043e\u0442\u0432\u0435\u0442\u0438\u043b "
      "\u0432\u043e\u0432\u0440\u0435\u043c\u044f, \u043f\u043e\u0432\u0442\u043e\u0440\u0438\u0442\u0435 "
      "\u043f\u043e\u043f\u044b\u0442\u043a\u0443 \u043f\u043e\u0437\u0436\u0435 \u0438\u043b\u0438 "
      "\u0441\u043a\u0430\u0447\u0430\u0439\u0442\u0435 \u0443\u0441\u0442\u0430\u043d\u043e\u0432\u0449\u0438\u043a "
      "\u0441 \u0441\u0430\u0439\u0442\u0430";
  for (const bool mandatory : {false, true}) {
    SCOPED_TRACE(mandatory ? "mandatory screen" : "update box");
    WindowFixture::Options o;
    o.config.language = "ru";
    o.display_width = 780.0f;
    WindowFixture w(o);
    w.app->active_tab = kTabSystem;
    w.frame();
    // No battle is running, so the mandatory offer locks the window at once and the same status
    // line is drawn on the other screen.
    if (mandatory) {
      w.app->sender().send(events::UpdateInfo{offer("v1.5.0", true)});
      w.frames(2);
      ASSERT_TRUE(w.app->mandatory_lock);
    }
    // Set after the offer was handled, because handling an offer writes a status of its own and
    // would replace this one.
    w.app->update_status = StatusLine{status, theme::rgb(248, 113, 113)};
    w.frames(2);
    const GuiItem* line = w.gui.find(status);
    ASSERT_NE(line, nullptr) << w.gui.describe_items();
    // The window is 780 wide, so the text's right edge may reach 766. One unwrapped line of this
    // length would go far past it.
    EXPECT_LE(line->x1, 780.0f - 14.0f) << "the status runs past its card";
  }
}

TEST(UpdateEvents, TheSameOfferIsLoggedAndAnnouncedOnce) {
  WindowFixture w(english());
  w.frame();
  // All three wait in the channel and are handled in the one frame below, so the repeat has to be
  // noticed from offer to offer and not from frame to frame.
  for (int i = 0; i < 3; ++i) w.app->sender().send(events::UpdateInfo{offer("v1.4.6")});
  w.frame();
  EXPECT_EQ(log_lines_containing(w, "New version available").size(), 1u);
  EXPECT_EQ(w.balloons.size(), 1u);
  EXPECT_EQ(w.balloons[0], (std::pair<std::string, std::string>{"New Update Available", "Update available: v1.4.6"}));
  // A rebuilt offer of the same version (other build time) is news.
  w.app->sender().send(events::UpdateInfo{offer("v1.4.6", false, 8)});
  w.frame();
  EXPECT_EQ(log_lines_containing(w, "New version available: v1.4.6!").size(), 2u);
  EXPECT_EQ(w.balloons.size(), 2u);
  // Same version as the running one: the patch title.
  w.app->sender().send(events::UpdateInfo{offer("1.4.5.0", false, 9)});
  w.frame();
  EXPECT_EQ(w.app->update_status.text, "Intermediate update (patch): 1.4.5.0");
  EXPECT_EQ(w.balloons.back().first, "Intermediate update (patch)");
}

TEST(MandatoryUpdate, LocksOnlyAfterTheBattleEnds) {
  WindowFixture w(english());
  // Hidden on purpose: the lock has to bring the window back by itself once the battle is over.
  w.host.is_visible = false;  // closed to the tray during the battle
  w.frame();
  *w.battle = true;
  // Sent twice, as a repeated check would do, while the lock is pending. The deferred line must
  // still be logged once.
  for (int i = 0; i < 2; ++i) w.app->sender().send(events::UpdateInfo{offer("v1.5.0", true)});
  w.gui.run_for(5.0, w.ui);
  EXPECT_FALSE(w.app->mandatory_lock);
  // The offer is remembered here while mandatory_lock stays off. Exactly one of the two flags is
  // set at a time in this test: pending during the battle, lock after it.
  EXPECT_TRUE(w.app->mandatory_pending);
  EXPECT_EQ(log_lines_containing(w, "MANDATORY UPDATE AVAILABLE: v1.5.0 (deferred until battle ends)").size(), 1u);
  EXPECT_TRUE(w.gui.find("monolith_sidebar") || w.gui.find("Pallisk")) << w.gui.describe_items();
  EXPECT_FALSE(w.gui.find("\u26A0\uFE0F MANDATORY UPDATE REQUIRED"));
  EXPECT_TRUE(w.balloons.empty());  // held back like every notification

  *w.battle = false;
  // Half a second of frames is enough for the window to see that the battle has ended and to turn
  // the pending offer into the lock.
  w.gui.run_for(0.5, w.ui);
  EXPECT_TRUE(w.app->mandatory_lock);
  EXPECT_FALSE(w.app->mandatory_pending);
  EXPECT_TRUE(w.host.is_visible) << "the lock shows the hidden window";
  EXPECT_EQ(log_lines_containing(w, "Applying deferred mandatory update lock in Hangar.").size(), 1u);
  EXPECT_TRUE(w.gui.find("\u26A0\uFE0F MANDATORY UPDATE REQUIRED")) << w.gui.describe_items();
  EXPECT_TRUE(w.gui.find("Current version (v1.4.5) is outdated. Mandatory version (v1.5.0) is available. Please "
                         "install the update to continue using the overlay."));
  EXPECT_FALSE(w.gui.find("Pallisk"));
  // The notification held back during the battle is delivered now, and the two equal offers give
  // one.
  EXPECT_EQ(w.balloons.size(), 1u);

  // The close button neither hides nor ends the locked window.
  w.host.request_close();
  w.frame();
  // The close request is withdrawn, not just ignored: left standing, it would still end the window
  // later.
  EXPECT_FALSE(w.host.close_requested());
  EXPECT_EQ(w.host.hide_calls, 0);
  EXPECT_EQ(w.exits, 0);

  ASSERT_TRUE(w.gui.click("\U0001F680 UPDATE & RESTART", w.ui)) << w.gui.describe_items();
  ASSERT_EQ(w.update_downloads.size(), 1u);
  w.app->sender().send(events::UpdateProgress{1572864, 12582912, 0.125f});
  w.frames(2);
  // The fraction 0.125 is 12.5 percent and is shown as a whole number, 12%.
  EXPECT_TRUE(w.gui.find("12%"));
  EXPECT_TRUE(w.gui.find("1.5 MB / 12.0 MB"));
  // While the download runs there is no way out through the exit button. It returns after the
  // failure below, so a user whose update cannot be installed is not stuck.
  EXPECT_FALSE(w.gui.find("EXIT APPLICATION"));
  w.app->sender().send(events::UpdateFailed{"Update file integrity check failed. Please try again.", false});
  w.frames(2);
  EXPECT_TRUE(w.gui.find("\u2717 Update file integrity check failed. Please try again."));
  ASSERT_TRUE(w.gui.click("EXIT APPLICATION", w.ui));
  EXPECT_EQ(w.exits, 1);
}

TEST(MandatoryUpdate, OutsideABattleTheLockComesAtOnceAndShowsTheWindow) {
  WindowFixture w(english());
  w.host.is_visible = false;
  w.frame();
  auto info = offer("v1.5.0", true);
  // The heading up to the colon is dropped, the rest is split at the semicolon and the closing
  // full stop goes, which leaves the rows "Fixed A" and "Added B".
  info.changelog_en = "Kestrom Overlay v1.5.0: Fixed A; Added B.";
  w.app->sender().send(events::UpdateInfo{info});
  w.frames(2);
  EXPECT_TRUE(w.app->mandatory_lock);
  EXPECT_TRUE(w.host.is_visible);
  EXPECT_EQ(log_lines_containing(w, "MANDATORY UPDATE AVAILABLE: v1.5.0!").size(), 1u);
  EXPECT_TRUE(w.gui.find("UPDATE"));
  EXPECT_TRUE(w.gui.find("Changelog:"));
  EXPECT_TRUE(w.gui.find("Fixed A"));
  EXPECT_TRUE(w.gui.find("Added B"));
}

TEST(MandatoryUpdate, ARebuiltPatchHasItsOwnScreen) {
  WindowFixture w(english());
  w.frame();
  auto info = offer("1.4.5.0", true);
  // A changelog is given on purpose: the patch screen must leave it out even when there is one.
  info.changelog = "Kestrom Overlay 1.4.5.0: something; else";
  w.app->sender().send(events::UpdateInfo{info});
  w.frames(2);
  EXPECT_TRUE(w.gui.find("PATCH")) << w.gui.describe_items();
  EXPECT_TRUE(w.gui.find("INTERMEDIATE UPDATE"));
  EXPECT_TRUE(w.gui.find("Intermediate Update (Patch) Available"));
  EXPECT_FALSE(w.gui.find("Changelog:"));
}

// The tasks behind the check button and the window's first check, against a stand-in server.
TEST(UpdateTasks, ManualCheckReportsEveryOutcomeTheDelayedOneOnlyOffers) {
  struct Case {
    const char* name;
    StandInReply reply;
    std::vector<std::string> manual;  // what the manual check sends, in order
    // True when the delayed check should pass on the offer. In the other two cases it has to send
    // nothing at all, not even a log line.
    bool delayed_offers;
  };
  const std::string offer_json =
      R"({"version":"v1.4.6","download_url":"https://www.kestrom.invalid/d.exe","is_mandatory":true})";
  const std::vector<Case> cases = {
      {"newer", StandInReply::json(200, offer_json), {"info v1.4.6"}, true},
      {"same", StandInReply::json(200, R"({"version":"v1.4.5","download_url":"https://www.kestrom.invalid/d.exe"})"),
       {"log \u2713 You already have the latest version (v1.4.5)",
        "status \u2713 You already have the latest version (v1.4.5) 52,211,153"},
       false},
      {"server error",
       StandInReply::json(500, "{}"),
       {"log \u2717 Update server is temporarily unavailable. Please try again later.",
        "status \u2717 Update server is temporarily unavailable. Please try again later. 248,113,113"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpStandIn server([&](const StandInRequest&) { return c.reply; });
    // Turns the events into plain strings, so one comparison checks their kind, text, colour and
    // order. Events of other types are skipped.
    auto drain = [](GuiEventReceiver& receiver) {
      std::vector<std::string> out;
      while (auto e = receiver.try_recv()) {
        if (auto* log = std::get_if<events::Log>(&*e)) out.push_back("log " + log->text);
        if (auto* st = std::get_if<events::UpdateStatus>(&*e)) {
          out.push_back("status " + st->text + " " + std::to_string(st->colour[0]) + "," +
                        std::to_string(st->colour[1]) + "," + std::to_string(st->colour[2]));
        }
        if (auto* info = std::get_if<events::UpdateInfo>(&*e)) out.push_back("info " + info->info.version);
      }
      return out;
    };
    // The update check keeps state between calls, so it is cleared before each check and once more
    // at the end. Otherwise the result of one case could change the next.
    updater::reset_update_check_state_for_test();
    auto [sender, receiver] = make_gui_event_channel();
    // block_on returns when the task is finished, so everything it sent is already in the channel
    // and drain need not wait.
    runtime::block_on(updater_check_on_start_task(server.url("/v.json"), i18n::UiLanguage::english, sender, nullptr));
    EXPECT_EQ(drain(receiver), c.manual);

    updater::reset_update_check_state_for_test();
    const auto started = std::chrono::steady_clock::now();
    runtime::block_on(updater_delayed_check_task(server.url("/v.json"), i18n::UiLanguage::english, sender, nullptr));
    // Only a lower bound in real time, as the check itself and a busy machine add to the delay.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    EXPECT_EQ(drain(receiver), c.delayed_offers ? std::vector<std::string>{"info v1.4.6"} : std::vector<std::string>{});
  }
  updater::reset_update_check_state_for_test();
}

TEST(UpdateTexts, ProgressAndChangelogRows) {
  EXPECT_EQ(update_progress_text(1572864, 12582912), "1.5 MB / 12.0 MB");
  // An unknown size of 0 is printed like any other.
  EXPECT_EQ(update_progress_text(0, 0), "0.0 MB / 0.0 MB");
  struct Case {
    std::string text;
    std::vector<std::string> rows;
  };
  // The heading is dropped when it names the product, with or without the version; "Notes:" does
  // not, so it stays in its row. In the second case the dots after "two" are trimmed and the blank
  // piece between the semicolons gives no row.
  const std::vector<Case> cases = {
      {"Kestrom Overlay v1.5.0: Fixed A; Added B.", {"Fixed A", "Added B"}},
      {"Release of Kestrom Overlay: one; two..;  ; three", {"one", "two", "three"}},
      {"Notes: a; b", {"Notes: a", "b"}},
      {"Only one line.", {"Only one line"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(changelog_rows(c.text, "v1.5.0"), c.rows) << c.text;
  EXPECT_EQ(changelog_body("Kestrom Overlay v1.5.0: one line", "v1.5.0"), "one line");

  updater::RemoteVersionInfo info;
  info.changelog = "ru";
  // Spaces alone count as missing, so English falls back to the general changelog, while the
  // filled Ukrainian one is used as it is.
  info.changelog_en = "   ";
  info.changelog_uk = "uk";
  EXPECT_EQ(changelog_for(info, i18n::UiLanguage::english), "ru");
  EXPECT_EQ(changelog_for(info, i18n::UiLanguage::ukrainian), "uk");
  EXPECT_EQ(changelog_for(info, i18n::UiLanguage::russian), "ru");
}

}  // namespace
}  // namespace kestrom::test
