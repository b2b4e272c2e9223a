#pragma once
// The voice session supervisor: keeps the sign-in and battle values, starts connection
// attempts and reconnects with back-off and jitter, owns the live connection, turns commands
// into client messages, sends the heartbeat and the speaking state, and applies the server's
// messages to the shared state. The core is a plain object driven by one caller at a time, so
// it runs on virtual time in tests; voice_session_supervisor is the task around it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "common/clock.h"
#include "runtime/runtime.h"
#include "voice_client/voice_session.h"
#include "voice_client/voice_state.h"

namespace kestrom::voice {

inline constexpr auto kHeartbeatEvery = std::chrono::seconds(15);
inline constexpr auto kSpeakingEvery = std::chrono::milliseconds(80);
inline constexpr auto kFirstBackoff = std::chrono::seconds(2);
inline constexpr auto kMaxBackoff = std::chrono::seconds(30);

enum class JoinedKind : std::uint8_t { none, private_room, team };

struct ActiveSession {
  std::shared_ptr<VoiceSession> session;
  std::uint64_t generation = 0;
  std::optional<std::uint32_t> joined_room;
  JoinedKind joined_kind = JoinedKind::none;
  bool last_speaking = false;
  bool last_muted = false;
};

struct BattlePresence {
  std::string arena_id;
  std::vector<VoiceAlly> allies;
  bool in_battle = false;
  bool auto_join = false;
  std::uint8_t team_side = 0;
};

// The jitter of the reconnect after the attempt numbered `generation`, in milliseconds.
std::chrono::milliseconds voice_reconnect_jitter(std::uint64_t generation);

// Starts one connection attempt whose outcome arrives as a ConnectResult event; the returned
// function aborts it.
using VoiceConnector = std::function<std::function<void()>(VoiceSignIn sign_in, std::uint64_t generation)>;

void voice_session_teardown(std::shared_ptr<VoiceSession> session, const std::string& reason);
void voice_send_heartbeat(const ActiveSession& session, const BattlePresence& presence);

// Applies one server message of the active connection.
void voice_handle_server_msg(ServerMsg message, std::optional<ActiveSession>& session, Locked<VoiceState>& state,
                             const AudioEngine& engine, const std::string& input_device,
                             const std::string& output_device, bool mic_test, const BattlePresence& presence,
                             std::atomic<std::uint64_t>& revision, SteadyTime now);

class SessionSupervisor {
 public:
  SessionSupervisor(SharedVoiceState state, AudioEngine engine, VoiceRevision revision,
                    std::shared_ptr<const Clock> clock, VoiceConnector connector);

  void on_command(VoiceCommand cmd);
  void on_event(SessionEvent ev);
  // Runs the heartbeat and speaking ticks that are due (missed ticks back to back) and the
  // reconnect deadline when it has passed.
  void on_time();
  // The command queue closed: everything ends.
  void on_commands_closed();
  // When on_time has something to do next.
  SteadyTime next_due() const;

  std::uint64_t generation() const { return generation_; }
  std::chrono::seconds backoff() const { return backoff_; }
  std::optional<SteadyTime> reconnect_deadline() const { return deadline_; }
  const std::optional<ActiveSession>& session() const { return session_; }
  bool connecting() const { return static_cast<bool>(abort_connect_); }
  // Sees each accepted server message after it was applied; what it returns is offered.
  void set_message_tap(std::function<std::vector<ClientMsg>(const ServerMsg&)> tap) { tap_ = std::move(tap); }
  const BattlePresence& presence() const { return presence_; }

 private:
  void heartbeat_tick();
  void speaking_tick();
  void deadline_reached();
  void schedule_reconnect();
  void offer(ClientMsg msg) const;
  void bump() const;
  void abort_connect();

  SharedVoiceState state_;
  AudioEngine engine_;
  VoiceRevision revision_;
  std::shared_ptr<const Clock> clock_;
  VoiceConnector connector_;
  std::function<std::vector<ClientMsg>(const ServerMsg&)> tap_;

  VoiceSignIn sign_in_;
  bool enabled_ = false;
  std::string input_device_, output_device_;
  BattlePresence presence_;
  std::optional<ActiveSession> session_;
  std::function<void()> abort_connect_;
  std::uint64_t generation_ = 0;
  std::chrono::seconds backoff_ = kFirstBackoff;
  std::optional<SteadyTime> deadline_;
  bool mic_test_ = false;
  SteadyTime next_heartbeat_;
  SteadyTime next_speaking_;
};

// Where the program's voice connections go and what they trust besides the system's roots.
struct VoiceEndpoint {
  VoiceServerAddress server;
  std::string extra_root_pem;  // test builds and developer tools only
  std::shared_ptr<DatagramCounters> counters;
  // Developer tools only: sees each accepted server message (after it was applied) and may
  // answer with messages of its own; sees each status change.
  std::function<std::vector<ClientMsg>(const ServerMsg&)> on_message;
  std::function<void(const VoiceConnStatus&)> on_status;
};

// The task: runs until every sender of `commands` is gone.
asio::awaitable<void> voice_session_supervisor(runtime::RuntimeHandle rt,
                                               std::shared_ptr<AsyncQueue<VoiceCommand>> commands,
                                               SharedVoiceState state, AudioEngine engine, VoiceRevision revision,
                                               VoiceEndpoint endpoint, std::shared_ptr<const Clock> clock);

}  // namespace kestrom::voice
