// The window's log: 500 time-stamped lines at most, oldest dropped first; the log panel's
// buttons; shown only through the debug-log gate and the panel flag.
#include <gtest/gtest.h>

#include "gui/window/window_log.h"
#include "gui_window/support/window_fixture.h"

namespace kestrom::test {
namespace {

using namespace gui;

TEST(WindowLog, KeepsTheLast500LinesWithTheirTimePrefix) {
  // The fixed clock makes the prefix predictable, so whole lines can be compared.
  WindowLog log(WindowLog::kCapacity, [] { return std::string("01:02:03"); });
  for (int i = 0; i < 500; ++i) log.push("line " + std::to_string(i));
  EXPECT_EQ(log.size(), 500u);
  EXPECT_EQ(log.lines().front(), "[01:02:03] line 0");
  log.push("line 500");
  EXPECT_EQ(log.size(), 500u);
  EXPECT_EQ(log.lines().front(), "[01:02:03] line 1");
  EXPECT_EQ(log.lines().back(), "[01:02:03] line 500");
  for (int i = 0; i < 1000; ++i) log.push("more");
  EXPECT_EQ(log.size(), 500u);
}

TEST(WindowLog, JoinsLinesWithoutATrailingBreak) {
  WindowLog log(10, [] { return std::string("00:00:00"); });
  EXPECT_EQ(log.joined(), "");
  log.push("a");
  log.push("b");
  EXPECT_EQ(log.joined(), "[00:00:00] a\n[00:00:00] b");
}

TEST(WindowLog, LocalClockTextIsTwoDigitsEach) {
  const std::string t = local_clock_text();
  // The size is asserted first because the checks below index into the string.
  ASSERT_EQ(t.size(), 8u);
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
}

TEST(LogPanel, HiddenAtStartEvenWithTheGateOpen) {
  WindowFixture::Options o;
  // The gate and the panel flag are both needed, so the gate is opened here and the flag is
  // switched on only after the first frame.
  o.debug_gate = true;
  o.config.language = "en";
  WindowFixture w(o);
  w.frame();
  EXPECT_FALSE(w.gui.find("Clear Log"));
  w.app->log_panel_visible = true;
  w.frame();
  EXPECT_TRUE(w.gui.find("Clear Log")) << w.gui.describe_items();
  // Without the gate the flag alone shows nothing.
  *w.gate = false;
  w.frame();
  EXPECT_FALSE(w.gui.find("Clear Log"));
}

TEST(LogPanel, ButtonsClearCopyResetAndClose) {
  WindowFixture::Options o;
  o.debug_gate = true;
  o.config.language = "en";
  WindowFixture w(o);
  w.app->log_panel_visible = true;
  for (int i = 0; i < 600; ++i) w.app->log().push("x");
  w.frame();
  ASSERT_TRUE(w.gui.click("Copy Log", w.ui)) << w.gui.describe_items();
  const std::string copied = ImGui::GetClipboardText() ? ImGui::GetClipboardText() : "";
  // 600 pushes leave 500 lines, and joining them without a trailing break gives 499 breaks.
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 499);
  // The line reporting the copy is logged after the text is taken, so it is the newest line in the
  // log but absent from the clipboard.
  EXPECT_EQ(copied.find("copied"), std::string::npos);
  EXPECT_EQ(w.app->log().lines().back(), "[12:34:56] Log copied to clipboard.");

  ASSERT_TRUE(w.gui.click("Clear Log", w.ui));
  // Clearing empties the log and then logs its own line, which leaves one line and not zero.
  ASSERT_EQ(w.app->log().size(), 1u);
  EXPECT_EQ(w.app->log().lines().front(), "[12:34:56] Log cleared.");
  w.frame();  // the panel shrinks to its one line

  ASSERT_TRUE(w.gui.click("Reset Battle Cache", w.ui));
  // Comparing the whole vector also proves that the copy and clear clicks before this one recorded
  // no action.
  EXPECT_EQ(w.actions, std::vector<std::uint8_t>{0});

  ASSERT_TRUE(w.gui.click("\u2715", w.ui));
  EXPECT_FALSE(w.app->log_panel_visible);
  w.frame();
  EXPECT_FALSE(w.gui.find("Clear Log"));
  // Reopened, it still holds its lines.
  w.app->log_panel_visible = true;
  w.frame();
  EXPECT_EQ(w.app->log().size(), 1u);
}

TEST(LogPanel, CopyOfAnEmptyLogCopiesNothingThenLogsOneLine) {
  WindowFixture::Options o;
  o.debug_gate = true;
  o.config.language = "en";
  WindowFixture w(o);
  w.app->log_panel_visible = true;
  // Cleared directly on the log, because the button would leave its "Log cleared." line behind.
  w.app->log().clear();
  w.frame();
  ASSERT_TRUE(w.gui.click("Copy Log", w.ui));
  // EXPECT_STREQ tells a null pointer from an empty string, so the clipboard must hold "" here.
  EXPECT_STREQ(ImGui::GetClipboardText(), "");
  EXPECT_EQ(w.app->log().size(), 1u);
}

}  // namespace
}  // namespace kestrom::test
