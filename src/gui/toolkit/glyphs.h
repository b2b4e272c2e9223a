#pragma once
// The glyphs the settings window needs beyond the base blocks: every text record of every
// language, plus the symbols and emoji that the window's own literals use (status marks,
// bullets, the clan tag emoji).
#include "gui/toolkit/fonts.h"

namespace kestrom::gui {

void add_interface_glyphs(GlyphSet& glyphs);
inline void add_interface_glyphs(FontRegistry& fonts) { add_interface_glyphs(fonts.glyphs()); }

}  // namespace kestrom::gui
