#pragma once
// The stand-in game as a child process for the tests that read a real process: installed under a
// name of its own, started, written to through its stdin script, and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/game_profile.h"
#include "common/text/text.h"
#include "memory_reader/process.h"
#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::test {

// One build of the stand-in game: its program name and its pointer width in bytes.
struct Variant {
  const char* program;
  int width;
};

inline std::string hex(const void* bytes, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<const unsigned char*>(bytes)[i];
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// A running stand-in game and the pid it announced.
struct Game {
  std::unique_ptr<platform::ChildProcess> child;
  std::uint32_t pid = 0;

  // Writes bytes into the game's memory; true once the game confirms.
  bool poke(std::uint64_t address, const void* bytes, std::size_t n) {
    char addr[32];
    std::snprintf(addr, sizeof addr, "%llx", static_cast<unsigned long long>(address));
    if (!child->write_stdin("W " + std::string(addr) + " " + hex(bytes, n) + "\n")) return false;
    return child->read_stdout_line(std::chrono::seconds(10)) == std::optional<std::string>("OK");
  }
  // "B" enters a battle, "E" leaves it; true once the game confirms.
  bool command(const std::string& line) {
    if (!child->write_stdin(line + "\n")) return false;
    return child->read_stdout_line(std::chrono::seconds(20)) == std::optional<std::string>("OK");
  }
  template <class T>
  bool put(std::uint64_t address, T value) {
    return poke(address, &value, sizeof value);
  }
  void stop() {
    if (!child) return;
    child->write_stdin("Q\n");
    child->wait(std::chrono::seconds(5));
    child.reset();
  }
};

// Copies the stand-in program into `dir` as <prefix><8 random hex digits><suffix> and makes that
// the only game name the reader looks for, so concurrent tests never see each other's games.
inline std::filesystem::path install_game(const std::filesystem::path& source, const std::filesystem::path& dir,
                                          const char* prefix, const char* suffix) {
  std::mt19937 rng(std::random_device{}());
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(rng()));
  const std::string name = prefix + std::string(digits) + suffix;
  const std::filesystem::path exe = dir / name;
  std::filesystem::copy_file(source, exe);
  GameProfile profile = GameProfile::defaults();
  profile.executable_names = {text::to_lower(name)};
  set_game_profile_for_test(profile);
  memreader::reset_all_caches();
  return exe;
}

// Runs the reader probe tool with `args` to its end: its exit code and what it printed.
inline std::pair<int, std::string> run_reader_probe(const std::vector<std::string>& args) {
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  auto child = platform::spawn_child(program_path("reader_probe"), args, opts);
  if (!child) return {-1, child.error().message};
  std::string out;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(60))) out += *line + "\n";
  return {(*child)->wait(std::chrono::seconds(60)).value_or(-1), out};
}

// Starts the installed game with `args` and waits for its READY line.
inline ::testing::AssertionResult start_game(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                             Game& game) {
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  opts.pipe_stdin = true;
  auto child = platform::spawn_child(exe, args, opts);
  if (!child) return ::testing::AssertionFailure() << child.error().message;
  game.child = std::move(*child);
  auto line = game.child->read_stdout_line(std::chrono::seconds(20));
  if (!line || !line->starts_with("READY ")) return ::testing::AssertionFailure() << line.value_or("(no line)");
  game.pid = static_cast<std::uint32_t>(std::stoul(line->substr(6)));
  return ::testing::AssertionSuccess();
}

}  // namespace kestrom::test
