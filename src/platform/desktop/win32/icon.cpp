#include "platform/desktop/icon.h"

#include <windows.h>

#include <algorithm>

namespace kestrom::platform {

IconHandle icon_from_rgba(int width, int height, std::span<const std::uint8_t> rgba) {
  if (width <= 0 || height <= 0) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return 0;
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::size_t pixels =
      std::min(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), rgba.size() / 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    out[i * 4 + 0] = rgba[i * 4 + 2];
    out[i * 4 + 1] = rgba[i * 4 + 1];
    out[i * 4 + 2] = rgba[i * 4 + 0];
    out[i * 4 + 3] = rgba[i * 4 + 3];
  }
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  HICON icon = nullptr;
  if (mask) {
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.xHotspot = 0;
    ii.yHotspot = 0;
    ii.hbmMask = mask;
    ii.hbmColor = colour;
    icon = CreateIconIndirect(&ii);
    DeleteObject(mask);
  }
  DeleteObject(colour);
  return reinterpret_cast<IconHandle>(icon);
}

}  // namespace kestrom::platform
