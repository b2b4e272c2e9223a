#pragma once
// The one way out of the program. It runs once; a second request waits two seconds and
// then ends the process with exit code 0, even if the first one is held up.
#include <memory>

#include "app/battle_ports.h"

namespace kestrom::app {

struct TrayShared;

// Hides the settings window, removes the tray icon, turns the battle windows off and stops
// the overlay thread, releases the single-instance guard and ends the process (code 0).
[[noreturn]] void app_exit(BattleOverlay* overlay = nullptr, TrayShared* tray = nullptr);

// The main thread waits here while no settings window owns it.
[[noreturn]] void wait_for_exit();

}  // namespace kestrom::app
