// The pending crash report's reader on any bytes; a report it read is written (both forms)
// as a text it reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "telemetry/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrom::telemetry;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto report = parse_error_report_payload(text);
  if (!report) return 0;
  if (!parse_error_report_payload(payload_to_json_pretty(*report))) __builtin_trap();
  if (!parse_error_report_payload(payload_to_json_compact(*report))) __builtin_trap();
  // The crash hook's own record from any panic text is readable too.
  if (!parse_error_report_payload(payload_to_json_pretty(build_crash_record(text)))) __builtin_trap();
  return 0;
}
