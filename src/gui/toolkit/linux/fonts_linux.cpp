#include "gui/toolkit/fonts.h"

namespace kestrom::gui {

// Debian's font packages: fonts-dejavu-core for the text faces, fonts-symbola for symbols and
// emoji. The colour emoji font is a bitmap face the toolkit's rasteriser cannot read, so
// emoji come from Symbola's outlines.
FontFaces system_font_faces() {
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  FontFaces faces;
  faces.proportional = {dejavu / "DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"};
  faces.semibold = {"/usr/share/fonts/truetype/noto/NotoSans-SemiBold.ttf", dejavu / "DejaVuSans-Bold.ttf"};
  faces.monospace = {dejavu / "DejaVuSansMono.ttf", "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf"};
  faces.symbol = {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
                  "/usr/share/fonts/truetype/symbola/Symbola.ttf", "/usr/share/fonts/truetype/ancient-scripts/Symbola.ttf"};
  faces.emoji = {};
  return faces;
}

}  // namespace kestrom::gui
