/*
 * Translates between the voice loop and the overlay's voice banner: a banner model becomes the
 * content and marker maps to show, and clicked regions become banner actions. Each view is built
 * whole from the model, with no state kept between calls. overlay_banner_ports ties both
 * directions to one overlay handle, so the loop needs only the returned functions.
 */
#include "app/voice/voice_banner.h"

#include "common/text/text.h"

namespace kestrom::app {

std::vector<PendingBannerAction> take_pending_overlay_entries(overlay::OverlayHandle& overlay) {
  std::vector<PendingBannerAction> out;
  for (const overlay::BannerClick& c : overlay.take_banner_clicks()) {
    // Dropped before the narrowing cast, so the stored type stays within 1 to 8; kind 3, for
    // example, becomes 4, join_team_room.
    if (c.kind < 0 || c.kind > 7) continue;
    out.push_back({static_cast<std::uint8_t>(c.kind + 1), c.id, c.value});
  }
  return out;
}

OverlayVoiceView overlay_voice_view(const std::optional<voice_ui::VoiceBannerModel>& model, bool sound_muted) {
  OverlayVoiceView v;
  if (!model) return v;
  const voice_ui::VoiceBannerModel& m = *model;
  for (const auto& [id, state] : m.states_by_account) v.ids[id] = overlay::VoiceSpeaker{id, state};
  for (const auto& [name, state] : m.states_by_name) {
    // The account is looked up under the original spelling and only the key is lowered: "Anna" is
    // stored as "anna". A name without a known account still gets its marker, with id 0.
    const auto id = m.accounts_by_name.find(name);
    v.names[text::ascii_lower(name)] = overlay::VoiceSpeaker{id != m.accounts_by_name.end() ? id->second : 0, state};
  }
  overlay::VoiceBannerContent& b = v.banner;
  // An invitation takes precedence over the room, though the room fields below are filled in
  // either case.
  b.kind = m.invite ? overlay::BannerKind::invitation : overlay::BannerKind::room;
  if (m.invite) {
    b.invitation = m.invite->text;
    b.invitation_id = m.invite->invite_id;
  }
  // In a room the line names the room (with its buttons); outside one it is the banner's title,
  // with the join chip when the team channel is open, or with the caption after it.
  if (m.in_room) {
    b.room_title = m.caption;
  } else if (m.team_channel_available) {
    b.room_title = m.title;
    b.hint = m.caption.value_or("");
  } else if (m.caption) {
    // Title "Team" and caption "2 online" give "Team • 2 online". With no caption either,
    // room_title keeps its default.
    b.room_title = m.title + " • " + *m.caption;
  }
  b.speakers = m.speakers;
  b.in_room = m.in_room ? 1 : 0;
  // Follows the channel alone, so it can be set inside a room too.
  b.can_join = m.team_channel_available ? 1 : 0;
  b.mic_muted = m.mic_muted ? 1 : 0;
  b.sound_muted = sound_muted ? 1 : 0;
  b.voice_active = m.speakers_present ? 1 : 0;
  return v;
}

VoiceBannerPorts overlay_banner_ports(overlay::OverlayHandle overlay) {
  // The closures share this one handle, which lives as long as any copy of them does.
  auto h = std::make_shared<overlay::OverlayHandle>(std::move(overlay));
  VoiceBannerPorts p;
  p.take_moved = [h]() -> std::optional<std::pair<float, float>> {
    if (!h->take_voice_banner_moved()) return std::nullopt;
    const overlay::OverlaySignals& s = *h->signals();
    return std::pair{overlay::OverlaySignals::load_f32(s.voice_banner_x), overlay::OverlaySignals::load_f32(s.voice_banner_y)};
  };
  p.set_position = [h](float x, float y) { h->set_voice_banner_position(x, y); };
  p.show = [h](OverlayVoiceView v) { h->set_voice_speakers(std::move(v.ids), std::move(v.names), std::move(v.banner)); };
  p.take_actions = [h] { return take_pending_overlay_entries(*h); };
  return p;
}

}  // namespace kestrom::app
