#include <windows.h>

#include <GL/gl.h>

#include "gui/toolkit/gl_textures_impl.h"

namespace kestrom::gui {

std::unique_ptr<TextureMaker> make_gl_texture_maker() { return std::make_unique<detail::GlTextureMaker>(); }

}  // namespace kestrom::gui
