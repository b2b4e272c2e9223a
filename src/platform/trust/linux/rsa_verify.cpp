/*
 * Computes SHA-2 digests and checks RSA signatures through OpenSSL's EVP interface. A signature
 * check builds an EVP key from the raw modulus and exponent, sets padding and digest on a context,
 * brings the signature to the key's length and verifies it. OpenSSL objects made here sit in
 * unique_ptrs, so an early return frees what exists so far. A failed step shows up only as an
 * empty result or false, without a reason.
 */
#include "platform/trust/rsa_verify.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace kestrom::platform {

namespace {

const EVP_MD* md_of(DigestKind kind) {
  switch (kind) {
    case DigestKind::sha256: return EVP_sha256();
    case DigestKind::sha384: return EVP_sha384();
    case DigestKind::sha512: return EVP_sha512();
  }
  // Reached only by a value outside the enum; digest_of turns the null into an empty result.
  return nullptr;
}

// Turns a C free function into a stateless deleter type, so each unique_ptr below stays the size
// of a plain pointer.
template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Free<BIGNUM, BN_free>>;
using BldPtr = std::unique_ptr<OSSL_PARAM_BLD, Free<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Free<OSSL_PARAM, OSSL_PARAM_free>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX, EVP_MD_CTX_free>>;

KeyPtr rsa_public_key(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent) {
  BnPtr n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  BnPtr e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
  BldPtr bld(OSSL_PARAM_BLD_new());
  if (!n || !e || !bld) return nullptr;
  // The builder only refers to the two numbers until OSSL_PARAM_BLD_to_param copies them, so n and
  // e must live past that call.
  if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get())) {
    return nullptr;
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return nullptr;
  return KeyPtr(key);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> digest_of(DigestKind kind, std::span<const std::uint8_t> bytes) {
  const EVP_MD* md = md_of(kind);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // Room for the longest digest; the resize at the end cuts it to the real length, 32 bytes for
  // SHA-256.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

bool rsa_pkcs1_verify(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> exponent,
                      DigestKind kind, std::span<const std::uint8_t> digest, std::span<const std::uint8_t> signature) {
  KeyPtr key = rsa_public_key(modulus, exponent);
  if (!key) return false;
  CtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) return false;
  // The digest is compared as given and not hashed again; the kind set here must be the one it was
  // made with.
  if (EVP_PKEY_CTX_set_signature_md(ctx.get(), md_of(kind)) <= 0) return false;
  // The value may come without its leading zero bytes; the check wants the key's length.
  const std::size_t size = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
  // Also keeps the subtraction below from wrapping around. With a 256-byte key, a 254-byte
  // signature gets two zero bytes in front, which leaves its numeric value unchanged.
  if (signature.size() > size) return false;
  std::vector<std::uint8_t> sig(size - signature.size(), 0);
  sig.insert(sig.end(), signature.begin(), signature.end());
  return EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) == 1;
}

}  // namespace kestrom::platform
