#pragma once
// The operating system's own check of a TLS server's certificate chain, where it has one
// (Windows: CertGetCertificateChain with the server-auth usage, then the SSL policy with the
// host name). Where it has none (Linux), the TLS library checks against the system's root
// store instead.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kestrom::platform {

bool os_verifies_tls_chains();

// `chain_der`: the server's certificates as sent, leaf first; the others only help to find the
// way up, none of them is trusted for having been sent. The chain must end in a root of the
// system or, byte for byte, in one of `configured_roots_der` (the configured CA: test builds
// and developer tools). An empty `host` leaves the name to the caller (a server named by its
// address). `ocsp_answer`: the OCSP answer the server stapled (DER), empty when none; with one
// the system judges the server's certificate's revocation from it and its own cache, fetching
// nothing, and one it cannot read is refused. Error: why the system refused.
Status verify_tls_server_chain(std::span<const std::span<const std::uint8_t>> chain_der, std::string_view host,
                               std::span<const std::vector<std::uint8_t>> configured_roots_der = {},
                               std::span<const std::uint8_t> ocsp_answer = {});

}  // namespace kestrom::platform
