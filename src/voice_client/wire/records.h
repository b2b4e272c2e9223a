#pragma once
// The records the voice server describes rooms, people, contacts and saved groups with. The
// client only reads them; each reader is strict and refuses with the exact text the server
// protocol defines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrom::voice {

enum class RoomKind : std::uint8_t { private_room, team };
enum class PeerStatus : std::uint8_t { offline, online, in_battle, in_voice };

const char* room_kind_text(RoomKind kind);
const char* peer_status_text(PeerStatus status);

struct RoomMemberInfo {
  std::uint32_t account_id = 0;
  std::string nickname;
  std::string role;
  bool is_connected = false;
  bool is_speaking = false;
  bool is_muted = false;
  bool operator==(const RoomMemberInfo&) const = default;
};

struct RoomInfo {
  std::uint32_t room_id = 0;
  RoomKind kind = RoomKind::private_room;
  std::string title;
  std::uint32_t owner_account_id = 0;
  bool is_locked = false;
  std::vector<RoomMemberInfo> members;
  std::vector<std::uint32_t> allowed_account_ids;
  bool operator==(const RoomInfo&) const = default;
};

struct PeerPresence {
  std::uint32_t account_id = 0;
  std::string nickname;
  PeerStatus status = PeerStatus::offline;
  std::optional<std::uint32_t> room_id;
  bool operator==(const PeerPresence&) const = default;
};

struct ContactEntry {
  std::uint32_t account_id = 0;
  std::string nickname;
  PeerStatus status = PeerStatus::offline;
  std::optional<std::uint32_t> room_id;
  std::string last_room_title;
  std::int64_t last_talked_at = 0;
  std::uint32_t total_calls = 0;
  bool operator==(const ContactEntry&) const = default;
};

struct SavedGroupMember {
  std::uint32_t account_id = 0;
  std::string nickname;
  PeerStatus status = PeerStatus::offline;
  bool operator==(const SavedGroupMember&) const = default;
};

struct SavedGroupInfo {
  std::int64_t group_id = 0;
  std::string name;
  std::int64_t updated_at = 0;
  std::vector<SavedGroupMember> members;
  bool operator==(const SavedGroupInfo&) const = default;
};

}  // namespace kestrom::voice
