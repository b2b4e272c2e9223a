/*
 * Runs one QUIC connection, as client or server, by joining ngtcp2 (packets and streams) to
 * wolfSSL (the handshake) and to a send function given by the caller. Received packets go through
 * feed, whose ngtcp2 callbacks fill the stream buffers and the datagram queue. Outgoing data is
 * queued first; flush then turns it into packets and sets the expiry timer. Coroutines such as
 * read, write and wait_handshake loop over this shared state and sleep until notify wakes them.
 * Once mark_closed has set closed_, nothing more is sent, and waiters that find no buffered result
 * end with close_text_.
 */
#include "voice_client/quic_transport.h"

#include <wolfssl/options.h>
#include <wolfssl/ssl.h>
#include <wolfssl/quic.h>
#include <wolfssl/error-ssl.h>
#include <wolfssl/wolfcrypt/asn_public.h>
#include <wolfssl/wolfcrypt/error-crypt.h>

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_wolfssl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/trust/tls_trust.h"

namespace kestrom::voice::quic {

namespace {

// Receive window of a stream in bytes: the peer can have this much unread data under way until
// read gives credit back.
constexpr std::uint64_t kStreamWindow = 1'250'000;
// The largest number a QUIC variable-length integer can hold (62 bits). As the connection-wide
// receive limit it leaves only the stream windows and the stream count to hold the peer back.
constexpr std::uint64_t kUnlimited = (1ull << 62) - 1;
// 1 MiB: write waits while a stream has more than this queued or unacknowledged.
constexpr std::size_t kMaxUnacked = 1u << 20;
constexpr std::size_t kDatagramBuffer = 65536;  // bytes of datagrams kept each way; the oldest go first
// QUIC version 1 runs on TLS 1.3, so only suites of that version are listed.
constexpr const char* kCiphers = "TLS13-AES256-GCM-SHA384:TLS13-AES128-GCM-SHA256:TLS13-CHACHA20-POLY1305-SHA256";

// Both context factories call this first; call_once keeps it to a single run even when several
// threads create contexts at once.
void init_tls_library() {
  static std::once_flag once;
  std::call_once(once, [] { wolfSSL_Init(); });
}

// Takes one entry from wolfSSL's error queue and appends its text to `what`; with nothing queued
// the result is `what` alone.
std::string tls_error_text(const char* what) {
  const unsigned long err = wolfSSL_ERR_get_error();
  std::string text = what;
  if (err != 0) {
    char buf[WOLFSSL_MAX_ERROR_SZ];
    text += ": ";
    text += wolfSSL_ERR_error_string(err, buf);
  }
  return text;
}

// Names as in the TLS alert registry; a number not listed here gets the plain word "alert".
const char* alert_name(unsigned alert) {
  switch (alert) {
    case 10: return "unexpected_message";
    case 20: return "bad_record_mac";
    case 40: return "handshake_failure";
    case 42: return "bad_certificate";
    case 43: return "unsupported_certificate";
    case 44: return "certificate_revoked";
    case 45: return "certificate_expired";
    case 46: return "certificate_unknown";
    case 47: return "illegal_parameter";
    case 48: return "unknown_ca";
    case 50: return "decode_error";
    case 51: return "decrypt_error";
    case 70: return "protocol_version";
    case 71: return "insufficient_security";
    case 80: return "internal_error";
    case 109: return "missing_extension";
    case 112: return "unrecognized_name";
    case 116: return "certificate_required";
    case 120: return "no_application_protocol";
    default: return "alert";
  }
}

// For example 48 gives "TLS alert 48 (unknown_ca)".
std::string alert_text(unsigned alert) {
  return "TLS alert " + std::to_string(alert) + " (" + alert_name(alert) + ")";
}

// Why the TLS library ended the handshake: a stapled answer it refused (where it judges
// them itself) in the words of a refused certificate, anything else as the alert it sent.
std::string tls_refusal_text(WOLFSSL* ssl, unsigned alert) {
  // Without a session only the alert is left to go by.
  const int error = ssl ? wolfSSL_get_error(ssl, 0) : 0;
  if (error == OCSP_CERT_REVOKED) return "certificate rejected: certificate revoked";
  if (error == BAD_CERTIFICATE_STATUS_ERROR || error == OCSP_CERT_UNKNOWN) {
    return "certificate rejected: the server's revocation answer was refused";
  }
  return alert_text(alert);
}

// Parses only and never resolves: "::1" is an address, "localhost" is not.
bool is_ip_literal(const std::string& host) {
  asio::error_code ec;
  (void)asio::ip::make_address(host, ec);
  return !ec;
}

// The name the TLS library compares with the certificate: an IPv6 address in the long form
// it writes IP names in (eight groups of four hex digits); anything else as given.
std::string certificate_name(const std::string& host) {
  asio::error_code ec;
  const auto addr = asio::ip::make_address(host, ec);
  if (ec || !addr.is_v6()) return host;
  const auto bytes = addr.to_v6().to_bytes();
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Two digits for each of the 16 bytes, with a colon before every second byte except at the
  // start: ::1 becomes 0000:0000:0000:0000:0000:0000:0000:0001.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 2 == 0) out.push_back(':');
    out.push_back(hex[bytes[i] >> 4]);
    out.push_back(hex[bytes[i] & 0xf]);
  }
  return out;
}

// The result points into `ep` and owns nothing, so the endpoint has to outlive every path built
// from it.
ngtcp2_addr addr_of(asio::ip::udp::endpoint& ep) {
  return ngtcp2_addr{reinterpret_cast<ngtcp2_sockaddr*>(ep.data()), static_cast<ngtcp2_socklen>(ep.size())};
}

void random_bytes(std::uint8_t* dest, std::size_t n) { wolfSSL_RAND_bytes(dest, static_cast<int>(n)); }

// Client connections from their creation in Connection::client to their destructor. Atomic, so
// that connections running on different threads can change it.
std::atomic<std::size_t> live_clients{0};

// Why the TLS library refused a certificate, in the words the system's own check uses.
std::string chain_error_text(int error) {
  switch (error) {
    case ASN_NO_SIGNER_E: return "certificate chain does not reach a trusted root";
    case ASN_SELF_SIGNED_E: return "certificate chain ends in an untrusted root";
    case DOMAIN_NAME_MISMATCH: return "certificate is for another host name";
    case IPADDR_MISMATCH: return "certificate is for another address";
    case ASN_BEFORE_DATE_E:
    case ASN_AFTER_DATE_E: return "certificate expired or not yet valid";
    case ASN_SIG_CONFIRM_E: return "certificate signature invalid";
    case CRL_CERT_REVOKED: return "certificate revoked";
    default: break;
  }
  // Errors without wording of their own get wolfSSL's text, or a general phrase when it has none.
  const char* why = wolfSSL_ERR_reason_error_string(static_cast<unsigned long>(error));
  return why ? why : "verification failed";
}

// Whether a DER certificate lists `host` (an address) among its IP address names.
bool names_address(std::span<const std::uint8_t> der, const std::string& host) {
  WOLFSSL_X509* x = wolfSSL_X509_load_certificate_buffer(der.data(), static_cast<int>(der.size()),
                                                         WOLFSSL_FILETYPE_ASN1);
  if (!x) return false;
  // The comparison is made on text, so the address has to be in the long form first.
  const bool ok = wolfSSL_X509_check_ip_asc(x, certificate_name(host).c_str(), 0) == WOLFSSL_SUCCESS;
  wolfSSL_X509_free(x);
  return ok;
}

// Whether the server's own certificate has a subject-alternative-name extension. Both name
// checks (the TLS library's and the system's) fall back to the common name only without
// one, so with it the host must be among its names.
bool leaf_has_alt_names(WOLFSSL* ssl) {
  WOLFSSL_X509_CHAIN* chain = wolfSSL_get_peer_chain(ssl);
  // No chain counts as no alternative names, which makes handshake_completed refuse the server.
  if (!chain || wolfSSL_get_chain_count(chain) < 1) return false;
  WOLFSSL_X509* x = wolfSSL_X509_load_certificate_buffer(wolfSSL_get_chain_cert(chain, 0),
                                                         wolfSSL_get_chain_length(chain, 0), WOLFSSL_FILETYPE_ASN1);
  if (!x) return false;
  // The search starts before the first extension (-1); a result of 0 or more is the position
  // found.
  const bool has = wolfSSL_X509_get_ext_by_NID(x, NID_subject_alt_name, -1) >= 0;
  wolfSSL_X509_free(x);
  return has;
}

// Every certificate of a PEM text as DER; none when one of them does not decode.
std::optional<std::vector<Bytes>> pem_certificates_to_der(const std::string& pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<Bytes> out;
  // Text between the blocks is skipped. `at` moves past each END line, so the next search cannot
  // find the same block again.
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const auto end = pem.find(kEnd, at);
    if (end == std::string::npos) return std::nullopt;
    const std::string block = pem.substr(at, end + kEnd.size() - at);
    // Base64 spends four characters on three bytes, so the DER form fits in a buffer as long as
    // the PEM block; the buffer is cut to the real length below.
    Bytes der(block.size());
    const int n = wc_CertPemToDer(reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()),
                                  der.data(), static_cast<int>(der.size()), CERT_TYPE);
    if (n <= 0) return std::nullopt;
    der.resize(static_cast<std::size_t>(n));
    out.push_back(std::move(der));
    at = end + kEnd.size();
  }
  // A text without a single certificate is refused as well, so a caller gets at least one root or
  // none at all.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Holds the reference that a TLS session's app data points to, by which ngtcp2's crypto helpers
