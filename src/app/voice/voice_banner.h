#pragma once
// The voice loop's side of the overlay's voice banner: the banner model turned into what the
// overlay stores (its content record and the two marker maps), and the overlay's queue of
// clicked regions turned into the loop's banner actions.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "overlay/overlay_handle.h"
#include "voice_ui/banner_content.h"

namespace kestrom::app {

// What a click on the banner or on a player's marker asks for.
enum class BannerAction : std::uint8_t {
  toggle_mic = 1,
  toggle_sound = 2,
  leave_room = 3,
  join_team_room = 4,
  accept_invite = 5,
  decline_invite = 6,
  invite_player = 7,
  toggle_peer = 8,
};

struct PendingBannerAction {
  std::uint8_t type = 0;  // a BannerAction; other values are ignored
  std::int32_t account_id = 0;
  std::uint64_t invite_id = 0;
  friend bool operator==(const PendingBannerAction&, const PendingBannerAction&) = default;
};

// The overlay's clicked regions (kinds 0..7: microphone, sound, leave, join, accept, decline,
// invite, toggle) as actions 1..8, in click order; the queue is left empty.
std::vector<PendingBannerAction> take_pending_overlay_entries(overlay::OverlayHandle& overlay);

struct OverlayVoiceView {
  std::unordered_map<std::uint32_t, overlay::VoiceSpeaker> ids;
  std::unordered_map<std::string, overlay::VoiceSpeaker> names;  // ASCII lower-case
  overlay::VoiceBannerContent banner;                             // BannerKind::none: none
};
// None gives the empty view, which clears the banner and the markers.
OverlayVoiceView overlay_voice_view(const std::optional<voice_ui::VoiceBannerModel>& model, bool sound_muted);

// What the voice loop needs of the overlay (every member may be empty: no overlay).
struct VoiceBannerPorts {
  // The position the user dropped the banner at, once per drag.
  std::function<std::optional<std::pair<float, float>>()> take_moved;
  std::function<void(float x, float y)> set_position;
  std::function<void(OverlayVoiceView)> show;
  std::function<std::vector<PendingBannerAction>()> take_actions;
};
VoiceBannerPorts overlay_banner_ports(overlay::OverlayHandle overlay);

}  // namespace kestrom::app
