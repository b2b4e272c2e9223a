#pragma once
// The one way out of the program. It runs once; a second request waits two seconds and
// then ends the process.
namespace kestrom::app {

[[noreturn]] void app_exit();

// The main thread waits here while no settings window owns it.
[[noreturn]] void wait_for_exit();

}  // namespace kestrom::app
