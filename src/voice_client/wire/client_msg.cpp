#include "voice_client/wire/client_msg.h"

#include <array>

#include "common/formats/json_write.h"

namespace kestrom::voice {

namespace {

using namespace client;

constexpr std::array<const char*, 14> kTypes{
    "auth",         "heartbeat",      "create_room",   "join_room",    "join_team_room",
    "leave_room",   "invite_player",  "respond_invite", "kick_member", "set_room_lock",
    "save_group",   "delete_group",   "get_contacts_and_history", "speaking_state"};

// Members in the order the server's messages list them, "type" first.
class Writer {
 public:
  explicit Writer(const char* type) { out_["type"] = type; }
  Writer& text(const char* key, const std::string& v) { return put(key, v); }
  Writer& num(const char* key, std::uint64_t v) { return put(key, v); }
  Writer& snum(const char* key, std::int64_t v) { return put(key, v); }
  Writer& flag(const char* key, bool v) { return put(key, v); }
  Writer& list(const char* key, const std::vector<std::uint32_t>& v) { return put(key, v); }
  template <class T>
  Writer& opt(const char* key, const std::optional<T>& v) {
    return put(key, v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json());
  }
  std::string done() { return json::dump(out_); }

 private:
  Writer& put(const char* key, nlohmann::ordered_json value) {
    out_[key] = std::move(value);
    return *this;
  }
  nlohmann::ordered_json out_ = nlohmann::ordered_json::object();
};

struct JsonOf {
  std::string operator()(const Auth& m) const {
    return Writer("auth")
        .text("hwid", m.hwid)
        .num("active_account_id", m.active_account_id)
        .text("active_nickname", m.active_nickname)
        .text("server_region", m.server_region)
        .text("client_version", m.client_version)
        .done();
  }
  std::string operator()(const Heartbeat& m) const {
    return Writer("heartbeat")
        .flag("in_battle", m.in_battle)
        .opt("arena_id", m.arena_id)
        .opt("team_side", m.team_side ? std::optional<unsigned>(*m.team_side) : std::nullopt)
        .list("ally_account_ids", m.ally_account_ids)
        .done();
  }
  std::string operator()(const CreateRoom& m) const {
    return Writer("create_room")
        .text("kind", room_kind_text(m.kind))
        .text("title", m.title)
        .list("initial_member_ids", m.initial_member_ids)
        .opt("saved_group_id", m.saved_group_id)
        .done();
  }
  std::string operator()(const JoinRoom& m) const { return Writer("join_room").num("room_id", m.room_id).done(); }
  std::string operator()(const JoinTeamRoom& m) const {
    return Writer("join_team_room").text("arena_id", m.arena_id).num("team_side", m.team_side).done();
  }
  std::string operator()(const LeaveRoom& m) const { return Writer("leave_room").num("room_id", m.room_id).done(); }
  std::string operator()(const InvitePlayer& m) const {
    return Writer("invite_player").num("room_id", m.room_id).num("target_account_id", m.target_account_id).done();
  }
  std::string operator()(const RespondInvite& m) const {
    return Writer("respond_invite").snum("invite_id", m.invite_id).flag("accept", m.accept).done();
  }
  std::string operator()(const KickMember& m) const {
    return Writer("kick_member").num("room_id", m.room_id).num("target_account_id", m.target_account_id).done();
  }
  std::string operator()(const SetRoomLock& m) const {
    return Writer("set_room_lock").num("room_id", m.room_id).flag("locked", m.locked).done();
  }
  std::string operator()(const SaveGroup& m) const {
    return Writer("save_group").text("name", m.name).list("member_account_ids", m.member_account_ids).done();
  }
  std::string operator()(const DeleteGroup& m) const {
    return Writer("delete_group").snum("group_id", m.group_id).done();
  }
  std::string operator()(const GetContactsAndHistory&) const { return Writer("get_contacts_and_history").done(); }
  std::string operator()(const SpeakingState& m) const {
    return Writer("speaking_state")
        .num("room_id", m.room_id)
        .flag("is_speaking", m.is_speaking)
        .flag("muted", m.muted)
        .done();
  }
};

}  // namespace

const char* ClientMsg::type() const { return kTypes[kind.index()]; }

std::string ClientMsg::json() const { return std::visit(JsonOf{}, kind); }

Result<std::vector<std::uint8_t>> ClientMsg::serialize() const {
  const std::string text = json();
  const std::size_t n = text.size();
  if (n == 0 || n > kMaxControlFrameJson) return fail("control frame size out of bounds");
  std::vector<std::uint8_t> frame(n + 4);
  frame[0] = static_cast<std::uint8_t>(n >> 24);
  frame[1] = static_cast<std::uint8_t>(n >> 16);
  frame[2] = static_cast<std::uint8_t>(n >> 8);
  frame[3] = static_cast<std::uint8_t>(n);
  std::copy(text.begin(), text.end(), frame.begin() + 4);
  return frame;
}

}  // namespace kestrom::voice
