// The primary screen's size from an X server of the test's own, and none without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/process/child_process.h"
#include "platform/desktop/screen.h"

namespace kestrom::platform {
namespace {

using namespace std::chrono_literals;

TEST(ScreenX11, ThePrimaryScreenSizeOrNoneWithoutADisplay) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  EXPECT_EQ(primary_screen_size(), std::nullopt);

  ChildOptions xo;
  xo.capture_stdout = true;
  auto x = spawn_child("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, xo);
  ASSERT_TRUE(x) << x.error().message;
  auto number = (*x)->read_stdout_line(30s);
  ASSERT_TRUE(number && !number->empty());
  setenv("DISPLAY", (":" + *number).c_str(), 1);
  EXPECT_EQ(primary_screen_size(), (ScreenSize{640, 480}));
  x->reset();
  if (old) setenv("DISPLAY", saved.c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace
}  // namespace kestrom::platform
