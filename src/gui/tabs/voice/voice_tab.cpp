// The Voice page: the per-frame cycle (device scan reply, snapshot, repaint pacing, working
// copy, header card, sections or the disabled card, write-back), the header card and the
// page's small rules.
#include "gui/tabs/voice/voice_tab.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/theme/pages.h"
#include "gui/tabs/voice/voice_tab_draw.h"
#include "platform/process/threads.h"
#include "voice_ui/status_text.h"

namespace kestrom::gui {

using namespace voice_draw;

// ---------------------------------------------------------------- rules

std::string_view ptt_key_name(std::uint32_t code) {
  // Linear search over the seven table entries. The first entry doubles as the fallback, so moving
  // another key to the front of kPttKeys also changes what an unlisted code is shown as.
  for (const auto& k : kPttKeys) {
    if (k.code == code) return k.name;
  }
  return kPttKeys[0].name;
}

// Each unit is cut down to a whole number by integer division: 3599 seconds give "59m", 3600 give
// "1h", 90000 give "1d". A time later than now gives a negative age and reads "< 1m", while zero
// or a negative time counts as no time at all and gives an empty text.
std::string voice_time_ago(std::int64_t t, std::int64_t now) {
  if (t < 1) return "";
  const std::int64_t d = now - t;
  if (d <= 59) return "< 1m";
  if (d <= 3599) return std::to_string(d / 60) + "m";
  if (d > 86399) return std::to_string(d / 86400) + "d";
  return std::to_string(d / 3600) + "h";
}

StatusBadge voice_status_badge(const voice::VoiceSnapshot& snap, const VoiceTexts& t, i18n::UiLanguage language) {
  // A failure, or a server that takes no voice: red, in the user's language.
  if (auto problem = voice_ui::voice_status_problem(snap, language)) return {std::move(*problem), kRed, rgb(56, 18, 22)};
  // The cases follow the position of each alternative in the status variant, not its type.
  // Reordering or inserting alternatives there would change these badges without a compile error;
  // any index above 2 is shown as connected.
  switch (snap.status.index()) {
    case 0: return {std::string(t[vt::status_disabled]), kMuted, rgb(20, 28, 42)};
    case 1: return {std::string(t[vt::status_reconnecting]), kMuted, rgb(20, 28, 42)};
    case 2: return {std::string(t[vt::status_connecting]), kCopperLight, rgb(44, 28, 22)};
    default: return {std::string(t[vt::status_connected]), kGreen, rgb(19, 32, 26)};
  }
}

// Turns a level of 0..1 into a count of lit segments, rounded to the nearest: 0.5 lights 12 of 24,
// while 0.02 gives 0.48 and lights none. The negated comparison also sends a NaN level to zero,
// and a level above 1 stops at the full bar.
int meter_lit_segments(float mic_level, bool mic_muted) {
  if (mic_muted || !(mic_level > 0.0F)) return 0;
  return std::min(kMeterSegments, static_cast<int>(std::lround(mic_level * kMeterSegments)));
}

// The colour depends on where the segment's right end lies in the bar. Indices 0 to 15 take the
// base colour (16/24 is 0.667), 16 to 20 are copper (17/24 is 0.708) and 21 to 23 are red (22/24
// is 0.917). Transmitting changes the base colour alone.
Rgba meter_segment_colour(int index, bool transmitting) {
  const float n = static_cast<float>(index + 1) / kMeterSegments;
  if (n > 0.88F) return kRed;
  if (n > 0.68F) return kCopper;
  return transmitting ? kGreen : kBlue;
}

// Maps -65 dB to the left end and -10 dB to the right end, so -37.5 dB lands at 0.5. Thresholds
// outside that range stay at the nearer end.
float meter_marker_fraction(float threshold_db) { return std::clamp((threshold_db + 65.0F) / 55.0F, 0.0F, 1.0F); }

// The bar's fill is the time left over the invitation's full lifetime: 15 of 60 seconds give 0.25.
// A lifetime of zero is divided as 1 to avoid a division by zero, and the fill stops at 1.
InviteCountdown invite_countdown(const voice::PendingInvite& invite, Clock::steady_time now) {
  InviteCountdown c;
  c.remaining = invite.remaining_secs(now);
  c.fraction = std::min(1.0F, static_cast<float>(c.remaining) / static_cast<float>(std::max<std::uint32_t>(invite.expires_in_secs, 1)));
  return c;
}

Rgba presence_colour(voice::PeerStatus status) {
  switch (status) {
    case voice::PeerStatus::online: return kBlue;
    case voice::PeerStatus::in_battle: return kCopper;
    case voice::PeerStatus::in_voice: return kGreen;
    default: return kMuted;
  }
}

std::string_view presence_word(voice::PeerStatus status, const VoiceTexts& t) {
  switch (status) {
    case voice::PeerStatus::online: return t[vt::online];
    case voice::PeerStatus::in_battle: return t[vt::in_battle];
    case voice::PeerStatus::in_voice: return t[vt::in_voice];
    default: return t[vt::offline];
  }
}

// The page calls this by itself while voice is on and scan_started_at is empty. That field is not
// cleared when the reply arrives, so the automatic scan does not repeat each frame.
void voice_request_device_list(VoicePageState& state, const VoiceTabDeps& deps, Clock::steady_time now) {
  // pending_scan is the guard against a second scan; voice_panel_ui resets it when it receives the
  // lists.
  if (state.pending_scan) return;
  // The channel is shared between the page state and the worker, so it outlives whichever side
  // lets go first. The capacity is the largest possible, so the reply is not turned away for lack
  // of room.
  auto reply = std::make_shared<Channel<voice_audio::DeviceLists>>(std::numeric_limits<std::size_t>::max());
  state.pending_scan = reply;
  state.scan_started_at = now;
  // Copied out of deps because the detached worker may still run after the page's objects are
  // gone; capturing a reference here could leave it dangling.
  auto list = deps.list_devices;
  auto worker = platform::start_thread("dravel_audio_dev_scan", [reply, list] {
    if (list) {
      (void)reply->try_send(list());
    } else {
      voice_audio::voice_device_list_thread(reply);
    }
  });
  // Detached: the worker holds its own copies and ends on its own, and a device query stuck
  // in the audio system must not hold up the window's end. A scan that never starts leaves
  // the receiver in place, so no second scan starts.
  if (worker) worker->detach();
}

// ---------------------------------------------------------------- drawing helpers

namespace voice_draw {

namespace {

// Makes the item just drawn findable by its text.
void name_last_item(std::string_view text) {
  // Text and badges are only painted, so a second item is registered over the same rectangle with
  // an id made from the text. The id also depends on the current id scope: equal texts within one
  // scope get the same id.
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  ImGui::ItemAdd(rect, id);
  // The label is handed on as a C string, and a string_view need not end in a null, so it is
  // copied first.
  const std::string shown(text);
  report_item_label(id, shown.c_str());
}

}  // namespace

// The drawing must come first: name_last_item takes its rectangle from the item drawn last.
void text_item(std::string_view text, float size, Rgba colour, bool wrap, FontFamily family) {
  theme::label(text, size, family, colour, wrap);
  name_last_item(text);
}

void badge_item(std::string_view text, Rgba colour, Rgba fill, Rgba border, float size) {
  theme::badge(text, colour, fill, border, size);
  name_last_item(text);
}

theme::Rect full_frame(Rgba fill, Rgba stroke, float radius, float ml, float mr, float mt, float mb,
                       const std::function<void()>& body) {
  theme::FrameStyle fs;
  fs.fill = fill;
  fs.stroke = {1.0f, stroke};
  fs.corner_radius = radius;
  fs.margin_left = ml;
  fs.margin_right = mr;
  fs.margin_top = mt;
  fs.margin_bottom = mb;
  // The body's width is what remains after both side margins, for example 380 of 400 with margins
  // of 10, and never below zero in a very narrow column.
  const float inner = std::max(0.0f, ImGui::GetContentRegionAvail().x - ml - mr);
  return theme::frame(fs, [&] { theme::with_width(inner, body, true); });
}

void note_box(std::string_view text) {
  full_frame(kInnerFill, rgb(30, 42, 60), 6, 10, 10, 10, 10, [&] { text_item(text, 12.0f, kMuted, true); });
}

// Continues the current line and moves the cursor so that an item of width `total` ends at the
// work area's right edge. With the edge at 800 and a width of 120 it starts at 680. If the line
// already reaches further, the cursor stays put rather than moving back over drawn items.
void align_right(float total) {
  ImGui::SameLine();
  const float right = ImGui::GetCurrentWindow()->WorkRect.Max.x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - total), at.y));
}

