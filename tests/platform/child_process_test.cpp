#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "probe.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;
using platform::ChildOptions;
using platform::spawn_child;

TEST(ChildProcess, ArgumentsReachTheChildUnchanged) {
  // Each case is one argument; on Windows every one of them needs the quoting rules.
  const std::vector<std::string> args = {
      "plain",
      "two words",
      "",
      "say \"hi\"",
      "\"",
      "trailing backslash\\",
      "C:\\path with space\\",
      "back\\\\slashes\\\\\"quoted\"",
      "tab\there",
      "multi\nline",
      "Привет, мир",
      "--tray",
      "%PATH% $HOME `x` ; | & > <",
  };
  std::vector<std::string> probe_args = {"echo"};
  probe_args.insert(probe_args.end(), args.begin(), args.end());
  auto child = start_probe(probe_args);
  ASSERT_TRUE(child);
  const auto lines = read_all_lines(*child);
  ASSERT_EQ(lines.size(), args.size() + 2);  // program path and mode first
  EXPECT_EQ(lines[1], "arg:echo");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(lines[i + 2], "arg:" + probe_escape(args[i])) << "case " << i;
  EXPECT_EQ(child->wait(30s), 0);
}

TEST(ChildProcess, ProgramPathComesFirst) {
  auto child = start_probe({"echo"});
  ASSERT_TRUE(child);
  const std::string first = next_line(*child);
  ASSERT_TRUE(first.starts_with("arg:"));
  EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(first.substr(4)), program_path("instance_probe")));
}

TEST(ChildProcess, ReportsExitCodes) {
  for (int code : {0, 1, 7, 255}) {
    auto child = start_probe({"exit", std::to_string(code)});
    ASSERT_TRUE(child);
    EXPECT_EQ(child->wait(30s), code);
    EXPECT_EQ(child->wait(0ms), code) << "the code stays known after the first wait";
  }
}

TEST(ChildProcess, KillEndsARunningChild) {
  auto child = start_probe({"sleep", "120000"});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->wait(100ms), std::nullopt) << "still running";
  EXPECT_EQ(child->read_stdout_line(100ms), std::nullopt) << "no output, no end of output yet";
  child->kill();
  EXPECT_EQ(child->wait(30s), 137);
  EXPECT_EQ(child->read_stdout_line(5s), std::nullopt) << "the output ended";
}

TEST(ChildProcess, EnvironmentChangesApplyToTheChildOnly) {
  const std::string keep = unique_name("KESTROM_KEEP");
  const std::string drop = unique_name("KESTROM_DROP");
  const std::string added = unique_name("KESTROM_ADDED");
  const std::string replaced = unique_name("KESTROM_REPLACED");
  ScopedEnv k(keep, "kept value");
  ScopedEnv d(drop, "dropped value");
  ScopedEnv r(replaced, "old");
  ChildOptions options;
  options.set_env = {{added, "new value Ω"}, {replaced, "new"}};
  options.unset_env = {drop};
  auto child = start_probe({"env", keep, drop, added, replaced}, options);
  ASSERT_TRUE(child);
  const auto lines = read_all_lines(*child);
  const std::vector<std::string> expected = {
      "env:" + keep + "=kept value",
      "env:" + drop + " unset",
      "env:" + added + "=new value Ω",
      "env:" + replaced + "=new",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(platform::get_env(replaced), "old");
  EXPECT_EQ(platform::get_env(added), std::nullopt);
}

TEST(ChildProcess, StartsInTheGivenFolder) {
  TempDir dir;
  const fs::path work = dir / "wörk dir";
  fs::create_directories(work);
  ChildOptions options;
  options.working_dir = work;
  auto child = start_probe({"cwd"}, options);
  ASSERT_TRUE(child);
  const std::string line = next_line(*child);
  ASSERT_TRUE(line.starts_with("cwd:")) << line;
  EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(line.substr(4)), work)) << line;
}

