#pragma once
// Runs soundpack_tool as a user would, on fake game trees.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks {

namespace fs = std::filesystem;

struct ToolRun {
  int code = -1;
  std::string out;
};

// The tool takes only `game_pids` (the test's own stand-ins) for the running game, never
// another process of the machine.
inline ToolRun tool(const std::vector<std::string>& args, const std::vector<std::uint32_t>& game_pids = {}) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  std::string listed;
  for (std::uint32_t pid : game_pids) listed += (listed.empty() ? "" : ",") + std::to_string(pid);
  options.set_env.emplace_back("KESTROM_GAME_PIDS", listed);
  auto child = platform::spawn_child(kestrom::test::program_path("soundpack_tool"), args, options);
  EXPECT_TRUE(child);
  if (!child) return {};
  ToolRun r;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(20))) r.out += *line + "\n";
  r.code = (*child)->wait(std::chrono::seconds(20)).value_or(-1);
  return r;
}

struct ToolBed {
  kestrom::test::TempDir tmp;
  test::GameTree game = test::make_game(tmp / "Blitz", {"en", "ru", "uk"}, {"uk"});
  fs::path data = tmp / "deep" / "store";
  std::map<std::string, std::string> stock = test::hash_tree(game.sound);
};

}  // namespace kestrom::soundpacks
