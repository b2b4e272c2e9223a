// What each server message does to the state, the session's joined room and the engine.
#include "voice_client/supervisor.h"

#include "common/overloaded.h"

namespace kestrom::voice {

namespace {


}  // namespace

// Takes the message by value, so the handlers can move its lists straight into the state. The
// session may be empty: the state is still updated then, and only the steps that need a session
// are skipped. Engine calls follow the state callback where they depend on what it found, as in
// the room handlers.
void voice_handle_server_msg(ServerMsg message, std::optional<ActiveSession>& session, Locked<VoiceState>& state,
                             const AudioEngine& engine, const std::string& input_device,
                             const std::string& output_device, bool mic_test, const BattlePresence& presence,
                             std::atomic<std::uint64_t>& revision, SteadyTime now) {
  // Does nothing without a session. The result of try_send is discarded, so a message the outbox
  // refuses is not retried here.
  auto offer = [&](ClientMsg m) {
    if (session) (void)session->session->outbox.try_send(std::move(m));
  };
  std::visit(
      Overloaded{
          [&](AuthOk& m) {
            state.with([&](VoiceState& s) {
              s.status = status::Connected{};
              s.own_account_id = m.account_id;
              s.own_nickname = m.nickname;
              s.contacts = std::move(m.contacts);
              s.saved_groups = std::move(m.saved_groups);
              s.notice.reset();
            });
            if (!session) return;
            voice_send_heartbeat(*session, presence);
            // The join is offered only when no room is joined yet, so a repeated AuthOk in the
            // middle of a room does not ask for the team room again.
            if (presence.in_battle && presence.auto_join && !presence.arena_id.empty() && !session->joined_room) {
              offer(ClientMsg{client::JoinTeamRoom{presence.arena_id, presence.team_side}});
            }
          },
          [&](AuthErr& m) {
            state.with([&](VoiceState& s) {
              s.status = status::Failed{m.code + ": " + m.message};
              s.notice = VoiceNotice{m.message, now};
            });
            if (session) {
              // The inner session is moved out before the optional is reset, because the reset
              // destroys the ActiveSession that holds it. By the time teardown runs, the caller's
              // session is already empty.
              auto s = std::move(session->session);
              session.reset();
              voice_session_teardown(std::move(s), "auth_error");
            }
          },
          [&](OnlineAllies& m) {
            std::map<std::uint32_t, PeerPresence> map;
            // If an account is listed twice, the later entry wins.
            for (auto& p : m.online_allies) map.insert_or_assign(p.account_id, std::move(p));
            // The whole map is replaced, so allies missing from this message disappear from the
            // state.
            state.with([&](VoiceState& s) { s.online_allies = std::move(map); });
          },
          [&](ContactsSnapshot& m) {
            state.with([&](VoiceState& s) {
              s.contacts = std::move(m.contacts);
              s.saved_groups = std::move(m.saved_groups);
            });
          },
          [&](RoomJoined& m) {
            if (session) {
              // The previous room is kept for the comparison below, since the next line overwrites
              // it.
              const auto before = session->joined_room;
              session->joined_room = m.room.room_id;
              session->joined_kind = m.room.kind == RoomKind::team ? JoinedKind::team : JoinedKind::private_room;
              session->last_speaking = false;
              // Stores the opposite of the current mute flag, so comparing the two shows a
              // difference even if the user has not touched the microphone since joining.
              session->last_muted = !voice_audio::load(engine.control().mic_muted);
              // An empty joined_room also compares unequal, so a first join starts the audio. A
              // second RoomJoined for the same room refreshes the state without another Start or
              // cue.
              if (before != m.room.room_id) {
                engine.send(engine::Start{input_device, output_device, session->session->packets});
                engine.send(engine::Cue{AudioCue::room_joined});
              }
            }
            // Must stay last: the move empties m.room, whose id and kind are read above.
            state.with([&](VoiceState& s) { s.current_room = std::move(m.room); });
          },
          [&](RoomUpdated& m) {
            std::vector<std::uint32_t> gone;
            state.with([&](VoiceState& s) {
              if (!s.current_room || s.current_room->room_id != m.room.room_id) return;
              // Departed members are collected before the list is overwritten. With old members 1,
              // 2, 3 and new members 1, 3, gone becomes {2}. An update for a room other than the
              // current one returns early and leaves gone empty, so the engine hears nothing.
              for (const auto& old : s.current_room->members) {
                const bool kept = std::any_of(m.room.members.begin(), m.room.members.end(),
                                              [&](const RoomMemberInfo& n) { return n.account_id == old.account_id; });
                if (!kept) gone.push_back(old.account_id);
              }
              s.current_room = std::move(m.room);
            });
            for (auto id : gone) engine.send(engine::PeerRemoved{id});
          },
          [&](RoomLeft& m) {
            // Only the room it names: a late "room_left" for an older room must not stop the
            // audio of the room the user is in now.
            bool was_joined = false;
            if (session && session->joined_room == m.room_id) {
              session->joined_room.reset();
              session->joined_kind = JoinedKind::none;
              was_joined = true;
            }
            bool was_current = false;
            // The state is checked separately from the session, because it can still show the room
            // when the session is gone or has no joined room.
            state.with([&](VoiceState& s) {
              if (s.current_room && s.current_room->room_id == m.room_id) {
                s.current_room.reset();
                was_current = true;
              }
              // Set whichever room was named, even when neither check above matched.
              if (m.reason == "kicked") s.notice = VoiceNotice{{}, now, VoiceNotice::Kind::kicked};
            });
            // Read after the reset above, so it is true only if the session is in a room other
            // than the one just left. Example: the session has joined B while the state still
            // shows A. "room_left" for A clears the shown room, but was_joined is false and
            // in_other_room is true, so B's audio keeps running.
            const bool in_other_room = session && session->joined_room;
            if (was_joined || (was_current && !in_other_room)) {
              // A running microphone test keeps the engine going; the cue is played either way.
              if (!mic_test) engine.send(engine::Stop{});
              engine.send(engine::Cue{AudioCue::room_left});
            }
          },
          [&](IncomingInvite& m) {
            engine.send(engine::Cue{AudioCue::invitation});
            state.with([&](VoiceState& s) {
              // The same invite is removed before the size check, so a repeated one replaces
              // itself at the back of the list instead of pushing out another. When the list is
              // full, the front entry, which is the oldest, goes.
              std::erase_if(s.invites, [&](const PendingInvite& i) { return i.invite_id == m.invite_id; });
              if (s.invites.size() >= kMaxInvites) s.invites.erase(s.invites.begin());
              s.invites.push_back(PendingInvite{m.room_title, m.from_nickname, now, m.invite_id, m.expires_in_secs});
            });
          },
          [&](InviteResult& m) {
            // An accepted invitation changes nothing in the state. Any refusal reason other than
            // "declined" is shown as expired.
            if (m.accepted) return;
            state.with([&](VoiceState& s) {
              s.notice = VoiceNotice{{},
                                     now,
                                     m.reason == "declined" ? VoiceNotice::Kind::invitation_declined
                                                            : VoiceNotice::Kind::invitation_expired};
            });
          },
          [&](PeerVoiceState& m) {
            state.with([&](VoiceState& s) {
              if (!s.current_room || s.current_room->room_id != m.room_id) return;
              for (auto& mem : s.current_room->members) {
                if (mem.account_id != m.account_id) continue;
                mem.is_speaking = m.is_speaking;
                mem.is_muted = m.muted;
                break;
              }
            });
          },
          [&](PeerPresenceChanged& m) {
            const auto& p = m.peer;
            state.with([&](VoiceState& s) {
              for (auto& c : s.contacts) {
                if (c.account_id != p.account_id) continue;
                c.status = p.status;
                c.room_id = p.room_id;
                if (!p.nickname.empty()) c.nickname = p.nickname;
              }
              // No break in these loops: the same account may be in several saved groups, and each
              // copy needs the new status. An empty nickname leaves the known one in place.
              for (auto& g : s.saved_groups) {
                for (auto& mem : g.members) {
                  if (mem.account_id != p.account_id) continue;
                  mem.status = p.status;
                  if (!p.nickname.empty()) mem.nickname = p.nickname;
                }
              }
              // Updates or removes an ally already in the map but never adds one; new entries come
              // from OnlineAllies.
              auto it = s.online_allies.find(p.account_id);
              if (it == s.online_allies.end()) return;
              if (p.status == PeerStatus::offline) {
                s.online_allies.erase(it);
              } else {
                it->second = p;
              }
            });
          },
          [&](Pong&) {},
          [&](ServerError& m) { state.with([&](VoiceState& s) { s.notice = VoiceNotice{m.message, now}; }); },
      },
      message.kind);
  // Reached for every message kind, Pong included, because a return inside a handler leaves only
  // that handler.
  revision.fetch_add(1);
}

}  // namespace kestrom::voice
