/*
 * Sets up one QUIC voice connection and runs the tasks that serve it. An attempt resolves the
 * host, opens a UDP socket, waits for the handshake, opens a control stream and signs in on it,
 * then starts four tasks on the same strand: control frames and audio datagrams, each in both
 * directions. The tasks share the connection and an atomic room number, which the control reader
 * sets from join and leave messages and the datagram loops check for each packet. Results, server
 * messages and the end of the connection go out as events that carry the attempt's generation.
 */
#include "voice_client/voice_session.h"

#include <array>
#include <typeinfo>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

namespace kestrom::voice {

namespace {

using asio::ip::udp;
using namespace std::chrono_literals;

constexpr auto kHandshakeLimit = 7s;
constexpr auto kStreamLimit = 5s;
// Tells a close after a failed control write from the other closes here, which use code 0.
constexpr std::uint64_t kControlWriteFailedCode = 1;
// Limits the text of one frame; the four length bytes before it are not counted.
constexpr std::size_t kMaxServerFrame = 65536;

// Each byte is widened to 32 bits before its shift, so a high bit never lands in a signed int. The
// bytes 00 00 01 02 give 258.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// The client's UDP socket with its receive loop, alive while the connection is open.
struct ClientEndpoint : std::enable_shared_from_this<ClientEndpoint> {
  explicit ClientEndpoint(const quic::Strand& strand) : socket(strand) {}
  udp::socket socket;
  // Read by the receive loop after each wait and reset when the loop ends, which drops the
  // endpoint's share of the connection.
  std::shared_ptr<quic::Connection> conn;

