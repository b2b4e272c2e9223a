// update_probe and sign_update as real processes: a release signed by the tool passes the
// program's own check; altered, old or unsigned files do not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"
#include "support/update_images.h"
#include "updater/signed_image.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;

// exit_code stays empty when the tool could not be started or did not end in time, so comparing it
// with a number then fails the test.
struct ToolRun {
  std::vector<std::string> lines;
  std::optional<int> exit_code;
};

// Output is read to its end before the wait, because a child that fills the pipe with nobody
// reading would block and never exit. Each line gets its own 30 seconds, so a slow tool is not cut
// off while it still prints. Only standard output is captured.
ToolRun run_tool(const char* name, const std::vector<std::string>& args) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  auto child = platform::spawn_child(program_path(name), args, options);
  if (!child) {
    ADD_FAILURE() << "cannot start " << name << ": " << child.error().message;
    return {};
  }
  ToolRun run;
  while (auto line = (*child)->read_stdout_line(30s)) run.lines.push_back(*line);
  run.exit_code = (*child)->wait(30s);
  return run;
}

// A tool that printed nothing gives an empty string, since front() on an empty vector is
// undefined.
std::string first_line(const ToolRun& r) { return r.lines.empty() ? "" : r.lines.front(); }

TEST(UpdateProbe, ReleaseSignedWithTheToolAndCheckedByTheProbe) {
  TempDir dir;
  const auto keyfile = dir / "release.key";
  const ToolRun made = run_tool("sign_update", {"--new-key", keyfile.string()});
  ASSERT_EQ(made.exit_code, 0);
  const std::string key = first_line(made);
  // 64 hex digits are 32 bytes. The cases below are worthless without a usable key, hence the
  // fatal check.
  ASSERT_EQ(key.size(), 64u);

  // This is handed to the probe as the running build's time, and the images are dated around it.
  // The refusal text below spells out this number and the one before it, so change them together.
  const std::uint64_t ts = 1796833868;
  auto write_signed = [&](const std::string& leaf, const std::string& body) {
    write_text(dir / leaf, body);
    const ToolRun signed_run = run_tool("sign_update", {keyfile.string(), (dir / leaf).string()});
    EXPECT_EQ(signed_run.exit_code, 0) << leaf;
    return (dir / leaf).string();
  };
  // Build time 1 lies far below ts, yet the image is accepted: a higher version wins whatever its
  // build time.
  const std::string newer = write_signed("newer.exe", image_body("v1.4.6", 1));
  // Equal version and equal build time still pass; only something strictly older is refused.
  const std::string same = write_signed("same.exe", image_body("v1.4.5", ts));
  const std::string older_build = write_signed("older_build.exe", image_body("v1.4.5", ts - 1));
  // The later build time must not rescue a lower version.
  const std::string older = write_signed("older.exe", image_body("v1.4.4", ts + 9));
  std::string tampered_bytes = read_text(newer);
  // The byte changed lies near the start and the trailer at the end stays, so the refusal concerns
  // the signature and not a missing trailer.
  tampered_bytes[10] = 'Z';
  write_text(dir / "tampered.exe", tampered_bytes);
  write_text(dir / "unsigned.exe", image_body("v1.4.6", 1));
  // Signing twice with the same key is refused (the file is left as it was).
  EXPECT_EQ(run_tool("sign_update", {keyfile.string(), newer}).exit_code, 1);

  // With an unrelated key pair the untouched newer.exe must fail, which shows that the key given
  // on the command line decides.
  const auto [other_key, other_secret] = updater::make_signing_key_pair();
  const std::string other_hex =
      updater::hex_lower(std::string_view(reinterpret_cast<const char*>(other_key.data()), other_key.size()));

  struct Case {
    std::string file;
    std::string key;
    // The probe exits with 0 for accepted, 1 for refused and 2 for a file it could not read.
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {newer, key, 0, "accepted"},
      {same, key, 0, "accepted"},
      {older_build, key, 1, "refused: the image's build time 1796833867 is older than 1796833868"},
      {older, key, 1, "refused: the image's version v1.4.4 is older than v1.4.5"},
      {(dir / "tampered.exe").string(), key, 1, "refused: the signature does not verify with the update key"},
      {(dir / "unsigned.exe").string(), key, 1, "refused: no signature trailer at the end"},
      {newer, other_hex, 1, "refused: the signature does not verify with the update key"},
      {(dir / "missing.exe").string(), key, 2, "cannot read " + (dir / "missing.exe").string()},
      // A folder is no file, whatever the system lets a reader open.
      {dir.path().string(), key, 2, "cannot read " + dir.path().string()},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool("update_probe", {"check", c.file, "--key", c.key, "--running-version", "v1.4.5",
                                                "--running-build-ts", std::to_string(ts)});
    EXPECT_EQ(r.exit_code, c.code) << c.file;
    EXPECT_EQ(first_line(r), c.says) << c.file;
  }
}

}  // namespace
}  // namespace kestrom::test
