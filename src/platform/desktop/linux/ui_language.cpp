#include "platform/desktop/ui_language.h"

#include <string>
#include <string_view>

#include "platform/files/paths.h"

namespace kestrom::platform {

namespace {

// "ru", "ru_RU.UTF-8", "ru@latin": the language code is what stands before '_', '.', '@'.
bool has_language(std::string_view locale, std::string_view code) {
  if (locale.size() < code.size()) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = locale[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != code[i]) return false;
  }
  if (locale.size() == code.size()) return true;
  const char next = locale[code.size()];
  return next == '_' || next == '.' || next == '@' || next == '-';
}

}  // namespace

OsLanguage os_ui_language() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = get_env(variable);
    if (!value || value->empty()) continue;
    if (has_language(*value, "en")) return OsLanguage::english;
    if (has_language(*value, "ru")) return OsLanguage::russian;
    return OsLanguage::other;  // "C", "POSIX" and every other language
  }
  return OsLanguage::other;
}

}  // namespace kestrom::platform
