// Windows programs get their X display from Wine's host; there is no server of their own.
#include "gui/support/x_server.h"

namespace kestrom::test {

Result<std::unique_ptr<XServer>> XServer::start(const std::vector<int>&, bool) {
  return fail("no private X server in the Windows build");
}

XServer::~XServer() = default;

bool XServer::xdotool(const std::vector<std::string>&) const { return false; }

}  // namespace kestrom::test
