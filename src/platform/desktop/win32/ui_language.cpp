#include "platform/desktop/ui_language.h"

#include <windows.h>

namespace kestrom::platform {

OsLanguage os_ui_language() {
  switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
    case LANG_ENGLISH: return OsLanguage::english;
    case LANG_RUSSIAN: return OsLanguage::russian;
    default: return OsLanguage::other;
  }
}

}  // namespace kestrom::platform
