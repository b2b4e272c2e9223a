/*
 * Checks how the yt-dlp executable is verified, located, recognised as installed and deleted,
 * using plain strings and dummy files instead of a download. The checksum-list parser and the
 * redirect filter are fed strings alone. The folder tests share a fixture that moves the data
 * folder to a temporary one, so a dummy of a chosen size lands exactly where the path functions
 * look. Existence, installation and deletion are then judged by what lies there.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/files/paths.h"
#include "scoped_env.h"
#include "soundpack_studio/import/yt_dlp_tool.h"
#include "support/temp_dir.h"

namespace kestrom::studio {
namespace {

namespace fs = std::filesystem;
using kestrom::test::TempDir;

const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The digest comes back in lower case however the list spells it. The name must match as a whole,
// apart from case and leading stars, so "yt-dlp" and "yt-dlp.exe.zip" are passed over.
TEST(Sha256Sums, EntryIsFoundByNameIgnoringCaseAndStars) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    std::string list;
    std::optional<std::string> digest;
  };
  const std::vector<Case> cases = {
      {kDigest + "  yt-dlp.exe\n", kDigest},
      {kDigest + " *yt-dlp.exe\r\n", kDigest},
      {kDigest + " **YT-DLP.EXE", kDigest},
      {upper + "  yt-dlp.exe\n", kDigest},
      {kDigest + "\u3000yt-dlp.exe\n", kDigest},  // any Unicode white space separates
      {kDigest + "  yt-dlp\n" + kDigest + "  yt-dlp.exe.zip\n", std::nullopt},
      // Bad digests (63, 65 characters, a non-hex one) are skipped and the search goes on.
      {kDigest.substr(1) + "  yt-dlp.exe\n" + kDigest + "f  yt-dlp.exe\n" + "g" + kDigest.substr(1) +
           "  yt-dlp.exe\n" + std::string(64, 'e') + "  yt-dlp.exe\n",
       std::string(64, 'e')},
      {"yt-dlp.exe\n\n" + kDigest + "\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sha256sums_entry(c.list, "yt-dlp.exe"), c.digest) << c.list;
  EXPECT_EQ(parse_sha256sums_entry(kDigest + " a\n" + std::string(64, 'b') + " a\n", "a"), kDigest);  // first wins
}

TEST(YtDlpRedirects, OnlyHttpsToTheReleaseHostsIsFollowed) {
  for (const char* ok : {"https://github.com/yt-dlp/yt-dlp/releases/download/2025.01.01/SHA2-256SUMS",
                         "https://objects.githubusercontent.com/x?sig=1",
                         "https://release-assets.githubusercontent.com/x"}) {
    EXPECT_TRUE(yt_dlp_redirect_allowed(ok)) << ok;
  }
  // The host is compared as a whole: neither a longer name that begins with github.com nor the
  // bare parent of an allowed subdomain passes. A user part or a port also rules a link out.
  for (const char* bad : {"http://github.com/x", "https://evil.example/x", "https://github.com.evil.example/x",
                          "https://user@github.com/x", "https://github.com:8443/x", "ftp://github.com/x",
                          "https://githubusercontent.com/x"}) {
    EXPECT_FALSE(yt_dlp_redirect_allowed(bad)) << bad;
  }
}

class ToolsFolder : public ::testing::Test {
 protected:
  void SetUp() override { env.data_folder(data.path()); }
  void write_tool(std::size_t bytes) {
    fs::create_directories(studio_tools_dir());
    // The stream is a temporary that closes at the end of the statement, so the full size is on
    // disk for the next check.
    std::ofstream(yt_dlp_exe_path(), std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
  }
  TempDir data;
  test::ScopedEnv env;
};

TEST_F(ToolsFolder, ToolLiesInTheProgramsToolsFolder) {
  EXPECT_EQ(studio_tools_dir(), data / "KestromOverlay" / "tools");
  EXPECT_EQ(yt_dlp_exe_path(), data / "KestromOverlay" / "tools" / "yt-dlp.exe");
  EXPECT_FALSE(fs::exists(studio_tools_dir()));  // never created by asking
}

TEST_F(ToolsFolder, InstalledOnlyAboveTheSizeFloorAndAsAPlainFile) {
  EXPECT_FALSE(yt_dlp_exe_exists());
  EXPECT_FALSE(yt_dlp_is_installed());
  // Exactly at the floor the file exists but does not count as installed; one byte more is enough.
  write_tool(1'000'000);
  EXPECT_TRUE(yt_dlp_exe_exists());
  EXPECT_FALSE(yt_dlp_is_installed());
  write_tool(1'000'001);
  EXPECT_TRUE(yt_dlp_is_installed());
  // The file has to go first, since a directory cannot be created over it.
  ASSERT_TRUE(yt_dlp_delete());
  fs::create_directories(yt_dlp_exe_path());
  EXPECT_FALSE(yt_dlp_is_installed());
  fs::remove(yt_dlp_exe_path());
}

TEST_F(ToolsFolder, DeleteRemovesTheToolAndSucceedsWhenThereIsNone) {
  EXPECT_TRUE(yt_dlp_delete());  // nothing there: silently fine
  write_tool(10);
  ASSERT_TRUE(yt_dlp_delete());
  EXPECT_FALSE(fs::exists(yt_dlp_exe_path()));
}

TEST(YtDlpTexts, InstalledMessageGivesMegabytesWithOneDecimal) {
  // A megabyte here is 1,048,576 bytes: 18,350,080 / 1,048,576 = 17.5.
  EXPECT_EQ(yt_dlp_installed_text(18'350'080, UiLanguage::english), "✓ yt-dlp module installed (17.5 MB, SHA-256 verified)!");
  EXPECT_EQ(yt_dlp_installed_text(1'048'576, UiLanguage::ukrainian), "✓ Модуль yt-dlp завантажено (1.0 МБ, SHA-256 перевірено)!");
  EXPECT_EQ(yt_dlp_installed_text(1'048'576, UiLanguage::russian), "✓ Модуль yt-dlp скачан (1.0 МБ, SHA-256 проверен)!");
}

}  // namespace
}  // namespace kestrom::studio
