#pragma once
// A private X server for GUI tests (Linux): Xvfb on the first free display of the given list,
// optionally with the openbox window manager, made the display of this process. In the Windows
// build start() always fails (skip the test there).
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/process/child_process.h"

namespace kestrom::test {

class XServer {
 public:
  // Starts Xvfb (-displayfd tells when it is ready) and, when asked, openbox, and sets DISPLAY.
  static Result<std::unique_ptr<XServer>> start(const std::vector<int>& displays, bool window_manager);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  // Runs xdotool on this display; true on exit code 0.
  bool xdotool(const std::vector<std::string>& args) const;

 private:
  XServer() = default;
  std::string display_;
  std::string previous_display_;
  bool had_display_ = false;
  std::unique_ptr<platform::ChildProcess> server_;
  std::unique_ptr<platform::ChildProcess> window_manager_;
};

}  // namespace kestrom::test
