// The voice connection against the stand-in voice server on 127.0.0.1: set-up, sign-in,
// framing both ways, datagrams stamped and filtered by room, and the refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>


#include "platform/trust/tls_trust.h"
#include "runtime/runtime.h"
#include "voice_client/voice_session.h"
#include "voice_standin.h"

namespace kestrom::voice {
namespace {

using namespace std::chrono_literals;
using standin::Mode;
using standin::VoiceStandin;

// Gives each test its own runtime and event queues. The session reports into `queue` on the
// runtime's threads, `pump` moves each event into `events`, and the test thread waits there with a
// time limit. Members are destroyed in reverse order, so the session goes before the runtime it
// runs on.
struct Client {
  std::unique_ptr<runtime::Runtime> rt = std::move(*runtime::Runtime::create());
  std::shared_ptr<AsyncQueue<SessionEvent>> queue = std::make_shared<AsyncQueue<SessionEvent>>(kSessionEventCapacity);
  // Members are initialised in declaration order, so `queue` has to stay above the sender built
  // from it.
  SessionEventSender sender{queue};
  std::shared_ptr<Channel<SessionEvent>> events = std::make_shared<Channel<SessionEvent>>(1024);
  std::shared_ptr<Channel<AudioEngineMsg>> engine_rx;
  AudioEngine engine;
  // Null until `connect` succeeds. A test may reset it early, and the destructor then skips its
  // own close.
  std::shared_ptr<VoiceSession> session;

  // The lambda captures copies of the shared pointers instead of `this`, so the spawned task never
  // reaches back into the Client. It is not a coroutine itself: it only returns the one `pump`
  // makes, so its captures need not outlive the call.
  Client() {
    auto [e, rx] = AudioEngine::make_queue();
    engine = e;
    engine_rx = rx;
    auto q = queue;
    auto out = events;
    rt->handle().spawn([q, out]() -> asio::awaitable<void> { return pump(q, out); });
  }
  // The order matters: the session closes while the runtime can still carry the close to the
  // server, then the closed queue lets `pump` finish, and the pause gives both time to happen
  // before the runtime stops.
  ~Client() {
    if (session) session->close("client_exit");
    queue->close();
    std::this_thread::sleep_for(30ms);
    rt->shutdown();
  }

  // Takes its queues by value because a coroutine's parameters are copied into its frame, which
  // keeps both queues alive for as long as the loop runs. An empty receive means the queue was
  // closed and ends the task.
  static asio::awaitable<void> pump(std::shared_ptr<AsyncQueue<SessionEvent>> q, std::shared_ptr<Channel<SessionEvent>> out) {
    for (;;) {
      auto receiving = q->recv();
      auto ev = co_await std::move(receiving);
      if (!ev) co_return;
      out->try_send(std::move(*ev));
    }
  }

  // Runs one connect task; the connect result's error text, or "" on success.
  std::string connect(std::uint16_t port, std::string host = "localhost", bool trust_test_ca = true) {
    VoiceConnectInputs in;
    in.server = {std::move(host), port};
    // The account id lies above 2147483647, so it would come out wrong if it passed through a
    // signed 32-bit value. The nickname mixes Cyrillic letters with quotes to exercise the JSON
    // escaping of the auth frame.
    in.sign_in = {"hw-1", 4000000000u, "Тест \"1\"", "eu", "1.4.5"};
    // Each attempt carries a generation that its events repeat. The value 7 is checked below on
    // the connect result and by a test on the closed event.
    in.generation = 7;
    in.events = sender;
    in.engine = engine;
    if (trust_test_ca) in.extra_root_pem = standin::test_ca_pem();
    in.counters = std::make_shared<DatagramCounters>();
    auto h = rt->handle();
    h.spawn([h, in]() -> asio::awaitable<void> { return voice_connect_task(h, in); });
    // Twenty seconds outlast the client's own seven-second connection limit, so a silent server
    // shows up as the client's time-out text and not as a missing result.
    auto ev = events->recv_for(20s);
    if (!ev) return "<no connect result>";
    auto* result = std::get_if<session_event::ConnectResult>(&*ev);
    if (!result) return "<unexpected event>";
    EXPECT_EQ(result->generation, 7u);
    session = result->session;
    // Success is judged by the session being there; the error text is read only when it is null.
    return session ? "" : result->error;
  }

