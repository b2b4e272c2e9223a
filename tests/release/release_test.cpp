// The Windows program as users get it, read back with Windows' own resource functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "support/temp_dir.h"
#include "updater/version.h"

namespace kestrom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The release executable when scripts/test names one, else this build's program.
fs::path program_under_test() {
  if (auto named = platform::get_env("KESTROM_RELEASE_EXE")) return platform::path_from_utf8(*named);
  return test::program_path("kestrom_overlay");
}
bool checking_the_release() { return platform::get_env("KESTROM_RELEASE_EXE").has_value(); }

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = program_under_test();
    module_ = LoadLibraryExW(exe_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << platform::path_to_utf8(exe_) << ": error " << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  std::string resource(LPCWSTR type, int id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return {};
    return std::string(static_cast<const char*>(bytes), SizeofResource(module_, found));
  }
  std::string version_text(const std::vector<char>& info, const wchar_t* key) const {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return platform::path_to_utf8(fs::path(text));
  }

  fs::path exe_;
  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(Resources, IconOneHoldsTheLogoAtTheShellsSizes) {
  const std::string group = resource(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u) << "no icon resource 1";
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6u + count * sizeof(IconGroupEntry));
  std::vector<int> sides;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
    sides.push_back(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bits, 32);
    const std::string image = resource(RT_ICON, entry.id);
    EXPECT_EQ(image.size(), entry.bytes);
    EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << "entry " << i;
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 256}));
  // The shell's own loader makes icons of it.
  HANDLE small = LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0);
  EXPECT_NE(small, nullptr) << GetLastError();
  if (small) DestroyIcon(static_cast<HICON>(small));
}

TEST_F(Resources, VersionRecordMatchesTheMetadataBlock) {
  const std::string image = test::read_text(exe_);
  const auto meta = updater::find_embedded_meta(image, image.size());
  ASSERT_TRUE(meta);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe_.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version record";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe_.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const auto numbers = updater::updater_parse_version(meta->version);
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), numbers[0]);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), numbers[1]);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), numbers[2]);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(version_text(info, L"FileVersion"), meta->version);
  EXPECT_EQ(version_text(info, L"ProductVersion"), meta->version);
  EXPECT_EQ(version_text(info, L"BuildTime"), std::to_string(meta->build_ts));
  EXPECT_EQ(version_text(info, L"ProductName"), "Kestrom Overlay");
  EXPECT_EQ(version_text(info, L"OriginalFilename"), "kestrom_overlay.exe");
}

TEST_F(Resources, ManifestAsksForPerMonitorDpiCommonControlsSixAndTheUsersRights) {
  const std::string manifest = resource(RT_MANIFEST, 1);
  ASSERT_FALSE(manifest.empty()) << "no manifest";
  for (const char* needle : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle << "\n" << manifest;
  }
}

// ---- the release executable only ----

TEST(Release, SmallStrippedWithoutBuildPathsAndWithItsSymbolsBeside) {
  if (!checking_the_release()) GTEST_SKIP() << "scripts/test's release step checks the release executable";
  const fs::path exe = program_under_test();
  EXPECT_LT(fs::file_size(exe), 20u * 1024 * 1024);
  const std::string image = test::read_text(exe);
  for (const char* folder : {KESTROM_TEST_SOURCE_DIR, KESTROM_TEST_DEPS_DIR}) {
    EXPECT_EQ(image.find(folder), std::string::npos) << "the image names " << folder;
  }
  EXPECT_EQ(image.find(".debug_info"), std::string::npos) << "not stripped";
  fs::path symbols = exe;
  symbols += ".debug";
  ASSERT_TRUE(fs::exists(symbols));
  EXPECT_NE(image.find(platform::path_to_utf8(symbols.filename())), std::string::npos) << "no link to the symbols";
}

bool has_visible_window_ending(std::uint32_t pid, const std::wstring& suffix) {
  struct Search {
    DWORD pid;
    const std::wstring* suffix;
    bool found = false;
  } search{pid, &suffix};
  EnumWindows(
      [](HWND window, LPARAM arg) -> BOOL {
        auto* s = reinterpret_cast<Search*>(arg);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        const std::wstring text(title);
        if (owner == s->pid && IsWindowVisible(window) && text.size() >= s->suffix->size() &&
            text.compare(text.size() - s->suffix->size(), s->suffix->size(), *s->suffix) == 0) {
          s->found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(Release, StartsToTheSettingsWindow) {
  if (!checking_the_release()) GTEST_SKIP() << "scripts/test's release step checks the release executable";
  test::TempDir local;
  const fs::path install = local / "Programs" / "KestromOverlay";
  fs::create_directories(install);
  fs::copy_file(program_under_test(), install / "kestrom_overlay.exe");
  platform::ChildOptions options;
  options.set_env = {{"LOCALAPPDATA", platform::path_to_utf8(local.path())}};
  auto child = platform::spawn_child(install / "kestrom_overlay.exe", {}, options);
  ASSERT_TRUE(child) << child.error().message;
  const auto until = std::chrono::steady_clock::now() + 90s;
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < until) {
    shown = has_visible_window_ending((*child)->pid(), L" v1.4.5");
    if (!shown) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(shown) << "no settings window within 90 s";
  (*child)->kill();
  (*child)->wait(10s);
}

}  // namespace
}  // namespace kestrom
