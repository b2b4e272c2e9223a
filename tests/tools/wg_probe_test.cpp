// wg_probe as a real process: against the API stand-in process, and decoding saved bodies.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
using platform::ChildOptions;
using platform::ChildProcess;

const std::string kAppId = "0123456789abcdef0123456789abcdef";

struct ProbeRun {
  std::vector<std::string> lines;  // standard output and error, merged
  std::optional<int> exit_code;
};

// Standard error is captured too, so messages printed there reach the same list that the tests
// compare. The output is drained before the wait, or a child blocked on a full pipe would never
// exit.
ProbeRun run_probe(const std::vector<std::string>& args) {
  ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto child = platform::spawn_child(program_path("wg_probe"), args, options);
  if (!child) {
    ADD_FAILURE() << "cannot start wg_probe: " << child.error().message;
    return {};
  }
  ProbeRun run;
  while (auto line = (*child)->read_stdout_line(30s)) run.lines.push_back(*line);
  run.exit_code = (*child)->wait(30s);
  return run;
}

// Besides failure messages, this rebuilds the probe's JSON when it is printed over several lines,
// so the line breaks must stay between the pieces.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class WgProbeStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ChildOptions options;
    options.capture_stdout = true;
    options.pipe_stdin = true;
    auto child = platform::spawn_child(program_path("wg_standin"), {"--app-id", kAppId, "--exit-on-eof"}, options);
    ASSERT_TRUE(child) << child.error().message;
    // The child is stored before its READY line is checked, so that TearDown can still end it when
    // that check fails.
    standin_ = std::move(*child);
    const auto ready = standin_->read_stdout_line(30s);
    ASSERT_TRUE(ready && ready->starts_with("READY ")) << ready.value_or("(no line)");
    // "READY " is 6 characters, so "READY 8080" leaves "8080". The port is kept as text because it
    // is only passed on as an argument.
    port_ = ready->substr(6);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, and the pointer is null if the
    // process never started.
    if (!standin_) return;
    // Because of --exit-on-eof, closing the input is the signal to stop; waiting first would only
    // run into the time limit.
    standin_->close_stdin();
    EXPECT_EQ(standin_->wait(30s), 0) << "the stand-in ends cleanly once its input closes";
  }

  std::vector<std::string> probe_args(const std::string& app_id, std::vector<std::string> command) const {
    std::vector<std::string> args{"--app-id", app_id, "--scheme", "http", "--host", "127.0.0.1", "--port", port_};
    args.insert(args.end(), command.begin(), command.end());
    return args;
  }
  // The next request the stand-in answered, as "<path>?<query>".
  std::string next_request() {
    // Takes exactly one line from the log. Call it once per probe run, or the next case would see
    // the request of the previous one. On failure the returned text starts with a bracket, so the
    // path check fails and shows the reason.
    const auto line = standin_->read_stdout_line(30s);
    if (!line || !line->starts_with("REQUEST ")) return "(no request: " + line.value_or("end of output") + ")";
    return line->substr(8);
  }

  std::unique_ptr<ChildProcess> standin_;
  std::string port_;
};

