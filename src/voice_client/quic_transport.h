#pragma once
// One QUIC connection (ngtcp2 with wolfSSL's TLS 1.3) driven on an Asio strand. The
// connection does no socket work of its own: packets come in through feed() and go out
// through the send function, so the client's socket and a test server's shared socket both
// fit. Every member is used on the strand only; the voice tasks run there.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "common/result.h"
#include "voice_client/stapled_answer.h"

struct ngtcp2_conn;
struct WOLFSSL;
struct WOLFSSL_CTX;

namespace kestrom::voice::quic {

using Strand = asio::strand<asio::io_context::executor_type>;
using Bytes = std::vector<std::uint8_t>;
using SendFn = std::function<void(const asio::ip::udp::endpoint&, std::span<const std::uint8_t>)>;

inline constexpr const char* kAlpn = "dravel-voice/1";

// A TLS context for one attempt (client) or for a server; owns the wolfSSL context.
class TlsContext {
 public:
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // Client: TLS 1.3 only, the voice suites and groups, system trust plus the extra roots (PEM
  // text; test builds and the probe only). Errors carry the TLS library's text.
  static Result<std::shared_ptr<TlsContext>> client(const std::string& extra_roots_pem);
  // Server (stand-in): certificate chain and key as PEM text; `alpn` is the one protocol it accepts.
  static Result<std::shared_ptr<TlsContext>> server(const std::string& chain_pem, const std::string& key_pem,
                                                    std::string alpn);

  WOLFSSL_CTX* native() const { return ctx_; }
  bool has_extra_roots() const { return !extra_roots_der_.empty(); }
  // The extra roots as DER, for the system's own chain check.
  const std::vector<Bytes>& extra_roots_der() const { return extra_roots_der_; }
  const std::string& server_alpn() const { return alpn_; }

 private:
  TlsContext() = default;
  WOLFSSL_CTX* ctx_ = nullptr;
  std::vector<Bytes> extra_roots_der_;
  std::string alpn_;
};

// Transport parameters and settings that differ between the roles and the test modes.
struct ConnectionParams {
  std::uint64_t max_streams_bidi = 4;  // streams the peer may open
  std::uint64_t max_datagram_frame_size = 65535;
  std::chrono::milliseconds idle_timeout{45000};
  std::chrono::milliseconds keep_alive{15000};
};

// How a wait ended.
struct WaitResult {
  enum Kind { ok, timed_out, failed } kind = ok;
  std::string text;
};

struct StreamChunk {
  Bytes data;
  bool fin = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts a client connection (the first packets go out at once). `server_name` is the TLS
  // name checked against the certificate. Error: the transport's or TLS library's text.
  static Result<std::shared_ptr<Connection>> client(Strand strand, std::shared_ptr<TlsContext> tls,
                                                    std::string server_name, asio::ip::udp::endpoint local,
                                                    asio::ip::udp::endpoint remote, SendFn send,
                                                    ConnectionParams params = {});
  // Accepts a client's first packet (stand-in server).
  static Result<std::shared_ptr<Connection>> server(Strand strand, std::shared_ptr<TlsContext> tls,
                                                    std::span<const std::uint8_t> first_packet,
                                                    asio::ip::udp::endpoint local, asio::ip::udp::endpoint remote,
                                                    SendFn send, ConnectionParams params);

  const Strand& strand() const { return strand_; }

  // Hands one received UDP payload to the connection.
  void feed(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& from);

  asio::awaitable<WaitResult> wait_handshake(std::chrono::steady_clock::duration limit);
  asio::awaitable<Result<std::int64_t>> open_bidi_stream(std::chrono::steady_clock::duration limit,
                                                         bool* timed_out);
  // Server side: the next stream the peer opened.
  asio::awaitable<Result<std::int64_t>> accept_stream();