bool button(std::string_view text, theme::ButtonKind kind, float min_width, float height, float font_size,
            bool enabled) {
  return theme::show(theme::styled_button(text, kind, min_width, height, font_size, enabled)).clicked;
}

// The right edge is read once here, so a row object must be created in the window and width scope
// in which its items are drawn.
WrapRow::WrapRow(float dx, float dy) : dx_(dx), dy_(dy) { right_ = ImGui::GetCurrentWindow()->WorkRect.Max.x; }

// Call this right before drawing an item of the given width: it measures from the item drawn last,
// so anything drawn in between would shift the row. The item stays on the line if it fits, with
// half a pixel of tolerance for rounding, and otherwise starts a new line dy_ lower.
void WrapRow::next(float width) {
  if (!first_) {
    const float x = ImGui::GetItemRectMax().x + dx_;
    if (x + width <= right_ + 0.5f) {
      ImGui::SameLine(0.0f, dx_);
    } else {
      theme::space_after_item(dy_);
    }
  }
  // The first item is placed at the current cursor, since whatever was drawn before it does not
  // belong to the row.
  first_ = false;
}

// ---------------------------------------------------------------- header

namespace {

void header_status_row(VoiceFrame& f) {
  const StatusBadge b = voice_status_badge(f.snap, f.texts, f.language);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, ImGui::GetStyle().ItemSpacing.y));
  const std::string badge_text = "● " + b.text;
  // The badges sit centred on the 26-high switch.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // Half of the height the badge leaves free: a badge 20 high moves down by 3. A badge taller than
  // the switch is not moved up.
  const float badge_dy = std::max(0.0f, (26.0f - theme::badge_size(badge_text, 11.5f).y) * 0.5f);
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + badge_dy));
  badge_item(badge_text, b.colour, b.fill, b.colour, 11.5f);
  ImGui::SameLine();
  // Takes the cursor back to the row's top, so the offset that centred the badge does not push the
  // switch down as well.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top.y));
  // The state before the click is kept, because the label, the new value and the overlay call
  // below all refer to it. voice_header_ui reads the changed value afterwards, so the controls
  // appear or vanish in the same frame.
  const bool on = f.working.enabled;
  if (button(on ? f.texts[vt::voice_enabled] : f.texts[vt::voice_disabled],
             on ? theme::ButtonKind::confirm : theme::ButtonKind::neutral, 152, 26, 11.5f, true)) {
    f.working.enabled = !on;
    f.flags.changed = true;
    // Voice off ends the banner editing; the overlay stays only for its other parts.
    if (on && f.overlay) (void)f.overlay->swap_voice_banner_edit(false);
  }
  // The identity badge needs both a nickname and a nonzero account id; with either one absent the
  // right side stays empty.
  if (!f.snap.own_nickname.empty() && f.snap.own_account_id != 0) {
    const std::string id_text = f.snap.own_nickname + "  •  ID " + std::to_string(f.snap.own_account_id);
    const ImVec2 size = theme::badge_size(id_text, 11.5f);
    align_right(size.x);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top.y + std::max(0.0f, (26.0f - size.y) * 0.5f)));
    badge_item(id_text, kCopperLight, rgb(34, 22, 10), kCopper, 11.5f);
  }
  ImGui::PopStyleVar();
}

