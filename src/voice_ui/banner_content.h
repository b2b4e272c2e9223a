#pragma once
// What the in-battle voice banner shows, worked out from a voice snapshot: the title, the
// caption, who speaks, the newest invitation with its countdown and a state code per player
// for the markers. It only computes; the voice loop hands the result to the overlay.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "i18n/language.h"
#include "voice_client/voice_state.h"

namespace kestrom::voice_ui {

// Marker states of the players (the overlay draws them by number).
enum BannerState : std::uint8_t {
  kStateOnline = 1,        // known, online, not in the user's room
  kStateMember = 2,        // room member, silent
  kStateMemberSpeaking = 3,
  kStateMemberMuted = 4,   // muted their own microphone
  kStateMemberSilenced = 5,  // silenced by the user (volume at most 0.01)
  kStateSelf = 6,
  kStateSelfSpeaking = 7,
  kStateSelfMuted = 8,
};

struct BannerInvite {
  std::string text;
  std::uint64_t invite_id = 0;
  bool operator==(const BannerInvite&) const = default;
};

struct VoiceBannerModel {
  std::map<std::uint32_t, std::uint8_t> states_by_account;
  std::map<std::string, std::uint8_t> states_by_name;  // trimmed nickname
  // The account id behind each name entry (0 when the entry has none): the overlay's
  // clickable markers carry it.
  std::map<std::string, std::uint32_t> accounts_by_name;
  std::optional<BannerInvite> invite;
  std::string title;
  std::optional<std::string> caption;
  std::optional<std::string> speakers;
  bool in_room = false;
  bool team_channel_available = false;
  bool mic_muted = false;
  bool speakers_present = false;
  bool operator==(const VoiceBannerModel&) const = default;
};

// None: the banner has nothing to show. `now` counts the invitation down.
std::optional<VoiceBannerModel> voice_banner_content(const voice::VoiceSnapshot& snapshot,
                                                     const std::map<std::uint32_t, float>& peer_volumes,
                                                     i18n::UiLanguage language, voice::SteadyTime now);
std::optional<VoiceBannerModel> voice_banner_content(const voice::VoiceSnapshot& snapshot,
                                                     const std::map<std::uint32_t, float>& peer_volumes,
                                                     i18n::UiLanguage language);

}  // namespace kestrom::voice_ui
