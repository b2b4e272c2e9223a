#pragma once
// The system clipboard as text: the Windows clipboard (CF_UNICODETEXT); on X11 the
// CLIPBOARD selection, held by a small window of the program that answers requests until
// another program takes the selection.
#include <optional>
#include <string>
#include <string_view>

namespace kestrom::platform {

// True when the text is on the clipboard.
bool clipboard_set_text(std::string_view utf8);
// The clipboard's text; none when it holds no text or cannot be read. Invalid UTF-16
// becomes U+FFFD.
std::optional<std::string> clipboard_get_text();

// The simple beep (MessageBeep(0xFFFFFFFF)); the display's bell on X11, nothing without one.
void message_beep_simple();

}  // namespace kestrom::platform
