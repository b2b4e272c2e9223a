#pragma once
// What the voice client sends on the control stream: fourteen kinds, each written as one
// compact JSON object with its keys in a fixed order, inside a length-prefixed frame.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/result.h"
#include "voice_client/wire/records.h"

namespace kestrom::voice {

inline constexpr std::size_t kMaxControlFrameJson = 65536;

namespace client {
struct Auth {
  std::string hwid;
  std::uint32_t active_account_id = 0;
  std::string active_nickname;
  std::string server_region;
  std::string client_version;
};
struct Heartbeat {
  bool in_battle = false;
  std::optional<std::string> arena_id;
  std::optional<std::uint8_t> team_side;
  std::vector<std::uint32_t> ally_account_ids;
};
struct CreateRoom {
  RoomKind kind = RoomKind::private_room;
  std::string title;
  std::vector<std::uint32_t> initial_member_ids;
  std::optional<std::int64_t> saved_group_id;
};
struct JoinRoom {
  std::uint32_t room_id = 0;
};
struct JoinTeamRoom {
  std::string arena_id;
  std::uint8_t team_side = 0;
};
struct LeaveRoom {
  std::uint32_t room_id = 0;
};
struct InvitePlayer {
  std::uint32_t room_id = 0;
  std::uint32_t target_account_id = 0;
};
struct RespondInvite {
  std::int64_t invite_id = 0;
  bool accept = false;
};
struct KickMember {
  std::uint32_t room_id = 0;
  std::uint32_t target_account_id = 0;
};
struct SetRoomLock {
  std::uint32_t room_id = 0;
  bool locked = false;
};
struct SaveGroup {
  std::string name;
  std::vector<std::uint32_t> member_account_ids;
};
struct DeleteGroup {
  std::int64_t group_id = 0;
};
struct GetContactsAndHistory {};
struct SpeakingState {
  std::uint32_t room_id = 0;
  bool is_speaking = false;
  bool muted = false;
};
}  // namespace client

struct ClientMsg {
  std::variant<client::Auth, client::Heartbeat, client::CreateRoom, client::JoinRoom, client::JoinTeamRoom,
               client::LeaveRoom, client::InvitePlayer, client::RespondInvite, client::KickMember,
               client::SetRoomLock, client::SaveGroup, client::DeleteGroup, client::GetContactsAndHistory,
               client::SpeakingState>
      kind;

  // The "type" text of this message.
  const char* type() const;
  // The message's JSON text, exactly as it goes on the wire (before framing).
  std::string json() const;
  // One whole control frame: 4-byte big-endian length, then the JSON. Refused with
  // "control frame size out of bounds" when the JSON is empty or longer than 65536 bytes.
  Result<std::vector<std::uint8_t>> serialize() const;
};

}  // namespace kestrom::voice