  // Takes the pointer by value, so the coroutine itself keeps the socket and its buffer's user
  // alive while a receive is pending.
  static asio::awaitable<void> receive_loop(std::shared_ptr<ClientEndpoint> self) {
    std::vector<std::uint8_t> buf(65536);
    udp::endpoint from;
    for (;;) {
      auto receiving = self->socket.async_receive_from(asio::buffer(buf), from,
                                                       asio::experimental::as_tuple(asio::use_awaitable));
      auto [ec, n] = co_await std::move(receiving);
      // The connection may have closed or the socket may have gone during the wait, so this is
      // checked before the error code or the datagram is looked at.
      if (!self->conn || self->conn->is_closed() || !self->socket.is_open()) break;
      if (ec) {
        if (ec == asio::error::operation_aborted) break;
        continue;  // a port-unreachable report and the like: the connection's timers decide
      }
      self->conn->feed(std::span(buf.data(), n), from);
      // The peer's close, a refused handshake or a protocol error ends it inside feed: no
      // datagram will come for it any more.
      if (self->conn->is_closed()) break;
    }
    asio::error_code ignored;
    self->socket.close(ignored);
    self->conn.reset();
  }
};

asio::awaitable<void> control_send_loop(std::shared_ptr<quic::Connection> conn, std::int64_t stream,
                                        std::shared_ptr<AsyncQueue<ClientMsg>> outbox) {
  std::optional<std::string> failure;
  for (;;) {
    auto receiving = outbox->recv();
    auto msg = co_await std::move(receiving);
    if (!msg) break;
    auto writing = voice_control_write_frame(*conn, stream, *msg);
    auto written = co_await std::move(writing);
    if (!written) {
      failure = written.error().message;
      break;
    }
  }
  // After a failed write others may still hold the sending end. Closing the queue makes their
  // sends fail instead of collecting messages that nobody will write.
  outbox->close();
  if (failure) {
    // Nothing more could be sent: end the connection, so the session sees it close and the
    // supervisor reconnects instead of showing a connection that no longer carries messages.
    conn->close(kControlWriteFailedCode, *failure);
  } else {
    // The outbox ended normally, so only this stream is finished and the connection itself is left
    // open here.
    conn->finish(stream);
  }
}

// Turns the stream's bytes into message events, in the order they arrive. A read error, a
// malformed frame or message, the end of the stream or a closed event queue ends the loop; the
// room is then cleared, and a Closed event follows unless the queue refused the last message.
asio::awaitable<void> control_reader(std::shared_ptr<quic::Connection> conn, std::int64_t stream,
                                     std::shared_ptr<ClientEndpoint> endpoint, AudioRoomId room,
                                     SessionEventSender events, std::uint64_t generation) {
  std::optional<std::string> reason;
  bool queue_closed = false;
  ControlFrameReader frames;
  for (;;) {
    auto frame = frames.next();
    if (!frame) {
      reason = frame.error().message;
      break;
    }
    // The stream is read only when no whole frame is left, so one read that brought three frames
    // yields three events before the next read.
    if (!*frame) {
      auto reading = conn->read(stream);
      auto chunk = co_await std::move(reading);
      if (!chunk) {
        reason = chunk.error().message;
        break;
      }
      if (chunk->fin) {
        // Gives nothing when no part of a frame is held, so a Closed event without a reason stands
        // for an orderly end.
        reason = frames.end_reason();
        break;
      }
      frames.feed(chunk->data);
      continue;
    }
    auto msg = voice_parse_server_msg(**frame);
    if (!msg) {
      reason = msg.error().message;
      break;
    }
    // The room changes before the message is passed on. The send below may wait for space in the
    // queue, and audio would carry the old room for that long.
    if (const auto* joined = std::get_if<RoomJoined>(&msg->kind)) {
      room->store(joined->room.room_id);
    } else if (const auto* left = std::get_if<RoomLeft>(&msg->kind)) {
      // A late notice about an earlier room must not silence the current one: with room 7 joined,
      // leaving room 5 changes nothing.
      if (room->load() == left->room_id) room->store(0);
    }
    SessionEvent event{session_event::Message{generation, std::move(*msg)}};
    auto sending = events.send(std::move(event));
    if (!co_await std::move(sending)) {
      // Nobody is left to take events, so the Closed event is skipped as well.
      queue_closed = true;
      reason.reset();
      break;
    }
  }
  // Room 0 means no room, and both datagram loops discard what they get while it is set.
  room->store(0);
  if (!queue_closed) {
    SessionEvent event{session_event::Closed{generation, reason}};
    auto sending = events.send(std::move(event));
    co_await std::move(sending);
  }
  // Held by the reader only to keep the socket object alive, since the connection's callbacks
  // refer to it weakly.
  endpoint.reset();
}

asio::awaitable<void> datagram_send_loop(std::shared_ptr<AsyncQueue<CapturedPacket>> packets, AudioRoomId room,
                                         std::shared_ptr<quic::Connection> conn) {
  for (;;) {
    auto receiving = packets->recv();
    auto packet = co_await std::move(receiving);
    if (!packet) break;
    // The room is read anew for each packet, so a switch takes effect with the next one. Packets
    // captured outside a room are still taken from the queue and dropped, so old speech is not
    // sent after a later join.
    auto datagram = voice_build_datagram(room->load(), *packet);
    if (!datagram) continue;
    (void)conn->send_datagram(std::move(*datagram));
  }
}

asio::awaitable<void> datagram_recv_loop(std::shared_ptr<quic::Connection> conn, AudioRoomId room, AudioEngine engine,
                                         std::shared_ptr<DatagramCounters> counters) {
  for (;;) {
    auto receiving = conn->recv_datagram();
    auto datagram = co_await std::move(receiving);
    if (!datagram) break;
    auto msg = voice_accept_datagram(room->load(), *datagram);
    if (!msg) continue;
    // The engine's answer comes first, so a datagram it refuses is not counted. The counters are
    // optional.
    if (engine.send(std::move(*msg)) && counters) ++counters->received;
  }
}

// Closes a connection that an attempt made when the attempt ends without handing it on
// (a failed step, or the supervisor aborting the attempt).
struct CloseUnlessKept {
  std::shared_ptr<quic::Connection> conn;
  bool kept = false;
  ~CloseUnlessKept() {
    if (conn && !kept) conn->close(0, {});
  }
};

session_event::ConnectResult failed(std::uint64_t generation, std::string text) {
  return session_event::ConnectResult{generation, nullptr, std::move(text)};
}

asio::awaitable<session_event::ConnectResult> attempt(quic::Strand strand, VoiceConnectInputs in) {
  const auto generation = in.generation;
  auto tls = voice_build_quic_config(in.extra_root_pem);
  if (!tls) co_return failed(generation, tls.error().message);

  udp::resolver resolver(strand);
  auto resolving = resolver.async_resolve(in.server.host, std::to_string(in.server.port),
                                          asio::experimental::as_tuple(asio::use_awaitable));
  auto [rec, results] = co_await std::move(resolving);
  if (rec) co_return failed(generation, "Voice server lookup failed: " + rec.message());
  std::optional<udp::endpoint> remote;
  // The first IPv4 address wins wherever it stands in the list; without one the first result is
  // used, whatever its family. From an IPv6 address followed by an IPv4 one, the second is taken.
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      remote = entry.endpoint();
      break;
    }
  }
  if (!remote && !results.empty()) remote = results.begin()->endpoint();
  if (!remote) co_return failed(generation, "Voice server address unavailable");

