#pragma once
// The one way out of the program. It runs once; a second request waits two seconds and
// then ends the process with exit code 0, even if the first one is held up.
#include <memory>

#include "app/battle/battle_ports.h"

namespace kestrom::app {

struct TrayShared;

// Hides the settings window, removes the tray icon, turns the battle windows off and stops
// the overlay thread, releases the single-instance guard and ends the process with
// `exit_code` (0 unless start-up failed).
[[noreturn]] void app_exit(BattleOverlay* overlay = nullptr, TrayShared* tray = nullptr, int exit_code = 0);

}  // namespace kestrom::app
