// DirectWrite lays the emoji out in the system's colour emoji font, Direct2D draws it with
// colour glyphs into a premultiplied WIC bitmap of the size asked for.
#include <d2d1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "common/text/text.h"
#include "emoji_render/emoji_render.h"

namespace kestrom::emoji_render::detail {

namespace {

// Owns one COM reference. Copying is off because two copies would each call Release for a single
// count. Locals of this type let render() return early at a failure without giving back by hand
// what it has already made.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  // Gives the address that a creation call writes its interface to. The old pointer is released
  // first, since the call would overwrite it and lose its reference.
  T** put() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Holds the three factories so that each render() call makes just its own format, layout, bitmap
// and target. open() has to succeed first, because render() uses the factories without a null
// check.
class DirectWriteRenderer final : public Renderer {
 public:
  // Members are destroyed after this body has run, which would be after CoUninitialize. The
  // factories are therefore released here by hand, and their own destructors then find null. COM's
  // start is counted per thread, so the object has to be destroyed on the thread that called
  // open().
  ~DirectWriteRenderer() override {
    wic_.reset();
    d2d_.reset();
    dwrite_.reset();
    if (com_started_) CoUninitialize();
  }

  bool open() {
    const HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_started_ = SUCCEEDED(co);  // S_OK or S_FALSE; a thread in another mode still has COM
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(wic_.put()))))
      return false;
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, IID_ID2D1Factory, nullptr,
                                 reinterpret_cast<void**>(d2d_.put()))))
      return false;
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(dwrite_.put()))))
      return false;
    // Without the colour emoji font another face would draw a plain glyph: no renderer.
    Com<IDWriteFontCollection> fonts;
    if (FAILED(dwrite_->GetSystemFontCollection(fonts.put(), FALSE))) return false;
    UINT32 index = 0;
    BOOL exists = FALSE;
    // FindFamilyName succeeds for an absent family too and reports that through exists, so both
    // are tested.
    return SUCCEEDED(fonts->FindFamilyName(L"Segoe UI Emoji", &index, &exists)) && exists;
  }

  // Lays the text out in an oversized box, measures the ink, then draws it scaled and centred into
  // a square of size by size pixels. The result is premultiplied B, G, R, A without row padding. A
  // failing step gives an empty result.
  std::optional<EmojiBitmap> render(std::string_view emoji, std::int32_t size) override {
    const std::u16string wide = text::utf8_to_utf16(emoji);
    // WCHAR is 16 bits wide on Windows, like char16_t. The layout takes its length in UTF-16
    // units, so U+1F480 counts as two.
    const auto* chars = reinterpret_cast<const WCHAR*>(wide.c_str());
    const float em = static_cast<float>(size) * 0.75f;
    Com<IDWriteTextFormat> format;
    if (FAILED(dwrite_->CreateTextFormat(L"Segoe UI Emoji", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                         DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, em, L"en-us",
                                         format.put())))
      return std::nullopt;
    Com<IDWriteTextLayout> layout;
    // The box is four times the size on each side, 256 for a size of 64, which gives a wide
    // cluster room before it would wrap.
    if (FAILED(dwrite_->CreateTextLayout(chars, static_cast<UINT32>(wide.size()), format.p, 4.0f * size, 4.0f * size,
                                         layout.put())))
      return std::nullopt;
    DWRITE_TEXT_METRICS metrics{};
    DWRITE_OVERHANG_METRICS overhang{};
    if (FAILED(layout->GetMetrics(&metrics)) || FAILED(layout->GetOverhangMetrics(&overhang))) return std::nullopt;
    // The drawn ink's box inside the layout box.
    const float ink_l = -overhang.left, ink_t = -overhang.top;
    // An overhang is negative where the ink stays inside the box. With size 64, a left overhang of
    // -2 and a right one of -190, the ink is 256 - 2 - 190 = 64 wide and starts at 2.
    const float ink_w = 4.0f * size + overhang.left + overhang.right;
    const float ink_h = 4.0f * size + overhang.top + overhang.bottom;
    // Written as a negated test so that NaN is refused as well. It also keeps the divisions below
    // away from zero.
    if (!(ink_w > 0.5f && ink_h > 0.5f)) return std::nullopt;
    // The smaller ratio keeps the proportions and fits both sides.
    const float scale = std::min(size / ink_w, size / ink_h);
    Com<IWICBitmap> bitmap;
    if (FAILED(wic_->CreateBitmap(static_cast<UINT>(size), static_cast<UINT>(size), GUID_WICPixelFormat32bppPBGRA,
                                  WICBitmapCacheOnLoad, bitmap.put())))
      return std::nullopt;
    // At 96 dpi one Direct2D unit is one pixel, so size serves for both. The pixel format and
    // alpha mode have to agree with the WIC bitmap's.
    const D2D1_RENDER_TARGET_PROPERTIES props = {
        D2D1_RENDER_TARGET_TYPE_DEFAULT,
        {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
        96.0f,
        96.0f,
        D2D1_RENDER_TARGET_USAGE_NONE,
        D2D1_FEATURE_LEVEL_DEFAULT};
    Com<ID2D1RenderTarget> target;
    if (FAILED(d2d_->CreateWicBitmapRenderTarget(bitmap.p, &props, target.put()))) return std::nullopt;
    Com<ID2D1SolidColorBrush> brush;
    const D2D1_COLOR_F black{0, 0, 0, 1};
    if (FAILED(target->CreateSolidColorBrush(&black, nullptr, brush.put()))) return std::nullopt;
    target->BeginDraw();
    const D2D1_COLOR_F clear{0, 0, 0, 0};
    target->Clear(&clear);
    // Centres the scaled ink and takes its offset in the layout out. With size 64, ink 48 wide
    // starting at 2 and scale 1, dx is 8 - 2 = 6, so the ink runs from 8 to 56.
    const float dx = (size - ink_w * scale) / 2.0f - ink_l * scale;
    const float dy = (size - ink_h * scale) / 2.0f - ink_t * scale;
    D2D1_MATRIX_3X2_F m{};
    m._11 = scale;
    m._22 = scale;
    m._31 = dx;
    m._32 = dy;
    target->SetTransform(&m);
    // ClearType works out coverage per colour channel, which a single alpha value on a transparent
    // background can't hold.
    target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    target->DrawTextLayout(D2D1_POINT_2F{0, 0}, layout.p, brush.p, D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT);
    // The drawing calls return no result of their own; their errors surface here. The pixels may
    // be read only after this call, since drawing can be batched until then.
    if (FAILED(target->EndDraw(nullptr, nullptr))) return std::nullopt;
    EmojiBitmap out;
    out.size = size;
    // The cast comes first so that the product is worked out in size_t: 64 * 64 * 4 = 16384 bytes.
    out.pixels.resize(static_cast<std::size_t>(size) * size * 4);
    if (FAILED(bitmap->CopyPixels(nullptr, static_cast<UINT>(size) * 4, static_cast<UINT>(out.pixels.size()),
                                  out.pixels.data())))
      return std::nullopt;
    (void)metrics;
    // Nothing drawn: the font has no picture for it.
    if (std::none_of(out.pixels.begin(), out.pixels.end(), [](std::uint8_t b) { return b != 0; })) return std::nullopt;
    return out;
  }

 private:
  bool com_started_ = false;
  Com<IWICImagingFactory> wic_;
  Com<ID2D1Factory> d2d_;
  Com<IDWriteFactory> dwrite_;
};

}  // namespace

// Gives null when open() fails; the destructor then undoes whatever open() had already started.
std::unique_ptr<Renderer> make_renderer() {
  auto r = std::make_unique<DirectWriteRenderer>();
  if (!r->open()) return nullptr;
  return r;
}

}  // namespace kestrom::emoji_render::detail
