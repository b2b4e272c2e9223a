#pragma once
// The OCSP answer a TLS 1.3 server staples to its own certificate (the status_request
// extension of the Certificate message's first entry), read from the server's handshake
// bytes as they arrive, before the TLS library acts on them: the TLS library keeps what it
// received to itself. The bytes come from the server and are read as hostile.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrom::voice::quic {

class StapledAnswerReader {
 public:
  enum class State {
    reading,    // the Certificate message has not come yet
    none,       // no answer stapled (or no certificate sent)
    found,      // answer() holds the stapled OCSP answer (DER)
    malformed,  // the Certificate message or its status extension does not add up
  };

  // The server's handshake-level bytes, in order.
  void feed(std::span<const std::uint8_t> bytes);

  State state() const { return state_; }
  const std::vector<std::uint8_t>& answer() const { return answer_; }

 private:
  void read_certificate(std::span<const std::uint8_t> body);

  State state_ = State::reading;
  std::vector<std::uint8_t> pending_;  // an incomplete message header or Certificate message
  std::size_t skip_ = 0;               // bytes left of a message before the Certificate
  std::size_t taken_ = 0;              // handshake bytes looked at so far
  std::vector<std::uint8_t> answer_;
};

}  // namespace kestrom::voice::quic