// and verify get from the session back to the connection. It lives in its own allocation, so its
// address does not change.
struct Connection::Ref {
  ngtcp2_crypto_conn_ref ref;
};

// The ngtcp2 callbacks, as friends of the connection.
struct Callbacks {
  // Both factories give ngtcp2 the bare Connection pointer as user data, so this cast is its exact
  // reverse.
  static Connection* self(void* user_data) { return static_cast<Connection*>(user_data); }

  // ngtcp2's crypto helpers start from a TLS session and ask here for the connection, so conn_ has
  // to be set before the handshake begins.
  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<Connection*>(ref->user_data)->conn_; }

  // wolfSSL asks this about the server's chain: 1 accepts, 0 ends the handshake. The reason for a
  // refusal goes into verify_text_, which feed prefers to the bare TLS alert when it closes the
  // connection.
  static int verify(int preverify, WOLFSSL_X509_STORE_CTX* store) {
    auto* ssl = static_cast<WOLFSSL*>(
        wolfSSL_X509_STORE_CTX_get_ex_data(store, wolfSSL_get_ex_data_X509_STORE_CTX_idx()));
    // Without a session there is no connection to look up, so wolfSSL's own verdict stands.
    if (!ssl) return preverify;
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(wolfSSL_get_app_data(ssl));
    auto* c = ref ? static_cast<Connection*>(ref->user_data) : nullptr;
    if (platform::os_verifies_tls_chains()) {
      // wolfSSL's own verdict counts for nothing here: it holds no system roots, and a CA it
      // was shown would end up trusted in its store. The system judges the whole chain once,
      // at the server's own certificate, whatever wolfSSL thought of it.
      if (store->error_depth > 0) return 1;
      // The spans only borrow wolfSSL's buffers and must not be kept after this call. The address
      // check below takes the first entry as the server's own certificate.
      std::vector<std::span<const std::uint8_t>> chain;
      for (int i = 0; i < store->totalCerts; ++i) {
        chain.emplace_back(store->certs[i].buffer, store->certs[i].length);
      }
      const std::vector<Bytes> none;
      const std::string host = c ? c->server_name_ : std::string();
      // The system compares host names; a server named by its address is compared with the
      // certificate's address names here.
      const bool by_address = is_ip_literal(host);
      // The system judges revocation from what the server stapled, never fetching more.
      const Bytes no_answer;
      const Bytes& answer = c ? c->staple_.answer() : no_answer;
      // A malformed answer refuses the certificate before the system is asked at all. For a server
      // named by its address the system gets an empty host name, and names_address makes that
      // comparison afterwards.
      auto ok = c && c->staple_.state() == StapledAnswerReader::State::malformed
                    ? fail("the server's revocation answer is malformed")
                    : platform::verify_tls_server_chain(chain, by_address ? std::string() : host,
                                                        c ? c->tls_->extra_roots_der() : none, answer);
      if (ok && by_address && !(chain.empty() || names_address(chain.front(), host))) {
        ok = fail("certificate is for another address");
      }
      if (ok) {
        // handshake_completed insists on this flag where the system checks chains, so a handshake
        // that never came through here cannot succeed.
        if (c) c->chain_checked_ = true;
        return 1;
      }
      if (c) c->verify_text_ = "certificate rejected: " + ok.error().message;
      return 0;
    }
    if (preverify) return 1;
    // Only the first refusal is kept, so a later call cannot overwrite it.
    if (c && c->verify_text_.empty()) {
      c->verify_text_ = "certificate rejected: " + chain_error_text(store->error) + " (" +
                        std::to_string(store->error) + ")";
    }
    return 0;
  }

  // The server's handshake bytes pass the stapled-answer reader first, so the chain check
  // (run while the TLS library takes in the Certificate message) has the answer.
  static int recv_crypto_data(ngtcp2_conn* conn, ngtcp2_crypto_level level, std::uint64_t offset,
                              const std::uint8_t* data, std::size_t len, void* user_data) {
    auto* c = self(user_data);
    // Only a client reads a stapled answer, and the Certificate message travels at the handshake
    // level, so other bytes pass by. ngtcp2 delivers crypto data in order, which is why the reader
    // needs no offset.
    if (!c->is_server_ && level == NGTCP2_CRYPTO_LEVEL_HANDSHAKE) c->staple_.feed(std::span(data, len));
    return ngtcp2_crypto_recv_crypto_data_cb(conn, level, offset, data, len, user_data);
  }

  static void rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { random_bytes(dest, len); }

  // ngtcp2 chooses the length of the ID and reads datalen back, so it has to be set along with the
  // bytes. The token is the stateless reset token that belongs to this ID.
  static int new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t cidlen, void*) {
    random_bytes(cid->data, cidlen);
    cid->datalen = cidlen;
    random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    return 0;
  }

  // The last gate before the connection counts as established. A failure returned here comes out
  // of ngtcp2_conn_read_pkt as NGTCP2_ERR_CALLBACK_FAILURE, and feed then closes with the text set
  // here.
  static int handshake_completed(ngtcp2_conn*, void* user_data) {
    auto* c = self(user_data);
    // A server that ignores the application protocol is not the voice server.
    const auto alpn = c->negotiated_alpn();
    // An empty name in the context stands for kAlpn. TlsContext::client leaves it empty, while a
    // server context carries the name it was made with.
    const std::string wanted = c->tls_->server_alpn().empty() ? kAlpn : c->tls_->server_alpn();
    if (!alpn || *alpn != wanted) {
      c->verify_text_ = "no common application protocol";
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // Where the system checks chains, a handshake it never saw a chain for is no handshake.
    if (!c->is_server_ && platform::os_verifies_tls_chains() && !c->chain_checked_) {
      c->verify_text_ = "certificate rejected: the server's certificate was not checked";
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // A host named only in the common name is no longer taken (as in current TLS clients).
    if (!c->is_server_ && !leaf_has_alt_names(c->ssl_)) {
      c->verify_text_ = "certificate rejected: the host is not among the certificate's subject alternative names";
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // Set only after all the checks above, so that wait_handshake, woken by the notify, cannot
    // report success too early.
    c->handshake_done_ = true;
    c->notify();
    return 0;
  }

  static int recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t,
                              const std::uint8_t* data, std::size_t len, void* user_data, void*) {
    auto& s = self(user_data)->stream(id);
    // ngtcp2 delivers stream data in order, so appending is enough and the offset goes unused. The
    // stream window bounds this buffer, because credit returns to the peer only when read takes
    // the bytes.
    s.rx.insert(s.rx.end(), data, data + len);
    // The end can come with the last bytes or alone; read hands out what is buffered before it
    // reports it.
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s.rx_fin = true;
    self(user_data)->notify();
    return 0;
  }

  // Frees sent data once the peer has it. ngtcp2 only borrows the bytes given to it and may need
  // them again for a retransmission, so a chunk has to stay unchanged in tx until its last byte is
  // acknowledged.
  static int acked(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t len, void* user_data, void*) {
    auto* c = self(user_data);
    auto it = c->streams_.find(id);
    if (it == c->streams_.end()) return 0;
    auto& s = it->second;
    const std::uint64_t acked_end = offset + len;
    // With tx_base 0 and chunks of 100 and 50 bytes, an acknowledgement up to 120 frees the first
    // (100 <= 120) and keeps the second (150 > 120); tx_base becomes 100.
    while (!s.tx.empty() && s.tx_base + s.tx.front().size() <= acked_end) {
      s.tx_base += s.tx.front().size();
      s.tx.pop_front();
    }
    // A write may be waiting for the backlog to shrink.
    c->notify();
    return 0;
  }

  // Runs when the peer opens a stream; its id waits in accepted_ until accept_stream takes it.
  static int stream_open(ngtcp2_conn*, std::int64_t id, void* user_data) {
    auto* c = self(user_data);
    c->stream(id);
    c->accepted_.push_back(id);
    c->notify();
    return 0;
  }

  // Bytes already buffered are still handed out: read looks at rx before rx_error.
  static int stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t code, void* user_data, void*) {
    auto* c = self(user_data);
    c->stream(id).rx_error = "stream reset by peer (code " + std::to_string(code) + ")";
    c->notify();
    return 0;
  }

  static int stop_sending(ngtcp2_conn*, std::int64_t id, std::uint64_t code, void* user_data, void*) {
    auto* c = self(user_data);
    auto& s = c->stream(id);
    // write recognises this case by the opening words "stream stopped", so this text and the check
    // there have to change together. An error recorded earlier is kept.
    if (!s.rx_error) s.rx_error = "stream stopped by peer (code " + std::to_string(code) + ")";
    c->notify();
    return 0;
  }

  // The peer allows more streams now; this wakes open_bidi_stream to try again.
  static int extend_streams(ngtcp2_conn*, std::uint64_t, void* user_data) {
    self(user_data)->notify();
    return 0;
  }

  static int extend_stream_data(ngtcp2_conn*, std::int64_t, std::uint64_t, void* user_data, void*) {
    // Clears the flag on all streams, not just the one with new credit; flush sets it again where
    // a stream is still held back.
    for (auto& [id, s] : self(user_data)->streams_) s.blocked = false;
    return 0;
  }

  static int recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t* data, std::size_t len, void* user_data) {
    auto* c = self(user_data);
    c->dgram_rx_.emplace_back(data, data + len);
    c->dgram_rx_bytes_ += len;
    // The newest datagram stays even if it alone exceeds the limit. With three of 20,000 bytes
    // waiting, a fourth makes 80,000, which is over 65,536, so the oldest goes and 60,000 remain.
    while (c->dgram_rx_bytes_ > kDatagramBuffer && c->dgram_rx_.size() > 1) {
      c->dgram_rx_bytes_ -= c->dgram_rx_.front().size();
      c->dgram_rx_.pop_front();
      ++c->dgram_dropped_;
    }
    c->notify();
    return 0;
  }

  // Builds the table for one side. Key and packet protection work goes to ngtcp2's own crypto
  // helpers; the sides differ in how the first keys are made, and only a client can receive a
  // Retry packet.
  static ngtcp2_callbacks make(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
      cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
      cb.client_initial = ngtcp2_crypto_client_initial_cb;
      cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = recv_crypto_data;
    cb.handshake_completed = handshake_completed;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.recv_stream_data = recv_stream_data;
    cb.acked_stream_data_offset = acked;
    cb.stream_open = stream_open;
    cb.extend_max_local_streams_bidi = extend_streams;
    cb.rand = rand;
    cb.get_new_connection_id = new_cid;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.stream_reset = stream_reset;
    cb.extend_max_stream_data = extend_stream_data;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.recv_datagram = recv_datagram;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.stream_stop_sending = stop_sending;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    return cb;
  }
};

