/*
 * Checks how a panic text becomes a crash record, how that record survives JSON in both
 * directions, and when it is written to disk. The first tests call the builder, serializers and
 * parser directly; the pending-crash test goes through a file. That file test depends on the
 * settings snapshot, which is shared by the whole process, so a snapshot has to be published
 * before the report it should govern.
 */
#include "telemetry/report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {
namespace {

namespace fs = std::filesystem;

// The message is the first line of the panic text, while details keep the whole text, line break
// included. A CRLF ending leaves no stray carriage return in the message, and an empty panic gets
// a fixed title with empty details.
TEST(CrashRecord, MessageAndDetails) {
  // 400 letters make 800 bytes, so the expected 600-byte message holds 300 whole letters and the
  // cut splits none of them.
  std::string long_line;
  for (int i = 0; i < 400; ++i) long_line += "ж";  // two bytes each
  struct Case {
    std::string panic;
    std::string message;
  } cases[] = {
      {"src/app/x.cpp:10:5:\r\nboom", "src/app/x.cpp:10:5:"},
      {"src/app/x.cpp:10:5:\nboom", "src/app/x.cpp:10:5:"},
      {"single line", "single line"},
      {"", "Application Panic"},
      {long_line + "\nrest", long_line.substr(0, 600)},
  };
  for (const auto& c : cases) {
    const ErrorReportPayload p = build_crash_record(c.panic);
    EXPECT_EQ(p.message, c.message);
    EXPECT_EQ(p.details, c.panic);
    EXPECT_EQ(p.action, "report_error");
    EXPECT_EQ(p.report_type, "crash");
    EXPECT_EQ(p.version, "v1.4.5");
    EXPECT_TRUE(p.nickname.empty());
    EXPECT_TRUE(p.hwid.empty());
    EXPECT_GT(p.timestamp, 1'600'000'000u);
  }
}

// The limit counts characters, not bytes: 20000 two-byte letters come to 40000 bytes, and 16384 of
// them, or 32768 bytes, are kept.
TEST(CrashRecord, DetailsAreCutAtCharacters) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "é";
  EXPECT_EQ(build_crash_record(text).details.size(), 16384u * 2);
}

TEST(ReportJson, PrettyFormRoundTripsAndKeepsKeyOrder) {
  ErrorReportPayload p = build_crash_record("where:\nwhat \"quoted\"\ttab");
  // A fixed time lets the end of the JSON be compared literally.
  p.timestamp = 1796833868;
  const std::string pretty = payload_to_json_pretty(p);
  // These 30 characters run from the opening brace through the line break after the first entry,
  // so the indent and the first key are both pinned.
  EXPECT_EQ(pretty.substr(0, 30), "{\n  \"action\": \"report_error\",\n");
  EXPECT_TRUE(pretty.ends_with("\n  \"timestamp\": 1796833868\n}"));
  EXPECT_LT(pretty.find("\"report_type\""), pretty.find("\"version\""));
  EXPECT_LT(pretty.find("\"details\""), pretty.find("\"timestamp\""));
  auto back = parse_error_report_payload(pretty);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->details, p.details);
  EXPECT_EQ(back->message, "where:");
  EXPECT_EQ(payload_to_json_compact(*back).find('\n'), std::string::npos);
}

TEST(ReportJson, TextsThatAreNotUtf8BecomeReplacementCharacters) {
  // An exception text in an ANSI code page (cp1251 "Ошибка"), and a cut UTF-8 sequence.
  const std::string ansi = "\xCE\xF8\xE8\xE1\xEA\xE0 at x.cpp:3\n\xD0";
  const ErrorReportPayload crash = build_crash_record(ansi);
  for (const std::string& json_text : {payload_to_json_pretty(crash), payload_to_json_compact(crash)}) {
    auto back = parse_error_report_payload(json_text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->message, "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD at x.cpp:3");
    EXPECT_EQ(back->details, "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD at x.cpp:3\n\uFFFD");
  }
  ErrorReportPayload error;
  error.nickname = "Nick\xFF";
  // 0xC0 can't occur in valid UTF-8, so this text has no valid character at all; the payload must
  // still serialize to JSON that parses.
  error.details = "\xC0\xAF";
  auto back = parse_error_report_payload(payload_to_json_compact(error));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->nickname, "Nick\uFFFD");
}

// An unknown key is tolerated, but a missing timestamp, a lost closing brace or a timestamp given
// as a string rejects the whole text.
TEST(ReportJson, ParseRules) {
  const std::string base =
      R"("action":"report_error","report_type":"crash","version":"v1.4.5","os_info":"o","nickname":"","hwid":"",)"
      R"("message":"m","details":"d")";
  EXPECT_TRUE(parse_error_report_payload("{" + base + R"(,"timestamp":5,"extra":true})"));
  EXPECT_FALSE(parse_error_report_payload("{" + base + "}"));  // no timestamp
  EXPECT_FALSE(parse_error_report_payload("{" + base + R"(,"timestamp":5)"));  // truncated
  EXPECT_FALSE(parse_error_report_payload("{" + base + R"(,"timestamp":"5"})"));
}

TEST(PendingCrash, StoredUnlessDeclined) {
  test::TempDir dir;
  const fs::path file = dir / "pending_crash.json";

  // Consent not asked yet: the file is still written.
  telemetry_publish_settings_snapshot({"", "", false, false});
  telemetry_build_panic_report_at("a.cpp:1:1:\nfirst", file);
  ASSERT_TRUE(fs::exists(file));
  auto stored = parse_error_report_payload(test::read_text(file));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->details, "a.cpp:1:1:\nfirst");
  EXPECT_FALSE(fs::exists(dir / "pending_crash.json.tmp"));

  telemetry_publish_settings_snapshot({"", "", true, true});
  telemetry_build_panic_report_at("second", file);
  // The second panic replaces the stored report instead of adding to it.
  EXPECT_EQ(parse_error_report_payload(test::read_text(file))->message, "second");

  // Declined: a stored report is removed and nothing new is written.
  telemetry_publish_settings_snapshot({"", "", true, false});
  EXPECT_TRUE(telemetry_reports_declined());
  telemetry_build_panic_report_at("third", file);
  EXPECT_FALSE(fs::exists(file));

  // Leaves only the report file itself in the folder (no temporary files).
  telemetry_publish_settings_snapshot({"", "", true, true});
  telemetry_build_panic_report_at("fourth", file);
  // The declined step left no report file, so the single entry counted here is the one just
  // written.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace kestrom::telemetry
