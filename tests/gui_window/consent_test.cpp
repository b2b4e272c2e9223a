// The error-report consent dialog: shown only for an installed copy that has not asked yet
// and has no mandatory-update lock; either answer is stored, saved and ends the dialog.
#include <gtest/gtest.h>

#include "gui/window/report_contents_list.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

TEST(ConsentDialog, ShowsOnlyWhenItShould) {
  struct Case {
    const char* name;
    bool installed;
    bool asked;
    bool mandatory_lock;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"installed, not asked", true, false, false, true},
      {"portable copy", false, false, false, false},
      {"already asked", true, true, false, false},
      {"mandatory update lock", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowFixture::Options o;
    o.installed = c.installed;
    o.config.telemetry_consent_asked = c.asked;
    WindowFixture w(o);
    w.app->mandatory_lock = c.mandatory_lock;
    w.frame();
    EXPECT_EQ(w.app->consent_dialog_wanted(), c.shown);
    EXPECT_EQ(w.gui.find(std::string(i18n::texts(i18n::UiLanguage::ukrainian).telem_consent_allow)) != nullptr,
              c.shown);
  }
}

TEST(ConsentDialog, EitherAnswerIsSavedAndTheDialogIsGoneNextFrame) {
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "allow" : "decline");
    WindowFixture::Options o;
    o.installed = true;
    o.config.language = "en";
    WindowFixture w(o);
    w.frames(2);  // the dialog sizes itself on its first frame
    const auto& t = i18n::texts(i18n::UiLanguage::english);
    const std::uint64_t revision = settings::SettingsRevision::current();
    ASSERT_TRUE(w.gui.click(std::string(allow ? t.telem_consent_allow : t.telem_consent_decline), w.ui))
        << w.gui.describe_items();
    EXPECT_EQ(settings::SettingsRevision::current(), revision + 1);
    ASSERT_TRUE(w.saved_exists());
    const settings::AppConfig saved = w.saved();
    EXPECT_TRUE(saved.telemetry_consent_asked);
    EXPECT_EQ(saved.telemetry_enabled, allow);
    EXPECT_EQ(w.resends, 1);
    w.frame();
    EXPECT_FALSE(w.gui.find(std::string(t.telem_consent_allow)));
    EXPECT_FALSE(w.gui.find(std::string(t.telem_consent_decline)));
  }
}

// Under its question the dialog lists what an automatic report carries, from the list the
// reports are checked against; the diagnostic report's own parts are not among them.
TEST(ConsentDialog, ListsWhatAReportCarries) {
  using telemetry::ReportScope;
  for (const char* language : {"uk", "en", "ru"}) {
    SCOPED_TRACE(language);
    WindowFixture::Options o;
    o.installed = true;
    o.config.language = language;
    WindowFixture w(o);
    w.frames(2);
    const i18n::Texts& t = i18n::texts(i18n::parse_language(language));
    for (ReportScope scope : {ReportScope::every_report, ReportScope::fault_reports}) {
      for (std::string_view text : gui::report_content_texts(t, scope)) {
        EXPECT_TRUE(w.gui.find("\u2022 " + std::string(text))) << text << "\n" << w.gui.describe_items();
      }
    }
    for (std::string_view text : gui::report_content_texts(t, ReportScope::diagnostic_only)) {
      EXPECT_FALSE(w.gui.find("\u2022 " + std::string(text))) << text;
    }
    EXPECT_TRUE(w.gui.find("\u2022 " + std::string(t.telem_item_machine_id)));
  }
}

TEST(ConsentDialog, TheBackdropTakesClicksMeantForTheWindow) {
  WindowFixture::Options o;
  o.installed = true;
  WindowFixture w(o);
  w.frame();
  const GuiItem* nav = w.gui.find("Зв'язок");
  ASSERT_TRUE(nav) << w.gui.describe_items();
  w.gui.click_at(nav->centre(), w.ui);
  EXPECT_EQ(w.app->active_tab, gui::kTabOverlay);
}

}  // namespace
}  // namespace kestrom::test