// ---- TLS contexts ----

TlsContext::~TlsContext() {
  if (ctx_) wolfSSL_CTX_free(ctx_);
}

// Prepares a context that many client sessions can share. The extra roots add to the system's:
// they are kept as DER for the system's own check and, where wolfSSL judges chains, loaded into
// its store too.
Result<std::shared_ptr<TlsContext>> TlsContext::client(const std::string& extra_roots_pem) {
  init_tls_library();
  // Owned from here on, so each early return below frees the wolfSSL context through the
  // destructor.
  std::shared_ptr<TlsContext> t(new TlsContext());
  t->ctx_ = wolfSSL_CTX_new(wolfTLSv1_3_client_method());
  if (!t->ctx_) return fail(tls_error_text("cannot create the TLS context"), 1);
  if (wolfSSL_CTX_set_cipher_list(t->ctx_, kCiphers) != WOLFSSL_SUCCESS) {
    return fail(tls_error_text("cipher suites refused"), 1);
  }
  int groups[] = {WOLFSSL_ECC_X25519, WOLFSSL_ECC_SECP256R1, WOLFSSL_ECC_SECP384R1};
  if (wolfSSL_CTX_set_groups(t->ctx_, groups, 3) != WOLFSSL_SUCCESS) {
    return fail(tls_error_text("key exchange groups refused"), 1);
  }
  // Without system roots nothing verifies; that shows up as a refused certificate, not here.
#ifdef WOLFSSL_SYS_CA_CERTS
  if (!platform::os_verifies_tls_chains()) (void)wolfSSL_CTX_load_system_CA_certs(t->ctx_);
#endif
  if (!extra_roots_pem.empty()) {
    // Where the system checks chains the TLS library is shown no root at all, so it never
    // judges the chain nor the stapled answer by a store of its own.
    if (!platform::os_verifies_tls_chains() &&
        wolfSSL_CTX_load_verify_buffer(t->ctx_, reinterpret_cast<const unsigned char*>(extra_roots_pem.data()),
                                       static_cast<long>(extra_roots_pem.size()),
                                       WOLFSSL_FILETYPE_PEM) != WOLFSSL_SUCCESS) {
      return fail(tls_error_text("extra root certificate refused"), 1);
    }
    // Done whichever side judges the chain, so a block that does not decode is refused on every
    // platform.
    auto der = pem_certificates_to_der(extra_roots_pem);
    if (!der) return fail(tls_error_text("extra root certificate refused"), 1);
    t->extra_roots_der_ = std::move(*der);
  }
  // Lets the sessions ask for the server's stapled revocation answer.
  if (wolfSSL_CTX_EnableOCSPStapling(t->ctx_) != WOLFSSL_SUCCESS) {
    return fail(tls_error_text("revocation answers refused"), 1);
  }
  wolfSSL_CTX_set_verify(t->ctx_, WOLFSSL_VERIFY_PEER, Callbacks::verify);
  // Connects wolfSSL to ngtcp2's QUIC hooks, so that handshake messages travel in CRYPTO frames
  // instead of TLS records.
  if (ngtcp2_crypto_wolfssl_configure_client_context(t->ctx_) != 0) {
    return fail(tls_error_text("QUIC setup of the TLS context failed"), 2);
  }
  return t;
}

