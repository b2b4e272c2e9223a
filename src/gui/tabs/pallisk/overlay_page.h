#pragma once
// The Overlay (Pallisk) page's frame: the note card above the tab's sections, the reset
// button below them, and the settings edit cycle around the page.
#include <string_view>

#include "gui/window/window_ports.h"
#include "i18n/language.h"
#include "i18n/texts.h"
#include "settings/app_config.h"

namespace kestrom::gui {

// What the page's sections edit in one frame.
struct OverlayPageEdit {
  settings::AppConfig& copy;
  const i18n::Texts& texts;
  OverlayPort* overlay = nullptr;
  bool changed = false;
};

// The note shown above the page, per language.
std::string_view overlay_page_note(i18n::UiLanguage language);

// The Overlay page's own settings back to their defaults; every other setting is kept.
void reset_overlay_tab_defaults(settings::AppConfig& copy);

// Reset button: the defaults into the copy, the default balance position to the overlay at
// once, and the balance panel's edit mode left.
void reset_overlay_page(OverlayPageEdit& edit);

// One column of the page's sections (0 left, 1 right); the sections draw themselves here.
void tab_overlay_body(int column, OverlayPageEdit& edit);

}  // namespace kestrom::gui
