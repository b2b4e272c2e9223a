/*
 * Reads RSA keys out of OpenPGP key blocks and checks detached signatures against them. Both entry
 * points take the same path: dearmor turns text into binary, packets cuts that into tagged bodies,
 * and mpi reads the big integers inside a body. Packet bodies are views into the dearmored string,
 * so that string must outlive the list; keys and signature values are copied out. The keys from
 * pgp_read_rsa_keys go into pgp_verify_detached, which rebuilds the signed digest and tries them
 * in turn.
 */
#include "soundpack_studio/import/openpgp.h"

#include <optional>

#include "common/formats/base64.h"
#include "common/text/text.h"
#include "platform/trust/rsa_verify.h"

namespace kestrom::studio {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
  int tag = 0;
  std::span<const std::uint8_t> body;
};

// The binary form: the armor's Base64 body decoded, or the bytes as they are.
Result<std::string> dearmor(std::string_view text) {
  if (text.find("-----BEGIN PGP ") == std::string_view::npos) return std::string(text);
  std::string b64;
  bool in_body = false, in_headers = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text::trim(text.substr(start, end - start));
    start = end + 1;
    if (text::starts_with(line, "-----BEGIN PGP ")) {
      in_headers = true;
      continue;
    }
    if (text::starts_with(line, "-----END PGP ")) break;
    if (in_headers) {
      if (line.empty()) {
        in_headers = false;
        in_body = true;
      } else if (line.find(": ") == std::string_view::npos) {
        // This line is already data, so it must not be skipped: control falls through to the
        // append below.
        in_headers = false;  // no header lines at all
        in_body = true;
      } else {
        continue;
      }
    }
    if (!in_body || line.empty()) continue;
    // Appended to the rest, the checksum would corrupt the Base64 text.
    if (line.front() == '=') break;  // the CRC-24 line
    b64 += line;
  }
  auto bytes = base64_decode(b64);
  if (!bytes) return fail("the armor is not Base64");
  return *bytes;
}

Result<std::vector<Packet>> packets(std::span<const std::uint8_t> in) {
  std::vector<Packet> out;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t head = in[i++];
    if (!(head & 0x80)) return fail("not an OpenPGP packet");
    int tag = 0;
    std::size_t len = 0;
    // Captures i by reference, so each call measures from the current position; it has to pass
    // before bytes are read.
    auto need = [&](std::size_t n) { return i + n <= in.size(); };
    // Bit 0x40 selects the newer header: the tag fills the low six bits and the length takes one,
    // two or five bytes.
    if (head & 0x40) {
      tag = head & 0x3F;
      if (!need(1)) return fail("cut packet header");
      const std::uint8_t o1 = in[i++];
      if (o1 < 192) {
        len = o1;
      } else if (o1 < 224) {
        if (!need(1)) return fail("cut packet header");
        // Two-byte lengths start where one byte stops: 192, 0 gives 192, and 197, 0 gives (5 << 8)
        // + 0 + 192 = 1472.
        len = (static_cast<std::size_t>(o1 - 192) << 8) + in[i++] + 192;
      } else if (o1 == 255) {
        if (!need(4)) return fail("cut packet header");
        len = (std::size_t(in[i]) << 24) | (std::size_t(in[i + 1]) << 16) | (std::size_t(in[i + 2]) << 8) | in[i + 3];
        i += 4;
      } else {
        return fail("partial packet lengths are not supported");
      }
    } else {
      // Older header: the byte 0x99 gives tag 6 and length type 1, a two-byte big-endian length.
      tag = (head >> 2) & 0x0F;
      const int type = head & 3;
      if (type == 3) {
        // No length is stored, so the body runs to the end of the input and this is the last
        // packet.
        len = in.size() - i;
      } else {
        const std::size_t n = type == 0 ? 1 : type == 1 ? 2 : 4;
        if (!need(n)) return fail("cut packet header");
        for (std::size_t k = 0; k < n; ++k) len = (len << 8) | in[i++];
      }
    }
    if (!need(len)) return fail("cut packet");
    out.push_back({tag, in.subspan(i, len)});
    i += len;
  }
  return out;
}

