/*
 * Turns a voice snapshot into a banner model: first the online allies, then the members of the
 * current room, then the newest invite and the texts. Both player groups go through `put`, so a
 * room member's state replaces the plain online state stored before it; the order of the two loops
 * matters. The overload without a time reads the steady clock and forwards to the other.
 */
#include "voice_ui/banner_content.h"

#include <variant>

#include "common/text/fill_text.h"
#include "i18n/texts.h"

namespace kestrom::voice_ui {

namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

// An id of 0 leaves only the name entries, and a blank nickname leaves only the account entry.
// Later calls overwrite earlier ones, so of two players with the same trimmed nickname the last
// one put decides the state and the account.
void put(VoiceBannerModel& m, std::uint32_t id, const std::string& nickname, std::uint8_t state) {
  if (id != 0) m.states_by_account[id] = state;
  const std::string name = trimmed(nickname);
  if (!name.empty()) {
    m.states_by_name[name] = state;
    m.accounts_by_name[name] = id;
  }
}

}  // namespace

std::optional<VoiceBannerModel> voice_banner_content(const voice::VoiceSnapshot& snap,
                                                     const std::map<std::uint32_t, float>& volumes,
                                                     i18n::UiLanguage lang, voice::SteadyTime now) {
  VoiceBannerModel m;
  for (const auto& [id, presence] : snap.online_allies) {
    if (presence.status == voice::PeerStatus::offline) continue;
    put(m, presence.account_id, presence.nickname, kStateOnline);
  }
  std::string speakers;
  if (snap.current_room) {
    for (const auto& member : snap.current_room->members) {
      std::uint8_t state;
      if (member.account_id == snap.own_account_id) {
        // Muted wins over speaking, and either the snapshot's switch or the member's own flag is
        // enough for it.
        state = snap.mic_muted || member.is_muted ? kStateSelfMuted
                : member.is_speaking              ? kStateSelfSpeaking
                                                  : kStateSelf;
      } else {
        const auto v = volumes.find(member.account_id);
        // The user's volume setting comes first: at 0.005 a muted or speaking member still reads
        // as silenced. A member without an entry in `volumes` is not silenced.
        state = v != volumes.end() && v->second <= 0.01F ? kStateMemberSilenced
                : member.is_muted                        ? kStateMemberMuted
                : member.is_speaking                     ? kStateMemberSpeaking
                                                         : kStateMember;
      }
      put(m, member.account_id, member.nickname, state);
      if (member.is_speaking && !member.is_muted) {
        if (!speakers.empty()) speakers += ", ";
        speakers += member.nickname;
        m.speakers_present = true;
      }
    }
  }
  if (!snap.invites.empty()) {
    const voice::PendingInvite& inv = snap.invites.back();
    const std::string_view pattern =
        i18n::texts(lang).voice_banner_invite;
    m.invite = BannerInvite{fill_text(pattern, inv.from_nickname, inv.remaining_secs(now)),
                            static_cast<std::uint64_t>(inv.invite_id)};
  }
  m.title = std::string(i18n::texts(lang).voice_banner_title);
  m.in_room = snap.current_room.has_value();
  m.team_channel_available = !m.in_room && std::holds_alternative<voice::status::Connected>(snap.status) &&
                             snap.arena_id.has_value() && !snap.arena_id->empty();
  m.mic_muted = snap.mic_muted;
  // The room caption wins over the microphone test, and that over the team hint.
  if (m.in_room) {
    m.caption = fmt::format("{} • {}", snap.current_room->title, snap.current_room->members.size());
    if (!speakers.empty()) m.speakers = speakers;
  } else if (snap.mic_test) {
    m.caption = std::string(i18n::texts(lang).voice_banner_mic_test);
  } else if (m.team_channel_available) {
    m.caption = std::string(i18n::texts(lang).voice_banner_team_hint);
  }
  // In a room the caption is set, so the banner shows there in any case; online allies alone do
  // not bring it up.
  if (!m.invite && !m.caption && !m.team_channel_available) return std::nullopt;
  return m;
}

std::optional<VoiceBannerModel> voice_banner_content(const voice::VoiceSnapshot& snapshot,
                                                     const std::map<std::uint32_t, float>& peer_volumes,
                                                     i18n::UiLanguage language) {
  return voice_banner_content(snapshot, peer_volumes, language, std::chrono::steady_clock::now());
}

}  // namespace kestrom::voice_ui
