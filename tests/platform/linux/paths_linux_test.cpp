/*
 * Runs Linux platform functions on tables of inputs and compares the results with fixed answers.
 * The environment cases change variables through ScopedEnv inside a block or a loop pass, so the
 * functions under test must read the environment at each call; a value kept from an earlier case
 * would fail the next one. Argument decoding is checked twice, by a direct call and through a
 * started probe process.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "platform/desktop/ui_language.h"
#include "probe.h"

namespace kestrom::test {
namespace {

using Opt = std::optional<std::string>;

struct XdgCase {
  Opt xdg_data_home;
  Opt home;
  Opt expected;
};

// The answer is XDG_DATA_HOME when that is an absolute path, otherwise HOME plus .local/share, and
// nothing when HOME is missing or relative too. With "relative/dir" and "/home/u" the result is
// /home/u/.local/share.
TEST(PathsLinux, DataFolderFollowsXdgRules) {
  const std::vector<XdgCase> cases = {
      {"/data/xdg", "/home/u", "/data/xdg"},
      {std::nullopt, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative/dir", "/home/u", "/home/u/.local/share"},  // relative values are ignored
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "not/absolute", std::nullopt},
      {"/data/xdg", std::nullopt, "/data/xdg"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    // Both functions give the same folder on Linux, so one expected value serves for both.
    auto parent = platform::install_parent_dir();
    auto data = platform::local_app_data_dir();
    const Opt got_parent = parent ? Opt(parent->string()) : std::nullopt;
    const Opt got_data = data ? Opt(data->string()) : std::nullopt;
    EXPECT_EQ(got_parent, c.expected) << c.xdg_data_home.value_or("<unset>") << " / " << c.home.value_or("<unset>");
    EXPECT_EQ(got_data, c.expected);
  }
  EXPECT_EQ(platform::install_dir_fallback(), "/opt/KestromOverlay");
  EXPECT_EQ(platform::installed_exe_name(), "kestrom_overlay");
}

TEST(PathsLinux, ConfigFolderFollowsXdgRules) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(platform::user_config_dir(), std::filesystem::path("/cfg"));
  }
  // The inner guard has ended here. Unsetting the variable keeps a value from the session that
  // runs the tests out of the check.
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(platform::user_config_dir(), std::filesystem::path("/home/u/.config"));
}

TEST(PathsLinux, InvalidUtf8ValueReadsAsUnset) {
  // The bytes \xff and \xfe never occur in UTF-8. The variable is set without a guard, so its name
  // is unique and it is removed by hand below.
  const std::string name = unique_name("KESTROM_BAD");
  ::setenv(name.c_str(), "bad \xff\xfe value", 1);
  EXPECT_EQ(platform::get_env(name), std::nullopt);
  ::unsetenv(name.c_str());
}

TEST(ProcessLinux, InvalidUtf8ArgumentsGetReplacementCharacters) {
  char prog[] = "/usr/bin/prog";
  char good[] = "--tray";
  // The literal is split because a hex escape takes in the hex digits after it, and the "a" of
  // "ay" is one.
  char bad[] = "--tr\xff" "ay";
  char cut[] = "ab\xd0";  // a two-byte character without its second byte
  char* argv[] = {prog, good, bad, cut, nullptr};
  // EF BF BD is U+FFFD in UTF-8. The stray byte and the cut-off character each become one of
  // these, and the text around them stays.
  const std::vector<std::string> expected = {"/usr/bin/prog", "--tray", "--tr\xef\xbf\xbd" "ay", "ab\xef\xbf\xbd"};
  EXPECT_EQ(platform::command_line_arguments(4, argv), expected);

  // The same through a real process start.
  auto child = start_probe({"echo", "x\xffy"});
  ASSERT_TRUE(child);
  const auto lines = read_all_lines(*child);
  // Must stop the test on a wrong count, because lines[2] is read next.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "arg:x\xef\xbf\xbdy");
}

// Linux keeps 16 bytes for a thread name, the closing NUL included, and pthread_setname_np rejects
// a longer name instead of cutting it.
TEST(ProcessLinux, ThreadNameIsCutToFifteenBytesWithoutSplittingCharacters) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"tray-host", "tray-host"},
      {"exactly-15-char", "exactly-15-char"},
      {"a-much-longer-thread-name", "a-much-longer-t"},
      {"голосовой-поток", "голосов"},  // 7 two-byte letters fit, the 8th would be split
  };
  for (const auto& c : cases) {
    std::string got;
    // A thread of its own leaves the test runner's name alone. The join makes got complete before
    // it is compared.
    std::thread([&] {
      platform::set_current_thread_name(c.name);
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
      got = buffer;
    }).join();
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The order is LC_ALL, LC_MESSAGES, LANG, and an empty value counts as unset: with "" and en_GB
// the answer is English although LANG is Russian. A set value decides even when it names no known
// language, so "C" in LC_ALL hides ru_RU in LANG. The language code must match as a whole, which
// makes "eng" other.
TEST(UiLanguageLinux, FirstSetLocaleVariableDecides) {
  using platform::OsLanguage;
  struct Case {
    Opt lc_all, lc_messages, lang;
    OsLanguage expected;
  };
  const std::vector<Case> cases = {
      {"ru_RU.UTF-8", "en_US.UTF-8", "en_US.UTF-8", OsLanguage::russian},
      {"", "en_GB.UTF-8", "ru_RU.UTF-8", OsLanguage::english},
      {std::nullopt, std::nullopt, "ru_UA.UTF-8", OsLanguage::russian},
      {std::nullopt, std::nullopt, "en", OsLanguage::english},
      {std::nullopt, std::nullopt, "ru@latin", OsLanguage::russian},
      {std::nullopt, std::nullopt, "uk_UA.UTF-8", OsLanguage::other},
      {std::nullopt, std::nullopt, "de_DE", OsLanguage::other},
      {"C", std::nullopt, "ru_RU.UTF-8", OsLanguage::other},
      {"POSIX", std::nullopt, "en_US", OsLanguage::other},
      {"C.UTF-8", std::nullopt, "en_US", OsLanguage::other},
      {std::nullopt, std::nullopt, "eng", OsLanguage::other},
      {std::nullopt, std::nullopt, std::nullopt, OsLanguage::other},
  };
  for (const auto& c : cases) {
    ScopedEnv all("LC_ALL", c.lc_all);
    ScopedEnv messages("LC_MESSAGES", c.lc_messages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(platform::os_ui_language(), c.expected)
        << c.lc_all.value_or("-") << " " << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace kestrom::test
