#pragma once
// The Voice tab: the header card (status, voice switch, controls, microphone meter) and the
// section cards (invites, private or active room, allies, contacts and squads, audio settings).
// Each frame it copies the voice client's state, draws from that copy, sends clicks as voice
// commands without waiting and writes the voice settings back (a click saves at once, a slider
// 350 ms after its last change).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "common/clock.h"
#include "gui/theme/theme.h"
#include "i18n/texts.h"
#include "voice_audio/engine.h"
#include "voice_client/voice_client.h"

namespace kestrom::gui {

class SettingsWindowApp;

// What the page needs from start-up: the voice client (none: the page shows a client that
// never connects) and the device lister the scan worker runs (empty: the platform's devices).
struct VoiceTabDeps {
  std::optional<voice::VoiceClient> client;
  std::function<voice_audio::DeviceLists()> list_devices;
};

// The page's state across frames and tab switches, owned by the window.
struct VoicePageState {
  std::shared_ptr<Channel<voice_audio::DeviceLists>> pending_scan;  // set while a scan runs
  std::string room_name_input;
  std::string group_name_input;  // shared by the active room's Save and the contacts' Save Group
  std::vector<std::string> input_devices;
  std::vector<std::string> output_devices;
  std::optional<Clock::steady_time> scan_started_at;
  std::optional<Clock::steady_time> save_deadline;
  std::set<std::uint32_t> selected_contacts;
  std::uint8_t contacts_tab = 0;  // 0 Recent, 1 Groups
};

inline constexpr std::chrono::milliseconds kVoiceSaveDebounce{350};
inline constexpr std::chrono::milliseconds kVoiceSaveRepaint{360};
inline constexpr std::chrono::seconds kVoiceNoticeLifetime{12};

// The tab's 80 texts of one language, by field number.
inline constexpr std::size_t kVoiceTextCount = 80;
using VoiceTexts = std::array<std::string_view, kVoiceTextCount>;
const VoiceTexts& voice_texts(i18n::UiLanguage language);

namespace vt {
enum : std::size_t {
  invites_title = 0,
  room_title = 1,
  private_title = 2,
  allies_title = 3,
  contacts_title = 4,
  audio_title = 5,
  recent = 6,
  groups = 7,
  accept_f8 = 8,
  decline_f9 = 9,
  auto_join = 10,
  noise_suppression = 11,
  audio_cues = 12,
  status_disabled = 13,
  status_reconnecting = 14,
  status_connecting = 15,
  status_connected = 16,
  voice_enabled = 17,
  voice_disabled = 18,
  mute_mic = 19,
  unmute_mic = 20,
  mute_sound = 21,
  unmute_sound = 22,
  test_mic = 23,
  stop_test = 24,
  adjust_banner = 25,
  lock_banner = 26,
  team_channel = 27,
  mic_level = 28,
  vad_ok = 29,
  private_note = 30,
  room_name_hint = 31,
  create = 32,
  lock = 33,
  unlock = 34,
  leave = 35,
  save = 36,
  invite = 37,
  start_room = 38,
  save_group = 39,
  call = 40,
  refresh = 41,
  remove = 42,
  allies_empty = 43,
  group_name_hint = 44,
  disabled_title = 45,
  disabled_text = 46,
  microphone = 47,
  output = 48,
  system_default = 49,
  mode_vad = 50,
  mode_ptt = 51,
  ptt_key = 52,
  vad_threshold = 53,
  mic_gain = 54,
  master_volume = 55,
  hotkey_accept = 56,
  hotkey_decline = 57,
  hotkey_mute = 58,
  hotkey_talk = 59,
  feature_team = 60,
  no_recent = 61,
  no_groups = 62,
  online = 63,
  in_battle = 64,
  in_voice = 65,
  offline = 66,
  kind_team = 67,
  kind_locked = 68,
  kind_invite_only = 69,
  speaking = 70,
  muted = 71,
  owner = 72,
  squad = 73,
  feature_rooms = 74,
  banner_note = 75,
  feature_audio = 76,
  activate = 77,
  banner_edit_note = 78,
  reset_banner = 79,
};
}  // namespace vt

// The push-to-talk keys the user can pick, in list order.
struct PttKeyOption {
  std::uint32_t code;
  std::string_view name;
};
inline constexpr std::array<PttKeyOption, 7> kPttKeys{{{0x56, "V"},
                                                       {0x46, "F"},
                                                       {0x42, "B"},
                                                       {0x14, "CapsLock"},
                                                       {0xA4, "Left Alt"},
                                                       {0x05, "Mouse4"},
                                                       {0x06, "Mouse5"}}};
// The table name of a code; a code outside the table is shown as "V".
std::string_view ptt_key_name(std::uint32_t code);

// A contact's age: "" (never), "< 1m", "{}m", "{}h" or "{}d" for the Unix time `t` at `now`.
std::string voice_time_ago(std::int64_t t, std::int64_t now);

// The header's status badge: text (after "● ") and colours.
struct StatusBadge {
  std::string text;
  theme::Rgba colour;
  theme::Rgba fill;
};
StatusBadge voice_status_badge(const voice::VoiceConnStatus& status, const VoiceTexts& texts);

// The microphone meter: lit segments (of 24), a segment's colour, the threshold marker's place
// (0..1 of the bar).
inline constexpr int kMeterSegments = 24;
int meter_lit_segments(float mic_level, bool mic_muted);
theme::Rgba meter_segment_colour(int index, bool transmitting);
float meter_marker_fraction(float threshold_db);

// An invitation's countdown at `now`: whole seconds left and the bar's fill (0..1).
struct InviteCountdown {
  std::uint32_t remaining = 0;
  float fraction = 0;
};
InviteCountdown invite_countdown(const voice::PendingInvite& invite, Clock::steady_time now);

// A presence status's colour and word.
theme::Rgba presence_colour(voice::PeerStatus status);
std::string_view presence_word(voice::PeerStatus status, const VoiceTexts& texts);

// Starts a device scan on its own thread unless one is running.
void voice_request_device_list(VoicePageState& state, const VoiceTabDeps& deps, Clock::steady_time now);

// Draws the Voice page for one frame and writes its settings back.
void voice_panel_ui(SettingsWindowApp& app, float content_width);

}  // namespace kestrom::gui
