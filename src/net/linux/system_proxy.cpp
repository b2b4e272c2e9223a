#include "net/system_proxy.h"

namespace kestrom::net {

// libcurl reads the usual proxy variables (https_proxy, no_proxy, ...) on its own.
std::optional<std::string> system_proxy_for(std::string_view) { return std::nullopt; }

}  // namespace kestrom::net
