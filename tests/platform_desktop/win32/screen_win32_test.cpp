// The primary screen's size as the system reports it.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/desktop/screen.h"

namespace kestrom::platform {
namespace {

TEST(ScreenWin32, ThePrimaryScreenSizeIsTheSystemMetrics) {
  const auto size = primary_screen_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(size->height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
  EXPECT_GT(size->width, 0u);
}

}  // namespace
}  // namespace kestrom::platform
