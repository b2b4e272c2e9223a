#pragma once
// What a report carries, item by item, as the consent dialog and the System tab name it: one
// list, so what is sent and what the user is told cannot drift apart (a test sends real
// reports and checks every field and section against it).
#include <span>
#include <string_view>

namespace kestrom::telemetry {

enum class ReportScope {
  every_report,     // error and crash reports (and the diagnostic report)
  fault_reports,    // the overlay's own fault reports and the diagnostic report
  diagnostic_only,  // the report sent from the System tab's button
};

struct ReportContent {
  std::string_view text_key;  // the row of data/texts.tsv that names it for the user
  ReportScope scope;
  // The record's JSON keys it covers (every_report), or the text that opens its part of the
  // details (the other scopes).
  std::span<const std::string_view> payload_keys;
  std::string_view details_marker;
};

std::span<const ReportContent> report_contents();

}  // namespace kestrom::telemetry