  // An empty result means that nothing arrived within the limit, which the tests use to show that
  // no event was reported.
  std::optional<SessionEvent> next(std::chrono::milliseconds limit = 5000ms) { return events->recv_for(limit); }

  // The next event must be a message; its type text.
  std::string next_type() {
    auto ev = next();
    if (!ev) return "<nothing>";
    if (auto* m = std::get_if<session_event::Message>(&*ev)) return std::string(m->msg.type());
    // A close without a reason reads "<closed no reason>". Tests that must tell a missing reason
    // from a text look at the event itself.
    if (auto* c = std::get_if<session_event::Closed>(&*ev)) return "<closed " + c->reason.value_or("no reason") + ">";
    return "<other>";
  }
};

// Only the room id varies; the other fields are fixed filler that completes the message.
std::string room_joined(std::uint32_t room) {
  return R"({"type":"room_joined","room":{"room_id":)" + std::to_string(room) +
         R"(,"kind":"team","title":"t","owner_account_id":1,"is_locked":false,"members":[],"allowed_account_ids":[]}})";
}
std::string room_left(std::uint32_t room) {
  return R"({"type":"room_left","room_id":)" + std::to_string(room) + R"(,"reason":"bye"})";
}

std::unique_ptr<VoiceStandin> start(standin::Options o = {}) {
  auto s = VoiceStandin::start(o);
  EXPECT_TRUE(s) << (s ? "" : s.error().message);
  return std::move(*s);
}

// Shorthand for tests that change nothing but the mode; the other options keep their defaults.
std::unique_ptr<VoiceStandin> start(Mode mode) {
  standin::Options o;
  o.mode = mode;
  return start(o);
}

TEST(VoiceConnection, SignsInWithTheAuthFrameFirstOverTheVoiceProtocol) {
  auto server = start();
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  EXPECT_EQ(client.session->connection->negotiated_alpn(), std::optional<std::string>("dravel-voice/1"));
  // The outbox is used straight after connecting, yet the auth frame still has to reach the server
  // first, as the frame order below shows.
  ASSERT_TRUE(client.session->outbox.try_send(ClientMsg{client::LeaveRoom{17}}) == SendResult::sent);
  ASSERT_TRUE(server->wait_frames(2));
  const auto frames = server->frames();
  // Quotes in the nickname are escaped, Cyrillic letters go out as plain UTF-8, and the account id
  // stays unsigned.
  EXPECT_EQ(frames[0],
            R"({"type":"auth","hwid":"hw-1","active_account_id":4000000000,"active_nickname":"Тест \"1\"","server_region":"eu","client_version":"1.4.5"})");
  EXPECT_EQ(frames[1], R"({"type":"leave_room","room_id":17})");
  EXPECT_EQ(server->handshakes(), 1u);
}

TEST(VoiceConnection, AddressesOfEitherFamilyConnectFromTheirOwnKindOfSocket) {
  struct Case {
    bool ipv6;
    const char* host;
  };
  for (const Case c : {Case{false, "127.0.0.1"}, Case{true, "::1"}}) {
    SCOPED_TRACE(c.host);
    standin::Options o;
    o.ipv6 = c.ipv6;
    auto server = start(o);
    Client client;
    // The certificate names both addresses; the host text is the name checked.
    ASSERT_EQ(client.connect(server->port(), c.host), "");
    ASSERT_TRUE(server->wait_frames(1));
    EXPECT_EQ(server->peer_address(), c.host);
  }
}

TEST(VoiceConnection, ServerMessagesArriveInOrderAndEndOfStreamClosesWithoutReason) {
  auto server = start();
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  ASSERT_TRUE(server->wait_frames(1));
  server->send_frame(R"({"type":"pong","server_ts":-5})");
  server->send_frame(R"({"type":"auth_err","code":"c","message":"m"})");
  // The stream ends right behind two complete frames. Both must be delivered before the close is
  // reported, and an end on a frame boundary carries no reason.
  server->finish_stream();
  EXPECT_EQ(client.next_type(), "pong");
  EXPECT_EQ(client.next_type(), "auth_err");
  // Read as a raw event because `next_type` turns a missing reason into text, which would hide the
  // difference checked here.
  auto ev = client.next();
  ASSERT_TRUE(ev);
  auto* closed = std::get_if<session_event::Closed>(&*ev);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->generation, 7u);
  EXPECT_EQ(closed->reason, std::nullopt);
}

