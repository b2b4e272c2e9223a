// The program's fixed names come from one list; older copies, the setup program and the
// registry entries already written depend on every byte of them.
#include <gtest/gtest.h>

#include <string_view>

#include "kestrom/program_names.h"

namespace kestrom::names {
namespace {

struct Pinned {
  std::string_view actual;
  std::wstring_view wide;
  std::string_view expected;
};

TEST(ProgramNames, StayByteForByteWhatEarlierCopiesUse) {
  const Pinned table[] = {
      {kProductName, kProductNameW, "Kestrom Overlay"},
      {kProductId, kProductIdW, "KestromOverlay"},
      {kExeName, kExeNameW, "kestrom_overlay.exe"},
      {kSetupExeName, kSetupExeNameW, "KestromOverlay_Setup.exe"},
      {kUninstallerName, kUninstallerNameW, "unins000.exe"},
      {kAppUserModelId, kAppUserModelIdW, "KestromOverlay.DesktopApp"},
      {kGuardMutex, kGuardMutexW, "Local\\KestromOverlay_SingleInstance_Mutex_v1"},
      {kTrayClass, kTrayClassW, "KestromTrayHostClass_v1"},
      {kTrayTitle, kTrayTitleW, "KestromTrayHost_SingleInstance_v1"},
      {kOverlayClass, kOverlayClassW, "DRAVEL_Overlay_Class"},
      {kSettingsClass, kSettingsClassW, "KestromSettingsWindow"},
      {kOldExeName, kOldExeNameW, "KestromOverlay_old.bak"},
      {kUpdateExePrefix, kUpdateExePrefixW, "KestromOverlay_update_"},
  };
  for (const Pinned& p : table) {
    EXPECT_EQ(p.actual, p.expected);
    // The wide form is the same ASCII, unit for unit, and ends where a Win32 call expects.
    ASSERT_EQ(p.wide.size(), p.expected.size()) << p.expected;
    for (std::size_t i = 0; i < p.wide.size(); ++i) EXPECT_EQ(p.wide[i], static_cast<wchar_t>(p.expected[i])) << p.expected;
    EXPECT_EQ(p.wide.data()[p.wide.size()], L'\0') << p.expected;
  }
}

}  // namespace
}  // namespace kestrom::names
