#include "platform/trust/tls_trust.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <string>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

// The SSL policy's "unknown CA is fine" check flag (wininet.h's SECURITY_FLAG_IGNORE_UNKNOWN_CA).
constexpr DWORD kIgnoreUnknownCa = 0x00000100;
constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

std::string chain_problem(DWORD status) {
  if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return "certificate chain ends in an untrusted root";
  if (status & CERT_TRUST_IS_PARTIAL_CHAIN) return "certificate chain does not reach a trusted root";
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return "certificate expired or not yet valid";
  if (status & CERT_TRUST_IS_REVOKED) return "certificate revoked";
  if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "certificate signature invalid";
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "certificate not valid for a server";
  return "certificate chain not trusted (status 0x" + std::to_string(status) + ")";
}

// Frees what the check made, whichever way it ends.
struct ChainCheck {
  HCERTSTORE extra = nullptr;
  PCCERT_CONTEXT leaf = nullptr;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ~ChainCheck() {
    if (chain) CertFreeCertificateChain(chain);
    if (leaf) CertFreeCertificateContext(leaf);
    if (extra) CertCloseStore(extra, 0);
  }
};

// The SSL policy for the host name; `unknown_root_ok` lets a root the system does not know pass
// (only used once that root has been found to be the configured CA).
DWORD ssl_policy_error(PCCERT_CHAIN_CONTEXT chain, std::wstring& name, bool unknown_root_ok, bool& ran) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = unknown_root_ok ? kIgnoreUnknownCa : 0;
  ssl.pwszServerName = name.empty() ? nullptr : name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  ran = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) != FALSE;
  return status.dwError;
}

bool is_configured_root(PCCERT_CONTEXT cert, std::span<const std::vector<std::uint8_t>> roots) {
  if (!cert) return false;
  const std::span<const std::uint8_t> bytes(cert->pbCertEncoded, cert->cbCertEncoded);
  return std::any_of(roots.begin(), roots.end(),
                     [&](const std::vector<std::uint8_t>& r) { return std::ranges::equal(r, bytes); });
}

// The server's own certificate judged for revocation from the answer it stapled: the system
// reads the answer and its own cache and fetches nothing. Only a certificate found revoked is
// refused; an answer that settles nothing (out of date, for another certificate, a system that
// does not read stapled answers) leaves the certificate as it is without one.
Status check_stapled_answer(ChainCheck& c, CERT_CHAIN_PARA& para, std::span<const std::uint8_t> answer) {
  POCSP_RESPONSE_INFO info = nullptr;
  DWORD info_size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, OCSP_RESPONSE, answer.data(), static_cast<DWORD>(answer.size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &info, &info_size)) {
    return fail("the server's revocation answer is malformed", static_cast<int>(GetLastError()));
  }
  LocalFree(info);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(answer.size()), const_cast<BYTE*>(answer.data())};
  if (!CertSetCertificateContextProperty(c.leaf, CERT_OCSP_RESPONSE_PROP_ID, 0, &blob)) {
    return fail("cannot hand the revocation answer to the system", static_cast<int>(GetLastError()));
  }
  PCCERT_CHAIN_CONTEXT judged = nullptr;
  if (!CertGetCertificateChain(nullptr, c.leaf, nullptr, c.extra, &para,
                               CERT_CHAIN_REVOCATION_CHECK_END_CERT | CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY, nullptr,
                               &judged)) {
    return fail("cannot build the certificate chain", static_cast<int>(GetLastError()));
  }
  const bool revoked = judged->cChain > 0 && judged->rgpChain[0]->cElement > 0 &&
                       (judged->rgpChain[0]->rgpElement[0]->TrustStatus.dwErrorStatus & CERT_TRUST_IS_REVOKED);
  CertFreeCertificateChain(judged);
  if (revoked) return fail(chain_problem(CERT_TRUST_IS_REVOKED));
  return {};
}

}  // namespace

bool os_verifies_tls_chains() { return true; }

Status verify_tls_server_chain(std::span<const std::span<const std::uint8_t>> chain_der, std::string_view host,
                               std::span<const std::vector<std::uint8_t>> configured_roots_der,
                               std::span<const std::uint8_t> ocsp_answer) {
  if (chain_der.empty()) return fail("no server certificate");
  ChainCheck c;
  // What the server sent and the configured CA only help the engine find the way up; trust
  // comes from the system's roots, or from the configured CA checked byte for byte below.
  c.extra = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (!c.extra) return fail("cannot open a certificate store", static_cast<int>(GetLastError()));
  for (std::size_t i = 0; i < chain_der.size(); ++i) {
    if (!CertAddEncodedCertificateToStore(c.extra, X509_ASN_ENCODING, chain_der[i].data(),
                                          static_cast<DWORD>(chain_der[i].size()), CERT_STORE_ADD_ALWAYS,
                                          i == 0 ? &c.leaf : nullptr)) {
      return fail("malformed server certificate", static_cast<int>(GetLastError()));
    }
  }
  for (const auto& root : configured_roots_der) {
    if (!CertAddEncodedCertificateToStore(c.extra, X509_ASN_ENCODING, root.data(), static_cast<DWORD>(root.size()),
                                          CERT_STORE_ADD_USE_EXISTING, nullptr)) {
      return fail("malformed configured root certificate", static_cast<int>(GetLastError()));
    }
  }
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
  if (!CertGetCertificateChain(nullptr, c.leaf, nullptr, c.extra, &para, 0, nullptr, &c.chain)) {
    return fail("cannot build the certificate chain", static_cast<int>(GetLastError()));
  }
  PCCERT_CONTEXT top = nullptr;  // the chain's last certificate, owned by the chain
  if (c.chain->cChain > 0 && c.chain->rgpChain[0]->cElement > 0) {
    const auto* simple = c.chain->rgpChain[0];
    top = simple->rgpElement[simple->cElement - 1]->pCertContext;
  }
  DWORD trust = c.chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown;
  // A chain that ends in the configured CA: that root is trusted, nothing else is.
  const bool configured = (trust & CERT_TRUST_IS_UNTRUSTED_ROOT) && is_configured_root(top, configured_roots_der);
  if (configured) trust &= ~CERT_TRUST_IS_UNTRUSTED_ROOT;
  std::wstring name = win::widen(host);
  bool ran = false;
  const DWORD error = ssl_policy_error(c.chain, name, configured, ran);
  if (!ran) return fail("cannot check the certificate chain", static_cast<int>(GetLastError()));
  if (error == static_cast<DWORD>(CERT_E_CN_NO_MATCH)) return fail("certificate is for another host name");
  if (error != 0) return fail(chain_problem(trust ? trust : c.chain->TrustStatus.dwErrorStatus), static_cast<int>(error));
  // Refused even when the policy lets it pass (some implementations only look at a
  // self-signed top): a chain that does not reach a trusted root.
  if (trust) return fail(chain_problem(trust));
  if (!ocsp_answer.empty()) return check_stapled_answer(c, para, ocsp_answer);
  return {};
}

}  // namespace kestrom::platform