// `bytes` go out as they stand, length header included, and `fin` says whether the server then
// ends the stream.
struct FramingCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool fin;
  std::string expected_reason;
};

TEST(VoiceConnection, FramingEdgeCasesGiveTheirCloseReasons) {
  std::string big = R"({"type":"pong","server_ts":1,"pad":")";
  // Pads the text to the largest frame size: the opening is 36 bytes and the closing quote and
  // brace take 2, so 65498 letters bring it to 65536.
  big += std::string(65536 - big.size() - 2, 'x') + "\"}";
  ASSERT_EQ(big.size(), 65536u);
  // The header is a four-byte big-endian length: 00 01 00 01 is 65536 + 1 = 65537, one past the
  // limit. In "short body" the header promises ten bytes and three follow. In "bad JSON" column 14
  // is the closing quote of "Pong", since the opening brace, "type" and the colon take eight
  // columns and the quoted value six more.
  const FramingCase cases[] = {
      {"length 65537", {0x00, 0x01, 0x00, 0x01}, false, "server frame size out of bounds"},
      {"length 0", {0x00, 0x00, 0x00, 0x00}, false, "server frame size out of bounds"},
      {"three header bytes", {0x00, 0x00, 0x00}, true, "truncated server frame"},
      {"short body", {0x00, 0x00, 0x00, 0x0a, '{', '"', 't'}, true, "stream finished early"},
      {"bad JSON", standin::frame_of(R"({"type":"Pong","server_ts":1})"), false,
       "unknown variant `Pong`, expected one of `auth_ok`, `auth_err`, `online_allies`, `contacts_snapshot`, "
       "`room_joined`, `room_updated`, `room_left`, `incoming_invite`, `invite_result`, `peer_voice_state`, "
       "`peer_presence_changed`, `pong`, `error` at line 1 column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = start();
    Client client;
    ASSERT_EQ(client.connect(server->port()), "");
    ASSERT_TRUE(server->wait_frames(1));
    server->send_frame(big);  // a 65536-byte JSON text is a frame like any other
    server->send_raw(c.bytes);
    // An incomplete frame is an error only once the stream ends; until then the reader would go on
    // waiting for the rest. The other cases are refused while the stream is still open.
    if (c.fin) {
      server->finish_stream();
    } else {
      server->send_frame(R"({"type":"pong","server_ts":2})");  // never read after a refusal
    }
    EXPECT_EQ(client.next_type(), "pong");
    // The valid frame ahead of the bad bytes is still delivered, so a refusal costs nothing that
    // was complete before it.
    EXPECT_EQ(client.next_type(), "<closed " + c.expected_reason + ">");
  }
}

TEST(VoiceConnection, ClosingTheSessionStopsItsTasksAndTellsTheServer) {
  auto server = start();
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  ASSERT_TRUE(server->wait_frames(1));
  client.session->close("client_exit");
  EXPECT_TRUE(server->wait_closed());
  // Code 0 marks an orderly close by the client; a connection ended over a refused write carries
  // code 1.
  EXPECT_EQ(server->close_text(), "closed by peer: client_exit (code 0)");
  // The control reader was aborted, not ended by the closing connection: it reports nothing.
  EXPECT_FALSE(client.next(500ms).has_value());
  // Dropping the session here keeps the Client's destructor from closing it a second time.
  client.session.reset();
}

TEST(VoiceConnection, ResetAndCloseByTheServerGiveTheTransportsText) {
  {
    auto server = start();
    Client client;
    ASSERT_EQ(client.connect(server->port()), "");
    ASSERT_TRUE(server->wait_frames(1));
    server->reset_stream(7);
    EXPECT_EQ(client.next_type(), "<closed stream reset by peer (code 7)>");
  }
  {
    auto server = start();
    Client client;
    ASSERT_EQ(client.connect(server->port()), "");
    ASSERT_TRUE(server->wait_frames(1));
    server->close(3, "maintenance");
    // The first "closed" comes from `next_type`, the rest is the transport's own text.
    EXPECT_EQ(client.next_type(), "<closed closed by peer: maintenance (code 3)>");
  }
}

