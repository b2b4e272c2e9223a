#include "i18n/language.h"

#include <atomic>
#include <string>

#include "common/text/text.h"

namespace kestrom::i18n {

UiLanguage parse_language(std::string_view text) {
  const std::string word = kestrom::text::to_lower(kestrom::text::trim(text));
  if (word == "en" || word == "eng" || word == "english") return UiLanguage::english;
  if (word == "ru" || word == "rus" || word == "russian") return UiLanguage::russian;
  return UiLanguage::ukrainian;
}

namespace {
std::atomic<std::uint8_t> g_current{0};
}

UiLanguage current_language() { return static_cast<UiLanguage>(g_current.load(std::memory_order_relaxed)); }

void set_current_language(UiLanguage language) {
  g_current.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

}  // namespace kestrom::i18n

namespace kestrom::i18n {
std::string_view app_window_title(UiLanguage) { return "Kestrom Overlay — Pallisk"; }
}  // namespace kestrom::i18n
