#pragma once
// The operating system's own check of a TLS server's certificate chain, where it has one
// (Windows: CertGetCertificateChain with the SSL policy and the host name). Where it has none
// (Linux), the TLS library checks against the system's root store instead.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kestrom::platform {

bool os_verifies_tls_chains();

// `chain_der`: the server's certificates as sent, leaf first. Error: why the system refused.
Status verify_tls_server_chain(std::span<const std::span<const std::uint8_t>> chain_der, std::string_view host);

}  // namespace kestrom::platform