TEST(VoiceConnection, DatagramsAreStampedWithTheJoinedRoom) {
  auto server = start();
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  ASSERT_TRUE(server->wait_frames(1));
  auto& packets = client.session->packets;
  // No room yet: nothing goes out.
  ASSERT_EQ(packets.try_send({1, std::vector<std::uint8_t>(20, 0xAB)}), SendResult::sent);
  server->send_frame(room_joined(77));
  // Waiting for the event makes sure the client has handled the join before the next packets are
  // queued.
  EXPECT_EQ(client.next_type(), "room_joined");
  ASSERT_EQ(packets.try_send({2, std::vector<std::uint8_t>(20, 0xCD)}), SendResult::sent);
  ASSERT_EQ(packets.try_send({3, std::vector<std::uint8_t>(513, 1)}), SendResult::sent);  // too long
  ASSERT_EQ(packets.try_send({4, {}}), SendResult::sent);                                  // empty
  ASSERT_EQ(packets.try_send({5, std::vector<std::uint8_t>(512, 2)}), SendResult::sent);
  // Two datagrams are due from the four packets queued since the join: numbers 2 and 5. A packet
  // of 512 bytes is the longest that goes out.
  ASSERT_TRUE(server->wait_datagrams(2));
  // A room_left for another room leaves the stamp alone.
  server->send_frame(room_left(12));
  EXPECT_EQ(client.next_type(), "room_left");
  ASSERT_EQ(packets.try_send({6, std::vector<std::uint8_t>(1, 9)}), SendResult::sent);
  ASSERT_TRUE(server->wait_datagrams(3));
  server->send_frame(room_left(77));
  EXPECT_EQ(client.next_type(), "room_left");
  ASSERT_EQ(packets.try_send({7, std::vector<std::uint8_t>(5, 9)}), SendResult::sent);
  // Packet 7 follows the leave and must not go out. The pause gives a wrongly sent datagram time
  // to arrive before the count is taken.
  std::this_thread::sleep_for(300ms);
  const auto d = server->datagrams();
  // Of seven packets, 2, 5 and 6 arrive. Each gains eight bytes, the room and then the packet's
  // sequence number, both big-endian: 20 + 8 = 28 bytes that start with 00 00 00 4D for room 77
  // and 00 00 00 02 for packet 2.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].size(), 28u);
  EXPECT_EQ(std::vector<std::uint8_t>(d[0].begin(), d[0].begin() + 8),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x4D, 0x00, 0x00, 0x00, 0x02}));
  EXPECT_EQ(d[1].size(), 520u);
  // Sequence 5 directly after 2 shows that 3 and 4 were dropped and that the numbers were not
  // closed up.
  EXPECT_EQ(d[1][7], 5);
  EXPECT_EQ(d[2].size(), 9u);
  // Still room 77, although a room_left for room 12 came in between.
  EXPECT_EQ(d[2][3], 0x4D);
}

// Builds a datagram as the relay sends it: room, sender and sequence as big-endian 32-bit values,
// then `len` bytes of 0x5A. The sender makes this header 12 bytes long, against 8 on the way out.
std::vector<std::uint8_t> incoming(std::uint32_t room, std::uint32_t sender, std::uint32_t seq, std::size_t len) {
  std::vector<std::uint8_t> d(12 + len, 0x5A);
  auto put = [&](std::size_t at, std::uint32_t v) {
    d[at] = static_cast<std::uint8_t>(v >> 24);
    d[at + 1] = static_cast<std::uint8_t>(v >> 16);
    d[at + 2] = static_cast<std::uint8_t>(v >> 8);
    d[at + 3] = static_cast<std::uint8_t>(v);
  };
  put(0, room);
  put(4, sender);
  put(8, seq);
  return d;
}

