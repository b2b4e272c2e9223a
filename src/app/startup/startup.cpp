#include "app/startup/startup.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/startup/command_line.h"
#include "app/maintenance/crash_hook.h"
#include "app/startup/exit_path.h"
#include "app/maintenance/leftovers.h"
#include "app/startup/main_worker.h"
#include "voice_client/engine_bridge.h"
#include "app/overlay/overlay_adapter.h"
#include "app/overlay/overlay_workers.h"
#include "app/tray/settings_window_start.h"
#include "app/startup/single_instance.h"
#include "app/startup/threads.h"
#include "app/tray/tray.h"
#include "cluster_block/cluster_block.h"
#include "common/log.h"
#include "i18n/language.h"
#include "i18n/texts.h"
#include "installer/installer.h"
#include "memory_reader/process.h"
#include "overlay/windows/game_window.h"
#include "overlay/overlay_start.h"
#include "platform/desktop/message_box.h"
#include "platform/process/process.h"
#include "platform/process/single_instance.h"
#include "runtime/runtime.h"
#include "settings/config_store.h"
#include "telemetry/sender.h"
#include "telemetry/settings_snapshot.h"
#include "updater/update_download.h"
#include "updater/version.h"
#include "kestrom/program_names.h"

namespace kestrom::app {

namespace {

constexpr std::chrono::milliseconds kLastReportWait{4000};

// The record's texts are string literals, so each ends in a NUL.
const char* install_required_text(i18n::UiLanguage language) {
  return i18n::texts(language).app_install_required.data();
}

// No overlay window: the message, the crash report and exit code 1.
[[noreturn]] void overlay_start_failed(const std::string& error) {
  const std::string line = "[КРИТИЧЕСКАЯ ОШИБКА] Не удалось создать окно оверлея: " + error + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  telemetry::telemetry_report_error("crash", "Не удалось создать окно оверлея", "OverlayWindow::create error: " + error);
  // The report goes on its own thread: give it a moment before the process ends.
  (void)telemetry::telemetry_wait_for_sends(kLastReportWait);
  platform::exit_process(1);
}

telemetry::TelemetrySnapshot snapshot_from_settings_file() {
  return telemetry::report_snapshot_of(settings::load_app_config());
}

}  // namespace

settings::AppConfig start_up_first_steps() {
  platform::prepare_process();
  (void)updater::touch_embedded_meta();
  install_crash_hook();
  telemetry::follow_settings();
  telemetry::telemetry_set_snapshot_loader(&snapshot_from_settings_file);

  settings::AppConfig config = settings::load_app_config();
  // A load that rewrote nothing published nothing: the crash hook must still know at once
  // whether reports were declined.
  telemetry::telemetry_publish_settings_snapshot(telemetry::report_snapshot_of(config));
  i18n::set_current_language(i18n::parse_language(config.language));
  return config;
}

int run_app(const std::vector<std::string>& args) {
  const settings::AppConfig config = start_up_first_steps();
  const i18n::UiLanguage language = i18n::parse_language(config.language);

  if (has_exact_option(args, "--cleanup-network")) {
    (void)cluster_block::cluster_block_refresh(language);
    return 0;
  }
  if (has_option(args, "--uninstall")) {
    (void)cluster_block::cluster_block_refresh(language);
    installer::installer_run_uninstaller();
  }
  if (!installer::installer_is_running_from_install_dir()) {
    platform::show_message_box({std::string(names::kProductName), install_required_text(language), platform::MessageIcon::warning,
                                false});
    return 0;
  }

  const bool start_hidden = wants_hidden_start(args);
  single_instance_guard(language, start_hidden, args);
  // Only the copy that holds the guard writes (and rotates) the log file.
  log::open_log_file(settings::config_file_path().parent_path() / "kestrom.log");
  // Only the copy that holds the guard clears leftovers: a second start must not delete a
  // running copy's settings save or update download while it is being written.
  const bool just_updated = has_option(args, updater::kJustUpdatedOption);
  remove_update_leftovers_beside_executable(just_updated);
  installer::autostart_migrate_old_value();

  const settings::SharedSettings shared = settings::make_shared_settings(config);

  // One game-window tracker for the overlay and the battle loop's window search (one set of
  // window caches); without a desktop there is none and the overlay cannot start.
  std::shared_ptr<overlay::GameWindowTracker> tracker =
      overlay::make_system_game_window_tracker([] { return memreader::find_game_process_ids(); });
  auto started = overlay::overlay_start(shared, tracker, reader_vehicle_directory());
  if (!started) overlay_start_failed(started.error().message);
  const std::shared_ptr<overlay::OverlayOwner> overlay_owner = std::move(*started);
  auto adapter = std::make_shared<OverlayHandleAdapter>(overlay_owner);
  std::shared_ptr<BattleOverlay> overlay = adapter;
  std::shared_ptr<TrayShared> tray = tray_start(shared, overlay);

  // A second start signals the tray window where the tray takes that signal; otherwise (or
  // without a tray window) this listener receives it.
  std::unique_ptr<platform::ShowSignalListener> show_listener;
  if (tray->tray_window.load() == 0 || !platform::tray_takes_show_signal()) {
    show_listener = platform::start_show_signal_listener(instance_names(), [tray] {
      log::info("a second start asked to show the settings window");
      tray->show_settings_window();
    });
  }

  auto runtime = runtime::Runtime::create();
  if (!runtime) raise_fault(runtime.error().message);
  telemetry::telemetry_set_runtime((*runtime)->handle());
  (*runtime)->handle().spawn([] { return telemetry::telemetry_resend_pending_crash(); });

  const runtime::RuntimeHandle runtime_handle = (*runtime)->handle();
  auto window_link = make_settings_window_link();
  MainWorkerHandover worker;
  worker.runtime = std::move(*runtime);
  worker.gui = settings_window_sink(window_link);
  worker.settings = shared;
  worker.active = make_battle_active_flag();
  worker.game_version_unsupported = std::make_shared<std::atomic<bool>>(false);
  worker.overlay = overlay;
  worker.tray = tray;
  worker.saved = make_saved_battle();
  worker.saved_key = make_saved_battle_key();
  worker.actions = std::make_shared<ActionChannel>(kActionChannelCapacity);
  auto reader = std::make_shared<SystemBattleReader>([tracker] { return tracker_window_search(*tracker); },
                                                     [tracker] { return tracker->is_game_foreground(); });
  worker.inputs = system_cycle_inputs(reader);
  worker.reader = reader;
  worker.overlay_handle = overlay_owner->handle();
  worker.timer_resolution = overlay::make_system_timer_resolution();
  // Each pacing thread raises and lowers the 1 ms timer on its own record.
  worker.start_overlay_workers = [adapter] {
    adapter->start_workers(std::make_shared<MemoryOverlayReader>(), overlay::make_system_timer_resolution());
  };
  // The voice client and its audio engine; the audio settings go in at once.
  worker.voice = voice::VoiceClient::start(runtime_handle,
                                           voice::voice_connect_audio_engine(voice_audio::voice_audio_spawn_supervisor()),
                                           voice::voice_default_endpoint());
  worker.voice->apply_audio_settings(shared->copy());
  worker.voice_account = std::make_shared<Locked<std::optional<VoiceActiveAccountRecord>>>();
  worker.game_foreground = [tracker] { return tracker->is_game_foreground(); };
  const std::optional<voice::VoiceClient> voice_client = worker.voice;
  const BattleActiveFlag battle_active = worker.active;
  const std::shared_ptr<std::atomic<bool>> game_version_unsupported = worker.game_version_unsupported;
  const std::shared_ptr<ActionChannel> actions = worker.actions;
  start_main_worker(std::move(worker));

  log::info("Kestrom Overlay " + std::string(updater::current_version()) + " started" +
            (start_hidden ? " hidden" : ""));
  // The main thread runs the settings window's event loop from here to the end.
  run_settings_window_then_exit(
      {window_link, shared, tray, overlay, battle_active, actions, runtime_handle, args, start_hidden, voice_client,
       game_version_unsupported});
}

}  // namespace kestrom::app
