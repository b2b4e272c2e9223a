#pragma once
// The signed trailer of an update executable and the checks a downloaded image must pass
// before anything of it is written: Ed25519 signature, then the embedded version block.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/formats/hex.h"
#include "common/result.h"

namespace kestrom::updater {

using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 64>;  // libsodium's form: seed then public key
using Signature = std::array<std::uint8_t, 64>;

// Line feed, "DRAVEL_SIG:", 128 hexadecimal digits, ":END_DRAVEL_SIG".
inline constexpr std::size_t kSignedTrailerSize = 155;

// The built-in key of this build (a build setting), or the one a test put in its place.
PublicKey update_public_key();
#ifdef KESTROM_TEST_SEAMS
void set_update_public_key_for_test(std::optional<PublicKey> key);
#endif

// 64 hexadecimal digits (white space around them allowed) to a key.
std::optional<PublicKey> parse_public_key_hex(std::string_view text);

// Ok when the image ends with a well-formed trailer whose signature over every byte before
// it verifies with `key`. The error says which step failed.
Status verify_signed_trailer(std::string_view image, const PublicKey& key);

// verify_signed_trailer, then the version block before the trailer against the running
// build: a smaller version fails, a greater passes, an equal one passes only with a build
// time at least the running one; no block fails.
Status check_downloaded_image(std::string_view image, const PublicKey& key, std::string_view running_version,
                              std::uint64_t running_build_ts);

// Release tools: the trailer for `image` signed with `secret`, and a new key pair.
std::string make_signed_trailer(std::string_view image, const SecretKey& secret);
std::pair<PublicKey, SecretKey> make_signing_key_pair();
// The secret key from its seed (32 bytes) or its full form (64 bytes).
std::optional<SecretKey> secret_key_from_hex(std::string_view text);
PublicKey public_key_of(const SecretKey& secret);

// The form the key and trailer texts are written in.
using kestrom::hex_lower;

}  // namespace kestrom::updater
