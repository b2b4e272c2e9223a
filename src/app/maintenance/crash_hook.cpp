#include "app/maintenance/crash_hook.h"

#include <atomic>
#include <exception>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/startup/exit_path.h"
#include "app/startup/threads.h"
#include "app/tray/tray.h"
#include "i18n/language.h"
#include "i18n/texts.h"
#include "platform/process/fault.h"
#include "platform/desktop/message_box.h"
#include "platform/files/paths.h"
#include "platform/process/single_instance.h"
#include "platform/process/threads.h"
#include "telemetry/report.h"

namespace kestrom::app {

namespace {

struct CrashBox {
  const char* caption;
  const char* text;
};

// The record's texts are string literals, so each ends in a NUL.
CrashBox crash_box(i18n::UiLanguage language) {
  const i18n::Texts& t = i18n::texts(language);
  return {t.app_crash_caption.data(), t.app_crash_text.data()};
}

}  // namespace

std::string crash_log_text(std::string_view description) {
  return "КРИТИЧЕСКИЙ СБОЙ (PANIC):\n" + std::string(description) + "\n\nПодробности записаны в crash.log";
}

namespace {

// On a full disk the file is opened (and emptied) but its bytes never land: an empty or cut
// crash.log would pass for the record of this crash, so none is left.
void write_crash_log(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return;  // not ours to touch (a read-only folder or file)
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (out) return;
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// crash.log, the standard error stream, the pending report and the box; returns when the
// box is closed.
void record_and_tell(std::string_view description) {
  const std::string log_text = crash_log_text(description);
  std::fprintf(stderr, "%s\n", log_text.c_str());
  std::fflush(stderr);

  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) {
    write_crash_log(exe->parent_path() / "crash.log", log_text);
  }

  telemetry::telemetry_build_panic_report(description);

  const CrashBox box = crash_box(i18n::current_language());
  platform::show_message_box({box.caption, box.text, platform::MessageIcon::error, false});
}

}  // namespace

void crash_panic_hook(std::string_view description) {
  tray_delete_icon();
  platform::instance_lock_release();
  record_and_tell(description);
}

void crash_panic_hook_thunk(const std::string& description) { crash_panic_hook(description); }

void crash_thread_fault(const std::string& description) {
  tray_delete_icon();
  record_and_tell(description);
  // The rest of the program runs without that thread: it leaves, and only now gives the
  // guard back, so that a restart never runs beside it. The overlay's windows go with the
  // process (its thread may be the one that failed, and cannot stop itself).
  app_exit(nullptr, process_tray(), kCrashExitCode);
}

namespace {

// A fault raised with raise_fault that nobody caught carries its own location; keep it.
std::string describe_fault(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const Fault& f) {
    return f.what();
  } catch (...) {
    return {};
  }
}

}  // namespace

void install_crash_hook() {
  platform::set_exception_describer(&describe_fault);
  platform::set_thread_fault_handler(&crash_thread_fault);
  platform::install_fault_handlers(&crash_panic_hook_thunk);
}

}  // namespace kestrom::app