// While the microphone cannot be sent, a line says so whatever the notice does.
void header_capture_failure(VoiceFrame& f) {
  if (!f.live.capture_failed) return;
  theme::add_space(6);
  const std::string line = voice_ui::voice_capture_failure_text(f.live.capture_error, f.language);
  full_frame(rgb(56, 18, 24), kRed, 6, 10, 10, 5, 5, [&] { text_item(line, 11.5f, kRed, true); });
}

void header_notice(VoiceFrame& f) {
  if (!f.snap.notice) return;
  // A notice raised "in the future" (a clock step) cannot be timed and shows.
  if (f.now > f.snap.notice->set_at && f.now - f.snap.notice->set_at >= kVoiceNoticeLifetime) return;
  theme::add_space(6);
  const i18n::Texts& t = i18n::texts(f.language);
  // A server text is shown as it came. The other kinds replace it with a line in the user's
  // language.
  std::string_view line = f.snap.notice->text;
  switch (f.snap.notice->kind) {
    case voice::VoiceNotice::Kind::server_text: break;
    case voice::VoiceNotice::Kind::kicked: line = t.voice_notice_kicked; break;
    case voice::VoiceNotice::Kind::invitation_declined: line = t.voice_notice_invitation_declined; break;
    case voice::VoiceNotice::Kind::invitation_expired: line = t.voice_notice_invitation_expired; break;
  }
  full_frame(rgb(56, 18, 24), kRed, 6, 10, 10, 5, 5, [&] { text_item(std::string(line), 11.5f, kRed, true); });
}