TEST_F(WgProbeStandInTest, PrintsRankedClansAndPlayerStatistics) {
  const struct Case {
    std::string name;
    std::string app_id;
    std::vector<std::string> command;
    int exit_code;
    // Compared whole, order included. For "alp" the exact tag ALP comes first despite its 12
    // members, then tags that begin with it by size (40, 30), then a tag containing it (50), and
    // last a clan matching by name alone (45).
    std::vector<std::string> output;
    std::string path;                     // of the one request the probe makes
    // Looked up as substrings, so the order of parameters does not matter. The comma between
    // account ids appears encoded, as %2C.
    std::vector<std::string> query_parts;  // found in that request's query
  } cases[] = {
      {"clans ranked by match, then members",
       kAppId,
       {"clans", "alp"},
       0,
       {"[ALP] The Short Ones  id 1004, 12 members", "[ALPHA] Alpha Wolves  id 1001, 40 members",
        "[ALPHA2] Second Alpha  id 1005, 30 members", "[XALP] Cross Guard  id 1002, 50 members",
        "[WOLF] Alpine Pack  id 1003, 45 members"},
       "/wotb/clans/list/",
       {"application_id=" + kAppId, "search=alp", "limit=100"}},
      {"brackets dropped, top 15 kept",
       kAppId,
       {"clans", " [ZZ] "},
       0,
       [] {
         std::vector<std::string> out;
         // Counting from 20 down to 6 gives the 15 largest clans, since the member count equals
         // the number.
         for (int i = 20; i >= 6; --i) {
           const std::string n = std::to_string(i);
           // Only the tag is padded to two digits: 9 gives "[ZZ09] Zed Squad 9  id 2009, 9
           // members".
           out.push_back("[ZZ" + std::string(i < 10 ? "0" : "") + n + "] Zed Squad " + n + "  id " +
                         std::to_string(2000 + i) + ", " + n + " members");
         }
         return out;
       }(),
       "/wotb/clans/list/",
       {"search=ZZ"}},
      {"statistics of two accounts in one request",
       kAppId,
       {"stats", "500001", "500002"},
       0,
       {"500001: Tanker_One  52.30%  1000 battles  1234 avg damage",
        "500002: tanker_two  33.33%  3 battles  1000 avg damage"},
       "/wotb/account/info/",
       {"application_id=" + kAppId, "account_id=500001%2C500002"}},
      {"an unknown account has none",
       kAppId,
       {"stats", "500003", "999"},
       1,
       {"500003: Fresh_Recruit  0.00%  0 battles  0 avg damage", "999: no statistics"},
       "/wotb/account/info/",
       {"account_id=500003%2C999"}},
      {"account by exact name, letters folded",
       kAppId,
       {"account", "TANKER_ONE"},
       0,
       {"500001 Tanker_One"},
       "/wotb/account/list/",
       {"search=TANKER_ONE", "type=exact"}},
      {"a refused application id",
       std::string(32, 'x'),
       {"clans", "alp"},
       1,
       {"WG API \xD0\xB2\xD0\xB5\xD1\x80\xD0\xBD\xD1\x83\xD0\xBB \xD1\x81\xD1\x82\xD0\xB0\xD1\x82\xD1\x83\xD1\x81: "
        "error [INVALID_APPLICATION_ID (407)]"},
       "/wotb/clans/list/",
       {"application_id=" + std::string(32, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = run_probe(probe_args(c.app_id, c.command));
    EXPECT_EQ(run.exit_code, c.exit_code) << joined(run.lines);
    EXPECT_EQ(run.lines, c.output);
    // Read in every case, also where the probe exits with 1, to keep the log in step with the
    // loop.
    const std::string request = next_request();
    // The added "?" makes the whole path match, not just its beginning.
    EXPECT_TRUE(request.starts_with(c.path + "?")) << request;
    for (const auto& part : c.query_parts) EXPECT_NE(request.find(part), std::string::npos) << part << " in " << request;
  }
}

// Needs no server. An error reported by the API is still a well-formed body and exits with 0. A
// repeated key, text after the end, a negative member count, a body cut short and a fractional
// battle count must each fail instead of yielding partial data. The first case also shows that
// "meta" is dropped and a null "error" added.
TEST(WgProbeDecodeTest, SavedBodiesDecodeOrFail) {
  const struct Case {
    std::string method;
    std::string body;
    int exit_code;
    std::string decoded;  // JSON the probe prints; empty: a decode error
  } cases[] = {
      {"clans/list/", R"({"status":"ok","meta":{"count":1},"data":[{"clan_id":7,"tag":"AB","name":"Ab Cd","members_count":3}]})", 0,
       R"({"status":"ok","data":[{"clan_id":7,"tag":"AB","name":"Ab Cd","members_count":3}],"error":null})"},
      {"account/list/", R"({"status":"ok","data":[{"nickname":"Tanker_One","account_id":500001}]})", 0,
       R"({"status":"ok","data":[{"nickname":"Tanker_One","account_id":500001}],"error":null})"},
      {"account/info/",
       R"({"status":"ok","data":{"500001":{"nickname":"X","statistics":{"all":{"battles":10,"wins":5,"damage_dealt":1000}}},"7":null}})",
       0,
       R"({"status":"ok","data":{"500001":{"nickname":"X","statistics":{"all":{"battles":10,"wins":5,"damage_dealt":1000}}},"7":null},"error":null})"},
      {"clans/list/", R"({"status":"error","error":{"code":407,"message":"INVALID_APPLICATION_ID"}})", 0,
       R"({"status":"error","data":null,"error":{"code":407,"message":"INVALID_APPLICATION_ID"}})"},
      {"clans/list/", R"({"status":"ok","status":"ok","data":[]})", 1, ""},
      {"clans/list/", R"({"status":"ok","data":[]} x)", 1, ""},
      {"clans/list/", R"({"status":"ok","data":[{"clan_id":7,"tag":"AB","name":"N","members_count":-3}]})", 1, ""},
      {"account/list/", R"({"status":"ok","data":[{"nickname":"Tanker_One","account_id":5000)", 1, ""},
      {"account/info/", R"({"status":"ok","data":{"1":{"statistics":{"all":{"battles":1.5}}}}})", 1, ""},
  };
  TempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    // The running index gives each case its own file: body0.json, body1.json and so on.
    const auto file = dir / ("body" + std::to_string(index++) + ".json");
    write_text(file, c.body);
    const ProbeRun run = run_probe({"decode", c.method, file.string()});
    EXPECT_EQ(run.exit_code, c.exit_code) << joined(run.lines);
    if (c.decoded.empty()) {
      // A failed decode prints its one error line and nothing else, so no half-decoded JSON may
      // come before it.
      ASSERT_EQ(run.lines.size(), 1U) << joined(run.lines);
      EXPECT_TRUE(run.lines[0].starts_with("decode error: ")) << run.lines[0];
      continue;
    }
    // With false as the last argument the parser returns a discarded value instead of throwing, so
    // bad output is reported along with its text.
    const auto printed = nlohmann::json::parse(joined(run.lines), nullptr, false);
    ASSERT_FALSE(printed.is_discarded()) << joined(run.lines);
    // Comparing parsed values ignores whitespace and the order of keys.
    EXPECT_EQ(printed, nlohmann::json::parse(c.decoded));
  }
}

// An unreadable file exits with 1, wrong arguments with 2. The unknown method is given a file that
// exists and holds a valid body, so the method alone causes the 2. Port 99999 is above 65535 and
// "80x" has a trailing letter; both are refused without a server running.
TEST(WgProbeArgumentsTest, UnreadableFileUnknownMethodAndBadPort) {
  TempDir dir;
  write_text(dir / "ok.json", R"({"status":"ok","data":[]})");
  const struct Case {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"decode", "clans/list/", (dir / "missing.json").string()}, 1},
      {{"decode", "clans/info/", (dir / "ok.json").string()}, 2},
      {{"--port", "99999", "clans", "alp"}, 2},
      {{"--port", "80x", "clans", "alp"}, 2},
  };
  for (const Case& c : cases) {
    const ProbeRun run = run_probe(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << joined(run.lines);
  }
}

}  // namespace
}  // namespace kestrom::test
