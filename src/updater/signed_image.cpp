#include "updater/signed_image.h"

#include <sodium.h>

#include "common/locked.h"
#include "common/text/text.h"
#include "kestrom/build_settings.h"
#include "updater/version.h"

namespace kestrom::updater {

namespace {

constexpr std::string_view kSigStart = "\nDRAVEL_SIG:";
constexpr std::string_view kSigEnd = ":END_DRAVEL_SIG";
static_assert(kSigStart.size() + 128 + kSigEnd.size() == kSignedTrailerSize);

// False when the library cannot work here; nothing then verifies.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

Locked<std::optional<PublicKey>>& test_key() {
  static Locked<std::optional<PublicKey>> key;
  return key;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> hex_decode_exact(std::string_view text) {
  return hex_decode_array<N>(text::trim(text));
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

PublicKey update_public_key() {
  if (auto key = test_key().copy()) return *key;
  PublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = build::update_public_key[i];
  return key;
}

#ifdef KESTROM_TEST_SEAMS
void set_update_public_key_for_test(std::optional<PublicKey> key) { test_key().set(key); }
#endif

std::optional<PublicKey> parse_public_key_hex(std::string_view text) { return hex_decode_exact<32>(text); }

Status verify_signed_trailer(std::string_view image, const PublicKey& key) {
  if (image.size() < kSignedTrailerSize || !image.ends_with(kSigEnd)) return fail("no signature trailer at the end");
  const std::size_t at = image.size() - kSignedTrailerSize;
  if (image.substr(at, kSigStart.size()) != kSigStart) return fail("the signature trailer is malformed");
  const auto signature = hex_decode_64(image.substr(at + kSigStart.size(), 128));
  if (!signature) return fail("the signature is not 128 hexadecimal digits");
  if (!sodium_ready()) return fail("the signature library cannot be used");
  if (crypto_sign_verify_detached(signature->data(), bytes_of(image), at, key.data()) != 0) {
    return fail("the signature does not verify with the update key");
  }
  return {};
}

Status check_downloaded_image(std::string_view image, const PublicKey& key, std::string_view running_version,
                              std::uint64_t running_build_ts) {
  if (auto signed_ok = verify_signed_trailer(image, key); !signed_ok) return signed_ok;
  const std::size_t body = image.size() - kSignedTrailerSize;
  const std::optional<EmbeddedExeMeta> meta = find_embedded_meta(image, body);
  if (!meta) return fail("no version block in the image");
  const int order = compare_versions(updater_parse_version(meta->version), updater_parse_version(running_version));
  if (order < 0) return fail("the image's version " + meta->version + " is older than " + std::string(running_version));
  if (order == 0 && meta->build_ts < running_build_ts) {
    return fail("the image's build time " + std::to_string(meta->build_ts) + " is older than " +
                std::to_string(running_build_ts));
  }
  return {};
}

std::string make_signed_trailer(std::string_view image, const SecretKey& secret) {
  (void)sodium_ready();
  Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, bytes_of(image), image.size(), secret.data());
  std::string out(kSigStart);
  out += hex_lower(signature);
  out += kSigEnd;
  return out;
}

std::pair<PublicKey, SecretKey> make_signing_key_pair() {
  (void)sodium_ready();
  PublicKey pk{};
  SecretKey sk{};
  crypto_sign_keypair(pk.data(), sk.data());
  return {pk, sk};
}

std::optional<SecretKey> secret_key_from_hex(std::string_view text) {
  if (auto full = hex_decode_exact<64>(text)) {
    // The second half must be the public key of the first (a mixed-up file is refused).
    SecretKey sk = *full;
    (void)sodium_ready();
    PublicKey pk{};
    SecretKey again{};
    crypto_sign_seed_keypair(pk.data(), again.data(), sk.data());
    if (again != sk) return std::nullopt;
    return sk;
  }
  if (auto seed = hex_decode_exact<32>(text)) {
    (void)sodium_ready();
    PublicKey pk{};
    SecretKey sk{};
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed->data());
    return sk;
  }
  return std::nullopt;
}

PublicKey public_key_of(const SecretKey& secret) {
  PublicKey pk{};
  for (std::size_t i = 0; i < pk.size(); ++i) pk[i] = secret[32 + i];
  return pk;
}

}  // namespace kestrom::updater