// The button is built first because its width decides whether it still fits on the line; only then
// is it placed and shown.
bool wrapped_button(WrapRow& row, std::string_view text, theme::ButtonKind kind, float min_width, float height,
                    float size, bool enabled) {
  const theme::StyledButton b = theme::styled_button(text, kind, min_width, height, size, enabled);
  row.next(theme::styled_button_width(b));
  return theme::show(b).clicked;
}

void header_controls(VoiceFrame& f) {
  const auto& t = f.texts;
  WrapRow row(8, 6);
  // Labels and colours come from the client's snapshot, not from the click. A click only sends a
  // command, so the button changes once a later snapshot carries the new state.
  const bool mic_muted = f.snap.mic_muted;
  if (wrapped_button(row, mic_muted ? t[vt::unmute_mic] : t[vt::mute_mic],
                     mic_muted ? theme::ButtonKind::danger : theme::ButtonKind::neutral, 124, 30, 11.5f, true))
    f.send(voice::command::ToggleMicMute{});
  const bool sound_muted = f.snap.sound_muted;
  if (wrapped_button(row, sound_muted ? t[vt::unmute_sound] : t[vt::mute_sound],
                     sound_muted ? theme::ButtonKind::danger : theme::ButtonKind::neutral, 104, 30, 11.5f, true))
    f.send(voice::command::ToggleSoundMute{});
  const bool test = f.snap.mic_test;
  if (wrapped_button(row, test ? t[vt::stop_test] : t[vt::test_mic],
                     test ? theme::ButtonKind::current : theme::ButtonKind::neutral, 124, 30, 12.0f, true))
    f.send(voice::command::SetMicTest{!test});
  // Without an overlay the button is still drawn in its neutral form. The overlay test stands
  // after the drawing call in the condition, so the layout stays the same and a click does
  // nothing.
  const bool editing = f.overlay && f.overlay->voice_banner_edit_active();
  if (wrapped_button(row, editing ? t[vt::lock_banner] : t[vt::adjust_banner],
                     editing ? theme::ButtonKind::primary : theme::ButtonKind::neutral, 196, 30, 11.5f, true) &&
      f.overlay)
    (void)f.overlay->swap_voice_banner_edit(!editing);
  // The team button exists only while the snapshot has an arena id, and it is enabled only while
  // connected.
  if (f.snap.arena_id) {
    if (wrapped_button(row, t[vt::team_channel], theme::ButtonKind::confirm, 136, 30, 12.0f, f.connected()))
      f.send(voice::command::JoinTeamRoom{});
  }
}

