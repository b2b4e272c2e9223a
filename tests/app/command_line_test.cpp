#include "app/startup/command_line.h"

#include <gtest/gtest.h>

namespace kestrom::app {
namespace {

TEST(CommandLine, OptionMatching) {
  const std::vector<std::string> args{"C:\\prog.exe", "--TRAY", "--Cleanup-Network", "--Just-Updated"};
  EXPECT_TRUE(has_option(args, "--tray"));
  EXPECT_TRUE(has_option(args, "--just-updated"));
  EXPECT_TRUE(wants_hidden_start(args));
  // Only the exact spelling counts for the network clean-up.
  EXPECT_FALSE(has_exact_option(args, "--cleanup-network"));
  EXPECT_TRUE(has_exact_option({"--cleanup-network"}, "--cleanup-network"));
  EXPECT_TRUE(wants_hidden_start({"x", "--MiNiMiZeD"}));
  EXPECT_FALSE(wants_hidden_start({"x", "--tray2", "-tray", "tray"}));
  // The program path itself is examined too.
  EXPECT_TRUE(has_option({"--uninstall"}, "--uninstall"));
}

}  // namespace
}  // namespace kestrom::app