// One multi-precision integer at `pos` (moved past it).
std::optional<Bytes> mpi(std::span<const std::uint8_t> body, std::size_t& pos) {
  if (pos + 2 > body.size()) return std::nullopt;
  const std::size_t bits = (std::size_t(body[pos]) << 8) | body[pos + 1];
  // The length counts bits and is rounded up to bytes: 17 bits, as for the exponent 65537, take 3
  // bytes.
  const std::size_t n = (bits + 7) / 8;
  pos += 2;
  if (pos + n > body.size()) return std::nullopt;
  Bytes out(body.begin() + static_cast<std::ptrdiff_t>(pos), body.begin() + static_cast<std::ptrdiff_t>(pos + n));
  pos += n;
  return out;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Result<std::vector<PgpRsaKey>> pgp_read_rsa_keys(std::string_view key_block) {
  auto binary = dearmor(key_block);
  if (!binary) return std::unexpected(binary.error());
  auto list = packets(as_bytes(*binary));
  if (!list) return std::unexpected(list.error());
  std::vector<PgpRsaKey> keys;
  for (const Packet& p : *list) {
    // Packets that are not readable RSA keys are passed over, not refused, so a block of mixed
    // keys works as long as one RSA key remains.
    if (p.tag != 6 && p.tag != 14) continue;  // public key, public subkey
    // Version 4: version, creation time, algorithm, then the algorithm's integers.
    if (p.body.size() < 6 || p.body[0] != 4) continue;
    const std::uint8_t algo = p.body[5];
    if (algo != 1 && algo != 3) continue;  // RSA (sign-only or both)
    std::size_t pos = 6;
    // Modulus first, then exponent: both calls advance the same pos, so they must run in storage
    // order.
    auto n = mpi(p.body, pos);
    auto e = mpi(p.body, pos);
    if (n && e) keys.push_back({std::move(*n), std::move(*e)});
  }
  if (keys.empty()) return fail("the key block holds no RSA key");
  return keys;
}

Status pgp_verify_detached(std::span<const std::uint8_t> data, std::string_view signature,
                           const std::vector<PgpRsaKey>& keys) {
  auto binary = dearmor(signature);
  if (!binary) return std::unexpected(binary.error());
  auto list = packets(as_bytes(*binary));
  if (!list) return std::unexpected(list.error());
  for (const Packet& p : *list) {
    // The first signature packet decides: each path below returns, so later ones are not tried.
    if (p.tag != 2) continue;
    const auto body = p.body;
    // Version 4: version, type, key algorithm, hash algorithm, hashed subpackets.
    if (body.size() < 6 || body[0] != 4) return fail("only version 4 signatures are read");
    if (body[1] != 0x00) return fail("not a signature of a binary document");
    if (body[2] != 1 && body[2] != 3) return fail("not an RSA signature");
    platform::DigestKind kind;
    switch (body[3]) {
      case 8: kind = platform::DigestKind::sha256; break;
      case 9: kind = platform::DigestKind::sha384; break;
      case 10: kind = platform::DigestKind::sha512; break;
      default: return fail("unsupported signature digest");
    }
    const std::size_t hashed_len = (std::size_t(body[4]) << 8) | body[5];
    const std::size_t hashed_end = 6 + hashed_len;
    if (hashed_end + 2 > body.size()) return fail("cut signature");
    const std::size_t unhashed_len = (std::size_t(body[hashed_end]) << 8) | body[hashed_end + 1];
    // The unhashed subpackets are stepped over unread, as the signed digest does not cover them.
    std::size_t pos = hashed_end + 2 + unhashed_len;
    if (pos + 2 > body.size()) return fail("cut signature");
    const std::uint8_t left0 = body[pos], left1 = body[pos + 1];
    pos += 2;
    auto sig = mpi(body, pos);
    if (!sig) return fail("cut signature");
    // The document, the signature's hashed head, and the trailer that closes it.
    Bytes hashed(data.begin(), data.end());
    hashed.insert(hashed.end(), body.begin(), body.begin() + static_cast<std::ptrdiff_t>(hashed_end));
    // The trailer carries the length of the hashed head, big-endian. With 29 bytes of hashed
    // subpackets hashed_end is 35, so the six bytes are 04 FF 00 00 00 23. Another order or length
    // would change the digest, and genuine signatures would fail.
    const auto n = static_cast<std::uint32_t>(hashed_end);
    for (std::uint8_t b : {std::uint8_t(4), std::uint8_t(0xFF), std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                           std::uint8_t(n >> 8), std::uint8_t(n)}) {
      hashed.push_back(b);
    }
    auto digest = platform::digest_of(kind, hashed);
    if (!digest || digest->size() < 2) return fail("the digest cannot be computed");
    // The signature stores the digest's first two bytes; comparing them here reports a changed
    // file before any RSA work is done.
    if ((*digest)[0] != left0 || (*digest)[1] != left1) return fail("the signature does not match the file");
    for (const PgpRsaKey& key : keys) {
      if (platform::rsa_pkcs1_verify(key.modulus, key.exponent, kind, *digest, *sig)) return {};
    }
    return fail("the signature is not made by the release key");
  }
  return fail("no signature found");
}

}  // namespace kestrom::studio
