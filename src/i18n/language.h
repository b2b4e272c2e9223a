#pragma once
// The interface language: 0 Ukrainian, 1 English, 2 Russian. Per-language tables are
// indexed in this order.
#include <cstdint>
#include <string_view>

namespace kestrom::i18n {

enum class UiLanguage : std::uint8_t { ukrainian = 0, english = 1, russian = 2 };

// Trimmed and lower-cased: "en", "eng", "english" -> English; "ru", "rus", "russian" ->
// Russian; anything else -> Ukrainian.
UiLanguage parse_language(std::string_view text);

// The process-wide current language, written once at start before other threads exist.
UiLanguage current_language();
void set_current_language(UiLanguage language);

// Chooses among the three language fields a record brings with it (a catalogue pack's
// name or description, as its server sent them). Not a text lookup: the program's own
// texts are rows of data/texts.tsv, read through texts().
template <class T>
const T& field_in_language(UiLanguage language, const T& uk, const T& en, const T& ru) {
  switch (language) {
    case UiLanguage::english: return en;
    case UiLanguage::russian: return ru;
    default: return uk;
  }
}

}  // namespace kestrom::i18n

namespace kestrom::i18n {
// The settings window's title, also the application's display name in the shell.
std::string_view app_window_title(UiLanguage language);
}  // namespace kestrom::i18n
