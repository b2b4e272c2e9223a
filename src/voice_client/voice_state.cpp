/*
 * Answers questions about the voice state without changing it: invitations are aged against a time
 * the caller passes in.
 */
#include "voice_client/voice_state.h"

namespace kestrom::voice {

std::uint32_t PendingInvite::remaining_secs(SteadyTime now) const {
  // Only whole seconds count: a 30-second invitation has 1 left after 29.9 seconds and 0 after 30.
  const auto elapsed = now > received_at ? std::chrono::duration_cast<std::chrono::seconds>(now - received_at).count()
                                         : std::int64_t{0};
  if (elapsed >= static_cast<std::int64_t>(expires_in_secs)) return 0;
  return expires_in_secs - static_cast<std::uint32_t>(elapsed);
}

std::string voice_status_text(const VoiceConnStatus& s) {
  // The numbers are positions in VoiceConnStatus, so reordering that variant requires reordering
  // these cases.
  switch (s.index()) {
    case 0: return "Disabled";
    case 1: return "Reconnecting...";
    case 2: return "Connecting...";
    case 3: return "Connected";
    default: return "! " + std::get<status::Failed>(s).text;
  }
}

VoiceSnapshot voice_snapshot_of(const VoiceState& s, SteadyTime now) {
  VoiceSnapshot copy = s;
  std::erase_if(copy.invites, [now](const PendingInvite& i) { return !i.unexpired(now); });
  return copy;
}

InviteCount voice_invite_count_of(const VoiceState& s, SteadyTime now) {
  InviteCount c;
  for (const auto& i : s.invites) {
    if (i.unexpired(now)) ++c.pending;
  }
  c.in_room = s.current_room.has_value();
  return c;
}

}  // namespace kestrom::voice
