#pragma once
// Contents of two hover tooltips of the window's chrome: the enlarged logo and the card of
// what changed in this release.
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace kestrom::gui {

inline constexpr std::string_view version_badge = "v1.4.5";

// Per language index (0 Ukrainian, 1 English, anything else Russian).
std::string_view whats_new_title_template(int language);
std::string_view whats_new_items_text(int language);
std::string whats_new_heading(int language);  // the template filled with the version
// Split at ";", trimmed, trailing dots removed, empty pieces skipped.
std::vector<std::string> whats_new_items(std::string_view text);

void show_logo_preview(ImTextureID logo);
void show_whats_new(int language);
void whats_new_item_row(std::string_view item);

}  // namespace kestrom::gui