  auto endpoint = std::make_shared<ClientEndpoint>(strand);
  asio::error_code sec;
  endpoint->socket.open(remote->protocol(), sec);
  if (!sec) {
    // Port 0 lets the system choose a free port. The bind has to come before local_endpoint(),
    // which reads back the chosen port for the connection.
    endpoint->socket.bind(udp::endpoint(remote->address().is_v4() ? udp::v4() : udp::v6(), 0), sec);
  }
  udp::endpoint local;
  if (!sec) local = endpoint->socket.local_endpoint(sec);
  if (sec) co_return failed(generation, "Network socket error: " + sec.message());

  // The endpoint owns the connection and the connection holds these callbacks, so a strong pointer
  // in them would close an ownership cycle.
  std::weak_ptr<ClientEndpoint> weak_ep = endpoint;
  quic::SendFn send = [weak_ep](const udp::endpoint& to, std::span<const std::uint8_t> bytes) {
    if (auto ep = weak_ep.lock()) {
      asio::error_code ignored;
      // A failed send is treated like a lost packet; QUIC's own loss recovery resends stream data.
      ep->socket.send_to(asio::buffer(bytes.data(), bytes.size()), to, 0, ignored);
    }
  };
  auto conn = quic::Connection::client(strand, *tls, in.server.host, local, *remote, std::move(send));
  if (!conn) co_return failed(generation, "Voice server connection failed: " + conn.error().message);
  auto connection = *conn;
  // From here on, each early return closes the connection through this guard.
  CloseUnlessKept guard{connection};
  // Must be set before the receive loop runs, since the loop stops when it finds no connection
  // here.
  endpoint->conn = connection;
  // However the connection ends, its socket goes at once (a pending receive ends with it).
  connection->on_closed([weak_ep] {
    if (auto ep = weak_ep.lock()) {
      asio::error_code ignored;
      ep->socket.close(ignored);
    }
  });
  if (in.counters) connection->on_datagram_sent([counters = in.counters] { ++counters->sent; });
  // The loop has to be running before the handshake is awaited: it is what feeds the server's
  // replies to the connection.
  asio::co_spawn(strand, ClientEndpoint::receive_loop(endpoint), asio::detached);

  auto handshaking = connection->wait_handshake(kHandshakeLimit);
  const auto hs = co_await std::move(handshaking);
  if (hs.kind == quic::WaitResult::timed_out) {
    co_return failed(generation, "Voice server connection timed out");
  }
  if (hs.kind == quic::WaitResult::failed) {
    co_return failed(generation, "Voice server handshake failed: " + hs.text);
  }

  // Tells a timeout from other failures, because the stream result alone is used only for its
  // error text.
  bool stream_timed_out = false;
  auto opening = connection->open_bidi_stream(kStreamLimit, &stream_timed_out);
  auto stream = co_await std::move(opening);
  if (!stream) {
    co_return failed(generation, stream_timed_out ? std::string("Open control stream timeout")
                                                  : "Open control stream error: " + stream.error().message);
  }

  // Written directly, before the outbox and its send loop exist, so the sign-in is the first frame
  // on the control stream.
  const ClientMsg auth{client::Auth{in.sign_in.hwid, in.sign_in.active_account_id, in.sign_in.active_nickname,
                                    in.sign_in.server_region, in.sign_in.client_version}};
  auto writing = voice_control_write_frame(*connection, *stream, auth);
  auto written = co_await std::move(writing);
  if (!written) {
    co_return failed(generation, "Auth send error: " + written.error().message);
  }

  auto outbox = std::make_shared<AsyncQueue<ClientMsg>>(kOutboxCapacity);
  auto packets = std::make_shared<AsyncQueue<CapturedPacket>>(kPacketQueueCapacity);
  // Starts at 0, so no audio passes in either direction until the server has confirmed a join.
  AudioRoomId room = std::make_shared<std::atomic<std::uint64_t>>(0);

