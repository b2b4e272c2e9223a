#pragma once
// The messenger button's round icon, drawn in code.
#include <array>
#include <cstdint>

namespace kestrom::i18n {

// 32 x 32, rows top to bottom; partly covered pixels are premultiplied.
struct RoundIcon {
  static constexpr int size = 32;
  std::array<std::uint8_t, size * size * 4> rgba{};
};
RoundIcon render_round_icon();

}  // namespace kestrom::i18n
