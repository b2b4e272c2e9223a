/*
 * Checks the Windows side of the path, environment, thread name and app identity functions. Inputs
 * are set and results read back through the Windows API where the platform functions alone could
 * hide a conversion mistake. Text that is not valid UTF-16 gets special attention, since it has no
 * UTF-8 form.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/desktop/app_identity.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "probe.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;
using Opt = std::optional<std::string>;

TEST(PathsWindows, InstallParentFollowsLocalAppData) {
  struct Case {
    Opt local_app_data;
    Opt expected;
  };
  // "Programs" is added with exactly one separator, so "D:\Data\" gives "D:\Data\Programs".
  const std::vector<Case> cases = {
      {"C:\\Users\\Игрок\\AppData\\Local", "C:\\Users\\Игрок\\AppData\\Local\\Programs"},
      {"D:\\Data\\", "D:\\Data\\Programs"},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"relative\\dir", std::nullopt},  // would land below the current folder
  };
  for (const auto& c : cases) {
    ScopedEnv env("LOCALAPPDATA", c.local_app_data);
    auto parent = platform::install_parent_dir();
    const Opt got = parent ? Opt(platform::path_to_utf8(*parent)) : std::nullopt;
    EXPECT_EQ(got, c.expected) << c.local_app_data.value_or("<unset>");
    auto data = platform::local_app_data_dir();
    // Only presence is compared, because the expected text is that of the install folder with
    // "Programs" added.
    EXPECT_EQ(data.has_value(), c.expected.has_value());
  }
  EXPECT_EQ(platform::path_to_utf8(platform::install_dir_fallback()), "C:\\KestromOverlay");
  EXPECT_EQ(platform::installed_exe_name(), "kestrom_overlay.exe");
}

TEST(PathsWindows, TextThatIsNotUnicodeReadsAsUnset) {
  const std::string name = unique_name("KESTROM_BAD");
  // Widening byte by byte is enough because the name is plain ASCII.
  const std::wstring wname(name.begin(), name.end());
  // Half of a surrogate pair cannot be written as a character in a literal, so the array is built
  // from numbers.
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  ASSERT_TRUE(SetEnvironmentVariableW(wname.c_str(), lone_surrogate));
  EXPECT_EQ(platform::get_env(name), std::nullopt);
  SetEnvironmentVariableW(wname.c_str(), nullptr);

  // A path is treated differently from a variable: the bad unit becomes U+FFFD and the rest of the
  // name is kept.
  const wchar_t bad_name[] = {L'f', static_cast<wchar_t>(0xDC00), L'.', L't', L'x', L't', 0};
  EXPECT_EQ(platform::path_to_utf8(fs::path(bad_name)), "f\xef\xbf\xbd.txt");
}

TEST(ProcessWindows, ThreadNameIsSetWhereTheSystemHasIt) {
  using GetDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time because older Windows versions lack the function, and a direct import
  // would keep the test program from starting there.
  auto get_description = reinterpret_cast<GetDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "this system has no thread descriptions";
  std::wstring got;
  std::thread([&] {
    platform::set_current_thread_name("голосовой поток tray-host");
    PWSTR text = nullptr;
    if (SUCCEEDED(get_description(GetCurrentThread(), &text)) && text != nullptr) {
      got = text;
      // The system allocates the returned text, and the caller has to free it with LocalFree.
      LocalFree(text);
    }
  }).join();
  EXPECT_EQ(got, L"голосовой поток tray-host");
}

TEST(AppIdentityWindows, DisplayNameIsRegistered) {
  const std::string id = unique_name("KestromTest.DesktopApp");
  const std::wstring key_path = L"Software\\Classes\\AppUserModelId\\" + std::wstring(id.begin(), id.end());
  // Both passes use the same id, so the second also checks that a new name replaces the old one.
  for (const std::string display : {"Kestrom Overlay", "Kestrom Overlay — Налаштування"}) {
    platform::register_app_identity(id, display);
    wchar_t buffer[256] = {};
    // Holds the buffer size in bytes on the way in and the stored size on the way out. "Kestrom
    // Overlay" has 15 characters, so it gives (15 + 1) * 2 = 32.
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key_path.c_str(), L"DisplayName", RRF_RT_REG_SZ, &type, buffer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, (platform::path_from_utf8(display).native().size() + 1) * sizeof(wchar_t)) << "NUL included";
    EXPECT_EQ(platform::path_to_utf8(fs::path(buffer)), display) << "the last registration wins";
  }
  // The key is in the real registry of the current user, so the test has to remove it.
  RegDeleteKeyW(HKEY_CURRENT_USER, key_path.c_str());
}

}  // namespace
}  // namespace kestrom::test