TEST(VoiceConnection, IncomingDatagramsAreFilteredByRoomAndSize) {
  auto server = start();
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  ASSERT_TRUE(server->wait_frames(1));
  server->send_datagram(incoming(77, 5, 1, 3));  // no room yet
  server->send_frame(room_joined(77));
  EXPECT_EQ(client.next_type(), "room_joined");
  // A bare header without audio is one byte short of the smallest accepted datagram. At the other
  // end 12 + 512 = 524 bytes pass and 525 do not.
  server->send_datagram(std::vector<std::uint8_t>(12, 0));           // 12 bytes
  server->send_datagram(incoming(77, 5, 2, 513));                     // 525 bytes
  server->send_datagram(incoming(78, 5, 3, 4));                       // another room
  server->send_datagram(incoming(77, 3000000000u, 4, 1));             // 13 bytes: accepted
  server->send_datagram(incoming(77, 6, 5, 512));                     // 524 bytes: accepted
  std::vector<engine::PeerDatagram> got;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (got.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    if (auto m = client.engine_rx->recv_for(100ms)) {
      // The engine's queue carries other messages as well, so anything that is not a peer datagram
      // is skipped.
      if (auto* p = std::get_if<engine::PeerDatagram>(&*m)) got.push_back(*p);
    }
  }
  // The loop above stops at two datagrams. This wait and the second drain would bring out a third
  // that should have been filtered.
  std::this_thread::sleep_for(200ms);
  while (auto m = client.engine_rx->try_recv()) {
    if (auto* p = std::get_if<engine::PeerDatagram>(&*m)) got.push_back(*p);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].packet, std::vector<std::uint8_t>{0x5A});
  // A sender id above the signed 32-bit range must come through unchanged.
  EXPECT_EQ(got[0].sender_account_id, 3000000000u);
  EXPECT_EQ(got[0].sequence, 4u);
  EXPECT_EQ(got[1].packet.size(), 512u);
}

TEST(VoiceConnection, ARefusedControlWriteEndsTheConnection) {
  auto server = start();
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  ASSERT_TRUE(server->wait_frames(1));
  ClientMsg too_big{client::SaveGroup{std::string(70000, 'g'), {}}};
  // The outbox accepts the message because the size is refused only later, when the frame is to be
  // written. The refusal therefore arrives as a closed event and not as the result of this call.
  ASSERT_EQ(client.session->outbox.try_send(std::move(too_big)), SendResult::sent);
  EXPECT_EQ(client.next_type(), "<closed control frame size out of bounds>");
  EXPECT_TRUE(server->wait_closed());
  EXPECT_EQ(server->close_text(), "closed by peer: control frame size out of bounds (code 1)");
  // Once the connection has ended the outbox reports `closed`, so a caller can tell that later
  // messages go nowhere.
  EXPECT_EQ(client.session->outbox.try_send(ClientMsg{client::JoinRoom{1}}), SendResult::closed);
}

