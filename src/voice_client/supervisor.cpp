#include "voice_client/supervisor.h"

#include "common/overloaded.h"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "common/text/text.h"

namespace kestrom::voice {

namespace {

std::string trimmed(const std::string& s) {
  const auto* ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool same_sign_in(const VoiceSignIn& a, const VoiceSignIn& b) {
  return a.hwid == b.hwid && a.active_account_id == b.active_account_id && a.active_nickname == b.active_nickname &&
         a.server_region == b.server_region && a.client_version == b.client_version;
}

}  // namespace

std::chrono::milliseconds voice_reconnect_jitter(std::uint64_t generation) {
  const std::uint64_t x = generation * 6364136223846793005ULL + 1;
  return std::chrono::milliseconds((x >> 53) % 1500);
}

void voice_session_teardown(std::shared_ptr<VoiceSession> session, const std::string& reason) {
  if (!session) return;
  session->close(reason);
  session->connection.reset();
  session->outbox.reset();
  session->packets.reset();
}

void voice_send_heartbeat(const ActiveSession& session, const BattlePresence& p) {
  client::Heartbeat hb;
  hb.in_battle = p.in_battle;
  if (p.in_battle && !p.arena_id.empty()) hb.arena_id = p.arena_id;
  if (p.in_battle) hb.team_side = p.team_side;
  for (const auto& a : p.allies) hb.ally_account_ids.push_back(a.account_id);
  (void)session.session->outbox.try_send(ClientMsg{std::move(hb)});
}

SessionSupervisor::SessionSupervisor(SharedVoiceState state, AudioEngine engine, VoiceRevision revision,
                                     std::shared_ptr<const Clock> clock, VoiceConnector connector)
    : state_(std::move(state)),
      engine_(std::move(engine)),
      revision_(std::move(revision)),
      clock_(std::move(clock)),
      connector_(std::move(connector)) {
  next_heartbeat_ = clock_->now();
  next_speaking_ = clock_->now();
}

void SessionSupervisor::bump() const { revision_->fetch_add(1); }

void SessionSupervisor::offer(ClientMsg msg) const {
  if (session_) (void)session_->session->outbox.try_send(std::move(msg));
}

void SessionSupervisor::abort_connect() {
  if (abort_connect_) {
    auto abort = std::move(abort_connect_);
    abort_connect_ = nullptr;
    abort();
  }
}

void SessionSupervisor::schedule_reconnect() {
  deadline_ = clock_->now() + backoff_ + voice_reconnect_jitter(generation_);
  backoff_ = std::min(backoff_ * 2, std::chrono::seconds(kMaxBackoff));
}

SteadyTime SessionSupervisor::next_due() const {
  auto t = std::min(next_heartbeat_, next_speaking_);
  if (deadline_) t = std::min(t, *deadline_);
  return t;
}

void SessionSupervisor::on_time() {
  const auto now = clock_->now();
  while (next_heartbeat_ <= now) {
    next_heartbeat_ += kHeartbeatEvery;
    heartbeat_tick();
  }
  while (next_speaking_ <= now) {
    next_speaking_ += kSpeakingEvery;
    speaking_tick();
  }
  if (deadline_ && *deadline_ <= now) deadline_reached();
}

void SessionSupervisor::heartbeat_tick() {
  if (session_) voice_send_heartbeat(*session_, presence_);
}

void SessionSupervisor::speaking_tick() {
  if (!session_ || !session_->joined_room) return;
  const bool speaking = voice_audio::load(engine_.control().transmitting);
  const bool muted = voice_audio::load(engine_.control().mic_muted);
  if (speaking == session_->last_speaking && muted == session_->last_muted) return;
  session_->last_speaking = speaking;
  session_->last_muted = muted;
  offer(ClientMsg{client::SpeakingState{*session_->joined_room, speaking, muted}});
}

void SessionSupervisor::deadline_reached() {
  deadline_.reset();
  if (session_ || abort_connect_ || !enabled_ || sign_in_.hwid.empty()) return;
  state_->with([](VoiceState& s) { s.status = status::Connecting{}; });
  bump();
  ++generation_;
  abort_connect_ = connector_(sign_in_, generation_);
}

void SessionSupervisor::on_commands_closed() {
  abort_connect();
  engine_.send(engine::Stop{});
  if (session_) {
    auto s = std::move(session_->session);
    session_.reset();
    voice_session_teardown(std::move(s), "client_exit");
  }
  deadline_.reset();
}

void SessionSupervisor::on_command(VoiceCommand cmd) {
  const auto now = clock_->now();
  auto needs_room = [this] { return session_ && session_->joined_room; };
  std::visit(
      Overloaded{
          [&](command::Configure& c) {
            VoiceSignIn in{trimmed(c.hwid), c.active_account_id, trimmed(c.active_nickname), c.server_region,
                           c.client_version};
            const bool devices_changed = c.input_device != input_device_ || c.output_device != output_device_;
            input_device_ = c.input_device;
            output_device_ = c.output_device;
            if (c.enabled != enabled_ || !same_sign_in(in, sign_in_)) {
              sign_in_ = std::move(in);
              enabled_ = c.enabled;
              ++generation_;
              abort_connect();
              if (session_) {
                auto s = std::move(session_->session);
                session_.reset();
                voice_session_teardown(std::move(s), "creds_changed");
              }
              if (!mic_test_) engine_.send(engine::Stop{});
              // No runtime runs now; the engine only notes the names (its cue output uses them).
              if (devices_changed) engine_.send(engine::SetDevices{input_device_, output_device_});
              const bool on = enabled_;
              state_->with([on](VoiceState& s) {
                s.current_room.reset();
                s.invites.clear();
                s.online_allies.clear();
                s.datagrams_unavailable = false;
                s.status = on ? VoiceConnStatus{status::Reconnecting{}} : VoiceConnStatus{status::Disabled{}};
              });
              bump();
              backoff_ = kFirstBackoff;
              if (enabled_ && !sign_in_.hwid.empty()) {
                deadline_ = now;
              } else {
                deadline_.reset();
              }
            } else if (devices_changed) {
              engine_.send(engine::SetDevices{input_device_, output_device_});
            }
          },
          [&](command::BattleUpdate& b) {
            const bool arena_changed = b.in_battle && !b.arena_id.empty() && b.arena_id != presence_.arena_id;
            presence_ = BattlePresence{b.arena_id, b.allies, b.in_battle, b.auto_join, b.team_side};
            state_->with([&](VoiceState& s) {
              s.arena_id = b.in_battle ? std::optional<std::string>(b.arena_id) : std::nullopt;
              s.team_side = b.team_side;
              s.battle_allies = b.allies;
              if (!b.in_battle) s.online_allies.clear();
            });
            bump();
            if (!session_) return;
            voice_send_heartbeat(*session_, presence_);
            const bool in_team = session_->joined_room && session_->joined_kind == JoinedKind::team;
            if (b.in_battle && arena_changed && (in_team || (b.auto_join && !session_->joined_room))) {
              offer(ClientMsg{client::JoinTeamRoom{b.arena_id, b.team_side}});
            }
            if (!b.in_battle && in_team) offer(ClientMsg{client::LeaveRoom{*session_->joined_room}});
          },
          [&](command::CreateRoom& c) {
            if (!session_) return;
            offer(ClientMsg{client::CreateRoom{RoomKind::private_room, c.title, c.initial_member_ids, c.saved_group_id}});
          },
          [&](command::CallPlayer& c) {
            if (!session_) return;
            if (session_->joined_room) {
              offer(ClientMsg{client::InvitePlayer{*session_->joined_room, c.account_id}});
            } else {
              offer(ClientMsg{client::CreateRoom{RoomKind::private_room, "", {c.account_id}, std::nullopt}});
            }
          },
          [&](command::RespondInvite& r) {
            const auto id = state_->with([&](VoiceState& s) -> std::optional<std::int64_t> {
              std::int64_t wanted = r.invite_id;
              if (wanted == 0) {
                if (s.invites.empty()) return std::nullopt;
                wanted = s.invites.back().invite_id;
              }
              std::erase_if(s.invites, [wanted](const PendingInvite& i) { return i.invite_id == wanted; });
              return wanted;
            });
            if (!id) return;
            bump();
            offer(ClientMsg{client::RespondInvite{*id, r.accept}});
          },
          [&](command::JoinTeamRoom&) {
            if (!session_ || !presence_.in_battle || presence_.arena_id.empty()) return;
            offer(ClientMsg{client::JoinTeamRoom{presence_.arena_id, presence_.team_side}});
          },
          [&](command::LeaveRoom&) {
            if (needs_room()) offer(ClientMsg{client::LeaveRoom{*session_->joined_room}});
          },
          [&](command::KickMember& k) {
            if (needs_room()) offer(ClientMsg{client::KickMember{*session_->joined_room, k.account_id}});
          },
          [&](command::SetRoomLock& l) {
            if (needs_room()) offer(ClientMsg{client::SetRoomLock{*session_->joined_room, l.locked}});
          },
          [&](command::SaveGroup& g) {
            if (session_) offer(ClientMsg{client::SaveGroup{g.name, g.member_account_ids}});
          },
          [&](command::DeleteGroup& g) {
            if (session_) offer(ClientMsg{client::DeleteGroup{g.group_id}});
          },
          [&](command::RefreshContacts&) {
            if (session_) offer(ClientMsg{client::GetContactsAndHistory{}});
          },
          [&](command::ToggleMicMute&) {
            auto& ctl = engine_.control();
            const bool muted = !voice_audio::load(ctl.mic_muted);
            voice_audio::store(ctl.mic_muted, muted);
            engine_.send(engine::Cue{muted ? AudioCue::mic_muted : AudioCue::mic_unmuted});
            state_->with([muted](VoiceState& s) {
              s.mic_muted = muted;
              if (!s.current_room) return;
              for (auto& m : s.current_room->members) {
                if (m.account_id != s.own_account_id) continue;
                m.is_muted = muted;
                if (muted) m.is_speaking = false;
                break;
              }
            });
            bump();
          },
          [&](command::ToggleSoundMute&) {
            auto& ctl = engine_.control();
            const bool muted = !voice_audio::load(ctl.speakers_muted);
            voice_audio::store(ctl.speakers_muted, muted);
            engine_.send(engine::Cue{muted ? AudioCue::sound_muted : AudioCue::sound_unmuted});
            state_->with([muted](VoiceState& s) { s.sound_muted = muted; });
            bump();
          },
          [&](command::SetMicTest& t) {
            mic_test_ = t.on;
            voice_audio::store(engine_.control().mic_test, t.on);
            state_->with([&](VoiceState& s) { s.mic_test = t.on; });
            bump();
            if (!t.on) {
              if (!needs_room()) engine_.send(engine::Stop{});
            } else if (session_) {
              engine_.send(engine::Start{input_device_, output_device_, session_->session->packets});
            } else {
              // Captured packets go nowhere: a small queue whose receiving end is gone.
              auto q = std::make_shared<AsyncQueue<CapturedPacket>>(4);
              q->close();
              engine_.send(engine::Start{input_device_, output_device_, QueueSender<CapturedPacket>(q)});
            }
          },
          [&](command::SetDevices& d) {
            // The tab's command and the next Configure both carry a device change; only the
            // first tells the engine, since each SetDevices restarts its runtime.
            if (d.input_device == input_device_ && d.output_device == output_device_) return;
            input_device_ = d.input_device;
            output_device_ = d.output_device;
            engine_.send(engine::SetDevices{input_device_, output_device_});
          },
      },
      cmd);
}

void SessionSupervisor::on_event(SessionEvent ev) {
  std::visit(
      Overloaded{
          [&](session_event::ConnectResult& r) {
            abort_connect_ = nullptr;
            if (r.generation == generation_ && enabled_) {
              if (!r.session) {
                state_->with([&](VoiceState& s) { s.status = status::Failed{r.error}; });
                bump();
                schedule_reconnect();
              } else {
                if (session_) {
                  auto old = std::move(session_->session);
                  session_.reset();
                  voice_session_teardown(std::move(old), "stale_connect");
                }
                const bool no_datagrams = !r.session->datagrams;
                session_ = ActiveSession{std::move(r.session), r.generation, std::nullopt, JoinedKind::none};
                state_->with([no_datagrams](VoiceState& s) { s.datagrams_unavailable = no_datagrams; });
                bump();
              }
            } else if (r.session) {
              voice_session_teardown(std::move(r.session), "stale_connect");
            }
          },
          [&](session_event::Message& m) {
            if (!session_ || m.generation != session_->generation) return;
            if (std::holds_alternative<AuthOk>(m.msg.kind)) backoff_ = kFirstBackoff;
            std::optional<ServerMsg> seen;
            if (tap_) seen = m.msg;
            voice_handle_server_msg(std::move(m.msg), session_, *state_, engine_, input_device_, output_device_,
                                    mic_test_, presence_, *revision_, clock_->now());
            if (seen) {
              for (auto& reply : tap_(*seen)) offer(std::move(reply));
            }
          },
          [&](session_event::Closed& c) {
            if (c.generation != generation_) return;
            if (session_) {
              auto s = std::move(session_->session);
              session_.reset();
              voice_session_teardown(std::move(s), "closed");
            }
            if (!mic_test_) engine_.send(engine::Stop{});
            const bool on = enabled_;
            state_->with([&](VoiceState& s) {
              s.current_room.reset();
              s.datagrams_unavailable = false;
              if (!on) {
                s.status = status::Disabled{};
              } else if (c.reason) {
                s.status = status::Failed{*c.reason};
              } else {
                s.status = status::Reconnecting{};
              }
            });
            bump();
            if (on) schedule_reconnect();
          },
      },
      ev);
}

// ---------------------------------------------------------------------------------------
// The task around the core.

namespace {

struct Tick {};
struct CommandsClosed {};
using Inbox = std::variant<VoiceCommand, SessionEvent, Tick, CommandsClosed>;

}  // namespace

asio::awaitable<void> voice_session_supervisor(runtime::RuntimeHandle rt,
                                               std::shared_ptr<AsyncQueue<VoiceCommand>> commands,
                                               SharedVoiceState state, AudioEngine engine, VoiceRevision revision,
                                               VoiceEndpoint endpoint, std::shared_ptr<const Clock> clock) {
  auto strand = asio::make_strand(rt.io());
  auto events = std::make_shared<AsyncQueue<SessionEvent>>(kSessionEventCapacity);
  SessionEventSender event_sender(events);
  auto inbox = std::make_shared<AsyncQueue<Inbox>>(1);
  auto next_due_ns = std::make_shared<std::atomic<std::int64_t>>(0);

  VoiceConnector connector = [rt, event_sender, engine, endpoint](VoiceSignIn sign_in, std::uint64_t generation) {
    VoiceConnectInputs in;
    in.server = endpoint.server;
    in.sign_in = std::move(sign_in);
    in.generation = generation;
    in.events = event_sender;
    in.engine = engine;
    in.extra_root_pem = endpoint.extra_root_pem;
    in.counters = endpoint.counters;
    auto attempt = voice_spawn_connect(rt, std::move(in));
    return std::function<void()>([attempt] { attempt.abort(); });
  };
  SessionSupervisor core(state, engine, revision, clock, std::move(connector));
  if (endpoint.on_message) core.set_message_tap(endpoint.on_message);
  auto on_status = endpoint.on_status;
  VoiceConnStatus last_status = state->with([](const VoiceState& s) { return s.status; });
  auto report_status = [&] {
    if (!on_status) return;
    auto now_status = state->with([](const VoiceState& s) { return s.status; });
    if (now_status == last_status) return;
    last_status = now_status;
    on_status(now_status);
  };

  // Commands, events and time reach the loop through one inbox of room 1, so each source
  // waits its turn and none is read ahead.
  auto forward_commands = [](std::shared_ptr<AsyncQueue<VoiceCommand>> from,
                             std::shared_ptr<AsyncQueue<Inbox>> to) -> asio::awaitable<void> {
    for (;;) {
      auto receiving = from->recv();
      auto cmd = co_await std::move(receiving);
      if (!cmd) break;
      auto sending = to->send(Inbox{std::move(*cmd)});
      if (!co_await std::move(sending)) co_return;
    }
    auto closing = to->send(Inbox{CommandsClosed{}});
    co_await std::move(closing);
  };
  auto forward_events = [](std::shared_ptr<AsyncQueue<SessionEvent>> from,
                           std::shared_ptr<AsyncQueue<Inbox>> to) -> asio::awaitable<void> {
    for (;;) {
      auto receiving = from->recv();
      auto ev = co_await std::move(receiving);
      if (!ev) co_return;
      auto sending = to->send(Inbox{std::move(*ev)});
      if (!co_await std::move(sending)) co_return;
    }
  };
  auto ticker = [](std::shared_ptr<AsyncQueue<Inbox>> to, std::shared_ptr<std::atomic<std::int64_t>> due,
                   std::shared_ptr<const Clock> time) -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex);
    for (;;) {
      const auto now = time->now();
      const auto next = Clock::steady_time(std::chrono::nanoseconds(due->load()));
      auto wait = std::clamp(next - now, Clock::steady_time::duration(std::chrono::milliseconds(1)),
                             Clock::steady_time::duration(kSpeakingEvery));
      timer.expires_after(wait);
      auto waiting = timer.async_wait(asio::use_awaitable);
      co_await std::move(waiting);
      if (to->is_closed()) co_return;
      (void)to->try_send(Inbox{Tick{}});
    }
  };
  auto fc = forward_commands(commands, inbox);
  asio::co_spawn(strand, std::move(fc), asio::detached);
  auto fe = forward_events(events, inbox);
  const AbortHandle forwarding = spawn_abortable(strand, std::move(fe));
  auto tk = ticker(inbox, next_due_ns, clock);
  asio::co_spawn(strand, std::move(tk), asio::detached);

  core.on_time();
  for (;;) {
    next_due_ns->store(std::chrono::duration_cast<std::chrono::nanoseconds>(core.next_due().time_since_epoch()).count());
    auto receiving = inbox->recv();
    auto item = co_await std::move(receiving);
    if (!item) break;
    if (std::holds_alternative<CommandsClosed>(*item)) {
      core.on_commands_closed();
      break;
    }
    if (auto* c = std::get_if<VoiceCommand>(&*item)) core.on_command(std::move(*c));
    if (auto* e = std::get_if<SessionEvent>(&*item)) core.on_event(std::move(*e));
    report_status();
    core.on_time();
    report_status();
  }
  inbox->close();
  events->close();
  forwarding.abort();
}

}  // namespace kestrom::voice
