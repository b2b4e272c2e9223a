#pragma once
// What the Voice page's header and sections share for one frame: the snapshot copy, the
// working copy of the voice settings, the frame's flags and the small drawing helpers.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"
#include "gui/tabs/voice/voice_tab.h"
#include "gui/window/window_ports.h"

namespace kestrom::gui::voice_draw {

// The voice settings the page edits, copied out of the record at the start of a frame.
struct VoiceWorking {
  bool enabled = false;
  bool team_auto_join = false;
  bool rnnoise = true;
  bool audio_cues = true;
  bool ptt = false;
  std::uint32_t ptt_vk = 0x56;
  float vad_threshold_db = -45.0F;
  float mic_gain = 1.0F;
  float speaker_volume = 1.0F;
  std::string input_device;
  std::string output_device;
  std::map<std::uint32_t, float> peer_volumes;
  bool custom_banner = false;
};

struct VoiceFlags {
  bool changed = false;
  bool deferred = false;
  bool devices_changed = false;
  bool reset_banner = false;
};

struct LiveLevels {
  float mic_level = 0;
  float mic_level_db = -96.0F;
  bool transmitting = false;
  bool capture_failed = false;
  std::string capture_error;
};

// Everything one frame of the page works on.
struct VoiceFrame {
  const VoiceTexts& texts;
  const voice::VoiceSnapshot& snap;
  VoiceWorking& working;
  VoiceFlags& flags;
  VoicePageState& state;
  const VoiceTabDeps& deps;
  OverlayPort* overlay;
  LiveLevels live;
  bool active = false;
  Clock::steady_time now{};
  std::int64_t unix_now = 0;
  i18n::UiLanguage language = i18n::UiLanguage::ukrainian;

  bool connected() const { return std::holds_alternative<voice::status::Connected>(snap.status); }
  void send(voice::VoiceCommand cmd) const {
    if (deps.client) deps.client->send(std::move(cmd));
  }
};

using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

inline constexpr Rgba kText = theme::palette::text;
inline constexpr Rgba kMuted = theme::palette::muted_text;
inline constexpr Rgba kCopper = theme::palette::accent;
inline constexpr Rgba kCopperLight = theme::palette::accent_light;
inline constexpr Rgba kBlue = theme::palette::soft_blue;
inline constexpr Rgba kGreen = theme::palette::soft_green;
inline constexpr Rgba kRed = theme::palette::soft_red;
inline constexpr Rgba kInnerFill = theme::palette::inner_fill;

// A label tests can find by its text.
void text_item(std::string_view text, float size, Rgba colour, bool wrap = false,
               FontFamily family = FontFamily::proportional);
// A framed label (badge) tests can find by its text.
void badge_item(std::string_view text, Rgba colour, Rgba fill, Rgba border, float size);
// A frame as wide as the space it is drawn in.
theme::Rect full_frame(Rgba fill, Rgba stroke, float radius, float mx_left, float mx_right, float my_top,
                       float my_bottom, const std::function<void()>& body);
// The note box of an empty list.
void note_box(std::string_view text);
// Moves the next item onto this row, `total` wide against the right edge of the space.
void align_right(float total);
// Lays items out left to right, starting a new line when the next one does not fit.
class WrapRow {
 public:
  WrapRow(float dx, float dy);
  // Before each item of `width`.
  void next(float width);

 private:
  float dx_, dy_;
  float right_ = 0;
  bool first_ = true;
};
// One button; whether it was clicked.
bool button(std::string_view text, theme::ButtonKind kind, float min_width, float height, float font_size,
            bool enabled);

// The header card's contents.
void voice_header_ui(VoiceFrame& f, float available_width);
// The sections' bodies (the page draws the cards around them).
void voice_invites_section(VoiceFrame& f);
void voice_private_room_section(VoiceFrame& f);
void voice_allies_section(VoiceFrame& f);
void voice_room_section(VoiceFrame& f);
void voice_contacts_section(VoiceFrame& f);
void voice_audio_section(VoiceFrame& f);

}  // namespace kestrom::gui::voice_draw
