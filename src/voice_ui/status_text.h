#pragma once
// The voice texts that come from the connection and the audio engine, as the user reads them:
// the known transport texts in the user's language with the technical detail after them.
#include <optional>
#include <string>
#include <string_view>

#include "i18n/language.h"
#include "voice_client/voice_state.h"

namespace kestrom::voice_ui {

// A failed attempt's text (`status::Failed`): the step in the user's language, then
// ": " and the underlying error's text where there is one. Texts this does not know (a close
// reason, the server's own refusal) come back as they are.
std::string voice_failure_text(std::string_view text, i18n::UiLanguage language);

// What the status badge says after "● " beyond the plain states: for `Failed` "! " and the
// failure text; for `Connected` to a server that takes no voice datagrams "! " and "voice
// unavailable on this server"; nothing otherwise.
std::optional<std::string> voice_status_problem(const voice::VoiceSnapshot& snap, i18n::UiLanguage language);

// The line shown while the microphone cannot be sent (the encoder failed), with its detail.
std::string voice_capture_failure_text(std::string_view detail, i18n::UiLanguage language);

}  // namespace kestrom::voice_ui