void header_meter(VoiceFrame& f) {
  const bool muted = f.snap.mic_muted;
  // A muted microphone does not light the frame or the level text, even if the engine still
  // reports that it is transmitting.
  const bool lit_stroke = !muted && f.live.transmitting;
  theme::FrameStyle fs;
  fs.fill = rgb(9, 14, 23);
  fs.stroke = {1.0f, lit_stroke ? kGreen : rgb(42, 48, 61)};
  fs.corner_radius = 6;
  fs.margin_left = fs.margin_right = 10;
  fs.margin_top = fs.margin_bottom = 5;
  const float inner = std::max(0.0f, ImGui::GetContentRegionAvail().x - 20);
  theme::frame(fs, [&] {
    theme::with_width(
        inner,
        [&] {
          ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
          text_item(f.texts[vt::mic_level], 11.5f, kMuted);
          ImGui::SameLine();
          const float avail = ImGui::GetContentRegionAvail().x;
          // Space to the right of the bar is held back for the level text, and more of it while
          // active, when the transmit badge may appear too. With 400 available the bar is 274 wide
          // when active and 320, the upper limit, when not.
          const float w = std::clamp(avail - (f.active ? 126.0f : 58.0f), 80.0f, 320.0f);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          const float line_h = theme::text_size("M", FontFamily::proportional, 11.5f).y;
          const float top = at.y + std::max(0.0f, (line_h - 12.0f) * 0.5f);
          // The draw list does not move the layout cursor, so an empty item reserves the bar's
          // place. Without it the level text would be drawn over the segments.
          ImGui::Dummy(ImVec2(w, std::max(12.0f, line_h)));
          ImDrawList* painter = ImGui::GetWindowDrawList();
          // The 46 is the sum of the 23 gaps of 2 between 24 segments. A bar 320 wide gives
          // segments about 11.4 wide, which with the gaps fill the 320 again.
          const float s = std::max(2.0f, (w - 46.0f) / kMeterSegments);
          const int lit = meter_lit_segments(f.live.mic_level, muted);
          for (int i = 0; i < kMeterSegments; ++i) {
            const float x0 = at.x + static_cast<float>(i) * (s + 2.0f);
            const Rgba c = i < lit ? meter_segment_colour(i, f.live.transmitting) : rgb(22, 31, 46);
            painter->AddRectFilled(ImVec2(x0, top + 1), ImVec2(x0 + s, top + 11), theme::to_u32(c), 2.0f);
          }
          // The threshold marker belongs to voice activation, so push-to-talk hides it. It uses
          // the working copy and so follows a threshold that has not been saved yet.
          if (!f.working.ptt) {
            const float mx = at.x + w * meter_marker_fraction(f.working.vad_threshold_db);
            painter->AddLine(ImVec2(mx, top), ImVec2(mx, top + 13), theme::to_u32(kCopperLight), 1.5f);
          }
          ImGui::SameLine(0.0f, 8.0f);
          ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
          if (f.active && !muted && f.live.transmitting) {
            const std::string_view ok = f.texts[vt::vad_ok];
            badge_item(ok, rgb(167, 243, 208), rgb(12, 54, 40), kGreen, 10.0f);
            ImGui::SameLine();
          }
          // The number appears only while in a room or a microphone test and not muted; a dash
          // stands in otherwise.
          const std::string level = (muted || !f.active)
                                        ? std::string("— dB")
                                        : std::to_string(std::lround(f.live.mic_level_db)) + " dB";
          text_item(level, 11.0f, lit_stroke ? kGreen : kMuted);
          // Ends both spacing changes made in this body; the count must match the pushes above.
          ImGui::PopStyleVar(2);
        },
        true);
  });
}

}  // namespace

void voice_header_ui(VoiceFrame& f, float available_width) {
  // The 28 is the two side margins of 14 that header_card sets; a width of 700 leaves 672. Change
  // the two together.
  const float w = std::max(available_width - 28.0f, 200.0f);
  theme::with_width(
      w,
      [&] {
        header_status_row(f);
        header_capture_failure(f);
        header_notice(f);
        if (f.working.enabled) {
          theme::add_space(8);
          header_controls(f);
          theme::add_space(6);
          header_meter(f);
        }
      },
      true);
}

}  // namespace voice_draw