// The PEM chain has to begin with the server's own certificate, the one the private key belongs
// to. `alpn` is the protocol that sessions of this context insist on.
Result<std::shared_ptr<TlsContext>> TlsContext::server(const std::string& chain_pem, const std::string& key_pem,
                                                       std::string alpn) {
  init_tls_library();
  std::shared_ptr<TlsContext> t(new TlsContext());
  t->alpn_ = std::move(alpn);
  t->ctx_ = wolfSSL_CTX_new(wolfTLSv1_3_server_method());
  if (!t->ctx_) return fail(tls_error_text("cannot create the TLS context"));
  if (wolfSSL_CTX_use_certificate_chain_buffer(t->ctx_, reinterpret_cast<const unsigned char*>(chain_pem.data()),
                                               static_cast<long>(chain_pem.size())) != WOLFSSL_SUCCESS) {
    return fail(tls_error_text("certificate refused"));
  }
  if (wolfSSL_CTX_use_PrivateKey_buffer(t->ctx_, reinterpret_cast<const unsigned char*>(key_pem.data()),
                                        static_cast<long>(key_pem.size()), WOLFSSL_FILETYPE_PEM) != WOLFSSL_SUCCESS) {
    return fail(tls_error_text("private key refused"));
  }
  if (ngtcp2_crypto_wolfssl_configure_server_context(t->ctx_) != 0) {
    return fail(tls_error_text("QUIC setup of the TLS context failed"));
  }
  return t;
}

// ---- connection ----

Connection::Connection(Strand strand, std::shared_ptr<TlsContext> tls, SendFn send, ConnectionParams params)
    : strand_(std::move(strand)),
      tls_(std::move(tls)),
      send_(std::move(send)),
      params_(params),
      ref_(std::make_unique<Ref>()),
      expiry_(strand_),
      changed_(strand_, std::chrono::steady_clock::time_point::max()),
      out_(1500) {
  // Both factories create the object on the heap, so the plain pointer stored here stays good for
  // as long as the connection exists.
  ref_->ref.get_conn = Callbacks::get_conn;
  ref_->ref.user_data = this;
}

Connection::~Connection() {
  // Connection::client counts up right after construction, so a client that failed to start is
  // counted down here too.
  if (!is_server_) --live_clients;
  // ngtcp2's state refers to the TLS session, so it goes first.
  if (conn_) ngtcp2_conn_del(conn_);
  if (ssl_) wolfSSL_free(ssl_);
}

