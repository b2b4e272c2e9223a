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

// The instance_probe's answer for the demo's guard ("held" while the demo holds it).
inline std::string guard_state_of(const DemoRun& run) {
  const std::string& names = run.names;
  const std::size_t a = names.find('|'), b = names.find('|', a + 1);
  if (a == std::string::npos || b == std::string::npos) return "no names: " + names;
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.pipe_stdin = true;
  auto probe = platform::spawn_child(program_path("instance_probe"),
                                     {"lock", names.substr(0, a), names.substr(a + 1, b - a - 1), names.substr(b + 1)},
                                     options);
  if (!probe) return probe.error().message;
  const std::string state = (*probe)->read_stdout_line(30s).value_or("(no answer)");
  (*probe)->close_stdin();
  (void)(*probe)->wait(30s);
  return state;
}

// Refused before anything is written, a new copy that cannot start ("not-executable") or
// one that starts and ends at once ("exits-at-once", a signed, newer, real program): the old
// copy does not end. It is (or is put back) in place alone, keeps its guard (a second copy
// finds it held) and says why, until it ends.
inline void expect_the_old_copy_is_kept(const UpdateCases& cases, const ServerView& server, const std::string& name,
                                        const std::string& failure, const std::string& instance) {
  SCOPED_TRACE(name);
  Installation at(cases.demo_bytes());
  DemoRun run = start_demo(at, server.base() + "/v/" + name + ".json", cases, server.scheme, server.port, server.ca,
                           instance);
  ASSERT_TRUE(run.child);
  const auto failed = run.until("FAILED ");
  ASSERT_TRUE(failed) << joined(run.lines);
  EXPECT_EQ(*failed, "FAILED " + failure);
  EXPECT_EQ(run.child->wait(0ms), std::nullopt) << "the old copy ended";
  EXPECT_EQ(at.files(), std::set<std::string>{at.exe().filename().string()});
  EXPECT_EQ(read_text(at.exe()), cases.demo_bytes()) << "the installed program is not the old version";
  EXPECT_EQ(guard_state_of(run), "held");

  run.child->close_stdin();
  EXPECT_EQ(run.child->wait(30s), 1);
}

// Refused before anything is written: the folder keeps the old program alone.
inline void expect_refused(const UpdateCases& cases, const ServerView& server, const std::string& name,
                           const std::string& failure, const std::string& instance) {
  expect_the_old_copy_is_kept(cases, server, name, failure, instance);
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

inline void expect_failed_restart_keeps_the_program(const UpdateCases& cases, const ServerView& server,
                                                    const std::string& instance) {
  expect_the_old_copy_is_kept(cases, server, "not-executable", "Failed to save update file to disk.", instance);
}

inline void expect_dud_update_keeps_the_program(const UpdateCases& cases, const ServerView& server,
                                                const std::string& instance) {
  expect_the_old_copy_is_kept(cases, server, "exits-at-once",
                              "The update could not start; the previous version was kept.", instance);
}

}  // namespace kestrom::test
