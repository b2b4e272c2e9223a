#pragma once
// The Clans tab: the enemy clans of the settings record with an emoji each. Its state lives
// in the window's application object for the window's lifetime and is never saved; the
// list itself is the settings record's, edited on a copy and written back at each change.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "common/clock.h"
#include "gui/tabs/clans/clan_rules.h"
#include "gui/window/gui_event.h"
#include "gui/theme/theme.h"
#include "gui/toolkit/window_host.h"
#include "gui/window/window_ports.h"
#include "i18n/texts.h"
#include "settings/app_config.h"
#include "settings/config_store.h"

namespace kestrom::gui {

class SettingsWindowApp;
struct SettingsTarget;

// Emoji textures of the window by (emoji, pixel size); an entry without a texture remembers
// that no picture could be made. Emptied whole once it holds 128 entries; the textures it
// drops are destroyed before the next frame draws.
class EmojiTextureCache {
 public:
  static constexpr std::size_t kCapacity = 128;
  using Render = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view emoji, std::uint32_t size)>;

  std::optional<ImTextureID> get(TextureMaker* textures, std::string_view text, std::uint32_t size,
                                 const Render& render);
  std::size_t size() const { return entries_.size(); }
  // Destroys the textures of earlier clears (call before the frame's drawing).
  void release_retired(TextureMaker* textures);
  void destroy_all(TextureMaker* textures);

 private:
  std::map<std::pair<std::string, std::uint32_t>, std::optional<ImTextureID>> entries_;
  std::vector<ImTextureID> retired_;
};

struct ClanStatus {
  std::string text;
  theme::Rgba colour;
};

struct ClansTabState {
  std::string search_text;
  std::optional<Clock::steady_time> search_deadline;
  std::uint64_t search_generation = 0;
  bool searching = false;
  std::vector<ClanSearchEntry> suggestions;
  std::optional<std::string> search_error;  // as the request reported it; worded when drawn
  std::string emoji_input = std::string(kDefaultClanEmoji);
  std::optional<ClanStatus> status;
  std::optional<std::size_t> edited_row;
  std::string row_emoji_buffer;
  EmojiTextureCache emoji_textures;
  std::optional<ImGuiID> cursor_to_end;  // a field whose text cursor goes to the end once it has focus
  float list_height = 0;  // the list's drawn height, for its scroll area
};

inline constexpr std::chrono::milliseconds kClanSearchPause{380};

// Stores an edited copy of the record (only the fields it changed), raises the revision,
// publishes the reporter's snapshot, saves config.json and asks the overlay to redraw.
void clans_tab_commit_change(const SettingsTarget& target, const settings::AppConfig& base,
                             const settings::AppConfig& edited);

// Adds one clan (tag normalised; duplicates by tag refused) and sets the status line.
void add_enemy_clan(SettingsWindowApp& app, std::string_view tag, std::string_view name, std::uint32_t clan_id,
                    std::string_view emoji);
// Starts a search for the field's text, or clears the search state when it is too short.
void start_clan_search(SettingsWindowApp& app);
// The field's text changed (status and error cleared; a deadline 380 ms on, or the
// suggestions cleared under 2 characters).
void clan_search_edited(SettingsWindowApp& app);
// Once per frame from the window's logic: the deadline passing starts the search.
void clan_search_tick(SettingsWindowApp& app);
// A search's result, drained by the window.
void handle_clan_search_result(ClansTabState& state, events::ClanSearchResult result);
// A failed search's message in the language of `texts`.
std::string clan_search_error_text(std::string_view message, const i18n::Texts& texts);

// The picture of the text's first emoji at `size` pixels (none: no emoji, no picture).
std::optional<ImTextureID> emoji_texture_for(SettingsWindowApp& app, std::string_view text, std::uint32_t size);

// The emoji marker input (`id` names its field); whether the value changed this frame.
bool emoji_picker(SettingsWindowApp& app, std::string& value, std::string_view id, bool compact);

// The Clans page (add card and the list card).
void show_clans_page(SettingsWindowApp& app, float content_width);

}  // namespace kestrom::gui