TEST(VoiceConnection, BrokenServersAreRefused) {
  struct Refusal {
    Mode mode;
    bool trust_test_ca;
    std::string starts;
    // Comes last with a default so that a case names a host only when it differs.
    std::string host = "localhost";
  };
  const Refusal cases[] = {
      {Mode::wrong_alpn, true, "Voice server handshake failed: "},
      {Mode::untrusted_cert, true, "Voice server handshake failed: certificate rejected"},
      {Mode::wrong_name_cert, true, "Voice server handshake failed: certificate rejected"},
      // A leaf with its own intermediate and root, none of which the client trusts: what the
      // server presents never becomes a trusted root.
      {Mode::untrusted_chain, true, "Voice server handshake failed: certificate rejected"},
      {Mode::untrusted_chain, false, "Voice server handshake failed: certificate rejected"},
      // Named by an address the certificate does not list.
      {Mode::wrong_name_cert, true, "Voice server handshake failed: certificate rejected", "127.0.0.1"},
      // The test CA is no system root: without it even the good certificate is refused.
      {Mode::normal, false, "Voice server handshake failed: certificate rejected"},
      // Signed by the trusted CA for localhost, but only in the common name.
      {Mode::cn_only_cert, true,
       "Voice server handshake failed: certificate rejected: the host is not among the certificate's subject "
       "alternative names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto server = start(c.mode);
    Client client;
    const auto error = client.connect(server->port(), c.host, c.trust_test_ca);
    // Only the start is compared, so a case fixes just as much of the error as its text spells
    // out.
    EXPECT_TRUE(error.starts_with(c.starts))
        << "error: " << error << " alpn: "
        << (client.session ? client.session->connection->negotiated_alpn().value_or("none") : "no session");
    // A refused server must not see the auth frame, which carries the hardware id and the account.
    EXPECT_EQ(server->frames().size(), 0u);
  }
}

// Whether the system's own chain check (where there is one) reads a stapled answer at all:
// asked directly with the good certificate and the test CA's "revoked" answer for it.
bool system_reads_stapled_answers() {
  if (!platform::os_verifies_tls_chains()) return true;  // the TLS library reads them
  const auto leaf = standin::good_certificate_der();
  // The chain holds spans into `leaf`, so `leaf` must outlive it.
  const std::vector<std::span<const std::uint8_t>> chain{leaf};
  const std::vector<std::vector<std::uint8_t>> roots{standin::test_ca_der()};
  // A refusal is the proof wanted here: the check can reject this good certificate only by reading
  // the "revoked" answer.
  return !platform::verify_tls_server_chain(chain, "localhost", roots, standin::revoked_ocsp_answer());
}

// The server's stapled OCSP answer reaches the chain check: "revoked" refuses the server as a
// refused certificate, "good" lets it in, and a server that staples nothing connects as before.
TEST(VoiceConnection, TheStapledRevocationAnswerDecides) {
  struct Case {
    Mode mode;
    std::string error;  // "" connects; otherwise how the error starts
    // The stapled bytes the connection must hand back, empty when the server staples nothing.
    std::vector<std::uint8_t> received;
  };
  // A system that cannot read stapled answers (Wine's) can only show that the answer arrived.
  const bool judged = system_reads_stapled_answers();
  if (!judged) std::cerr << "note: the system's chain check does not read stapled OCSP answers here\n";
  // Where the answer is not judged, the revoked case expects a connection, and the byte comparison
  // below still proves that the answer was received.
  const Case cases[] = {
      {Mode::stapled_revoked,
       judged ? "Voice server handshake failed: certificate rejected: certificate revoked" : "",
       standin::revoked_ocsp_answer()},
      {Mode::stapled_good, "", standin::good_ocsp_answer()},
      {Mode::normal, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto server = start(c.mode);
    Client client;
    const auto error = client.connect(server->port());
    if (c.error.empty()) {
      ASSERT_EQ(error, "");
      EXPECT_EQ(client.session->connection->stapled_ocsp_answer(), c.received);
      EXPECT_TRUE(server->wait_frames(1));
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
      EXPECT_EQ(server->frames().size(), 0u);
    }
  }
}

// Where the system checks chains: a stapled answer it cannot read is refused; the test CA's
// answers are read ("revoked" refuses where the system reads stapled answers at all).
TEST(VoiceConnection, TheSystemChainCheckReadsTheStapledAnswer) {
  if (!platform::os_verifies_tls_chains()) GTEST_SKIP() << "the TLS library checks chains here";
  const auto leaf = standin::good_certificate_der();
  const std::vector<std::span<const std::uint8_t>> chain{leaf};
  const std::vector<std::vector<std::uint8_t>> roots{standin::test_ca_der()};
  auto cut = standin::good_ocsp_answer();
  // Half of a valid answer starts out well formed and then breaks off, while the other sample is
  // wrong from its first byte.
  cut.resize(cut.size() / 2);
  const std::vector<std::uint8_t> not_der = {'o', 'c', 's', 'p'};
  for (const auto& answer : {cut, not_der}) {
    const auto r = platform::verify_tls_server_chain(chain, "localhost", roots, answer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "the server's revocation answer is malformed");
  }
  EXPECT_TRUE(platform::verify_tls_server_chain(chain, "localhost", roots, standin::good_ocsp_answer()));
  // A missing answer is no error, since servers need not staple one.
  EXPECT_TRUE(platform::verify_tls_server_chain(chain, "localhost", roots));
  const auto revoked = platform::verify_tls_server_chain(chain, "localhost", roots, standin::revoked_ocsp_answer());
  // Acceptance is only noted, because some systems pass over the stapled answer; where there is a
  // refusal, it must name the revocation.
  if (revoked) {
    std::cerr << "note: the system's chain check does not read stapled OCSP answers here\n";
  } else {
    EXPECT_EQ(revoked.error().message, "certificate revoked");
  }
}

// Counterpart to the refused `untrusted_chain`: a presented intermediate may link the leaf to a
// root the client already trusts.
TEST(VoiceConnection, AChainThroughAnIntermediateToTheTrustedCaIsAccepted) {
  standin::Options o;
  o.mode = Mode::intermediate_chain;
  auto server = start(o);
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  ASSERT_TRUE(server->wait_frames(1));
}

TEST(VoiceConnection, ASilentServerTimesOutAfterSevenSeconds) {
  standin::Options o;
  o.mode = Mode::silent;
  auto server = start(o);
  Client client;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.connect(server->port()), "Voice server connection timed out");
  const auto took = std::chrono::steady_clock::now() - t0;
  // The lower bound shows that the client really waited and did not fail early; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(took, 6900ms);
  EXPECT_LT(took, 9000ms);
}

TEST(VoiceConnection, AnAbortedAttemptReportsNothing) {
  standin::Options o;
  o.mode = Mode::silent;
  auto server = start(o);
  Client client;
  VoiceConnectInputs in;
  in.server = {"localhost", server->port()};
  in.generation = 3;
  // The attempts report into this Client's own queue, so a stray result would show up in `next`
  // below.
  in.events = client.sender;
  in.extra_root_pem = standin::test_ca_pem();
  for (int i = 0; i < 20; ++i) {
    // The handle is the only thing the caller keeps, and it goes right after the abort.
    auto attempt = std::make_optional(voice_spawn_connect(client.rt->handle(), in));
    // Even rounds abort at once, odd rounds after 50 ms, which covers an attempt cut off before
    // and during its handshake.
    if (i % 2 == 1) std::this_thread::sleep_for(50ms);  // also once the handshake is under way
    attempt->abort();
    attempt.reset();
  }
  // Eight seconds outlast the seven-second connection limit, so an attempt that survived its abort
  // would have reported its time-out by now.
  EXPECT_FALSE(client.next(8000ms).has_value());
}

TEST(VoiceConnection, NoStreamAllowedTimesOutAfterFiveSeconds) {
  standin::Options o;
  o.mode = Mode::no_streams;
  auto server = start(o);
  Client client;
  const auto t0 = std::chrono::steady_clock::now();
  // The handshake succeeds here, so the shorter limit on opening the control stream applies, with
  // its own text.
  EXPECT_EQ(client.connect(server->port()), "Open control stream timeout");
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 7000ms);
}

