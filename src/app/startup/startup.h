#pragma once
// The program's start: the ordered steps from process preparation to the main thread's
// hand-over.
#include <string>
#include <vector>

#include "settings/app_config.h"

namespace kestrom::app {

// The first steps, before any option is looked at: process preparation, the crash hook, the
// settings load (the language and the reporter's snapshot published from it). Returns the
// loaded settings.
settings::AppConfig start_up_first_steps();

// Returns the exit code on the paths that end by returning; the other paths end the
// process inside the steps they call.
int run_app(const std::vector<std::string>& args);

}  // namespace kestrom::app
