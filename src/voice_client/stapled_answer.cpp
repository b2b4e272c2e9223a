/*
 * Picks the stapled OCSP answer out of the server's TLS handshake bytes as they arrive, in pieces
 * of any size. feed() rebuilds message boundaries, skips the messages allowed before the
 * certificate, and collects the Certificate message whole. read_certificate() then walks it with
 * Cursor and settles the state as found, none or malformed. Once the state has left reading,
 * further bytes are ignored.
 */
#include "voice_client/stapled_answer.h"

#include <algorithm>

namespace kestrom::voice::quic {

namespace {

constexpr std::uint8_t kCertificate = 11;
constexpr std::uint8_t kEncryptedExtensions = 8;
constexpr std::uint8_t kCertificateRequest = 13;
constexpr std::uint16_t kStatusRequest = 5;
constexpr std::uint8_t kStatusOcsp = 1;
// More handshake bytes than any sane certificate chain: past this nothing more is read and the
// TLS library alone decides.
constexpr std::size_t kMaxLookedAt = 1u << 20;

// A bounded reader over one message; every read checks what is left.
struct Cursor {
  std::span<const std::uint8_t> rest;
  bool ok = true;

  // Reads a big-endian number. A failure sticks and yields 0, so calls can be chained and ok
  // checked once at the end.
  std::size_t number(std::size_t width) {
    if (!ok || rest.size() < width) {
      ok = false;
      return 0;
    }
    std::size_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | rest[i];
    rest = rest.subspan(width);
    return v;
  }
  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (!ok || rest.size() < n) {
      ok = false;
      return {};
    }
    auto out = rest.first(n);
    rest = rest.subspan(n);
    return out;
  }
};

}  // namespace

void StapledAnswerReader::feed(std::span<const std::uint8_t> bytes) {
  while (state_ == State::reading && !bytes.empty()) {
    if (skip_ > 0) {
      const auto n = std::min(skip_, bytes.size());
      skip_ -= n;
      bytes = bytes.subspan(n);
      continue;
    }
    const auto want = pending_.size() < 4 ? 4 - pending_.size() : std::size_t{0};
    if (want > 0) {
      const auto n = std::min(want, bytes.size());
      pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      bytes = bytes.subspan(n);
      if (pending_.size() < 4) return;
    }
    const std::uint8_t type = pending_[0];
    // The length is 24 bits, high byte first: 0, 1, 44 gives 300.
    const std::size_t length = (std::size_t{pending_[1]} << 16) | (std::size_t{pending_[2]} << 8) | pending_[3];
    // Counts the header only in the pass that completes it; a Certificate body continued in a
    // later call has want == 0 and adds nothing.
    taken_ += want > 0 ? 4 : 0;
    if (taken_ + length > kMaxLookedAt) {
      state_ = State::none;
      break;
    }
    if (type == kEncryptedExtensions || type == kCertificateRequest) {
      taken_ += length;
      // The skipped body may span several calls, so only the count is kept.
      skip_ = length;
      pending_.clear();
      continue;
    }
    if (type != kCertificate) {  // resumed without a certificate, or not a handshake we know
      state_ = State::none;
      break;
    }
    const auto have = pending_.size() - 4;
    const auto n = std::min(length - have, bytes.size());
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (pending_.size() - 4 < length) return;
    // Each path through this call leaves the reading state, which ends the loop. The span points
    // into pending_, so the answer has to be copied before the buffer is cleared below.
    read_certificate(std::span(pending_).subspan(4));
  }
  if (state_ != State::reading) {
    pending_.clear();
    pending_.shrink_to_fit();
  }
}

void StapledAnswerReader::read_certificate(std::span<const std::uint8_t> body) {
  Cursor msg{body};
  msg.bytes(msg.number(1));  // certificate_request_context
  const auto list_length = msg.number(3);
  // The list must fill the rest of the message exactly.
  if (!msg.ok || list_length != msg.rest.size()) {
    state_ = State::malformed;
    return;
  }
  if (list_length == 0) {
    state_ = State::none;
    return;
  }
  // Only the server's own certificate (the first entry) counts.
  const auto cert_length = msg.number(3);
  msg.bytes(cert_length);
  Cursor exts{msg.bytes(msg.number(2))};
  if (!msg.ok || cert_length == 0) {
    state_ = State::malformed;
    return;
  }
  while (exts.ok && !exts.rest.empty()) {
    const auto type = exts.number(2);
    Cursor ext{exts.bytes(exts.number(2))};
    // Leaves the loop with exts.ok false, which the last line turns into malformed.
    if (!exts.ok) break;
    if (type != kStatusRequest) continue;
    const auto status_type = ext.number(1);
    const auto answer_length = ext.number(3);
    const auto answer = ext.bytes(answer_length);
    // Leftover bytes after the answer also make it malformed.
    if (!ext.ok || status_type != kStatusOcsp || answer_length == 0 || !ext.rest.empty()) {
      state_ = State::malformed;
      return;
    }
    answer_.assign(answer.begin(), answer.end());
    state_ = State::found;
    return;
  }
  state_ = exts.ok ? State::none : State::malformed;
}

}  // namespace kestrom::voice::quic
