// The clipboard between two processes of the real desktop (an X server of the test's own on
// Linux, the Windows clipboard under Wine), and the tray's field texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/key_state.h"
#include "platform/desktop/tray_icon.h"
#include "support/temp_dir.h"

namespace kestrom::platform {
namespace {

using namespace std::chrono_literals;

std::string to_hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    ChildOptions xo;
    xo.capture_stdout = true;
    auto x = spawn_child("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, xo);
    ASSERT_TRUE(x) << x.error().message;
    xvfb_ = x->release();
    auto number = xvfb_->read_stdout_line(30s);
    ASSERT_TRUE(number && !number->empty());
    display_ = ":" + *number;
    setenv("DISPLAY", display_.c_str(), 1);
#endif
  }
  static void TearDownTestSuite() {
    // The clipboard's owner keeps its connection; it stops owning when the server goes.
    delete xvfb_;
    xvfb_ = nullptr;
  }

  static std::unique_ptr<ChildProcess> probe(std::vector<std::string> args, bool with_stdin = false) {
    ChildOptions o;
    o.capture_stdout = true;
    o.pipe_stdin = with_stdin;
    auto child = spawn_child(test::program_path("clip_probe"), std::move(args), o);
    EXPECT_TRUE(child) << (child ? "" : child.error().message);
    return child ? std::move(*child) : nullptr;
  }
  static std::optional<std::string> read_from_other_process() {
    auto p = probe({"get"});
    if (!p) return std::nullopt;
    auto line = p->read_stdout_line(20s);
    p->wait(10s);
    if (!line || !line->starts_with("TEXT ")) return std::nullopt;
    std::string hex = line->substr(5), out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
  }

  static inline ChildProcess* xvfb_ = nullptr;
  static inline std::string display_;
};

TEST_F(Desktop, TextSetHereIsReadByAnotherProcessAndBack) {
  const std::vector<std::string> texts = {"JgTi 55.0%, Enem --%", "\xD0\x9E\xD0\xB1\xD1\x8A\xD0\xB5 48.7%", "a\nb",
                                          std::string(5000, 'x')};
  for (const std::string& t : texts) {
    ASSERT_TRUE(clipboard_set_text(t));
    EXPECT_EQ(read_from_other_process(), t) << t.size();
    EXPECT_EQ(clipboard_get_text(), t);
  }
  // Another process takes the clipboard: this one reads its text.
  auto owner = probe({"set", to_hex("from the probe \xE2\x9C\x93")}, true);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->read_stdout_line(20s), std::optional<std::string>("SET 1"));
  EXPECT_EQ(clipboard_get_text(), std::optional<std::string>("from the probe \xE2\x9C\x93"));
  owner->close_stdin();
  owner->wait(10s);
  // And this one can take it back.
  ASSERT_TRUE(clipboard_set_text("mine again"));
  EXPECT_EQ(read_from_other_process(), std::optional<std::string>("mine again"));
}

#ifndef _WIN32
TEST_F(Desktop, NumpadSixIsSeenDownWhileHeld) {
  EXPECT_FALSE(is_key_down(kVkNumpad6));
  auto run = [](const char* action) {
    ChildOptions o;
    auto c = spawn_child("/usr/bin/xdotool", {action, "KP_6"}, o);
    ASSERT_TRUE(c);
    (*c)->wait(20s);
  };
  run("keydown");
  bool seen = false;
  for (int i = 0; i < 100 && !seen; ++i) {
    seen = is_key_down(kVkNumpad6);
    if (!seen) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(is_key_down(kVkF8));
  run("keyup");
  bool released = false;
  for (int i = 0; i < 100 && !released; ++i) {
    released = !is_key_down(kVkNumpad6);
    if (!released) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(released);
}
#endif

TEST(TrayTexts, FieldsAreCutInUtf16Units) {
  EXPECT_EQ(tray_tooltip_units(std::string(200, 'a')).size(), 127u);
  EXPECT_EQ(balloon_title_units(std::string(100, 'b')).size(), 63u);
  EXPECT_EQ(balloon_text_units(std::string(300, 'c')).size(), 255u);
  // Cyrillic letters are one unit each, not two bytes.
  std::string cyr;
  for (int i = 0; i < 100; ++i) cyr += "\xD0\x96";
  EXPECT_EQ(balloon_title_units(cyr).size(), 63u);
  // A title's line breaks become blanks; the body keeps its line feeds only.
  EXPECT_EQ(balloon_title_units("one\r\ntwo"), u"one  two");
  EXPECT_EQ(balloon_text_units("one\r\ntwo"), u"one\ntwo");
  // A pair of surrogates is never cut in half.
  std::string emoji = std::string(126, 'x') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(tray_tooltip_units(emoji).size(), 126u);
}

}  // namespace
}  // namespace kestrom::platform