// ---------------------------------------------------------------- the page

namespace {

// Together with store_working this is the full list of settings the page edits. A new setting must
// be added to both, or its changes are lost at the next frame.
VoiceWorking working_of(const settings::AppConfig& c) {
  VoiceWorking w;
  w.enabled = c.voice_enabled;
  w.team_auto_join = c.voice_team_auto_join;
  w.rnnoise = c.voice_rnnoise_enabled;
  w.audio_cues = c.voice_audio_cues;
  w.ptt = c.voice_ptt_enabled;
  w.ptt_vk = c.voice_ptt_vk;
  w.vad_threshold_db = c.voice_vad_threshold_db;
  w.mic_gain = c.voice_mic_gain;
  w.speaker_volume = c.voice_speaker_volume;
  w.input_device = c.voice_input_device;
  w.output_device = c.voice_output_device;
  w.peer_volumes = c.voice_peer_volumes;
  // A negative fraction means the banner has no place of its own; both must be zero or more to
  // count as custom. store_working writes -1 to both for a reset.
  w.custom_banner = c.voice_banner_x_frac >= 0.0F && c.voice_banner_y_frac >= 0.0F;
  return w;
}

void store_working(settings::AppConfig& c, const VoiceWorking& w, bool reset_banner) {
  c.voice_enabled = w.enabled;
  c.voice_team_auto_join = w.team_auto_join;
  c.voice_rnnoise_enabled = w.rnnoise;
  c.voice_audio_cues = w.audio_cues;
  c.voice_ptt_enabled = w.ptt;
  c.voice_ptt_vk = w.ptt_vk;
  c.voice_vad_threshold_db = w.vad_threshold_db;
  c.voice_mic_gain = w.mic_gain;
  c.voice_speaker_volume = w.speaker_volume;
  c.voice_input_device = w.input_device;
  c.voice_output_device = w.output_device;
  c.voice_peer_volumes = w.peer_volumes;
  // The banner's position is written only on a reset. Otherwise the stored fractions stay as they
  // are, since the working copy holds just whether a custom place exists.
  if (reset_banner) {
    c.voice_banner_x_frac = -1.0F;
    c.voice_banner_y_frac = -1.0F;
  }
}

void header_card(VoiceFrame& f, float available) {
  theme::FrameStyle fs;
  fs.fill = theme::premul(22, 26, 33, 244);
  fs.stroke = {1.0f, rgb(42, 48, 61)};
  fs.corner_radius = 6;
  fs.margin_left = fs.margin_right = 14;
  fs.margin_top = fs.margin_bottom = 11;
  fs.shadow = theme::Shadow{{0, 8}, 18, 0, theme::premul(0, 0, 0, 185)};
  const theme::Rect card = theme::frame(fs, [&] { voice_header_ui(f, available); });
  // The accent underline: a quarter of the card's width under its left part.
  const float len = std::max(3.0f, card.width() / 4.0f);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(card.min.x + 6, card.max.y + 2), ImVec2(card.min.x + 6 + len, card.max.y + 2),
                                      theme::to_u32(kCopper), 2.0f);
  // The underline is painted below the card without taking up layout space, so this gap keeps the
  // next card clear of it.
  theme::add_space(12);
}

void disabled_card(VoiceFrame& f) {
  const auto& t = f.texts;
  titled_card(t[vt::disabled_title], kBlue, [&] {
    text_item(t[vt::disabled_text], 13.0f, kText, true);
    theme::add_space(10);
    full_frame(kInnerFill, rgb(42, 48, 61), 7, 12, 12, 10, 10, [&] {
      for (const std::size_t line : {vt::feature_team, vt::feature_rooms, vt::feature_audio}) {
        theme::label("▸", 13.5f, FontFamily::proportional, kBlue);
        ImGui::SameLine();
        text_item(t[line], 12.0f, kMuted);
      }
    });
    theme::add_space(12);
    // The click does the same as the header's switch: write_back stores it at the end of this
    // frame, and the sections take this card's place in the next one.
    if (button(t[vt::activate], theme::ButtonKind::confirm, 230, 36, 13.0f, true)) {
      f.working.enabled = true;
      f.flags.changed = true;
    }
  });
}

