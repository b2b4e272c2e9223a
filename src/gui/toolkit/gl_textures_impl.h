/*
 * Uploads RGBA pixels as OpenGL textures and passes the texture name around as the toolkit's
 * opaque texture id, which destroy() turns back into a name. Both calls need the GL context
 * current on the calling thread.
 */
#pragma once
// Internal: the OpenGL texture maker, included by the per-system files after their GL header.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "gui/toolkit/window_host.h"

namespace kestrom::gui::detail {

class GlTextureMaker final : public TextureMaker {
 public:
  std::optional<ImTextureID> create(int width, int height, std::span<const std::uint8_t> rgba, bool linear) override {
    if (width <= 0 || height <= 0) return std::nullopt;
    // Computed in size_t so that large sides do not overflow int. A 3x2 picture needs 24 bytes.
    if (rgba.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) return std::nullopt;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return std::nullopt;
    GLint previous = 0;
    // The caller's binding is put back after the upload, so its GL state for this target is
    // unchanged.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // Only level 0 is uploaded; the default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // GL_CLAMP_TO_EDGE (0x812F) is GL 1.2; the 1.1 headers of some systems do not name it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
  }

  void destroy(ImTextureID texture) override {
    const auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
    if (id != 0) glDeleteTextures(1, &id);
  }
};

}  // namespace kestrom::gui::detail