// ngtcp2 accepts any steady nanosecond clock, but all its calls must use the same one; arm_timer
// also measures ngtcp2's expiry against it.
std::uint64_t Connection::now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {

void fill_settings(ngtcp2_settings& settings, std::uint64_t now) {
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now;
  // The round-trip time assumed before the first measurement, the value RFC 9002 recommends.
  settings.initial_rtt = 333 * NGTCP2_MILLISECONDS;
  settings.handshake_timeout = UINT64_MAX;  // the connect task keeps its own 7 s limit
}

// Fills in the limits this side announces to the peer.
void fill_params(ngtcp2_transport_params& p, const ConnectionParams& cp) {
  ngtcp2_transport_params_default(&p);
  p.initial_max_streams_bidi = cp.max_streams_bidi;
  // The peer may open bidirectional streams only.
  p.initial_max_streams_uni = 0;
  p.initial_max_stream_data_bidi_local = kStreamWindow;
  p.initial_max_stream_data_bidi_remote = kStreamWindow;
  p.initial_max_data = kUnlimited;
  // From milliseconds to ngtcp2's nanoseconds: 30,000 ms becomes 30,000,000,000. In QUIC, 0 means
  // this side sets no idle timeout.
  p.max_idle_timeout = static_cast<ngtcp2_duration>(cp.idle_timeout.count()) * NGTCP2_MILLISECONDS;
  // 0 tells the peer that no datagrams are taken here; peer_takes_datagrams reads the same field
  // from the other side.
  p.max_datagram_frame_size = cp.max_datagram_frame_size;
}

}  // namespace

// Needs conn_, since its last step ties the new session to it. The factories therefore call it
// after creating ngtcp2's state and before a packet is written or read.
Status Connection::start_tls(bool server, const std::string& server_name) {
  ssl_ = wolfSSL_new(tls_->native());
  if (!ssl_) return fail(tls_error_text("cannot create the TLS session"));
  // verify and the crypto helpers find the connection through this pointer, so it is set before
  // the handshake can start.
  wolfSSL_set_app_data(ssl_, &ref_->ref);
  if (server) {
    wolfSSL_set_accept_state(ssl_);
    std::string alpn = tls_->server_alpn();
    // With this option a missing common protocol fails the handshake, instead of letting it go on
    // without one.
    if (wolfSSL_UseALPN(ssl_, alpn.data(), static_cast<unsigned>(alpn.size()), WOLFSSL_ALPN_FAILED_ON_MISMATCH) !=
        WOLFSSL_SUCCESS) {
      return fail(tls_error_text("application protocol refused"));
    }
  } else {
    wolfSSL_set_connect_state(ssl_);
    std::string alpn = kAlpn;
    if (wolfSSL_UseALPN(ssl_, alpn.data(), static_cast<unsigned>(alpn.size()), WOLFSSL_ALPN_FAILED_ON_MISMATCH) !=
        WOLFSSL_SUCCESS) {
      return fail(tls_error_text("application protocol refused"));
    }
    // Asks for the server's stapled OCSP answer; without a nonce, as servers staple a cached one.
    if (wolfSSL_UseOCSPStapling(ssl_, WOLFSSL_CSR_OCSP, 0) != WOLFSSL_SUCCESS) {
      return fail(tls_error_text("revocation answer request refused"));
    }
    // Server Name Indication is defined for host names, so a server named by its address gets
    // none.
    if (!is_ip_literal(server_name)) {
      wolfSSL_UseSNI(ssl_, WOLFSSL_SNI_HOST_NAME, server_name.data(), static_cast<unsigned short>(server_name.size()));
    }
    // The name for wolfSSL's own comparison. Where the system checks chains, verify hands it
    // server_name_ instead.
    if (wolfSSL_check_domain_name(ssl_, certificate_name(server_name).c_str()) != WOLFSSL_SUCCESS) {
      return fail(tls_error_text("server name refused"));
    }
  }
  ngtcp2_conn_set_tls_native_handle(conn_, ssl_);
  return {};
}

// Sets up ngtcp2's state, then TLS, and sends the first packet before it returns. On a failure the
// local pointer goes away, and the destructor frees whatever exists by then.
Result<std::shared_ptr<Connection>> Connection::client(Strand strand, std::shared_ptr<TlsContext> tls,
                                                       std::string server_name, asio::ip::udp::endpoint local,
                                                       asio::ip::udp::endpoint remote, SendFn send,
                                                       ConnectionParams params) {
  std::shared_ptr<Connection> c(new Connection(std::move(strand), std::move(tls), std::move(send), params));
  ++live_clients;
  c->server_name_ = std::move(server_name);
  c->local_ = local;
  c->remote_ = remote;
  // A client makes up the server's first connection ID itself. QUIC asks for at least 8
  // unpredictable bytes there and version 1 allows 20 at most, so 18 fits.
  ngtcp2_cid dcid, scid;
  dcid.datalen = 18;
  random_bytes(dcid.data, dcid.datalen);
  scid.datalen = 17;
  random_bytes(scid.data, scid.datalen);
  ngtcp2_settings settings;
  fill_settings(settings, now_ns());
  ngtcp2_transport_params tp;
  fill_params(tp, params);
  // The path points into these two members, so they have to be set by now.
  const ngtcp2_path path{addr_of(c->local_), addr_of(c->remote_), nullptr};
  const auto cb = Callbacks::make(false);
  const int rv =
      ngtcp2_conn_client_new(&c->conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &tp, nullptr, c.get());
  if (rv != 0) return fail(ngtcp2_strerror(rv));
  ngtcp2_conn_set_keep_alive_timeout(c->conn_, static_cast<ngtcp2_duration>(params.keep_alive.count()) *
                                                    NGTCP2_MILLISECONDS);
  if (auto ok = c->start_tls(false, c->server_name_); !ok) return std::unexpected(ok.error());
  c->flush();
  // flush returns nothing and reports an error by closing, so a failure with the first packet
  // shows up here.
  if (c->closed_) return fail(c->close_text_);
  return c;
}

