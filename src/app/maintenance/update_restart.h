#pragma once
// What the update swap does to the program around it: before the new executable starts,
// the window is hidden, the tray icon removed and the single-instance guard released; when
// the start fails, all three come back, so this copy goes on as before.
#include <memory>

#include "updater/update_download.h"

namespace kestrom::app {

struct TrayShared;

updater::RestartPorts update_restart_ports(std::shared_ptr<TrayShared> tray);

}  // namespace kestrom::app
