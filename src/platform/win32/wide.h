#pragma once
// UTF-8 <-> the system's wide strings, for the Win32 implementation files only.
#include <optional>
#include <string>
#include <string_view>

#include "common/text/text.h"

namespace kestrom::platform::win {

inline std::wstring widen(std::string_view utf8) {
  const std::u16string u16 = text::utf8_to_utf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

// Unpaired surrogates become U+FFFD.
inline std::string narrow(std::wstring_view wide) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Empty when the text is not well-formed UTF-16.
inline std::optional<std::string> narrow_strict(std::wstring_view wide) {
  return text::utf16_to_utf8_strict(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Text of a Win32 error code, for error messages.
std::string error_text(unsigned long code);

}  // namespace kestrom::platform::win
