// The script file of an elevated run: made new, read back as written, never taken over.
#include <gtest/gtest.h>

#include "platform/network/network_control.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

TEST(HeldScriptFile, IsWrittenAndHeldAsGiven) {
  TempDir dir;
  const auto path = dir / "kestrom_cluster_1_2.nsh";
  auto held = platform::write_held_file(path, "line one\r\nline two");
  ASSERT_TRUE(held);
  EXPECT_EQ(read_text(path), "line one\r\nline two");
}

TEST(HeldScriptFile, ANameThatExistsIsRefusedAndLeftAsItWas) {
  TempDir dir;
  const auto path = dir / "kestrom_cluster_1_2.nsh";
  write_text(path, "planted");
  EXPECT_FALSE(platform::write_held_file(path, "advfirewall firewall delete rule name=\"x\""));
  EXPECT_EQ(read_text(path), "planted");
}

}  // namespace
}  // namespace kestrom::test