Result<std::shared_ptr<Connection>> Connection::server(Strand strand, std::shared_ptr<TlsContext> tls,
                                                       std::span<const std::uint8_t> first_packet,
                                                       asio::ip::udp::endpoint local, asio::ip::udp::endpoint remote,
                                                       SendFn send, ConnectionParams params) {
  ngtcp2_pkt_hd hd;
  // A packet that cannot open a connection is turned away before anything is created for it.
  if (ngtcp2_accept(&hd, first_packet.data(), first_packet.size()) != 0) return fail("not a QUIC initial packet");
  std::shared_ptr<Connection> c(new Connection(std::move(strand), std::move(tls), std::move(send), params));
  // Set at once, because the destructor and the callbacks tell the sides apart by it; otherwise an
  // early failure would count down a client that was never counted.
  c->is_server_ = true;
  c->local_ = local;
  c->remote_ = remote;
  ngtcp2_cid scid;
  scid.datalen = 18;
  random_bytes(scid.data, scid.datalen);
  ngtcp2_settings settings;
  fill_settings(settings, now_ns());
  ngtcp2_transport_params tp;
  fill_params(tp, params);
  // QUIC makes the client check that it gets back the destination ID it chose for its first
  // packet, so that ID is returned here.
  tp.original_dcid = hd.dcid;
  const ngtcp2_path path{addr_of(c->local_), addr_of(c->remote_), nullptr};
  const auto cb = Callbacks::make(true);
  const int rv =
      ngtcp2_conn_server_new(&c->conn_, &hd.scid, &scid, &path, hd.version, &cb, &settings, &tp, nullptr, c.get());
  if (rv != 0) return fail(ngtcp2_strerror(rv));
  if (auto ok = c->start_tls(true, {}); !ok) return std::unexpected(ok.error());
  // The opening packet is read like later ones, and the flush inside feed sends the reply. If
  // reading fails, the connection is returned already closed, and its first waiter gets the
  // reason.
  c->feed(first_packet, remote);
  return c;
}

// changed_ is a timer set for the end of time and used as a condition variable: cancelling it
// wakes the coroutines waiting at that moment, and each looks at the state again. With nobody
// waiting the wake-up is lost, so state changes and waiters have to stay on strand_.
void Connection::notify() { changed_.cancel(); }

void Connection::mark_closed(std::string text) {
  // The first reason wins; later calls change nothing.
  if (closed_) return;
  closed_ = true;
  close_text_ = std::move(text);
  expiry_.cancel();
  notify();
  // Moved out before the call, so the hook runs at most once, and it finds closed_ and close_text_
  // already final.
  if (auto hook = std::move(closed_hook_)) hook();
}

// Closes after an error on this side: tells the peer with one closing packet, then marks the
// connection closed. A TLS failure is sent as its alert, other errors as the transport code ngtcp2
// has for them.
void Connection::fail_with(int liberr, std::string text) {
  if (closed_) return;
  ngtcp2_connection_close_error ccerr;
  if (liberr == NGTCP2_ERR_CRYPTO) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
  }
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  const auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, out_.data(), out_.size(), &ccerr, now_ns());
  // When no closing packet can be written, the connection is closed on this side all the same.
  if (n > 0) send_(remote_, std::span(out_.data(), static_cast<std::size_t>(n)));
  mark_closed(std::move(text));
}

std::string Connection::peer_close_text() const {
  ngtcp2_connection_close_error ccerr;
  ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
  std::string reason(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen);
  if (ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
    return "closed by peer: " + (reason.empty() ? std::string("no reason") : reason) + " (code " +
           std::to_string(ccerr.error_code) + ")";
  }
  // QUIC carries a TLS alert in the low byte of codes 0x100 to 0x1ff. Code 0x130 without its low
  // byte is 0x100, and 0x30 is alert 48, so the text ends in "TLS alert 48 (unknown_ca)".
  if ((ccerr.error_code & ~0xffull) == NGTCP2_CRYPTO_ERROR) {
    return "peer refused the handshake: " + alert_text(static_cast<unsigned>(ccerr.error_code & 0xff));
  }
  return "closed by peer: transport error " + std::to_string(ccerr.error_code) + (reason.empty() ? "" : " " + reason);
}

// Takes in one received UDP packet. The callbacks run inside ngtcp2_conn_read_pkt and only change
// state and wake waiters; ngtcp2 forbids writing packets from a callback, so the sending waits for
// the flush at the end.
void Connection::feed(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& from) {
  if (closed_ || !conn_) return;
  // addr_of needs an endpoint it can modify, and the path points into this copy during the call.
  asio::ip::udp::endpoint remote = from;
  const ngtcp2_path path{addr_of(local_), addr_of(remote), nullptr};
  ngtcp2_pkt_info pi{};
  const int rv = ngtcp2_conn_read_pkt(conn_, &path, &pi, packet.data(), packet.size(), now_ns());
  if (rv != 0) {
    switch (rv) {
      // The peer has closed the connection. QUIC allows no packets in the draining state, so no
      // closing packet is sent.
      case NGTCP2_ERR_DRAINING:
        mark_closed(peer_close_text());
        return;
      case NGTCP2_ERR_DROP_CONN:
        mark_closed("connection dropped");
        return;
      case NGTCP2_ERR_CRYPTO: {
        const unsigned alert = ngtcp2_conn_get_tls_alert(conn_);
        // The reason noted by verify says more than the alert, so it goes first.
        fail_with(rv, !verify_text_.empty() ? verify_text_ : tls_refusal_text(ssl_, alert));
        return;
      }
      // handshake_completed returns this code after leaving its reason in verify_text_.
      case NGTCP2_ERR_CALLBACK_FAILURE:
        fail_with(rv, verify_text_.empty() ? std::string(ngtcp2_strerror(rv)) : verify_text_);
        return;
      default:
        fail_with(rv, ngtcp2_strerror(rv));
        return;
    }
  }
  flush();
}

