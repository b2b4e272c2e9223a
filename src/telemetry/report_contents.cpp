#include "telemetry/report_contents.h"

namespace kestrom::telemetry {

namespace {

constexpr std::string_view kErrorKeys[] = {"action", "report_type", "message", "details", "timestamp"};
constexpr std::string_view kVersionKeys[] = {"version"};
constexpr std::string_view kOsKeys[] = {"os_info"};
constexpr std::string_view kNicknameKeys[] = {"nickname"};
constexpr std::string_view kMachineKeys[] = {"hwid"};

constexpr ReportContent kContents[] = {
    {"telem_item_error", ReportScope::every_report, kErrorKeys, {}},
    {"telem_item_version", ReportScope::every_report, kVersionKeys, {}},
    {"telem_item_os", ReportScope::every_report, kOsKeys, {}},
    {"telem_item_nickname", ReportScope::every_report, kNicknameKeys, {}},
    {"telem_item_machine_id", ReportScope::every_report, kMachineKeys, {}},
    // The health lines: renderer, overlay flags, z-order, battle mode, process flags
    // (elevation, open errors), the game window's place and state.
    {"telem_item_health", ReportScope::fault_reports, {}, "Renderer: "},
    {"telem_item_settings", ReportScope::diagnostic_only, {}, "Display mode: "},
    {"telem_item_screen", ReportScope::diagnostic_only, {}, "Screen: "},
    {"telem_item_log", ReportScope::diagnostic_only, {}, "--- Recent Logs ---"},
};

}  // namespace

std::span<const ReportContent> report_contents() { return kContents; }

}  // namespace kestrom::telemetry