  auto session = std::make_shared<VoiceSession>();
  session->connection = connection;
  session->outbox = VoiceOutbox(outbox);
  session->packets = VoicePacketQueue(packets);
  session->datagrams = connection->peer_takes_datagrams();
  session->tasks[0] = spawn_abortable(strand, control_send_loop(connection, *stream, outbox));
  session->tasks[1] = spawn_abortable(strand, datagram_send_loop(packets, room, connection));
  session->tasks[2] = spawn_abortable(strand, datagram_recv_loop(connection, room, in.engine, in.counters));
  session->tasks[3] = spawn_abortable(strand, control_reader(connection, *stream, endpoint, room, in.events, generation));
  // The session now answers for the connection; without this the guard would close it on return.
  guard.kept = true;
  co_return session_event::ConnectResult{generation, std::move(session), {}};
}

}  // namespace

// The signal is emitted on the task's strand because Asio's cancellation signals are not
// thread-safe. The posted function holds its own share of the signal, so the handle may go away
// first. A default-made handle does nothing.
void AbortHandle::abort() const {
  if (!signal_ || !strand_) return;
  asio::post(*strand_, [signal = signal_] { signal->emit(asio::cancellation_type::terminal); });
}

// Nothing has ended yet when this returns: the aborts and then the close are posted to run later.
// The posted close holds its own pointer to the connection, so the session may be destroyed in the
// meantime.
void VoiceSession::close(std::string reason) {
  for (const auto& t : tasks) t.abort();
  if (connection) {
    auto conn = connection;
    asio::post(conn->strand(), [conn, reason = std::move(reason)] { conn->close(0, reason); });
  }
}

Result<std::shared_ptr<quic::TlsContext>> voice_build_quic_config(const std::string& extra_root_pem) {
  auto tls = quic::TlsContext::client(extra_root_pem);
  if (!tls) {
    if (tls.error().code == 2) return fail("Voice connection init failed: " + tls.error().message);
    return fail("Voice security setup failed: " + tls.error().message);
  }
  return tls;
}

// Both references are used after the coroutine starts, so the caller must keep the connection and
// the message alive until the await ends.
asio::awaitable<Status> voice_control_write_frame(quic::Connection& conn, std::int64_t stream, const ClientMsg& msg) {
  auto frame = msg.serialize();
  // A message that cannot be serialized fails before any byte is written, so it leaves no partial
  // frame on the stream.
  if (!frame) co_return std::unexpected(frame.error());
  auto writing = conn.write(stream, std::move(*frame));
  co_return co_await std::move(writing);
}

// Moves the bytes not yet taken to the front, which invalidates a span returned by next(). Since
// feed() calls this too, a frame must be used up before more bytes are fed.
void ControlFrameReader::compact() {
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
  pos_ = 0;
}

void ControlFrameReader::feed(std::span<const std::uint8_t> bytes) {
  compact();
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

Result<std::optional<std::span<const std::uint8_t>>> ControlFrameReader::next() {
  // The frames taken so far go once they are half of what is held: moving the rest costs no
  // more than taking them did.
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) compact();
  // A frame is a 4-byte big-endian length followed by that many bytes of text. With ten bytes held
  // and a length of 3, the text is bytes 4 to 6 and pos_ becomes 7; the next call drops those
  // seven, finds three left and asks for more.
  const std::size_t have = buf_.size() - pos_;
  if (have < 4) return std::nullopt;
  const std::uint32_t n = be32(buf_.data() + pos_);
  // Checked before waiting for the text, so an oversized length fails at once instead of letting
  // the buffer grow towards it. The position does not move, so the stream cannot be resumed past
  // such a frame.
  if (n == 0 || n > kMaxServerFrame) return fail("server frame size out of bounds");
  if (have - 4 < n) return std::nullopt;
  const std::span<const std::uint8_t> text(buf_.data() + pos_ + 4, n);
  pos_ += 4 + n;
  return text;
}

std::optional<std::string> ControlFrameReader::end_reason() const {
  const std::size_t have = buf_.size() - pos_;
  if (have == 0) return std::nullopt;
  if (have < 4) return "truncated server frame";
  return "stream finished early";
}

