#pragma once
// One voice connection: the connect task that sets it up and signs in, the control frames
// both ways, and the audio datagrams stamped with the joined room.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "common/result.h"
#include "runtime/runtime.h"
#include "voice_client/async_queue.h"
#include "voice_client/audio_engine.h"
#include "voice_client/wire/client_msg.h"
#include "voice_client/quic_transport.h"
#include "voice_client/wire/server_msg.h"

namespace kestrom::voice {

inline constexpr std::uint16_t kVoicePort = 4433;
inline constexpr std::size_t kOutboxCapacity = 128;
inline constexpr std::size_t kPacketQueueCapacity = 64;
inline constexpr std::size_t kSessionEventCapacity = 128;
inline constexpr std::size_t kMaxOpusPacket = 512;

struct VoiceSignIn {
  std::string hwid;
  std::uint32_t active_account_id = 0;
  std::string active_nickname;
  std::string server_region;
  std::string client_version;
};

using VoiceOutbox = QueueSender<ClientMsg>;
using VoicePacketQueue = QueueSender<CapturedPacket>;
using AudioRoomId = std::shared_ptr<std::atomic<std::uint64_t>>;

// Stops one of a connection's tasks.
class AbortHandle {
 public:
  AbortHandle() = default;
  AbortHandle(quic::Strand strand, std::shared_ptr<asio::cancellation_signal> signal)
      : strand_(std::move(strand)), signal_(std::move(signal)) {}
  void abort() const;

 private:
  std::optional<quic::Strand> strand_;
  std::shared_ptr<asio::cancellation_signal> signal_;
};

// Totals of one client's voice datagrams (developer tools and tests read them).
struct DatagramCounters {
  std::atomic<std::uint64_t> sent{0};      // put on the wire by the connection
  std::atomic<std::uint64_t> received{0};  // passed the checks and reached the audio engine
};

struct VoiceSession {
  // Control send loop, datagram send loop, datagram receive loop, control reader.
  std::array<AbortHandle, 4> tasks;
  std::shared_ptr<quic::Connection> connection;
  VoiceOutbox outbox;
  VoicePacketQueue packets;
  // The server takes voice datagrams (false: it turned QUIC datagrams off).
  bool datagrams = true;

  // Ends the connection: aborts the tasks and closes it with the reason.
  void close(std::string reason);
};

namespace session_event {
struct ConnectResult {
  std::uint64_t generation = 0;
  std::shared_ptr<VoiceSession> session;  // set on success
  std::string error;                       // the error text otherwise
};
struct Message {
  std::uint64_t generation = 0;
  ServerMsg msg;
};
struct Closed {
  std::uint64_t generation = 0;
  std::optional<std::string> reason;
};
}  // namespace session_event
using SessionEvent = std::variant<session_event::ConnectResult, session_event::Message, session_event::Closed>;
using SessionEventSender = QueueSender<SessionEvent>;

// Where the voice server is: the host name is also the TLS server name.
struct VoiceServerAddress {
  std::string host;
  std::uint16_t port = kVoicePort;
};

struct VoiceConnectInputs {
  VoiceServerAddress server;
  VoiceSignIn sign_in;
  std::uint64_t generation = 0;
  SessionEventSender events;
  AudioEngine engine;
  // Extra trusted root (PEM text): test builds and the developer probe only.
  std::string extra_root_pem;
  std::shared_ptr<DatagramCounters> counters;
};

// The client configuration: TLS 1.3 only, the voice suites and groups, system trust.
Result<std::shared_ptr<quic::TlsContext>> voice_build_quic_config(const std::string& extra_root_pem = {});

// One connection attempt; its outcome goes to `inputs.events` as a ConnectResult. Spawned with
// a cancellation slot, a terminal cancellation ends the attempt at its next wait: nothing is
// reported and what it made so far is closed.
asio::awaitable<void> voice_connect_task(runtime::RuntimeHandle rt, VoiceConnectInputs inputs);

// Starts a task on the strand; the handle aborts it at its next wait. The task may outlive the
// handle: it keeps what its cancellation needs until it has ended.
AbortHandle spawn_abortable(const quic::Strand& strand, asio::awaitable<void> task);

// Starts one connection attempt on a strand of its own; the handle aborts it (nothing is then
// reported, and a session made too late to be taken is closed).
AbortHandle voice_spawn_connect(runtime::RuntimeHandle rt, VoiceConnectInputs inputs);

// Writes one message as a frame on the stream. Error: "control frame size out of bounds" or
// the transport's text.
asio::awaitable<Status> voice_control_write_frame(quic::Connection& conn, std::int64_t stream, const ClientMsg& msg);

// Cuts the server's control frames out of the stream's bytes as they arrive. The bytes of
// frames already taken are dropped as it goes, so it holds little more than one unfinished
// frame and the last read, however the reads fall across the frames.
class ControlFrameReader {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // The next whole frame's JSON text (valid until the next call), nothing while more bytes are
  // needed, or "server frame size out of bounds".
  Result<std::optional<std::span<const std::uint8_t>>> next();
  // Why the stream may not end here: none between frames, "truncated server frame" inside a
  // length, "stream finished early" inside a frame's text.
  std::optional<std::string> end_reason() const;
  // Bytes held, those of taken frames included.
  std::size_t held() const { return buf_.size(); }

 private:
  void compact();
  quic::Bytes buf_;
  std::size_t pos_ = 0;  // start of what is not taken yet
};

// The outgoing voice datagram for a captured packet, or nothing when it must not be sent.
std::optional<quic::Bytes> voice_build_datagram(std::uint64_t room, const CapturedPacket& packet);
// The engine message for an incoming datagram, or nothing when it is discarded.
std::optional<engine::PeerDatagram> voice_accept_datagram(std::uint64_t room, std::span<const std::uint8_t> datagram);

}  // namespace kestrom::voice