  // Queues bytes on the stream (kept until acknowledged); waits while much is unacknowledged.
  asio::awaitable<Status> write(std::int64_t stream, Bytes bytes);
  void finish(std::int64_t stream);
  void reset_stream(std::int64_t stream, std::uint64_t code);
  // What has arrived on the stream: some bytes, or the end (fin with no bytes). Error: reset or
  // connection lost, with the transport's text.
  asio::awaitable<Result<StreamChunk>> read(std::int64_t stream);

  // Unreliable datagrams. A send that cannot go (not supported, too large, closed) is dropped.
  Status send_datagram(Bytes datagram);
  asio::awaitable<Result<Bytes>> recv_datagram();

  // Closes with an application error code and reason text; the reason is also what local
  // waiters are told.
  void close(std::uint64_t code, std::string_view reason);
  bool is_closed() const { return closed_; }
  // Called once, on the strand, when the connection has closed for whatever cause.
  void on_closed(std::function<void()> hook) { closed_hook_ = std::move(hook); }
  const std::string& close_text() const { return close_text_; }
  std::optional<std::string> negotiated_alpn() const;
  // After the handshake: whether the peer takes datagrams at all.
  bool peer_takes_datagrams() const;
  std::uint64_t datagrams_dropped() const { return dgram_dropped_; }
  // Client: the OCSP answer the server stapled to its certificate, as received (empty: none).
  const Bytes& stapled_ocsp_answer() const { return staple_.answer(); }
  // Called on the strand for each datagram that went out in a packet.
  void on_datagram_sent(std::function<void()> hook) { dgram_sent_hook_ = std::move(hook); }
  // Client connections that still exist in the process (tests watch it for leaks).
  static std::size_t live_client_connections();

 private:
  struct Stream {
    std::deque<Bytes> tx;          // unacknowledged chunks
    std::uint64_t tx_base = 0;     // offset of tx.front()
    std::uint64_t tx_end = 0;      // offset after the last queued byte
    std::uint64_t tx_sent = 0;
    bool fin_wanted = false, fin_sent = false, blocked = false;
    Bytes rx;
    bool rx_fin = false;
    std::optional<std::string> rx_error;
  };

  Connection(Strand strand, std::shared_ptr<TlsContext> tls, SendFn send, ConnectionParams params);
  Status start_tls(bool server, const std::string& server_name);
  void flush();
  void arm_timer();
  void on_timer();
  void notify();
  void fail_with(int liberr, std::string text);
  void mark_closed(std::string text);
  asio::awaitable<bool> wait_for_change(std::optional<std::chrono::steady_clock::time_point> deadline);
  std::string peer_close_text() const;
  Stream& stream(std::int64_t id) { return streams_[id]; }
  static std::uint64_t now_ns();

  friend struct Callbacks;

  Strand strand_;
  std::shared_ptr<TlsContext> tls_;
  SendFn send_;
  ConnectionParams params_;
  ngtcp2_conn* conn_ = nullptr;
  WOLFSSL* ssl_ = nullptr;
  struct Ref;
  std::unique_ptr<Ref> ref_;
  asio::ip::udp::endpoint local_, remote_;
  asio::steady_timer expiry_;
  asio::steady_timer changed_;
  bool handshake_done_ = false;
  bool is_server_ = false;
  bool chain_checked_ = false;  // the system accepted the server's chain (where it checks)
  bool closed_ = false;
  std::string close_text_;
  std::string verify_text_;
  StapledAnswerReader staple_;  // the server's stapled OCSP answer (client)
  std::string server_name_;
  std::map<std::int64_t, Stream> streams_;
  std::deque<std::int64_t> accepted_;
  std::deque<Bytes> dgram_tx_, dgram_rx_;
  std::size_t dgram_tx_bytes_ = 0, dgram_rx_bytes_ = 0;
  std::uint64_t dgram_id_ = 0, dgram_dropped_ = 0;
  std::vector<std::uint8_t> out_;
  std::function<void()> closed_hook_;
  std::function<void()> dgram_sent_hook_;
};

}  // namespace kestrom::voice::quic