// Writes packets until ngtcp2 has nothing left or may not send more, datagrams before stream data.
// It has to run after everything that may give ngtcp2 work: queued data, a packet read, an expired
// timer, returned credit. Acknowledgements and handshake data go out this way too, even when no
// stream has anything to send.
void Connection::flush() {
  if (closed_ || !conn_) return;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  const auto ts = now_ns();
  // The flag counts for one run only; a stream held back earlier may have credit by now.
  for (auto& [id, s] : streams_) s.blocked = false;
  // Bounds the work of one call; what is left over waits for the next flush.
  for (int guard = 0; guard < 4096; ++guard) {
    ngtcp2_ssize n = 0;
    if (!dgram_tx_.empty()) {
      int accepted = 0;
      ngtcp2_vec v{dgram_tx_.front().data(), dgram_tx_.front().size()};
      // ngtcp2 may fill a packet with other frames and leave the datagram out. `accepted` is then
      // 0, and the datagram stays at the front for the next round.
      n = ngtcp2_conn_writev_datagram(conn_, &ps.path, &pi, out_.data(), out_.size(), &accepted,
                                      NGTCP2_WRITE_DATAGRAM_FLAG_NONE, dgram_id_++, &v, 1, ts);
      if (n < 0) {
        if (n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE) {
          dgram_tx_bytes_ -= dgram_tx_.front().size();
          dgram_tx_.pop_front();  // too large for the path, or the peer takes no datagrams
          ++dgram_dropped_;
          continue;
        }
        fail_with(static_cast<int>(n), ngtcp2_strerror(static_cast<int>(n)));
        return;
      }
      if (accepted) {
        dgram_tx_bytes_ -= dgram_tx_.front().size();
        dgram_tx_.pop_front();
      }
      // Nothing may go out now, for example because the congestion window is full. The datagrams
      // stay queued for a later flush.
      if (n == 0) break;
      send_(remote_, std::span(out_.data(), static_cast<std::size_t>(n)));
      if (accepted && dgram_sent_hook_) dgram_sent_hook_();
      continue;
    }
    std::int64_t sid = -1;
    Stream* s = nullptr;
    // Takes the first stream with unsent bytes or an unsent end. If there is none, sid stays -1,
    // and the write below carries only ngtcp2's own frames, such as acknowledgements.
    for (auto& [id, st] : streams_) {
      if (!st.blocked && (st.tx_sent < st.tx_end || (st.fin_wanted && !st.fin_sent))) {
        sid = id;
        s = &st;
        break;
      }
    }
    ngtcp2_vec v{};
    std::size_t vcnt = 0;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    if (s) {
      if (s->tx_sent < s->tx_end) {
        // Finds the chunk with the next unsent byte. With tx_base 100, chunks of 50 and 80 bytes
        // and tx_sent 170, the first chunk ends at 150, so base becomes 150, skip is 20 and v
        // covers the last 60 bytes of the second.
        std::uint64_t base = s->tx_base;
        for (auto& chunk : s->tx) {
          if (s->tx_sent < base + chunk.size()) {
            const auto skip = static_cast<std::size_t>(s->tx_sent - base);
            v = ngtcp2_vec{chunk.data() + skip, chunk.size() - skip};
            vcnt = 1;
            break;
          }
          base += chunk.size();
        }
      }
      // The end is marked only on a piece that reaches tx_end. When all bytes are sent and just
      // the end is missing, v.len is 0 and the condition holds as well.
      if (s->fin_wanted && s->tx_sent + v.len == s->tx_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize ndatalen = -1;
    n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, out_.data(), out_.size(), &ndatalen, flags, sid,
                                  vcnt ? &v : nullptr, vcnt, ts);
    if (n < 0) {
      // These errors concern one stream, so it is put aside for this run and the others get their
      // turn. Any other error ends the connection.
      if (s && (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
        s->blocked = true;
        continue;
      }
      fail_with(static_cast<int>(n), ngtcp2_strerror(static_cast<int>(n)));
      return;
    }
    // ndatalen is -1 when the packet holds no data of this stream, and it can be less than was
    // offered, so tx_sent moves by what was really taken. 0 is valid too: a frame with nothing but
    // the end.
    if (s && ndatalen >= 0) {
      s->tx_sent += static_cast<std::uint64_t>(ndatalen);
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s->tx_sent == s->tx_end) s->fin_sent = true;
    }
    if (n == 0) {
      if (s) {
        s->blocked = true;  // nothing more fits now; try the others next time
        if (ndatalen < 0) break;
        continue;
      }
      break;
    }
    send_(remote_, std::span(out_.data(), static_cast<std::size_t>(n)));
  }
  // Reading and writing change when ngtcp2 wants to be called next, so the timer is set anew after
  // each run.
  arm_timer();
}

void Connection::arm_timer() {
  if (closed_ || !conn_) return;
  const auto expiry = ngtcp2_conn_get_expiry(conn_);
  // This value means that ngtcp2 has nothing scheduled.
  if (expiry == UINT64_MAX) return;
  const auto now = now_ns();
  // An expiry already past gives 0 and fires at once; the unsigned subtraction would wrap around
  // there.
  const auto delay = expiry > now ? std::chrono::nanoseconds(expiry - now) : std::chrono::nanoseconds(0);
  // Setting a new time cancels the wait from an earlier call, whose handler then gets an error and
  // returns.
  expiry_.expires_after(delay);
  // The weak pointer lets the connection go away while the timer is still waiting.
  expiry_.async_wait([weak = weak_from_this()](const asio::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->on_timer();
  });
}

// Gives ngtcp2 its turn for retransmissions, delayed acknowledgements and the idle timeout; flush
// then sends what fell due and sets the next time.
void Connection::on_timer() {
  if (closed_ || !conn_) return;
  const int rv = ngtcp2_conn_handle_expiry(conn_, now_ns());
  // QUIC ends an idle connection silently, so no closing packet is written.
  if (rv == NGTCP2_ERR_IDLE_CLOSE) {
    mark_closed("connection timed out (idle)");
    return;
  }
  if (rv != 0) {
    fail_with(rv, ngtcp2_strerror(rv));
    return;
  }
  flush();
}

// Sleeps until the next notify or the deadline. True means only that something may have changed,
// so callers check their condition again in a loop. False comes only when the deadline has already
// passed at the time of the call, so a caller gets one more look at the state after a timeout.
asio::awaitable<bool> Connection::wait_for_change(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::shared_ptr<asio::steady_timer> guard;
  if (deadline) {
    if (std::chrono::steady_clock::now() >= *deadline) co_return false;
    guard = std::make_shared<asio::steady_timer>(strand_, *deadline);
    // The deadline wakes through notify, which rouses the other waiters too; they look at the
    // state and sleep again.
    guard->async_wait([weak = weak_from_this()](const asio::error_code& ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->notify();
    });
  }
  // as_tuple turns the error of a cancelled timer into a value; otherwise each notify would throw
  // into the waiting coroutine.
  auto wait = changed_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_await std::move(wait);
  if (guard) guard->cancel();
  // An aborted task ends here rather than waiting again.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) throw asio::system_error(asio::error::operation_aborted);
  co_return true;
}

asio::awaitable<WaitResult> Connection::wait_handshake(std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Checked before closed_, so a handshake that finished just before the connection closed still
    // counts as done.
    if (handshake_done_) co_return WaitResult{};
    if (closed_) co_return WaitResult{WaitResult::failed, close_text_};
    if (!co_await wait_for_change(deadline)) co_return WaitResult{WaitResult::timed_out, {}};
  }
}

