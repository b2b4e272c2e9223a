#pragma once
// The main worker: one plain thread that owns the runtime and starts the long-running tasks
// of the battle session and the actions on it, then stays for the life of the process.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/battle/battle_task.h"
#include "app/overlay/fast_ears.h"
#include "app/tray/tray.h"
#include "app/voice/voice_presence.h"
#include "runtime/runtime.h"
#include "voice_client/voice_client.h"

namespace kestrom::app {

struct MainWorkerHandover {
  std::unique_ptr<runtime::Runtime> runtime;
  GuiEventSink gui;
  settings::SharedSettings settings;
  BattleActiveFlag active;
  std::shared_ptr<BattleOverlay> overlay;
  std::shared_ptr<TrayShared> tray;
  SavedBattle saved;
  SavedBattleKey saved_key;
  std::shared_ptr<ActionChannel> actions;
  std::shared_ptr<BattleReader> reader;
  std::function<CycleInputs()> inputs;
  std::function<asio::awaitable<wg_api::StatsLookup>(job::FetchStats)> fetch_stats;  // empty: the API client
  // Stores the user found in a battle (empty: the commit sequence into config.json).
  std::function<void(const OwnIdentity&)> store_identity;
  // With the real overlay: its handle feeds the thread "fast-ears" (with the 1 ms timer when given).
  std::optional<overlay::OverlayHandle> overlay_handle;
  std::shared_ptr<overlay::TimerResolution> timer_resolution;
  // Starts the overlay's two fast worker threads (empty: none).
  std::function<void()> start_overlay_workers;
  // The voice client (none: no voice presence and no voice hotkey loop).
  std::optional<voice::VoiceClient> voice;
  VoiceActiveAccount voice_account;
  std::function<bool()> game_foreground;
  // Set while the reader cannot read this game version (the settings window shows it).
  std::shared_ptr<std::atomic<bool>> game_version_unsupported;
};

// The battle loop's notice of a game version the reader cannot read: `unsupported` follows
// it (and the settings window is woken to show it), and when the loop asks for it the
// balloon says so in the user's language.
std::function<void(bool unsupported, bool balloon)> game_version_notice(
    std::shared_ptr<std::atomic<bool>> unsupported, GuiEventSink gui, settings::SharedSettings settings,
    std::function<void(std::string_view title, std::string_view text)> balloon);

// Starts the tasks on the given runtime handle (the part tests drive without a thread).
void start_main_tasks(const runtime::RuntimeHandle& runtime, const MainWorkerHandover& h);

// Starts the unnamed main worker thread, which is never joined. A thread that cannot be
// started is the fault "failed to spawn thread".
void start_main_worker(MainWorkerHandover handover);

// The quick inputs of the real system: Numpad 6 and whether the game is in front.
std::function<CycleInputs()> system_cycle_inputs(std::shared_ptr<SystemBattleReader> reader);

// GuiEvents while no settings window exists: log lines go to the process log.
GuiEventSink log_gui_sink();

// Settings write-back of the user found in a battle: the changed fields only, one save
// (to `path`; none: config_file_path()).
std::function<void(const OwnIdentity&)> identity_store(settings::SharedSettings settings,
                                                        std::optional<std::filesystem::path> path = std::nullopt);

// Settings write-back of the balance window's position (the commit sequence).
std::function<void(float, float)> balance_store(settings::SharedSettings settings);

// The reader's record and the game window as the diagnostics reports read them.
telemetry::DiagnosticsProbes system_diagnostics_probes();

// Sends a watchdog report as a detached blocking task on the runtime.
std::function<void(DiagnosticsReport)> diagnostics_sender(runtime::RuntimeHandle runtime);

}  // namespace kestrom::app
