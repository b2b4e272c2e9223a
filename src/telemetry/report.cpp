/*
 * Builds crash records, converts report records to and from JSON, and stores a crash for the next
 * start. Writer and parser walk the same table of text fields, so their keys agree; the timestamp
 * is a number and is handled beside it. A crash text is cleaned, cut and written as indented JSON
 * in one atomic step, unless reports were declined, in which case a stored file is removed.
 */
#include "telemetry/report.h"

#include <chrono>
#include <system_error>

#include "common/files/atomic_file.h"
#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"
#include "common/log.h"
#include "common/text/text.h"
#include "kestrom/build_settings.h"
#include "platform/files/paths.h"
#include "platform/process/system_info.h"
#include "telemetry/snapshot.h"

namespace kestrom::telemetry {

namespace fs = std::filesystem;

namespace {

// Limits in characters, not bytes: 300 Cyrillic letters take 600 bytes in UTF-8.
constexpr std::size_t kMessageChars = 300;
constexpr std::size_t kDetailsChars = 16384;

struct Field {
  const char* key;
  std::string ErrorReportPayload::*text;
};

// The order here is the key order in the JSON. A field added to the table is also required by the
// parser, so a crash file stored without it would be rejected.
constexpr Field kTextFields[] = {
    {"action", &ErrorReportPayload::action},     {"report_type", &ErrorReportPayload::report_type},
    {"version", &ErrorReportPayload::version},   {"os_info", &ErrorReportPayload::os_info},
    {"nickname", &ErrorReportPayload::nickname}, {"hwid", &ErrorReportPayload::hwid},
    {"message", &ErrorReportPayload::message},   {"details", &ErrorReportPayload::details},
};

std::string to_json(const ErrorReportPayload& p, bool pretty) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Texts from elsewhere (exception texts in the ANSI code page, say) may not be UTF-8;
  // the report must stay valid JSON.
  for (const Field& f : kTextFields) out[f.key] = text::to_valid_utf8(p.*f.text);
  out["timestamp"] = p.timestamp;
  return json::dump(out, pretty ? 2 : -1);
}

}  // namespace

std::string payload_to_json_compact(const ErrorReportPayload& payload) { return to_json(payload, false); }
std::string payload_to_json_pretty(const ErrorReportPayload& payload) { return to_json(payload, true); }

// Stops at the first missing or mistyped field and returns no partial record. Even "action", which
// has a default, must be present.
Result<ErrorReportPayload> parse_error_report_payload(std::string_view json_text) {
  auto tree = json::parse(json_text);
  if (!tree) return std::unexpected(tree.error());
  const json::Object* object = tree->object();
  if (!object) return fail("report: expected an object");
  ErrorReportPayload out;
  for (const Field& f : kTextFields) {
    const json::Value* v = tree->find(f.key);
    if (!v) return fail(std::string("report: missing field `") + f.key + "`");
    if (!v->is_string()) return fail(std::string("report: `") + f.key + "` is not a text");
    out.*f.text = *v->string();
  }
  const json::Value* ts = tree->find("timestamp");
  if (!ts) return fail("report: missing field `timestamp`");
  auto value = json::as_unsigned(*ts, UINT64_MAX);
  if (!value) return fail("report: `timestamp` " + value.error().message);
  out.timestamp = *value;
  return out;
}

std::uint64_t report_timestamp_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Without the check a clock set before 1970 would give a negative count, which the cast would
  // turn into a huge number.
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

fs::path telemetry_pending_crash_path() {
  auto exe = platform::executable_path();
  if (exe && exe->has_parent_path()) return exe->parent_path() / "pending_crash.json";
  return fs::path("pending_crash.json");
}

ErrorReportPayload build_crash_record(std::string_view raw_panic_text) {
  // Cut by characters of the cleaned text, so a cut never lands inside a broken sequence.
  const std::string cleaned = text::to_valid_utf8(raw_panic_text);
  // A view into cleaned, as are the pieces cut from it below; cleaned has to stay alive and
  // unchanged until they are copied into the record.
  const std::string_view panic_text = cleaned;
  ErrorReportPayload p;
  p.report_type = "crash";
  p.version = std::string(build::version);
  p.os_info = platform::os_info_line();
  if (panic_text.empty()) {
    p.message = "Application Panic";
  } else {
    // Without a line break find returns npos, and substr then takes the whole text.
    std::string_view first = panic_text.substr(0, panic_text.find('\n'));
    // Drops the carriage return only where a line break followed it: "boom\r\nat x" gives "boom",
    // while a text that is just "boom\r" keeps it.
    if (!first.empty() && first.back() == '\r' && first.size() < panic_text.size()) first.remove_suffix(1);
    p.message = std::string(text::utf8_prefix(first, kMessageChars));
  }
  p.details = std::string(text::utf8_prefix(panic_text, kDetailsChars));
  p.timestamp = report_timestamp_now();
  return p;
}

void telemetry_build_panic_report_at(std::string_view panic_text, const fs::path& path) {
  std::error_code ec;
  if (telemetry_reports_declined()) {
    // With the error_code overload a missing file or a failed removal does not throw while a fault
    // is being handled.
    fs::remove(path, ec);
    return;
  }
  // Written even while consent was not asked yet: the next start decides.
  auto written = write_file_atomic(path, payload_to_json_pretty(build_crash_record(panic_text)));
  if (!written) log::warn("crash report not stored: " + written.error().message);
}

void telemetry_build_panic_report(std::string_view panic_text) {
  telemetry_build_panic_report_at(panic_text, telemetry_pending_crash_path());
}

}  // namespace kestrom::telemetry
