#pragma once
// Sending error reports to the maker's web server: the consent gate, the limits (each message
// once, at most 15 per process, 20 s apart), the HTTP send, and the resend of a stored crash.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "common/clock.h"
#include "runtime/runtime.h"
#include "telemetry/report.h"

namespace kestrom::telemetry {

// Never blocks on the network and never fails visibly; dropped without consent or when a
// limit says so.
// `repeat_key` names what the report is about when the message carries changing counts:
// repeats are then told apart by it instead of by the message.
void telemetry_report_error(std::string report_type, std::string message, std::string details,
                            std::string repeat_key = {});

// For a process about to end: waits until the reports on their way were sent or failed, at
// most `limit`; true when none is left.
bool telemetry_wait_for_sends(std::chrono::milliseconds limit);

// POSTs the record as JSON (6 s for the whole request). Error: "net_err" or "HTTP <status>".
asio::awaitable<std::expected<void, std::string>> telemetry_post_report(std::string url, ErrorReportPayload payload);

// Start-up task: sends the crash stored by the last run and removes it once sent.
asio::awaitable<void> telemetry_resend_pending_crash();
asio::awaitable<void> telemetry_resend_pending_crash_at(std::filesystem::path file);

// The machine identifier of reports: a stable hash of the OS's machine id, empty when the
// OS has none. Computed once.
const std::string& telemetry_hwid();

// Reports made on this runtime's workers are sent as tasks of it; elsewhere a short-lived
// thread sends them.
void telemetry_set_runtime(runtime::RuntimeHandle handle);

#ifdef KESTROM_TEST_SEAMS
// Tests only.
void telemetry_set_clock_for_test(std::shared_ptr<const Clock> clock);
void telemetry_reset_limiter_for_test();
// Sees every call of telemetry_report_error before the gate.
void telemetry_set_report_observer_for_test(
    std::function<void(const std::string& type, const std::string& message, const std::string& details)> observer);
// While set, starting a report's own thread fails as when the OS has no thread to give.
void telemetry_fail_thread_start_for_test(bool fail);
#endif

}  // namespace kestrom::telemetry
