/*
 * Rewords voice errors for the user. `voice_failure_text` matches a text against a fixed table of
 * English prefixes and swaps the prefix for the translated one, keeping what follows;
 * `voice_status_problem` uses it for a failed status and has its own line for a connection without
 * datagrams. The capture text only joins a translated line with its detail.
 */
#include "voice_ui/status_text.h"

#include <variant>

#include "i18n/texts.h"

namespace kestrom::voice_ui {

namespace {

// The connection's own texts (English, as the transport code writes them), the field that says
// the same in the user's language, and whether an error's text follows after ": ". The more
// particular texts come first.
struct KnownText {
  std::string_view english;
  // A pointer to a member, so one table serves every language: `t.*k.field` picks the text from
  // the `Texts` of the language asked for.
  std::string_view i18n::Texts::*field;
  bool detail;
};

constexpr KnownText kKnown[] = {
    {"Voice server handshake failed: certificate rejected", &i18n::Texts::voice_err_certificate, true},
    {"Voice server handshake failed", &i18n::Texts::voice_err_handshake, true},
    {"Voice security setup failed", &i18n::Texts::voice_err_security, true},
    {"Voice connection init failed", &i18n::Texts::voice_err_init, true},
    {"Voice server lookup failed", &i18n::Texts::voice_err_lookup, true},
    {"Voice server address unavailable", &i18n::Texts::voice_err_no_address, false},
    {"Network socket error", &i18n::Texts::voice_err_socket, true},
    {"Voice server connection failed", &i18n::Texts::voice_err_connect, true},
    {"Voice server connection timed out", &i18n::Texts::voice_err_timed_out, false},
    {"Open control stream timeout", &i18n::Texts::voice_err_stream_timeout, false},
    {"Open control stream error", &i18n::Texts::voice_err_stream, true},
    {"Auth send error", &i18n::Texts::voice_err_auth_send, true},
};

}  // namespace

std::string voice_failure_text(std::string_view text, i18n::UiLanguage language) {
  const i18n::Texts& t = i18n::texts(language);
  for (const KnownText& k : kKnown) {
    if (!text.starts_with(k.english)) continue;
    const std::string_view rest = text.substr(k.english.size());
    if (!k.detail) {
      // An entry without detail must match the whole text, so that no trailing words are dropped.
      if (!rest.empty()) continue;
      return std::string(t.*k.field);
    }
    // The separator must follow at once, or the search goes on. "Voice server handshake failed:
    // certificate rejected" with nothing after it fails the first entry here and matches the
    // second, which gives the handshake text plus ": certificate rejected".
    if (!rest.starts_with(": ")) continue;
    return std::string(t.*k.field) + std::string(rest);
  }
  return std::string(text);
}

std::optional<std::string> voice_status_problem(const voice::VoiceSnapshot& snap, i18n::UiLanguage language) {
  if (const auto* failed = std::get_if<voice::status::Failed>(&snap.status)) {
    return "! " + voice_failure_text(failed->text, language);
  }
  if (std::holds_alternative<voice::status::Connected>(snap.status) && snap.datagrams_unavailable) {
    return "! " + std::string(i18n::texts(language).voice_unavailable);
  }
  return std::nullopt;
}

std::string voice_capture_failure_text(std::string_view detail, i18n::UiLanguage language) {
  std::string line(i18n::texts(language).voice_capture_failed);
  if (!detail.empty()) line += ": " + std::string(detail);
  return line;
}

}  // namespace kestrom::voice_ui