TEST(VoiceConnection, WithoutDatagramsVoiceIsDroppedAndControlGoesOn) {
  standin::Options o;
  o.mode = Mode::datagrams_off;
  auto server = start(o);
  Client client;
  ASSERT_EQ(client.connect(server->port()), "");
  ASSERT_TRUE(server->wait_frames(1));
  server->send_frame(room_joined(5));
  EXPECT_EQ(client.next_type(), "room_joined");
  // The queue takes the packet even though the connection cannot carry it; the drop happens behind
  // the queue and the session stays up.
  ASSERT_EQ(client.session->packets.try_send({1, {1, 2, 3}}), SendResult::sent);
  ASSERT_EQ(client.session->outbox.try_send(ClientMsg{client::GetContactsAndHistory{}}), SendResult::sent);
  // The auth frame is the first and the request the second, so control traffic still flows after
  // the dropped packet.
  ASSERT_TRUE(server->wait_frames(2));
  EXPECT_EQ(server->frames()[1], R"({"type":"get_contacts_and_history"})");
  EXPECT_TRUE(server->datagrams().empty());
}

TEST(VoiceConnection, AFailedAttemptNamesTheStep) {
  Client client;
  // Nothing listens on this port: the handshake never completes.
  asio::io_context io;
  // Port 0 lets the system pick a free port. The socket stays open but is never read, so no other
  // program can take the port and the client's datagrams go unanswered.
  asio::ip::udp::socket probe(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = probe.local_endpoint().port();
  EXPECT_EQ(client.connect(port, "127.0.0.1"), "Voice server connection timed out");
}

// What the control reader does with the stream's bytes, however the reads fall.
TEST(VoiceControlFrames, FramesStraddlingReadsComeOutInOrderAndTheBufferStaysBounded) {
  std::vector<std::uint8_t> stream;
  constexpr int kFrames = 60000;
  std::size_t longest = 0;
  for (int i = 0; i < kFrames; ++i) {
    const auto f = standin::frame_of(R"({"type":"pong","server_ts":)" + std::to_string(i) + "}");
    longest = std::max(longest, f.size());
    // All frames are joined into one run of bytes, so that the reads below can cut it without
    // regard to frame borders.
    stream.insert(stream.end(), f.begin(), f.end());
  }
  ControlFrameReader reader;
  std::size_t at = 0, most_held = 0, read_size = 1;
  int seen = 0;
  while (at < stream.size()) {
    // Reads of 1 to 97 bytes: almost every one ends inside a frame.
    const std::size_t n = std::min(read_size, stream.size() - at);
    // The size grows by 7 and wraps through the remainder: 1, 8, 15 and so on up to 99, then 9.
    // The cuts therefore keep shifting against the frames.
    read_size = read_size % 97 + 7;
    reader.feed(std::span(stream.data() + at, n));
    at += n;
    for (;;) {
      // There are two layers to the result: an error on the outside is a refused frame, while an
      // empty value inside means that more bytes are needed.
      auto frame = reader.next();
      ASSERT_TRUE(frame.has_value());
      // One read can complete several frames of 33 to 37 bytes, so the reader is drained before
      // the next feed.
      if (!*frame) break;
      const std::string text((*frame)->begin(), (*frame)->end());
      ASSERT_EQ(text, R"({"type":"pong","server_ts":)" + std::to_string(seen) + "}");
      ++seen;
    }
    most_held = std::max(most_held, reader.held());
  }
  EXPECT_EQ(seen, kFrames);
  EXPECT_EQ(reader.end_reason(), std::nullopt);
  // Taken frames do not pile up: at most about one unfinished frame and one read are held.
  EXPECT_LE(most_held, 2 * (longest + 97));
}

TEST(VoiceControlFrames, LengthsAndEndsOfTheStream) {
  {
    ControlFrameReader r;
    const std::vector<std::uint8_t> head{0x00, 0x01, 0x00, 0x01};  // 65537
    r.feed(head);
    // The header alone is enough for the refusal; the reader does not wait for a body it will not
    // accept.
    auto f = r.next();
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().message, "server frame size out of bounds");
  }
  {
    ControlFrameReader r;
    r.feed(std::vector<std::uint8_t>{0x00, 0x00, 0x00});
    EXPECT_EQ(r.next().value(), std::nullopt);
    // Asking for the end reason leaves the reader as it was: the same one is fed further below,
    // and the answer changes with what it holds.
    EXPECT_EQ(r.end_reason(), std::optional<std::string>("truncated server frame"));
    // The fourth byte completes the header to a length of 3, and two body bytes follow, so the
    // frame is now one byte short.
    r.feed(std::vector<std::uint8_t>{0x03, '{', '}'});
    EXPECT_EQ(r.next().value(), std::nullopt);
    EXPECT_EQ(r.end_reason(), std::optional<std::string>("stream finished early"));
    r.feed(std::vector<std::uint8_t>{' '});
    auto f = r.next();
    ASSERT_TRUE(f.has_value() && f->has_value());
    // The body comes out byte for byte, trailing space included, as the reader does not interpret
    // the JSON.
    EXPECT_EQ(std::string((*f)->begin(), (*f)->end()), "{} ");
    EXPECT_EQ(r.end_reason(), std::nullopt);
  }
  {
    // The largest frame there may be, in one read and then byte by byte.
    std::string big(65536, ' ');
    const auto frame = standin::frame_of(big);
    ControlFrameReader whole, bytewise;
    whole.feed(frame);
    EXPECT_EQ(whole.next().value()->size(), 65536u);
    std::size_t got = 0;
    for (auto b : frame) {
      bytewise.feed(std::span(&b, 1));
      // Every feed but the last leaves the frame unfinished, so `got` is set only when byte 65540,
      // four of header and 65536 of body, has arrived.
      if (auto f = bytewise.next().value()) got = f->size();
    }
    EXPECT_EQ(got, 65536u);
  }
}

}  // namespace
}  // namespace kestrom::voice
