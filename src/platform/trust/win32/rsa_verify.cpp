/*
 * Computes digests and checks RSA signatures through CNG. Each call opens its own algorithm
 * provider, held by a Provider object that closes it on return. The signature check packs modulus
 * and exponent into a key blob, imports it, brings the signature to the modulus's length and
 * verifies. Failures come back as an empty result or false, without a reason.
 */
#include "platform/trust/rsa_verify.h"

#include <windows.h>
#include <bcrypt.h>

namespace kestrom::platform {

namespace {

// The same name serves two uses: opening the hash provider in digest_of and naming the digest
// inside the signature padding.
LPCWSTR alg_of(DigestKind kind) {
  switch (kind) {
    case DigestKind::sha256: return BCRYPT_SHA256_ALGORITHM;
    case DigestKind::sha384: return BCRYPT_SHA384_ALGORITHM;
    case DigestKind::sha512: return BCRYPT_SHA512_ALGORITHM;
  }
  return BCRYPT_SHA256_ALGORITHM;
}

struct Provider {
  BCRYPT_ALG_HANDLE handle = nullptr;
  explicit Provider(LPCWSTR alg) {
    // A negative NTSTATUS is a failure; the constructor does not throw, so users must test
    // `handle` before using it.
    if (BCryptOpenAlgorithmProvider(&handle, alg, nullptr, 0) < 0) handle = nullptr;
  }
  ~Provider() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> digest_of(DigestKind kind, std::span<const std::uint8_t> bytes) {
  Provider alg(alg_of(kind));
  if (!alg.handle) return std::nullopt;
  DWORD length = 0, got = 0;
  if (BCryptGetProperty(alg.handle, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof(length), &got, 0) < 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(length);
  if (BCryptHash(alg.handle, nullptr, 0, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()),
                 out.data(), length) < 0) {
    return std::nullopt;
  }
  return out;
}

bool rsa_pkcs1_verify(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                      DigestKind kind, std::span<const std::uint8_t> digest, std::span<const std::uint8_t> signature) {
  while (!modulus.empty() && modulus.front() == 0) modulus = modulus.subspan(1);
  while (!exponent.empty() && exponent.front() == 0) exponent = exponent.subspan(1);
  // A number made only of zeros has been stripped to nothing by now and is refused. Stripping also
  // keeps BitLength right: a 257-byte modulus with one leading zero counts as 256 bytes, or 2048
  // bits.
  if (modulus.empty() || exponent.empty()) return false;
  Provider rsa(BCRYPT_RSA_ALGORITHM);
  if (!rsa.handle) return false;
  // BCRYPT_RSAKEY_BLOB, then the exponent and the modulus, both big-endian.
  std::vector<std::uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB) + exponent.size() + modulus.size());
  auto* head = reinterpret_cast<BCRYPT_RSAKEY_BLOB*>(blob.data());
  head->Magic = BCRYPT_RSAPUBLIC_MAGIC;
  head->BitLength = static_cast<ULONG>(modulus.size() * 8);
  head->cbPublicExp = static_cast<ULONG>(exponent.size());
  head->cbModulus = static_cast<ULONG>(modulus.size());
  std::copy(exponent.begin(), exponent.end(), blob.begin() + sizeof(BCRYPT_RSAKEY_BLOB));
  std::copy(modulus.begin(), modulus.end(), blob.begin() + sizeof(BCRYPT_RSAKEY_BLOB) + exponent.size());
  BCRYPT_KEY_HANDLE key = nullptr;
  if (BCryptImportKeyPair(rsa.handle, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key, blob.data(), static_cast<ULONG>(blob.size()),
                          0) < 0) {
    return false;
  }
  // CNG wants the signature as long as the modulus.
  std::vector<std::uint8_t> sig(modulus.size(), 0);
  // A longer signature must skip the copy, whose start would lie before the buffer, but still has
  // to reach BCryptDestroyKey below.
  bool ok = signature.size() <= sig.size();
  if (ok) {
    // Copied to the end of the buffer: 254 bytes in a 256-byte buffer start at offset 2, after two
    // zeros.
    std::copy(signature.begin(), signature.end(), sig.end() - static_cast<std::ptrdiff_t>(signature.size()));
    BCRYPT_PKCS1_PADDING_INFO padding{alg_of(kind)};
    ok = BCryptVerifySignature(key, &padding, const_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                               sig.data(), static_cast<ULONG>(sig.size()), BCRYPT_PAD_PKCS1) >= 0;
  }
  // Released by hand before returning, while `rsa` still keeps the provider open.
  BCryptDestroyKey(key);
  return ok;
}

}  // namespace kestrom::platform
