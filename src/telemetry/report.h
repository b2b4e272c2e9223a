#pragma once
// The one report record for errors, crashes and diagnostics, and the pending crash report
// that is stored beside the executable when the program faults.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestrom::telemetry {

struct ErrorReportPayload {
  std::string action = "report_error";
  std::string report_type;
  std::string version;
  std::string os_info;
  std::string nickname;
  std::string hwid;
  std::string message;
  std::string details;
  std::uint64_t timestamp = 0;
};

std::string payload_to_json_compact(const ErrorReportPayload& payload);
std::string payload_to_json_pretty(const ErrorReportPayload& payload);
// All nine keys are required; unknown keys are ignored.
Result<ErrorReportPayload> parse_error_report_payload(std::string_view json_text);

// Unix time in whole seconds; 0 before 1970.
std::uint64_t report_timestamp_now();

// "pending_crash.json" beside the executable (the current folder when that is unknown).
std::filesystem::path telemetry_pending_crash_path();

// The crash record for a fault description: first line (at most 300 characters) as the
// message, the first 16384 characters as details.
ErrorReportPayload build_crash_record(std::string_view panic_text);

// Stores the crash record for the next start, or removes a stored one when the user
// declined reports. Never fails visibly.
void telemetry_build_panic_report(std::string_view panic_text);
void telemetry_build_panic_report_at(std::string_view panic_text, const std::filesystem::path& path);

}  // namespace kestrom::telemetry