// A section's card; each has an id scope of its own, so equal button texts stay apart.
void section(const char* id, std::string_view title, Rgba accent, const std::function<void()>& body) {
  ImGui::PushID(id);
  // The page's columns spread their items 14 apart; inside a card they sit 8 apart.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
  titled_card(title, accent, body);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void sections(VoiceFrame& f) {
  const auto& t = f.texts;
  // The invites card is there only while invitations wait. The active room and the private room
  // card exclude each other, so one of them is drawn at any time.
  auto column0 = [&] {
    if (!f.snap.invites.empty()) section("invites", t[vt::invites_title], kCopper, [&] { voice_invites_section(f); });
    if (f.snap.current_room) {
      section("room", t[vt::room_title], kGreen, [&] { voice_room_section(f); });
    } else {
      section("private", t[vt::private_title], kBlue, [&] { voice_private_room_section(f); });
    }
    section("allies", t[vt::allies_title], kCopper, [&] { voice_allies_section(f); });
  };
  auto column1 = [&] {
    section("contacts", t[vt::contacts_title], kBlue, [&] { voice_contacts_section(f); });
    section("audio", t[vt::audio_title], kCopper, [&] { voice_audio_section(f); });
  };
  // The third body draws both columns one below the other, using the same two functions, so a
  // section added to a column appears in either arrangement.
  tab_page_voice(column0, column1, [&] {
    column0();
    column1();
  });
}

// Called after the access to the shared settings has ended, with a copy, so announcing does not
// happen inside that access.
void save_now(SettingsWindowApp& app, const settings::AppConfig& copy, std::uint64_t ticket) {
  SettingsTarget target = app.settings_target();
  announce_settings(target, copy, ticket);
}

// A change is stored in the shared settings and applied to the client in the same frame, whether
// it came from a click or a slider. Only the save differs: a click saves now, a slider sets a
// deadline. A frame without changes checks whether a deadline has passed.
void write_back(SettingsWindowApp& app, VoiceFrame& f) {
  VoicePageState& state = f.state;
  const auto& client = f.deps.client;
  if (f.flags.changed || f.flags.deferred) {
    std::uint64_t ticket = 0;
    const settings::AppConfig copy = app.shared_settings()->with([&](settings::AppConfig& c) {
      store_working(c, f.working, f.flags.reset_banner);
      if (client) client->apply_audio_settings(c);
      // The ticket is taken in the same access that makes the copy, so its number matches the
      // state being saved. A deferred change takes none, and the empty config it returns is not
      // used.
      if (f.flags.changed) ticket = settings::take_save_ticket();
      return f.flags.changed ? c : settings::AppConfig{};
    });
    if (f.flags.changed) {
      // This save already contains any slider change still waiting, so the pending deadline is
      // dropped and no second save follows.
      state.save_deadline.reset();
      save_now(app, copy, ticket);
    } else {
      // Each further slider change moves the deadline on. Changes at 0 and 200 ms put it at 550
      // ms, and the first frame without a change from then on saves. The repaint comes 10 ms after
      // the deadline, so an idle window still draws the frame that notices it.
      state.save_deadline = f.now + kVoiceSaveDebounce;
      app.request_repaint_after(kVoiceSaveRepaint);
    }
    // Sent after the settings are stored. The flag is looked at only inside this branch, so code
    // that sets devices_changed must also set changed or deferred.
    if (f.flags.devices_changed) f.send(voice::command::SetDevices{f.working.input_device, f.working.output_device});
  } else if (state.save_deadline && f.now >= *state.save_deadline) {
    state.save_deadline.reset();
    std::uint64_t ticket = 0;
    // Nothing is stored here, as the slider's values went into the shared settings when they
    // changed. The whole current config is copied, including what other pages have changed since.
    const settings::AppConfig copy = app.shared_settings()->with([&](settings::AppConfig& c) {
      ticket = settings::take_save_ticket();
      return c;
    });
    save_now(app, copy, ticket);
  }
}

}  // namespace

