#include "voice_client/wire/server_msg.h"

#include <array>
#include <optional>

#include "voice_client/wire/record_readers.h"
#include "voice_client/wire/wire_json.h"

namespace kestrom::voice {

namespace {

using namespace wire;

constexpr std::array<std::string_view, 13> kTags{
    "auth_ok",          "auth_err",        "online_allies",         "contacts_snapshot", "room_joined",
    "room_updated",     "room_left",       "incoming_invite",       "invite_result",     "peer_voice_state",
    "peer_presence_changed", "pong",       "error"};

constexpr std::array<std::string_view, 13> kKindNames{
    "AuthOk",        "AuthErr",      "OnlineAllies",   "ContactsSnapshot", "RoomJoined",
    "RoomUpdated",   "RoomLeft",     "IncomingInvite", "InviteResult",     "PeerVoiceState",
    "PeerPresenceChanged", "Pong",   "Error"};

std::optional<std::size_t> tag_index(std::string_view tag) {
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    if (kTags[i] == tag) return i;
  }
  return std::nullopt;
}

std::string unknown_tag(std::string_view tag) {
  std::string text = "unknown variant `" + shown(tag) + "`, expected one of ";
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(kTags[i]) + "`";
  }
  return text;
}

auto u32_list = [](const Node& n) { return read_list<std::uint32_t>(n, read_u32); };
auto contact_list = [](const Node& n) { return read_list<ContactEntry>(n, read_contact); };
auto group_list = [](const Node& n) { return read_list<SavedGroupInfo>(n, read_saved_group); };
auto presence_list = [](const Node& n) { return read_list<PeerPresence>(n, read_peer_presence); };

// Builds the fields of kind `index` into `msg` and hands them to `read`.
template <class ReadFields>
std::optional<std::string> with_fields(std::size_t index, ServerMsgKind& msg, ReadFields read) {
  switch (index) {
    case 0: {
      auto& m = msg.emplace<AuthOk>();
      return read(std::array{field("account_id", m.account_id, read_u32), field("nickname", m.nickname, read_text),
                             field("active_room_ids", m.active_room_ids, u32_list),
                             field("contacts", m.contacts, contact_list),
                             field("saved_groups", m.saved_groups, group_list)});
    }
    case 1: {
      auto& m = msg.emplace<AuthErr>();
      return read(std::array{field("code", m.code, read_text), field("message", m.message, read_text)});
    }
    case 2: {
      auto& m = msg.emplace<OnlineAllies>();
      return read(std::array{field("arena_id", m.arena_id, read_text),
                             field("online_allies", m.online_allies, presence_list)});
    }
    case 3: {
      auto& m = msg.emplace<ContactsSnapshot>();
      return read(std::array{field("contacts", m.contacts, contact_list),
                             field("saved_groups", m.saved_groups, group_list)});
    }
    case 4: {
      auto& m = msg.emplace<RoomJoined>();
      return read(std::array{field("room", m.room, read_room_info)});
    }
    case 5: {
      auto& m = msg.emplace<RoomUpdated>();
      return read(std::array{field("room", m.room, read_room_info)});
    }
    case 6: {
      auto& m = msg.emplace<RoomLeft>();
      return read(std::array{field("room_id", m.room_id, read_u32), field("reason", m.reason, read_text)});
    }
    case 7: {
      auto& m = msg.emplace<IncomingInvite>();
      return read(std::array{field("invite_id", m.invite_id, read_i64), field("room_id", m.room_id, read_u32),
                             field("room_title", m.room_title, read_text),
                             field("from_account_id", m.from_account_id, read_u32),
                             field("from_nickname", m.from_nickname, read_text),
                             field("expires_in_secs", m.expires_in_secs, read_u32)});
    }
    case 8: {
      auto& m = msg.emplace<InviteResult>();
      return read(std::array{field("invite_id", m.invite_id, read_i64),
                             field("target_account_id", m.target_account_id, read_u32),
                             field("accepted", m.accepted, read_bool), field("reason", m.reason, read_text)});
    }
    case 9: {
      auto& m = msg.emplace<PeerVoiceState>();
      return read(std::array{field("room_id", m.room_id, read_u32), field("account_id", m.account_id, read_u32),
                             field("is_speaking", m.is_speaking, read_bool), field("muted", m.muted, read_bool)});
    }
    case 10: {
      auto& m = msg.emplace<PeerPresenceChanged>();
      return read(std::array{field("peer", m.peer, read_peer_presence)});
    }
    case 11: {
      auto& m = msg.emplace<Pong>();
      return read(std::array{field("server_ts", m.server_ts, read_i64)});
    }
    default: {
      auto& m = msg.emplace<ServerError>();
      return read(std::array{field("code", m.code, read_text), field("message", m.message, read_text)});
    }
  }
}

}  // namespace

std::string_view ServerMsg::type() const { return kTags[kind.index()]; }

std::span<const std::string_view> server_msg_tags() { return kTags; }

Result<ServerMsg> voice_parse_server_msg(std::string_view payload) {
  TagCheck check = [](std::string_view tag) -> std::optional<std::string> {
    if (tag_index(tag)) return std::nullopt;
    return unknown_tag(tag);
  };
  auto top = parse_top_level(payload, "type", check, "ServerMsg");
  if (!top) return fail(bounded(std::move(top.error())));
  const std::size_t index = *tag_index(top->tag);
  ServerMsg msg;
  std::optional<std::string> refusal;
  if (top->is_array) {
    const auto& elements = std::get<Elements>(top->root.data);
    const std::string expected = "struct variant ServerMsg::" + std::string(kKindNames[index]);
    refusal = with_fields(index, msg.kind, [&](const auto& fields) {
      return read_fields_from_elements(elements, fields, expected);
    });
  } else {
    const auto& members = std::get<Members>(top->root.data);
    refusal = with_fields(index, msg.kind, [&](const auto& fields) { return read_fields_from_members(members, fields); });
  }
  if (refusal) return fail(bounded(std::move(*refusal)));
  // The kind's own refusals come first; only a complete message meets the trailing check.
  if (!top->trailing_error.empty()) return fail(std::move(top->trailing_error));
  return msg;
}

Result<ServerMsg> voice_parse_server_msg(std::span<const std::uint8_t> payload) {
  return voice_parse_server_msg(
      std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

}  // namespace kestrom::voice