// Puts the room and the packet's sequence number, four big-endian bytes each, before the audio: a
// 60-byte packet becomes a 68-byte datagram. Without a room, or with an empty or oversized packet,
// nothing is built.
std::optional<quic::Bytes> voice_build_datagram(std::uint64_t room, const CapturedPacket& packet) {
  if (room == 0) return std::nullopt;
  if (packet.packet.empty() || packet.packet.size() > kMaxOpusPacket) return std::nullopt;
  quic::Bytes d(packet.packet.size() + 8);
  put_be32(d.data(), static_cast<std::uint32_t>(room));
  put_be32(d.data() + 4, packet.sequence);
  std::copy(packet.packet.begin(), packet.packet.end(), d.begin() + 8);
  return d;
}

std::optional<engine::PeerDatagram> voice_accept_datagram(std::uint64_t room, std::span<const std::uint8_t> d) {
  // Incoming datagrams have a 12-byte header, four bytes more than outgoing ones. With at least
  // one byte of audio the smallest is 13 bytes, and the largest is 12 + 512 = 524.
  if (d.size() < 13 || d.size() > 12 + kMaxOpusPacket) return std::nullopt;
  // Audio still arriving for a room already left does not match the current number and is
  // discarded.
  if (room == 0 || room != std::uint64_t{be32(d.data())}) return std::nullopt;
  return engine::PeerDatagram{std::vector<std::uint8_t>(d.begin() + 12, d.end()), be32(d.data() + 4),
                              be32(d.data() + 8)};
}

AbortHandle spawn_abortable(const quic::Strand& strand, asio::awaitable<void> task) {
  auto signal = std::make_shared<asio::cancellation_signal>();
  auto slot = signal->slot();
  // The task's cancellation state lives inside the signal, so the task's own completion keeps
  // the signal and lets it go only in a later step on the strand: an abort, a dropped handle
  // or a finished attempt can never free it under a task that still runs.
  auto done = [signal, strand](std::exception_ptr) { asio::post(strand, [signal] {}); };
  // The completion handler ignores the exception it is given, so a task that ends by an abort or
  // an error reports nothing through this path.
  asio::co_spawn(strand, std::move(task), asio::bind_cancellation_slot(slot, std::move(done)));
  return AbortHandle(strand, std::move(signal));
}

namespace {

// The attempt to await from a task on `ex`: on a strand it runs right there, so an abort
// reaches it on the strand it runs on; elsewhere it gets a strand of its own. Plain code, not
// a coroutine (g++ 12 mishandles such temporaries inside one, see runtime.h).
asio::awaitable<session_event::ConnectResult> attempt_from(const asio::any_io_executor& ex, runtime::RuntimeHandle rt,
                                                           VoiceConnectInputs inputs) {
  // (This Asio's target() does not look at the type itself.)
  if (ex.target_type() == typeid(quic::Strand)) return attempt(*ex.target<quic::Strand>(), std::move(inputs));
  auto strand = asio::make_strand(rt.io());
  return asio::co_spawn(strand, attempt(strand, std::move(inputs)), asio::use_awaitable);
}

}  // namespace

asio::awaitable<void> voice_connect_task(runtime::RuntimeHandle rt, VoiceConnectInputs inputs) {
  // Copied first, because the inputs are moved into the attempt while the result still has to be
  // sent afterwards.
  auto events = inputs.events;
  auto ex = co_await asio::this_coro::executor;
  auto running = attempt_from(ex, rt, std::move(inputs));
  auto result = co_await std::move(running);
  // A second reference, needed because the result is moved into the event: it is what allows the
  // session to be closed if nobody takes it.
  auto session = result.session;
  auto sending = events.send(SessionEvent{std::move(result)});
  // Stays false both when the queue refuses the event and when an abort interrupts the send with
  // an exception.
  bool delivered = false;
  try {
    delivered = co_await std::move(sending);
  } catch (const asio::system_error&) {
    // aborted while waiting for room
  }
  // A session that nobody took must not stay connected.
  if (!delivered && session) session->close("stale_connect");
}

AbortHandle voice_spawn_connect(runtime::RuntimeHandle rt, VoiceConnectInputs inputs) {
  // The task finds this strand as its own executor, so the attempt runs directly on it and the
  // handle's abort reaches both.
  auto strand = asio::make_strand(rt.io());
  return spawn_abortable(strand, voice_connect_task(rt, std::move(inputs)));
}

}  // namespace kestrom::voice
