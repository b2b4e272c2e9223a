/*
 * Reports that there is no system verifier here; a chain check asked for anyway always fails, so
 * no chain is accepted.
 */
#include "platform/trust/tls_trust.h"

namespace kestrom::platform {

bool os_verifies_tls_chains() { return false; }

Status verify_tls_server_chain(std::span<const std::span<const std::uint8_t>>, std::string_view,
                               std::span<const std::vector<std::uint8_t>>, std::span<const std::uint8_t>) {
  return fail("the system has no certificate verifier of its own");
}

}  // namespace kestrom::platform