void voice_panel_ui(SettingsWindowApp& app, float content_width) {
  const i18n::UiLanguage language = current_language(app.shared_settings());
  // 1.
  const VoiceTexts& texts = voice_texts(language);
  VoicePageState& state = app.voice;
  const VoiceTabDeps& deps = app.deps().voice_tab;
  const Clock::steady_time now = app.now();
  // 2. A scan's reply replaces both lists; an empty or closed channel keeps waiting.
  if (state.pending_scan) {
    if (auto lists = state.pending_scan->try_recv()) {
      state.input_devices = std::move(lists->inputs);
      state.output_devices = std::move(lists->outputs);
      state.pending_scan.reset();
    }
  }
  // 3.
  voice::VoiceSnapshot snap;
  // The state shown when there is no client: voice disabled, no room, no invitations and a silent
  // meter.
  snap.status = voice::status::Disabled{};
  LiveLevels live;
  if (deps.client) {
    snap = deps.client->snapshot();
    // Meter values are read straight from the engine's control block rather than from the
    // snapshot, one by one, so they need not stem from the same instant.
    const auto& ctl = deps.client->engine().control();
    live.mic_level = voice_audio::load(ctl.mic_level);
    live.mic_level_db = voice_audio::load(ctl.mic_level_db);
    live.transmitting = voice_audio::load(ctl.transmitting);
    live.capture_failed = voice_audio::load(ctl.capture_failed);
    if (live.capture_failed) live.capture_error = ctl.capture_error();
  }
  // A capture failure goes to the log once, when it is first seen.
  if (!live.capture_failed) {
    // Forgetting the last error once capture works again lets the same error be logged anew if it
    // returns.
    state.logged_capture_error.clear();
  } else if (live.capture_error != state.logged_capture_error) {
    state.logged_capture_error = live.capture_error;
    app.log().push("Voice capture failed: " + (live.capture_error.empty() ? std::string("no detail") : live.capture_error));
  }
  // 4. Timed repaints only while the game is not in front.
  const bool active = snap.current_room.has_value() || snap.mic_test;
  OverlayPort* overlay = app.deps().overlay.get();
  // The faster rate keeps the microphone meter moving in a room or a test; one frame a second is
  // enough for the invitations' countdown in whole seconds. With neither, the page asks for no
  // timed repaint here.
  if (!(overlay && overlay->is_game_foreground())) {
    if (active) {
      app.request_repaint_after(std::chrono::milliseconds(50));
    } else if (!snap.invites.empty()) {
      app.request_repaint_after(std::chrono::seconds(1));
    }
  }
  // 5.
  VoiceWorking working = app.shared_settings()->with([](const settings::AppConfig& c) { return working_of(c); });
  // 6.
  if (working.enabled && !state.scan_started_at) voice_request_device_list(state, deps, now);

  // The flags start empty in each frame. The cards set them while drawing, and write_back reads
  // them after all cards are done.
  VoiceFlags flags;
  // Contact ages need wall-clock seconds, unlike the steady time used for deadlines and
  // countdowns. A clock set before 1970 counts as zero.
  const std::int64_t unix_now = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(
             (app.deps().clock ? app.deps().clock->system_now() : std::chrono::system_clock::now()).time_since_epoch())
             .count());
  VoiceFrame f{texts, snap, working, flags, state, deps, overlay, live, active, now, unix_now, language};
  theme::with_width(content_width, [&] {
    // 7.
    header_card(f, content_width);
    // 8.
    if (working.enabled) {
      sections(f);
    } else {
      disabled_card(f);
    }
  });
  // 9.
  write_back(app, f);
}

}  // namespace kestrom::gui
