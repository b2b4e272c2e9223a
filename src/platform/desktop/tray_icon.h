#pragma once
// The notification-area icon with its hidden host window, run on a thread of its own.
// Windows: Shell_NotifyIconW with a hidden top-level window, a two-entry popup menu,
// balloons and the icon put back when Explorer restarts. X11: an XEmbed icon docked in the
// system tray when a tray manager (_NET_SYSTEM_TRAY_S<n>) runs, else no icon.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text/text.h"

namespace kestrom::platform {

using TrayWindow = std::uintptr_t;  // 0: none

struct TrayHostConfig {
  std::string window_class;
  std::string window_title;
  std::string tooltip;
  // The program's logo scaled to width x height (straight RGBA, top row first); the
  // application icon's second choice after icon resource 1. Empty (or no pixels): skipped.
  std::function<std::vector<std::uint8_t>(int width, int height)> logo_rgba;
};

// Called on the tray thread.
struct TrayHostEvents {
  std::function<void()> show;         // left click, double click, the menu's Open
  std::function<void()> second_start; // the show request of a second start
  std::function<void()> exit_chosen;  // the menu's Exit
  std::function<void()> close;        // WM_CLOSE, session end
  std::function<std::pair<std::string, std::string>()> menu_texts;  // "Open", "Exit" in the user's language
  std::function<bool()> icon_deleted;  // true once the icon was removed for good
};

// Creates the host window and the icon on the calling thread, calls `ready` with the window
// (0 when no tray could be made; the function then returns), and handles the window's
// messages until the window is closed by tray_remove_icon.
void tray_host_run(const TrayHostConfig& config, TrayHostEvents events, const std::function<void(TrayWindow)>& ready);

// Removes the icon and closes the host window; from any thread.
void tray_remove_icon(TrayWindow window, std::string_view tooltip);

// A balloon notice on the icon; from any thread. Nothing where the tray has none.
void tray_show_balloon(TrayWindow window, std::string_view tooltip, std::string_view title, std::string_view text);

// Whether the host window also takes the show request of a second start (Windows: it has
// the single-instance window's class and title).
bool tray_takes_show_signal();

// ---- field texts, cut in UTF-16 units so that each field stays zero-terminated ----
inline std::u16string cut_units(std::u16string s, std::size_t max_units) {
  if (s.size() > max_units) {
    s.resize(max_units);
    // Never leave half of a surrogate pair at the end.
    if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) s.pop_back();
  }
  return s;
}
inline std::u16string tray_tooltip_units(std::string_view tooltip) {
  return cut_units(text::utf8_to_utf16(tooltip), 127);
}
inline std::u16string balloon_title_units(std::string_view title) {
  std::string t(title);
  for (char& c : t) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return cut_units(text::utf8_to_utf16(t), 63);
}
inline std::u16string balloon_text_units(std::string_view body) {
  std::string t;
  for (char c : body) {
    if (c != '\r') t.push_back(c);
  }
  return cut_units(text::utf8_to_utf16(t), 255);
}

}  // namespace kestrom::platform
