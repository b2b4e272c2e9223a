// While the elevated netsh runs, its script file cannot be changed, replaced or removed by
// another program of the same user.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/network/network_control.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

TEST(HeldScriptFileWin32, OthersCanReadButNotWriteRenameOrDeleteIt) {
  TempDir dir;
  const auto path = dir / "kestrom_cluster_1_2.nsh";
  auto held = platform::write_held_file(path, "interface ipv4 delete route prefix=198.51.100.1/32 interface=1");
  ASSERT_TRUE(held);
  {
    std::ofstream writer(path, std::ios::app | std::ios::binary);
    EXPECT_FALSE(writer.is_open());
  }
  std::error_code ec;
  std::filesystem::rename(path, dir / "moved.nsh", ec);
  EXPECT_TRUE(ec);
  EXPECT_FALSE(std::filesystem::remove(path, ec));
  EXPECT_EQ(read_text(path), "interface ipv4 delete route prefix=198.51.100.1/32 interface=1");  // netsh reads it
  held.reset();
  EXPECT_TRUE(std::filesystem::remove(path, ec)) << ec.message();
}

}  // namespace
}  // namespace kestrom::test
