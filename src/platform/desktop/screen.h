#pragma once
// The primary screen's size in pixels, for reports.
#include <cstdint>
#include <optional>

namespace kestrom::platform {

struct ScreenSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenSize&) const = default;
};

// Empty when there is no screen to ask (no display connection).
std::optional<ScreenSize> primary_screen_size();

}  // namespace kestrom::platform
