#pragma once
// The interface language as the settings window uses it: the current language from the
// shared settings, the painted flags, the region parser and the language drop-down.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "i18n/language.h"
#include "settings/config_store.h"

namespace kestrom::i18n {

// A 24 x 16 RGBA picture, rows top to bottom, premultiplied bytes.
struct FlagImage {
  static constexpr int width = 24;
  static constexpr int height = 16;
  std::array<std::uint8_t, width * height * 4> rgba{};
  std::array<std::uint8_t, 4> pixel(int x, int y) const;
};
FlagImage render_flag_icon(UiLanguage language);

// "asia"; "na" for "na" and "com"; "eu" for everything else.
std::string_view parse_region_code(std::string_view text);

}  // namespace kestrom::i18n

namespace kestrom::gui {

using i18n::UiLanguage;

// One row of the picker per language, in the language order.
struct LanguageRow {
  UiLanguage language;
  std::string_view code;   // stored form
  std::string_view name;
  std::string_view short_code;
  std::string_view flag_texture;
};
const std::array<LanguageRow, 3>& language_rows();
const LanguageRow& language_row(UiLanguage language);
// "English (EN)".
std::string language_label(UiLanguage language);

// Locks the settings and parses their language.
UiLanguage current_language(const settings::SharedSettings& shared);
// Sets the stored language code under the lock and returns a copy of the record, with the
// save ticket taken under that lock (settings::take_save_ticket).
struct LanguageWrite {
  settings::AppConfig copy;
  std::uint64_t ticket = 0;
};
LanguageWrite set_language(const settings::SharedSettings& shared, UiLanguage language);

// The flag textures, made once by the window; without the Ukrainian one no flag is drawn.
struct FlagTextures {
  std::optional<ImTextureID> uk, en, ru;
  std::optional<ImTextureID> of(UiLanguage language) const;
  bool usable() const { return uk.has_value(); }
};

class TextureMaker;
// Uploads the three flags (linear filtering, clamped edges, no mipmaps), once per window.
// The pictures are premultiplied; the painter blends straight alpha, so they are converted
// on the way.
FlagTextures make_flag_textures(TextureMaker& maker);

// What the picker needs of the window's application object.
class LanguagePickerHost {
 public:
  virtual ~LanguagePickerHost() = default;
  virtual const settings::SharedSettings& shared_settings() const = 0;
  virtual const FlagTextures& flag_textures() const = 0;
  // After the new code is in the shared settings (`copy` is the record as written, `ticket`
  // its save ticket): count the revision, save with the ticket (an older copy never replaces
  // a newer file), reword the cached status texts, retitle the window, refresh the overlay.
  virtual void language_changed(UiLanguage language, const settings::AppConfig& copy, std::uint64_t ticket) = 0;
};

// The drop-down with flags; ids in use: "header_lang_combo", "mandatory_lang_combo".
// Returns true in the frame in which the language changed.
bool language_picker(const char* id, LanguagePickerHost& host);

}  // namespace kestrom::gui
