#pragma once
// What the voice server sends on the control stream: thirteen kinds, read strictly from the
// JSON of one control frame.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"
#include "voice_client/wire/records.h"

namespace kestrom::voice {

struct AuthOk {
  std::uint32_t account_id = 0;
  std::string nickname;
  std::vector<std::uint32_t> active_room_ids;
  std::vector<ContactEntry> contacts;
  std::vector<SavedGroupInfo> saved_groups;
  bool operator==(const AuthOk&) const = default;
};
struct AuthErr {
  std::string code;
  std::string message;
  bool operator==(const AuthErr&) const = default;
};
struct OnlineAllies {
  std::string arena_id;
  std::vector<PeerPresence> online_allies;
  bool operator==(const OnlineAllies&) const = default;
};
struct ContactsSnapshot {
  std::vector<ContactEntry> contacts;
  std::vector<SavedGroupInfo> saved_groups;
  bool operator==(const ContactsSnapshot&) const = default;
};
struct RoomJoined {
  RoomInfo room;
  bool operator==(const RoomJoined&) const = default;
};
struct RoomUpdated {
  RoomInfo room;
  bool operator==(const RoomUpdated&) const = default;
};
struct RoomLeft {
  std::uint32_t room_id = 0;
  std::string reason;
  bool operator==(const RoomLeft&) const = default;
};
struct IncomingInvite {
  std::int64_t invite_id = 0;
  std::uint32_t room_id = 0;
  std::string room_title;
  std::uint32_t from_account_id = 0;
  std::string from_nickname;
  std::uint32_t expires_in_secs = 0;
  bool operator==(const IncomingInvite&) const = default;
};
struct InviteResult {
  std::int64_t invite_id = 0;
  std::uint32_t target_account_id = 0;
  bool accepted = false;
  std::string reason;
  bool operator==(const InviteResult&) const = default;
};
struct PeerVoiceState {
  std::uint32_t room_id = 0;
  std::uint32_t account_id = 0;
  bool is_speaking = false;
  bool muted = false;
  bool operator==(const PeerVoiceState&) const = default;
};
struct PeerPresenceChanged {
  PeerPresence peer;
  bool operator==(const PeerPresenceChanged&) const = default;
};
struct Pong {
  std::int64_t server_ts = 0;
  bool operator==(const Pong&) const = default;
};
// The server's "error" message (named apart from kestrom::Error).
struct ServerError {
  std::string code;
  std::string message;
  bool operator==(const ServerError&) const = default;
};

// In the order of the protocol's tag list.
using ServerMsgKind = std::variant<AuthOk, AuthErr, OnlineAllies, ContactsSnapshot, RoomJoined, RoomUpdated, RoomLeft,
                                   IncomingInvite, InviteResult, PeerVoiceState, PeerPresenceChanged, Pong, ServerError>;

struct ServerMsg {
  ServerMsgKind kind;

  // The "type" text of this message ("room_joined", ...).
  std::string_view type() const;
  bool operator==(const ServerMsg&) const = default;
};

// The thirteen "type" texts, in the protocol's order.
std::span<const std::string_view> server_msg_tags();

// Reads the payload of one control frame. The error's message is the refusal text.
Result<ServerMsg> voice_parse_server_msg(std::span<const std::uint8_t> payload);
Result<ServerMsg> voice_parse_server_msg(std::string_view payload);

}  // namespace kestrom::voice
