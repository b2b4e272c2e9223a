#pragma once
// The voice client's shared record (one lock), the commands the rest of the program sends the
// session, and the counter that tells pollers something changed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/locked.h"
#include "voice_client/wire/records.h"

namespace kestrom::voice {

inline constexpr std::size_t kCommandCapacity = 128;
inline constexpr std::size_t kMaxInvites = 16;

using SteadyTime = std::chrono::steady_clock::time_point;

struct PendingInvite {
  std::string room_title;
  std::string from_nickname;
  SteadyTime received_at{};
  std::int64_t invite_id = 0;
  std::uint32_t expires_in_secs = 0;

  // Whole seconds left at `now`, never below 0; an arrival in the future counts as just now.
  std::uint32_t remaining_secs(SteadyTime now) const;
  bool unexpired(SteadyTime now) const { return remaining_secs(now) > 0; }
  bool operator==(const PendingInvite&) const = default;
};

struct VoiceAlly {
  std::uint32_t account_id = 0;
  std::string nickname;
  bool operator==(const VoiceAlly&) const = default;
};

struct VoiceNotice {
  // The program's own notices are kept by kind and worded where they are drawn, in the
  // window's language; a server's message is kept as its text.
  enum class Kind : std::uint8_t { server_text, kicked, invitation_declined, invitation_expired };
  std::string text;
  SteadyTime set_at{};
  Kind kind = Kind::server_text;
  bool operator==(const VoiceNotice&) const = default;
};

namespace status {
struct Disabled {
  bool operator==(const Disabled&) const = default;
};
struct Reconnecting {
  bool operator==(const Reconnecting&) const = default;
};
struct Connecting {
  bool operator==(const Connecting&) const = default;
};
struct Connected {
  bool operator==(const Connected&) const = default;
};
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
}  // namespace status
using VoiceConnStatus = std::variant<status::Disabled, status::Reconnecting, status::Connecting, status::Connected,
                                     status::Failed>;
// The badge text in English, without the leading "● ".
std::string voice_status_text(const VoiceConnStatus& s);

struct VoiceState {
  std::uint32_t own_account_id = 0;
  std::string own_nickname;
  VoiceConnStatus status = status::Reconnecting{};
  std::optional<RoomInfo> current_room;
  std::vector<PendingInvite> invites;
  std::vector<VoiceAlly> battle_allies;
  std::optional<std::string> arena_id;
  std::uint8_t team_side = 0;
  std::vector<ContactEntry> contacts;
  std::vector<SavedGroupInfo> saved_groups;
  std::map<std::uint32_t, PeerPresence> online_allies;
  std::optional<VoiceNotice> notice;
  bool mic_muted = false;
  bool sound_muted = false;
  bool mic_test = false;
  // The connected server takes no voice datagrams (QUIC datagram support off): rooms work,
  // voice cannot.
  bool datagrams_unavailable = false;
};

// A copy of the state at one moment; only unexpired invitations are listed.
using VoiceSnapshot = VoiceState;

using SharedVoiceState = std::shared_ptr<Locked<VoiceState>>;
// Only grows; starts at 1.
using VoiceRevision = std::shared_ptr<std::atomic<std::uint64_t>>;

namespace command {
struct Configure {
  std::string hwid;
  std::string active_nickname;
  std::string server_region;
  std::string client_version;
  std::uint32_t active_account_id = 0;
  bool enabled = false;
  std::string input_device, output_device;
};
struct BattleUpdate {
  std::string arena_id;
  std::vector<VoiceAlly> allies;
  bool in_battle = false;
  bool auto_join = false;
  std::uint8_t team_side = 0;
};
struct CreateRoom {
  std::string title;
  std::vector<std::uint32_t> initial_member_ids;
  std::optional<std::int64_t> saved_group_id;
};
struct CallPlayer {
  std::uint32_t account_id = 0;
};
struct RespondInvite {
  std::int64_t invite_id = 0;  // 0: the newest invitation
  bool accept = false;
};
struct JoinTeamRoom {};
struct LeaveRoom {};
struct KickMember {
  std::uint32_t account_id = 0;
};
struct SetRoomLock {
  bool locked = false;
};
struct SaveGroup {
  std::string name;
  std::vector<std::uint32_t> member_account_ids;
};
struct DeleteGroup {
  std::int64_t group_id = 0;
};
struct RefreshContacts {};
struct ToggleMicMute {};
struct ToggleSoundMute {};
struct SetMicTest {
  bool on = false;
};
struct SetDevices {
  std::string input_device, output_device;
};
}  // namespace command

using VoiceCommand =
    std::variant<command::Configure, command::BattleUpdate, command::CreateRoom, command::CallPlayer,
                 command::RespondInvite, command::JoinTeamRoom, command::LeaveRoom, command::KickMember,
                 command::SetRoomLock, command::SaveGroup, command::DeleteGroup, command::RefreshContacts,
                 command::ToggleMicMute, command::ToggleSoundMute, command::SetMicTest, command::SetDevices>;

// Snapshot and invitation count of a state at `now` (the handle's operations use these).
VoiceSnapshot voice_snapshot_of(const VoiceState& s, SteadyTime now);
struct InviteCount {
  std::uint64_t pending = 0;
  bool in_room = false;
};
InviteCount voice_invite_count_of(const VoiceState& s, SteadyTime now);

}  // namespace kestrom::voice
