// Windows text: GDI "Segoe UI" rendered white on black into a 2048 x 128 top-down DIB, read
// back as coverage (the largest of blue, green and red).
#include <windows.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "common/text.h"
#include "overlay/text.h"

namespace kestrom::overlay {
namespace {

// One memory DC, one DIB and one mask buffer serve all texts in turn, so a render overwrites the
// pixels of the one before. The object owns its GDI handles alone; a copy would delete them twice,
// hence no copying.
class GdiBackBuffer final : public TextRasterizer {
 public:
  GdiBackBuffer() : mask_(static_cast<std::size_t>(kTextScratchWidth) * kTextScratchHeight, 0) {}
  ~GdiBackBuffer() override { release(); }
  GdiBackBuffer(const GdiBackBuffer&) = delete;
  GdiBackBuffer& operator=(const GdiBackBuffer&) = delete;

  // Works in locals and stores the members only once both DC and DIB exist, so after a failure the
  // handles stay null and measure and render return an empty extent.
  bool create(HDC screen) {
    if (dc_ != nullptr && bits_ != nullptr) return true;
    release();
    HDC dc = CreateCompatibleDC(screen);
    if (dc == nullptr) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kTextScratchWidth;
    info.bmiHeader.biHeight = -kTextScratchHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr || bits == nullptr) {
      if (dib != nullptr) DeleteObject(dib);
      DeleteDC(dc);
      return false;
    }
    dc_ = dc;
    dib_ = dib;
    old_bitmap_ = static_cast<HBITMAP>(SelectObject(dc, dib));
    bits_ = static_cast<std::uint8_t*>(bits);
    return true;
  }

  TextExtent measure(const OverlayFont& font, std::string_view utf8) override {
    if (dc_ == nullptr) return {};
    const std::u16string wide = text::utf8_to_utf16(utf8);
    SelectObject(dc_, font_for(font));
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc_, reinterpret_cast<LPCWSTR>(wide.c_str()), static_cast<int>(wide.size()), &size);
    return {size.cx, size.cy};
  }

  // The returned extent is the full text size while the mask is capped at the scratch size: a text
  // 3000 wide gives 2048 mask columns but still returns 3000. For empty text, mask is left as it
  // was.
  TextExtent render(const OverlayFont& font, std::string_view utf8, TextMask& mask) override {
    if (dc_ == nullptr) return {};
    const std::u16string wide = text::utf8_to_utf16(utf8);
    SelectObject(dc_, font_for(font));
    SIZE size{0, 0};
    LPCWSTR str = reinterpret_cast<LPCWSTR>(wide.c_str());
    const int len = static_cast<int>(wide.size());
    GetTextExtentPoint32W(dc_, str, len, &size);
    if (size.cx <= 0 || size.cy <= 0) return {};
    // Two spare pixels take in glyph edges beyond the measured size: a 100 x 20 text clears and
    // reads 102 x 22. Nothing outside that area is read, so older pixels there do no harm.
    const std::int32_t cols = std::min<std::int32_t>(kTextScratchWidth, size.cx + 2);
    const std::int32_t rows = std::min<std::int32_t>(kTextScratchHeight, size.cy + 2);
    for (std::int32_t r = 0; r < rows; ++r)
      std::fill_n(bits_ + static_cast<std::ptrdiff_t>(r) * kTextScratchWidth * 4, cols * 4, std::uint8_t{0});
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, RGB(255, 255, 255));
    TextOutW(dc_, 0, 0, str, len);
    // GDI may batch drawing calls; without the flush the loop below could read pixels from before
    // TextOutW.
    GdiFlush();
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        const std::uint8_t* p = bits_ + (static_cast<std::ptrdiff_t>(r) * kTextScratchWidth + c) * 4;
        mask_[static_cast<std::size_t>(r) * kTextScratchWidth + static_cast<std::size_t>(c)] =
            std::max({p[0], p[1], p[2]});
      }
    }
    mask = {mask_, kTextScratchWidth, cols, rows};
    return {size.cx, size.cy};
  }

  // A font must not be deleted while selected into a DC, so the stock font goes in first. font_for
  // creates fonts again on demand.
  void release_fonts() override {
    if (dc_ != nullptr) SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    for (auto& [key, font] : fonts_) {
      if (font != nullptr) DeleteObject(font);
    }
    fonts_.clear();
  }

 private:
  HFONT font_for(const OverlayFont& font) {
    const auto key = std::make_pair(font.points, font.bold);
    if (auto it = fonts_.find(key); it != fonts_.end() && it->second != nullptr) return it->second;
    // A negative height asks for character height, not cell height. A failed creation is stored as
    // null, which the lookup above treats as missing, so the next call tries again.
    HFONT created = CreateFontW(-font_pixel_height(font.points), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                0, L"Segoe UI");
    fonts_[key] = created;
    return created;
  }

  // The DIB can be deleted only after the DC's first bitmap is selected back in its place, and the
  // DC goes last.
  void release() {
    release_fonts();
    if (dc_ != nullptr) {
      SelectObject(dc_, old_bitmap_);
      if (dib_ != nullptr) DeleteObject(dib_);
      DeleteDC(dc_);
    }
    dc_ = nullptr;
    dib_ = nullptr;
    old_bitmap_ = nullptr;
    bits_ = nullptr;
  }

  HDC dc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HBITMAP old_bitmap_ = nullptr;
  std::uint8_t* bits_ = nullptr;
  std::map<std::pair<std::int32_t, bool>, HFONT> fonts_;
  std::vector<std::uint8_t> mask_;
};

}  // namespace

std::unique_ptr<TextRasterizer> make_system_text_rasterizer() {
  auto buffer = std::make_unique<GdiBackBuffer>();
  HDC screen = GetDC(nullptr);
  const bool ok = buffer->create(screen);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (!ok) return nullptr;
  return buffer;
}

}  // namespace kestrom::overlay
