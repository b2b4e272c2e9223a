#pragma once
// The proxy the operating system's settings choose for one address.
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::net {

// "host:port" (or a proxy URL) to use for this address; none for a direct connection or when
// the library reads the system's settings itself.
std::optional<std::string> system_proxy_for(std::string_view url);

}  // namespace kestrom::net