asio::awaitable<Result<std::int64_t>> Connection::open_bidi_stream(std::chrono::steady_clock::duration limit,
                                                                   bool* timed_out) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (closed_) co_return fail(close_text_);
    std::int64_t id = -1;
    const int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
    if (rv == 0) {
      stream(id);
      co_return id;
    }
    // The one error worth waiting for: the peer's stream limit is used up, and extend_streams
    // wakes this loop when it grows.
    if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) co_return fail(ngtcp2_strerror(rv));
    if (!co_await wait_for_change(deadline)) {
      // Lets the caller tell a timeout from other failures without reading the text; otherwise the
      // flag is left as it was.
      if (timed_out) *timed_out = true;
      co_return fail("timed out");
    }
  }
}

asio::awaitable<Result<std::int64_t>> Connection::accept_stream() {
  for (;;) {
    // Streams opened before the connection closed are still handed out.
    if (!accepted_.empty()) {
      const auto id = accepted_.front();
      accepted_.pop_front();
      co_return id;
    }
    if (closed_) co_return fail(close_text_);
    co_await wait_for_change(std::nullopt);
  }
}

// Queues the bytes, then waits while the stream's backlog is too large. Success means the backlog
// is within kMaxUnacked, not that the peer has the data. The stream is looked up again after each
// wait, so no reference is held across a suspension.
asio::awaitable<Status> Connection::write(std::int64_t id, Bytes bytes) {
  if (closed_) co_return fail(close_text_);
  {
    auto& s = stream(id);
    if (s.fin_wanted) co_return fail("stream already finished");
    s.tx_end += bytes.size();
    s.tx.push_back(std::move(bytes));
  }
  flush();
  for (;;) {
    if (closed_) co_return fail(close_text_);
    auto& s = stream(id);
    if (s.rx_error && s.rx_error->starts_with("stream stopped")) co_return fail(*s.rx_error);
    // tx_base moves by whole chunks: three writes of 512 KiB leave 1.5 MiB outstanding, so the
    // third returns once the first chunk is fully acknowledged and freed.
    if (s.tx_end - s.tx_base <= kMaxUnacked) co_return Status{};
    co_await wait_for_change(std::nullopt);
  }
}

// The end goes out after the bytes already queued, and write refuses more for this stream from now
// on.
void Connection::finish(std::int64_t id) {
  if (closed_) return;
  stream(id).fin_wanted = true;
  flush();
}

void Connection::reset_stream(std::int64_t id, std::uint64_t code) {
  if (closed_) return;
  // Breaks off both directions of the stream with this code; the flush below sends the frames that
  // tell the peer.
  ngtcp2_conn_shutdown_stream(conn_, id, code);
  flush();
}

// The order of the checks matters: buffered bytes, then the end, then a stream error, then the
// closed connection. Data that arrived before any of these is therefore handed out first.
asio::awaitable<Result<StreamChunk>> Connection::read(std::int64_t id) {
  for (;;) {
    auto& s = stream(id);
    if (!s.rx.empty()) {
      StreamChunk chunk;
      chunk.data.swap(s.rx);
      if (!closed_) {
        // Gives the peer as much new credit as was taken here, for the stream and for the
        // connection. Without it a sender would stall after kStreamWindow bytes; the flush sends
        // the new limits.
        ngtcp2_conn_extend_max_stream_offset(conn_, id, chunk.data.size());
        ngtcp2_conn_extend_max_offset(conn_, chunk.data.size());
        flush();
      }
      co_return chunk;
    }
    if (s.rx_fin) co_return StreamChunk{{}, true};
    if (s.rx_error) co_return fail(*s.rx_error);
    if (closed_) co_return fail(close_text_);
    co_await wait_for_change(std::nullopt);
  }
}

// Success means queued, not delivered: newer datagrams can push this one out, and flush drops it
// when it is too large for the path or the peer takes none.
Status Connection::send_datagram(Bytes datagram) {
  if (closed_) return fail(close_text_);
  dgram_tx_bytes_ += datagram.size();
  dgram_tx_.push_back(std::move(datagram));
  // Same rule as on the receiving side: the oldest go first and the newest stays, whatever its
  // size.
  while (dgram_tx_bytes_ > kDatagramBuffer && dgram_tx_.size() > 1) {
    dgram_tx_bytes_ -= dgram_tx_.front().size();
    dgram_tx_.pop_front();
    ++dgram_dropped_;
  }
  flush();
  return {};
}

asio::awaitable<Result<Bytes>> Connection::recv_datagram() {
  for (;;) {
    // Datagrams that arrived before the connection closed can still be read.
    if (!dgram_rx_.empty()) {
      Bytes d = std::move(dgram_rx_.front());
      dgram_rx_.pop_front();
      dgram_rx_bytes_ -= d.size();
      co_return d;
    }
    if (closed_) co_return fail(close_text_);
    co_await wait_for_change(std::nullopt);
  }
}

// Ends the connection on purpose, with an application code and reason for the peer. Waiters on
// this side get the reason as their error, or "connection closed" when it is empty.
void Connection::close(std::uint64_t code, std::string_view reason) {
  if (closed_ || !conn_) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_set_application_error(&ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                                                       reason.size());
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  const auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, out_.data(), out_.size(), &ccerr, now_ns());
  if (n > 0) send_(remote_, std::span(out_.data(), static_cast<std::size_t>(n)));
  mark_closed(reason.empty() ? std::string("connection closed") : std::string(reason));
}

bool Connection::peer_takes_datagrams() const {
  if (!conn_) return false;
  const auto* params = ngtcp2_conn_get_remote_transport_params(conn_);
  // Without the peer's transport parameters the answer is false, so asking before the handshake
  // has brought them gives no promise.
  return params && params->max_datagram_frame_size > 0;
}

std::size_t Connection::live_client_connections() { return live_clients.load(); }

std::optional<std::string> Connection::negotiated_alpn() const {
  if (!ssl_) return std::nullopt;
  char* name = nullptr;
  unsigned short len = 0;
  if (wolfSSL_ALPN_GetProtocol(ssl_, &name, &len) != WOLFSSL_SUCCESS || !name || len == 0) return std::nullopt;
  // wolfSSL keeps ownership of the name and gives its length separately, so exactly that many
  // bytes are copied.
  return std::string(name, len);
}

}  // namespace kestrom::voice::quic