TEST(ChildProcess, StandardErrorIsMergedWhenAsked) {
  ChildOptions both;
  both.capture_stderr = true;
  auto child = start_probe({"stderr", "to the error stream"}, both);
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all_lines(*child), std::vector<std::string>{"to the error stream"});

  auto quiet = start_probe({"stderr", "not captured"});
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(read_all_lines(*quiet).empty());
}

TEST(ChildProcess, StandardErrorOnItsOwnPipeIsReadApartFromOutput) {
  ChildOptions apart;
  apart.separate_stderr = true;
  auto child = start_probe({"stderr", "to the error stream"}, apart);
  ASSERT_TRUE(child);
  std::string error_text;
  while (!child->stderr_ended()) {
    if (auto chunk = child->read_stderr(20s)) error_text += *chunk;
  }
  EXPECT_EQ(error_text.substr(0, error_text.find_first_of("\r\n")), "to the error stream");
  EXPECT_TRUE(read_all_lines(*child).empty());
  EXPECT_TRUE(child->stdout_ended());

  ChildOptions both_ways = apart;
  both_ways.capture_stderr = true;
  EXPECT_FALSE(spawn_child(program_path("instance_probe"), {"stderr", "x"}, both_ways));
}

TEST(ChildProcess, InputPipeCarriesLinesAndItsEnd) {
  ChildOptions options;
  options.pipe_stdin = true;
  auto child = start_probe({"lines"}, options);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->write_stdin("first\nsecond line\n"));
  EXPECT_EQ(next_line(*child), "line:first");
  EXPECT_EQ(next_line(*child), "line:second line");
  child->close_stdin();
  EXPECT_EQ(next_line(*child), "end");
  EXPECT_EQ(child->wait(30s), 0);
  EXPECT_FALSE(child->write_stdin("after close\n"));
}

TEST(ChildProcess, WritingToAnEndedChildFailsWithoutHarm) {
  ChildOptions options;
  options.pipe_stdin = true;
  auto child = start_probe({"exit", "0"}, options);
  ASSERT_TRUE(child);
  ASSERT_EQ(child->wait(30s), 0);
  // Large enough to overflow any pipe buffer; must fail instead of ending this process.
  const std::string big(1 << 20, 'x');
  EXPECT_FALSE(child->write_stdin(big));
}

TEST(ChildProcess, LastLineWithoutLineEndIsStillRead) {
  auto child = start_probe({"exit-unflushed", "5"});
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all_lines(*child), std::vector<std::string>{"unflushed"});
  EXPECT_EQ(child->wait(30s), 5);
}

TEST(ChildProcess, FailuresToStartAreErrors) {
  TempDir dir;
  struct Case {
    const char* what;
    fs::path exe;
    ChildOptions options;
  };
  ChildOptions bad_dir;
  bad_dir.working_dir = dir / "missing folder";
  ChildOptions bad_env;
  bad_env.set_env = {{"A=B", "x"}};
  const std::vector<Case> cases = {
      {"missing program", dir / "no_such_program", {}},
      {"a folder", dir.path(), {}},
      {"missing working folder", program_path("instance_probe"), bad_dir},
      {"unusable variable name", program_path("instance_probe"), bad_env},
  };
  for (const auto& c : cases) {
    auto child = spawn_child(c.exe, {"exit", "0"}, c.options);
    EXPECT_FALSE(child.has_value()) << c.what;
    if (!child) {
      EXPECT_FALSE(child.error().message.empty()) << c.what;
    }
  }
}

TEST(ChildProcess, DetachedProgramRunsOnItsOwn) {
  TempDir dir;
  const fs::path marker = dir / "marker file.txt";
  ASSERT_TRUE(platform::start_detached(program_path("instance_probe"), {"touch", platform::path_to_utf8(marker)}));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(platform::start_detached(dir / "no_such_program", {}).has_value());
}

}  // namespace
}  // namespace kestrom::test
