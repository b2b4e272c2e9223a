#include "voice_client/wire/records.h"

#include <array>
#include <string_view>

#include "voice_client/wire/record_readers.h"

namespace kestrom::voice {

const char* room_kind_text(RoomKind kind) { return kind == RoomKind::team ? "team" : "private"; }

const char* peer_status_text(PeerStatus status) {
  switch (status) {
    case PeerStatus::offline: return "offline";
    case PeerStatus::online: return "online";
    case PeerStatus::in_battle: return "in_battle";
    case PeerStatus::in_voice: return "in_voice";
  }
  return "offline";
}

namespace wire {

namespace {

template <class T, class Fill>
Read<T> record(const Node& node, std::string_view name, Fill fill) {
  T out{};
  const auto fields = fill(out);
  if (auto refusal = read_record(node, fields, name)) return refuse(std::move(*refusal));
  return out;
}

}  // namespace

Read<RoomKind> read_room_kind(const Node& node) {
  static constexpr std::array<std::string_view, 2> names{"private", "team"};
  auto idx = read_variant(node, names, "expected `private` or `team`");
  if (!idx) return std::unexpected(std::move(idx.error()));
  return *idx == 0 ? RoomKind::private_room : RoomKind::team;
}

Read<PeerStatus> read_peer_status(const Node& node) {
  static constexpr std::array<std::string_view, 4> names{"offline", "online", "in_battle", "in_voice"};
  auto idx = read_variant(node, names, "expected one of `offline`, `online`, `in_battle`, `in_voice`");
  if (!idx) return std::unexpected(std::move(idx.error()));
  return static_cast<PeerStatus>(*idx);
}

Read<RoomMemberInfo> read_room_member(const Node& node) {
  return record<RoomMemberInfo>(node, "RoomMemberInfo", [](RoomMemberInfo& r) {
    return std::array{field("account_id", r.account_id, read_u32), field("nickname", r.nickname, read_text),
                      field("role", r.role, read_text), field("is_connected", r.is_connected, read_bool),
                      field("is_speaking", r.is_speaking, read_bool), field("is_muted", r.is_muted, read_bool)};
  });
}

Read<RoomInfo> read_room_info(const Node& node) {
  return record<RoomInfo>(node, "RoomInfo", [](RoomInfo& r) {
    return std::array{
        field("room_id", r.room_id, read_u32),
        field("kind", r.kind, read_room_kind),
        field("title", r.title, read_text),
        field("owner_account_id", r.owner_account_id, read_u32),
        field("is_locked", r.is_locked, read_bool),
        field("members", r.members, [](const Node& n) { return read_list<RoomMemberInfo>(n, read_room_member); }),
        field("allowed_account_ids", r.allowed_account_ids,
              [](const Node& n) { return read_list<std::uint32_t>(n, read_u32); })};
  });
}

Read<PeerPresence> read_peer_presence(const Node& node) {
  return record<PeerPresence>(node, "PeerPresence", [](PeerPresence& r) {
    return std::array{field("account_id", r.account_id, read_u32), field("nickname", r.nickname, read_text),
                      field("status", r.status, read_peer_status),
                      field("room_id", r.room_id, read_opt_u32, /*optional=*/true)};
  });
}

Read<ContactEntry> read_contact(const Node& node) {
  return record<ContactEntry>(node, "ContactEntry", [](ContactEntry& r) {
    return std::array{field("account_id", r.account_id, read_u32),
                      field("nickname", r.nickname, read_text),
                      field("status", r.status, read_peer_status),
                      field("room_id", r.room_id, read_opt_u32, /*optional=*/true),
                      field("last_room_title", r.last_room_title, read_text),
                      field("last_talked_at", r.last_talked_at, read_i64),
                      field("total_calls", r.total_calls, read_u32)};
  });
}

Read<SavedGroupMember> read_saved_group_member(const Node& node) {
  return record<SavedGroupMember>(node, "SavedGroupMember", [](SavedGroupMember& r) {
    return std::array{field("account_id", r.account_id, read_u32), field("nickname", r.nickname, read_text),
                      field("status", r.status, read_peer_status)};
  });
}

Read<SavedGroupInfo> read_saved_group(const Node& node) {
  return record<SavedGroupInfo>(node, "SavedGroupInfo", [](SavedGroupInfo& r) {
    return std::array{
        field("group_id", r.group_id, read_i64), field("name", r.name, read_text),
        field("updated_at", r.updated_at, read_i64),
        field("members", r.members,
              [](const Node& n) { return read_list<SavedGroupMember>(n, read_saved_group_member); })};
  });
}

}  // namespace wire
}  // namespace kestrom::voice
