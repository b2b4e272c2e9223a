#pragma once
// The program's start: the ordered steps from process preparation to the main thread's
// hand-over.
#include <string>
#include <vector>

namespace kestrom::app {

// Returns the exit code on the paths that end by returning; the other paths end the
// process inside the steps they call.
int run_app(const std::vector<std::string>& args);

}  // namespace kestrom::app
