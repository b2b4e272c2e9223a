#pragma once
// The 36 crew-voice events the studio offers, in the order the studio lists them, with
// their titles and the default phrase of a new spoken clip.
#include <array>
#include <cstdint>
#include <string_view>

#include "i18n/language.h"
#include "i18n/texts.h"

namespace kestrom::studio {

using i18n::UiLanguage;

struct VoiceEventInfo {
  std::string_view id;  // the game's event name
  std::string_view i18n::Texts::*title_text;   // the event's title
  std::string_view i18n::Texts::*phrase_text;  // the default phrase of a new spoken clip
  std::uint64_t category = 0;  // 1 battle and shots, 2 ammo/fuel/fire, 3 modules, 4 crew
  std::string_view title(UiLanguage language) const;
};

const std::array<VoiceEventInfo, 36>& voice_events();
const VoiceEventInfo* find_voice_event(std::string_view id);

// Exact comparison; an id outside the table gives the generic phrase.
std::string_view studio_default_phrase(std::string_view event_id, UiLanguage language);

}  // namespace kestrom::studio
