#pragma once
// The cases both servers run through the demo.
#include "update_e2e/demo_support.h"

namespace kestrom::test {

struct ServerView {
  std::string scheme;
  int port = 0;
  std::string ca;  // empty: plain HTTP
  std::string base() const { return scheme + "://127.0.0.1:" + std::to_string(port); }
};

// Signed image, rename swap, restart with "--just-updated" and the marker of the new copy.
inline void expect_update_applied(const UpdateCases& cases, const ServerView& server, const std::string& name,
                                  const std::string& instance) {
  SCOPED_TRACE(name);
  Installation at(cases.demo_bytes());
  DemoRun run = start_demo(at, server.base() + "/v/" + name + ".json", cases, server.scheme, server.port, server.ca,
                           instance);
  ASSERT_TRUE(run.child);
  (void)run.until("NO SUCH LINE");  // the whole output of the old copy
  EXPECT_EQ(run.child->wait(30s), 0) << joined(run.lines);
  const std::string marker = wait_for_marker(at.marker(), "guard ");
  EXPECT_NE(marker.find("started with --just-updated"), std::string::npos) << marker;
  EXPECT_NE(marker.find("block DRAVEL_META:{\"version\":\"" + cases.new_version() + "\""), std::string::npos) << marker;
  EXPECT_NE(marker.find("guard acquired"), std::string::npos) << marker;
  EXPECT_EQ(at.files(), (std::set<std::string>{at.exe().filename().string(), "KestromOverlay_old.bak", "marker.txt"}));
  EXPECT_EQ(read_text(at.exe()), cases.image(name == "chunked" ? "chunked" : "good"));
  EXPECT_EQ(read_text(at.folder() / "KestromOverlay_old.bak"), cases.demo_bytes());
  EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(), [](const std::string& l) { return l.starts_with("INFO "); }),
            1);
}

// Refused before anything is written: the folder keeps the old program alone.
inline void expect_refused(const UpdateCases& cases, const ServerView& server, const std::string& name,
                           const std::string& failure, const std::string& instance) {
  SCOPED_TRACE(name);
  Installation at(cases.demo_bytes());
  DemoRun run = start_demo(at, server.base() + "/v/" + name + ".json", cases, server.scheme, server.port, server.ca,
                           instance);
  ASSERT_TRUE(run.child);
  const auto failed = run.until("FAILED ");
  ASSERT_TRUE(failed) << joined(run.lines);
  EXPECT_EQ(*failed, "FAILED " + failure);
  run.child->close_stdin();
  EXPECT_EQ(run.child->wait(30s), 1);
  EXPECT_EQ(at.files(), std::set<std::string>{at.exe().filename().string()});
  EXPECT_EQ(read_text(at.exe()), cases.demo_bytes());
}

inline void run_refusals(const UpdateCases& cases, const ServerView& server, const std::string& instance) {
  const std::string integrity = "Update file integrity check failed. Please try again.";
  const std::string download = "Failed to download the update. Check your internet connection.";
  expect_refused(cases, server, "tampered", integrity, instance);
  // A foreign host named by the description fails its check; one reached by a redirect
  // fails the download.
  expect_refused(cases, server, "foreign-address", integrity, instance);
  expect_refused(cases, server, "foreign-redirect", download, instance);
  expect_refused(cases, server, "third-redirect", download, instance);
  expect_refused(cases, server, "older", integrity, instance);
  expect_refused(cases, server, "older-build", integrity, instance);
}

// The new copy cannot start: the old one is put back and keeps its guard (a second copy finds
// it held) until it ends.
inline void expect_failed_restart_keeps_the_program(const UpdateCases& cases, const ServerView& server,
                                                    const std::string& instance) {
  Installation at(cases.demo_bytes());
  DemoRun run = start_demo(at, server.base() + "/v/not-executable.json", cases, server.scheme, server.port, server.ca,
                           instance);
  ASSERT_TRUE(run.child);
  const auto failed = run.until("FAILED ");
  ASSERT_TRUE(failed) << joined(run.lines);
  EXPECT_EQ(*failed, "FAILED Failed to save update file to disk.");
  EXPECT_EQ(at.files(), std::set<std::string>{at.exe().filename().string()});
  EXPECT_EQ(read_text(at.exe()), cases.demo_bytes());

  const std::string names = run.names;
  const std::size_t a = names.find('|'), b = names.find('|', a + 1);
  ASSERT_NE(b, std::string::npos) << names;
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.pipe_stdin = true;
  auto probe = platform::spawn_child(program_path("instance_probe"),
                                     {"lock", names.substr(0, a), names.substr(a + 1, b - a - 1), names.substr(b + 1)},
                                     options);
  ASSERT_TRUE(probe);
  EXPECT_EQ((*probe)->read_stdout_line(30s), "held");
  (*probe)->close_stdin();
  (void)(*probe)->wait(30s);

  run.child->close_stdin();
  EXPECT_EQ(run.child->wait(30s), 1);
}

}  // namespace kestrom::test
