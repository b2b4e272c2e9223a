// Windows text: GDI "Segoe UI" rendered white on black into a 2048 x 128 top-down DIB, read
// back as coverage (the largest of blue, green and red). Characters "Segoe UI" has no glyph
// for (the network warning's "⚠") are measured and drawn with "Segoe UI Symbol", on the same
// baseline, so they neither show as a box nor clip the text after them.
#include <windows.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "common/text/text.h"
#include "overlay/text/text.h"

namespace kestrom::overlay {
namespace {

class GdiBackBuffer final : public TextRasterizer {
 public:
  GdiBackBuffer() : mask_(static_cast<std::size_t>(kTextScratchWidth) * kTextScratchHeight, 0) {}
  ~GdiBackBuffer() override { release(); }
  GdiBackBuffer(const GdiBackBuffer&) = delete;
  GdiBackBuffer& operator=(const GdiBackBuffer&) = delete;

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
    std::int32_t ascent = 0;
    return layout(font, wide, ascent).extent;
  }

  TextExtent render(const OverlayFont& font, std::string_view utf8, TextMask& mask) override {
    if (dc_ == nullptr) return {};
    const std::u16string wide = text::utf8_to_utf16(utf8);
    std::int32_t ascent = 0;
    const Layout lay = layout(font, wide, ascent);
    const TextExtent size = lay.extent;
    if (size.width <= 0 || size.height <= 0) return {};
    const std::int32_t cols = std::min<std::int32_t>(kTextScratchWidth, size.width + 2);
    const std::int32_t rows = std::min<std::int32_t>(kTextScratchHeight, size.height + 2);
    for (std::int32_t r = 0; r < rows; ++r)
      std::fill_n(bits_ + static_cast<std::ptrdiff_t>(r) * kTextScratchWidth * 4, cols * 4, std::uint8_t{0});
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, RGB(255, 255, 255));
    SetTextAlign(dc_, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    for (const Run& run : lay.runs) {
      SelectObject(dc_, run.font);
      TextOutW(dc_, run.x, ascent, reinterpret_cast<LPCWSTR>(wide.c_str() + run.begin), run.length);
    }
    GdiFlush();
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        const std::uint8_t* p = bits_ + (static_cast<std::ptrdiff_t>(r) * kTextScratchWidth + c) * 4;
        mask_[static_cast<std::size_t>(r) * kTextScratchWidth + static_cast<std::size_t>(c)] =
            std::max({p[0], p[1], p[2]});
      }
    }
    mask = {mask_, kTextScratchWidth, cols, rows};
    return size;
  }

  void release_fonts() override {
    if (dc_ != nullptr) SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    for (auto& [key, font] : fonts_) {
      if (font != nullptr) DeleteObject(font);
    }
    fonts_.clear();
  }

 private:
  // A stretch of the text drawn with one font, at x.
  struct Run {
    std::size_t begin = 0;
    int length = 0;
    HFONT font = nullptr;
    std::int32_t x = 0;
  };
  struct Layout {
    std::vector<Run> runs;
    TextExtent extent;
  };

  HFONT font_for(const OverlayFont& font, bool symbol = false) {
    const auto key = std::make_tuple(font.points, font.bold, symbol);
    if (auto it = fonts_.find(key); it != fonts_.end() && it->second != nullptr) return it->second;
    HFONT created = CreateFontW(-font_pixel_height(font.points), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                                FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                0, symbol ? L"Segoe UI Symbol" : L"Segoe UI");
    fonts_[key] = created;
    return created;
  }

  // Splits the text into runs of characters the main font has and runs it lacks (drawn with
  // the symbol font); the extent is the sum of the runs' widths, the tallest run's height.
  // `ascent` is the main font's, the baseline every run is drawn on.
  Layout layout(const OverlayFont& font, const std::u16string& wide, std::int32_t& ascent) {
    Layout out;
    HFONT main = font_for(font);
    SelectObject(dc_, main);
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc_, &tm)) ascent = tm.tmAscent;
    const int len = static_cast<int>(wide.size());
    if (len == 0) return out;
    std::vector<WORD> glyphs(wide.size(), 0);
    const bool known = GetGlyphIndicesW(dc_, reinterpret_cast<LPCWSTR>(wide.c_str()), len, glyphs.data(),
                                        GGI_MARK_NONEXISTING_GLYPHS) != GDI_ERROR;
    auto missing = [&](std::size_t i) { return known && glyphs[i] == 0xFFFF && wide[i] > 0x20; };
    std::size_t i = 0;
    while (i < wide.size()) {
      const bool symbol = missing(i);
      std::size_t j = i + 1;
      while (j < wide.size() && missing(j) == symbol) ++j;
      out.runs.push_back({i, static_cast<int>(j - i), symbol ? font_for(font, true) : main, 0});
      i = j;
    }
    std::int32_t x = 0, height = 0;
    for (Run& run : out.runs) {
      SelectObject(dc_, run.font);
      SIZE size{0, 0};
      GetTextExtentPoint32W(dc_, reinterpret_cast<LPCWSTR>(wide.c_str() + run.begin), run.length, &size);
      run.x = x;
      x += size.cx;
      height = std::max<std::int32_t>(height, size.cy);
      if (run.font != main) {
        TEXTMETRICW sm{};
        // A taller symbol face reaches above the main font's ascent: room below it is kept.
        if (GetTextMetricsW(dc_, &sm)) height = std::max<std::int32_t>(height, ascent + sm.tmDescent);
      }
    }
    out.extent = {x, height};
    return out;
  }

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
  std::map<std::tuple<std::int32_t, bool, bool>, HFONT> fonts_;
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
