/*
 * Checks the key file behind protect_secret and unprotect_secret on Linux: when it is created,
 * what size and permissions it needs, and when it is refused. Each test starts with an empty
 * config folder, so the first protect_secret call makes the key. The later tests then change the
 * file or the environment and expect an error instead of a result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/trust/secret.h"
#include "probe.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

class SecretKeyFile : public ::testing::Test {
 protected:
  fs::path key_file() const { return config_.path() / "KestromOverlay" / "secret.key"; }
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits. When stat
  // fails, the test is marked as failed and the zeroed struct gives 0.
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  // Must stay above xdg_, whose initializer calls config_.path(). Destruction runs the other way,
  // so the variable is restored before this folder object goes.
  TempDir config_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.path().string()};
};

TEST_F(SecretKeyFile, IsCreatedPrivateOnFirstProtect) {
  ASSERT_FALSE(fs::exists(key_file()));
  ASSERT_TRUE(platform::protect_secret("s"));
  ASSERT_TRUE(fs::is_regular_file(key_file()));
  EXPECT_EQ(fs::file_size(key_file()), 32u);
  EXPECT_EQ(mode_of(key_file()), 0600u);
  EXPECT_EQ(mode_of(key_file().parent_path()), 0700u);
  const std::string key = read_text(key_file());
  // A second call has to reuse the key, since texts sealed with the first one could not be opened
  // with another.
  ASSERT_TRUE(platform::protect_secret("s"));
  EXPECT_EQ(read_text(key_file()), key) << "the key is made once";
}

TEST_F(SecretKeyFile, FallsBackToHomeConfig) {
  TempDir home;
  // Hides the fixture's value until the end of this test, so that only HOME can lead to the
  // folder.
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home_env("HOME", home.path().string());
  auto sealed = platform::protect_secret("s");
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(fs::exists(home.path() / ".config" / "KestromOverlay" / "secret.key"));
  EXPECT_EQ(platform::unprotect_secret(*sealed).value_or(""), "s");
}

TEST_F(SecretKeyFile, UnsafeOrBrokenKeyFilesAreRefused) {
  auto sealed = platform::protect_secret("token");
  ASSERT_TRUE(sealed);
  const std::string good_key = read_text(key_file());
  struct Case {
    const char* what;
    std::string content;
    unsigned mode;
  };
  // Each case breaks one condition: the first three keep the good 32 bytes and change the mode,
  // the last three keep 0600 and hold 31, 33 and 0 bytes.
  const std::vector<Case> cases = {
      {"readable by the group", good_key, 0640},
      {"readable by everyone", good_key, 0644},
      {"writable by others", good_key, 0602},
      {"too short", good_key.substr(0, 31), 0600},
      {"too long", good_key + "x", 0600},
      {"empty", "", 0600},
  };
  for (const auto& c : cases) {
    write_text(key_file(), c.content);
    // The mode is set explicitly because writing an existing file leaves its old mode. The owner
    // can read and write in each case, so the next pass can fill the file again.
    ASSERT_EQ(::chmod(key_file().c_str(), c.mode), 0);
    EXPECT_FALSE(platform::unprotect_secret(*sealed).has_value()) << c.what;
    // Sealing must fail as well, so a refused file is not quietly replaced by a new key.
    EXPECT_FALSE(platform::protect_secret("other").has_value()) << c.what;
  }
  write_text(key_file(), good_key);
  ASSERT_EQ(::chmod(key_file().c_str(), 0600), 0);
  EXPECT_EQ(platform::unprotect_secret(*sealed).value_or(""), "token") << "the good key works again";
}

TEST_F(SecretKeyFile, SymlinkedKeyFileIsRefused) {
  auto sealed = platform::protect_secret("token");
  ASSERT_TRUE(sealed);
  const fs::path real = config_.path() / "elsewhere.key";
  // The rename keeps content and mode, so the link itself is the only reason left to refuse.
  fs::rename(key_file(), real);
  fs::create_symlink(real, key_file());
  EXPECT_FALSE(platform::unprotect_secret(*sealed).has_value());
}

TEST_F(SecretKeyFile, AnotherKeyCannotOpenTheData) {
  auto sealed = platform::protect_secret("token");
  ASSERT_TRUE(sealed);
  fs::remove(key_file());
  EXPECT_FALSE(platform::unprotect_secret(*sealed).has_value()) << "no key at all";
  EXPECT_FALSE(fs::exists(key_file())) << "reading never creates a key";
  ASSERT_TRUE(platform::protect_secret("new"));  // makes a new key
  auto opened = platform::unprotect_secret(*sealed);
  // Has to stop the test when the text opens, because error() is read next.
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().message.empty());
}

TEST_F(SecretKeyFile, TrailingBytesAreRefused) {
  // The whole sealed text is authenticated (Windows' own format ignores what follows it).
  auto sealed = platform::protect_secret("token");
  ASSERT_TRUE(sealed);
  EXPECT_FALSE(platform::unprotect_secret(*sealed + "x").has_value());
}

TEST_F(SecretKeyFile, NoFolderMeansAnError) {
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(platform::protect_secret("s").has_value());
}

}  // namespace
}  // namespace kestrom::test
