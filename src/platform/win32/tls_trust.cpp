/*
 * Asks Windows whether a TLS server's certificates form a trusted chain for a given host name. The
 * DER blobs go into a temporary in-memory store, the first is kept as the server's own
 * certificate, and the system builds a chain from it. The SSL policy check then judges chain and
 * host name, and the chain's own status bits are looked at once more before the result stands.
 */
#include "platform/tls_trust.h"

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

// The status is a set of bits and several can be set together; the first match in this order
// supplies the message. A chain that is both expired and under an untrusted root is reported as
// the untrusted root.
std::string chain_problem(DWORD status) {
  if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return "certificate chain ends in an untrusted root";
  if (status & CERT_TRUST_IS_PARTIAL_CHAIN) return "certificate chain does not reach a trusted root";
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return "certificate expired or not yet valid";
  if (status & CERT_TRUST_IS_REVOKED) return "certificate revoked";
  if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "certificate signature invalid";
  return "certificate chain not trusted (status 0x" + std::to_string(status) + ")";
}

}  // namespace

// These bits mean that revocation could not be determined. The last test in
// verify_tls_server_chain masks them out, so on their own they do not refuse a chain there.
constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

bool os_verifies_tls_chains() { return true; }

Status verify_tls_server_chain(std::span<const std::span<const std::uint8_t>> chain_der, std::string_view host) {
  if (chain_der.empty()) return fail("no server certificate");
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!extra) return fail("cannot open a certificate store", static_cast<int>(GetLastError()));
  PCCERT_CONTEXT leaf = nullptr;
  for (std::size_t i = 0; i < chain_der.size(); ++i) {
    PCCERT_CONTEXT added = nullptr;
    // Only the leaf's context is asked for, so one context has to be freed at the end.
    if (!CertAddEncodedCertificateToStore(extra, X509_ASN_ENCODING, chain_der[i].data(),
                                          static_cast<DWORD>(chain_der[i].size()), CERT_STORE_ADD_ALWAYS,
                                          i == 0 ? &added : nullptr)) {
      CertCloseStore(extra, 0);
      return fail("malformed server certificate", static_cast<int>(GetLastError()));
    }
    if (i == 0) leaf = added;
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  Status result;
  // The extra store only offers intermediates for building; being in it does not make a
  // certificate trusted.
  if (!CertGetCertificateChain(nullptr, leaf, nullptr, extra, &para, 0, nullptr, &chain)) {
    result = fail("cannot build the certificate chain", static_cast<int>(GetLastError()));
  } else {
    std::wstring name = win::widen(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value says only whether the check could run; the verdict is in status.dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
      result = fail("cannot check the certificate chain", static_cast<int>(GetLastError()));
    } else if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) {
      result = fail("certificate is for another host name");
    } else if (status.dwError != 0) {
      result = fail(chain_problem(chain->TrustStatus.dwErrorStatus), static_cast<int>(status.dwError));
    } else if (const DWORD bad = chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown) {
      // A chain that does not reach a trusted root is refused even when the policy check lets
      // it pass (some implementations only look at self-signed tops).
      result = fail(chain_problem(bad));
    }
    // The chain must live until here because the messages above read its TrustStatus.
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateContext(leaf);
  CertCloseStore(extra, 0);
  return result;
}

}  // namespace kestrom::platform
