/*
 * Lets one copy run per set of instance names and settles what a later start does. The guard
 * registers the app identity, tries the lock, and either returns to the caller or ends the process
 * with code 0. The lock and the show signal read their names from one shared slot, so a second
 * start looks for exactly what the first one registered.
 */
#include "app/startup/single_instance.h"

#include <chrono>

#include "app/startup/command_line.h"
#include "i18n/language.h"
#include "i18n/texts.h"
#include "platform/desktop/app_identity.h"
#include "platform/desktop/message_box.h"
#include "platform/process/process.h"
#include "kestrom/program_names.h"

namespace kestrom::app {

namespace {

// Longest wait for the lock after an update; a start without that option does not wait at all.
constexpr auto kJustUpdatedWait = std::chrono::milliseconds(2500);

struct AlreadyRunningBox {
  const char* caption;
  const char* text;
};

AlreadyRunningBox already_running_box(i18n::UiLanguage language) {
  // The record's texts are string literals, so each ends in a NUL.
  const i18n::Texts& t = i18n::texts(language);
  return {t.app_already_running_caption.data(), t.app_already_running_text.data()};
}

}  // namespace

namespace {
// Built on first use and handed out by reference, so a suffix added later is seen by every caller
// that reads the slot afterwards.
platform::InstanceNames& names_slot() {
  static platform::InstanceNames names{
      std::string(names::kGuardMutex),
      std::string(names::kTrayClass),
      std::string(names::kTrayTitle),
  };
  return names;
}
}  // namespace

const platform::InstanceNames& instance_names() { return names_slot(); }

#ifdef KESTROM_TEST_SEAMS
void set_instance_names_suffix_for_test(std::string_view suffix) {
  platform::InstanceNames& n = names_slot();
  n.lock_name += suffix;
  n.window_class += suffix;
  n.window_title += suffix;
}
#endif

void register_app_user_model_id(i18n::UiLanguage language) {
  platform::register_app_identity(names::kAppUserModelId, i18n::app_window_title(language));
}

bool activate_existing_instance() { return platform::instance_signal_show(instance_names()); }

void single_instance_release() { platform::instance_lock_release(); }

void single_instance_guard(i18n::UiLanguage language, bool start_hidden, const std::vector<std::string>& args) {
  register_app_user_model_id(language);
  // With the option the lock attempt may take up to 2.5 seconds, which gives a copy that is still
  // closing time to release it.
  const auto wait = has_option(args, "--just-updated") ? kJustUpdatedWait : std::chrono::milliseconds(0);

  switch (platform::instance_lock_acquire(instance_names(), wait)) {
    case platform::InstanceLock::acquired:
      return;
    case platform::InstanceLock::unavailable:
      // No lock could be made, so an answer to the show signal is the only evidence of another
      // copy; without one the program starts unguarded.
      if (activate_existing_instance()) platform::exit_process(0);
      return;  // run without a guard
    case platform::InstanceLock::held_elsewhere:
      break;
  }
  // This must come before the show signal: a hidden start ends silently and never brings up the
  // running copy's window.
  if (start_hidden) platform::exit_process(0);
  if (activate_existing_instance()) platform::exit_process(0);
  // Reached only when the lock is held but its holder did not answer, so the user is told instead.
  platform::message_beep_warning();
  const AlreadyRunningBox box = already_running_box(language);
  platform::show_message_box({box.caption, box.text, platform::MessageIcon::warning, true});
  platform::exit_process(0);
}

}  // namespace kestrom::app
