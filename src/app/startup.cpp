/*
 * Runs the program's start as a fixed sequence on the main thread. Process preparation and the
 * crash hook come first, then settings and language, then the command-line modes and the install
 * check, which can end the run early. After those, the single-instance guard, the shared settings,
 * the show listener and the runtime are set up, and the main thread waits for the exit.
 */
#include "app/startup.h"

#include <memory>

#include "app/command_line.h"
#include "app/crash_hook.h"
#include "app/exit_path.h"
#include "app/leftovers.h"
#include "app/settings/config_store.h"
#include "app/single_instance.h"
#include "app/threads.h"
#include "cluster_block/cluster_block.h"
#include "common/log.h"
#include "i18n/language.h"
#include "installer/installer.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "runtime/runtime.h"
#include "telemetry/sender.h"
#include "telemetry/snapshot.h"
#include "updater/version.h"

namespace kestrom::app {

namespace {

// pick takes the texts in the order Ukrainian, English, Russian.
const char* install_required_text(i18n::UiLanguage language) {
  return i18n::pick<const char*>(
      language,
      "Будь ласка, встановіть Kestrom Overlay за допомогою офіційного інсталятора KestromOverlay_Setup.exe перед "
      "запуском.",
      "Please install Kestrom Overlay using the official installer KestromOverlay_Setup.exe before running.",
      "Пожалуйста, установите Kestrom Overlay с помощью официального установщика KestromOverlay_Setup.exe перед "
      "запуском.");
}

// Loads the file anew on each call, so a report reflects the settings stored at that moment and
// works before the shared settings exist.
telemetry::TelemetrySnapshot snapshot_from_settings_file() {
  return settings::report_snapshot_of(settings::load_app_config());
}

}  // namespace

int run_app(const std::vector<std::string>& args) {
  platform::prepare_process();
  (void)updater::touch_embedded_meta();
  install_crash_hook();
  telemetry::telemetry_set_snapshot_loader(&snapshot_from_settings_file);
  remove_update_leftovers_beside_executable();

  const settings::AppConfig config = settings::load_app_config();
  const i18n::UiLanguage language = i18n::parse_language(config.language);
  // Set before the first message can be shown, so that texts from later steps follow the stored
  // language.
  i18n::set_current_language(language);

  // Handled before the install check and the single-instance guard, so it also works from another
  // folder or while the program is running.
  if (has_exact_option(args, "--cleanup-network")) {
    (void)cluster_block::cluster_block_refresh(language);
    return 0;
  }
  if (has_option(args, "--uninstall")) {
    (void)cluster_block::cluster_block_refresh(language);
    installer::installer_run_uninstaller();
  }
  // Stands ahead of the guard: a copy started from elsewhere shows its message and leaves without
  // touching a running instance.
  if (!installer::installer_is_running_from_install_dir()) {
    platform::show_message_box({"Kestrom Overlay", install_required_text(language), platform::MessageIcon::warning,
                                false});
    return 0;
  }

  const bool start_hidden = wants_hidden_start(args);
  single_instance_guard(language, start_hidden, args);
  installer::autostart_migrate_old_value();

  const settings::SharedSettings shared = settings::make_shared_settings(config);

  // Until the tray window exists, this listener is the window a second start signals.
  auto show_listener = platform::start_show_signal_listener(instance_names(), [] {
    log::info("a second start asked to show the settings window");
  });

  auto runtime = runtime::Runtime::create();
  if (!runtime) raise_fault(runtime.error().message);
  // Telemetry gets its runtime handle before the resend task is queued on that same runtime.
  telemetry::telemetry_set_runtime((*runtime)->handle());
  (*runtime)->handle().spawn([] { return telemetry::telemetry_resend_pending_crash(); });

  log::info("Kestrom Overlay " + std::string(updater::current_version()) + " started" +
            (start_hidden ? " hidden" : ""));
  // The runtime and the listener are locals of this function, so they live for as long as the main
  // thread waits here.
  wait_for_exit();
}

}  // namespace kestrom::app
