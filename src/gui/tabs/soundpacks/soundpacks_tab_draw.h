#pragma once
// Drawing pieces the Sound packs page, its pack cards and the publish dialog share.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "gui/theme/theme.h"
#include "gui/theme/widgets.h"
#include "i18n/language.h"
#include "soundpacks/catalog.h"

namespace kestrom::gui {

namespace sp_draw {
// A label tests can find by its text.
void text_item(std::string_view text, float size, theme::Rgba colour, bool wrap,
               theme::FontFamily family = theme::FontFamily::proportional);
// A themed button; whether it was clicked.
bool button(std::string_view text, theme::ButtonKind kind, float min_width, float height, float font, bool enabled);
// A framed box with margins left, right, top, bottom.
theme::Rect box(theme::Rgba fill, theme::Rgba stroke, float radius, float ml, float mr, float mt, float mb,
                const std::function<void()>& body, std::optional<theme::Shadow> shadow = std::nullopt);
// A short accent line under `under`, then `space` points of room.
void accent_underline(const theme::Rect& under, float space);
void spinner(float size, theme::Rgba colour);
}  // namespace sp_draw

// What a pack card knows for one frame.
struct PackCardContext {
  i18n::UiLanguage language = i18n::UiLanguage::english;
  bool installed = false;
  bool playing = false;
  bool preview_loading = false;
  bool installing = false;
  bool busy = false;
  bool client_selected = false;
  bool has_backup = false;
  std::optional<ImTextureID> cover;
  // While this card's pack downloads: how far it got.
  std::shared_ptr<const soundpacks::DownloadProgress> download;
};

// At most one per card per frame, each kind in its own slot.
struct PackCardRequest {
  std::optional<soundpacks::SoundPackItem> install;
  std::optional<std::pair<std::string, std::uint8_t>> rate;
  std::optional<soundpacks::SoundPackItem> preview;
  bool restore = false;
  bool cancel_download = false;
};

// "Downloading 40% · 2.00 MB / 5.00 MB" (without a known size: "Downloading 2.00 MB").
std::string download_progress_text(const soundpacks::DownloadProgress& progress, i18n::UiLanguage language);

void pack_card(const soundpacks::SoundPackItem& pack, const PackCardContext& ctx, PackCardRequest& request);

enum class CatalogueCard { loading, failure, empty };
void catalogue_state_card(CatalogueCard kind, i18n::UiLanguage language, std::string_view failure_text);

}  // namespace kestrom::gui
