#include "gui/toolkit/glyphs.h"

#include "i18n/texts.h"

namespace kestrom::gui {

namespace {

// Symbols of texts kept outside the records (status lines, buttons, the emoji tag palette).
constexpr std::string_view kExtraSymbols =
    "✓✗✕●■▪▶◀▸★⚠✨☠☣⚔⚡⬇↓→↺⟲⏺ⓘ➕"
    "🎬📋🔔🚀📨🗑🛡🛠🎨😊🔒👁🎉💀🔥🎯🤡💩🐍💢🚩💣🪓🐺🦈🦂👺👹🚨💔🧨🙈";

}  // namespace

void add_interface_glyphs(GlyphSet& glyphs) {
  glyphs.add_text(kExtraSymbols);
  for (auto language : {i18n::UiLanguage::ukrainian, i18n::UiLanguage::english, i18n::UiLanguage::russian}) {
    const i18n::Texts& t = i18n::texts_for(language);
    for (const auto& field : i18n::text_fields()) glyphs.add_text(t.*field.member);
  }
}

}  // namespace kestrom::gui
