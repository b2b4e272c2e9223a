#pragma once
// The operating system's user-interface language, reduced to what the program speaks.

namespace kestrom::platform {

enum class OsLanguage { english, russian, other };

// Windows: GetUserDefaultUILanguage's primary language. Linux: LC_ALL, LC_MESSAGES, LANG.
OsLanguage os_ui_language();

}  // namespace kestrom::platform
