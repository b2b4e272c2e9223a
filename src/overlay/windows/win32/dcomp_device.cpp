// Direct3D 11 + DirectComposition behind the composition device interface. The libraries are
// loaded at run time so the program starts where they are missing (the layered windows then).
#include <d3d11.h>
#include <dcomp.h>
#include <dxgi.h>

#include <map>
#include <utility>

#include "overlay/windows/win32/dcomp_device.h"

namespace kestrom::overlay::win32 {
namespace {

using CreateD3D = HRESULT(WINAPI*)(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                                   ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
using CreateDComp = HRESULT(WINAPI*)(IDXGIDevice*, REFIID, void**);

// Negative as a signed 32-bit value, so callers see a failure. It also stands in when a call
// reports success but delivers no object.
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);  // E_INVALIDARG

// Accepts null and clears the pointer, so releasing the same variable twice is harmless.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Holds one COM reference for each object it created and hands out numeric ids in place of
// pointers. An id that is unknown or already released is rejected or ignored, never dereferenced.
class DcompDevice final : public CompositionDevice {
 public:
  // Objects are released before the libraries are freed, because Release runs code inside those
  // DLLs. Every step copes with null, so this also cleans up after an init that stopped halfway.
  ~DcompDevice() override {
    if (target_) target_->SetRoot(nullptr);
    for (auto& [id, s] : surfaces_) release(s);
    for (auto& [id, v] : visuals_) release(v);
    release(target_);
    release(dcomp_);
    release(context_);
    release(device_);
    if (dcomp_module_) FreeLibrary(dcomp_module_);
    if (d3d_module_) FreeLibrary(d3d_module_);
  }

  // Each step's failure leaves the partly made device to the destructor.
  bool init(HWND window) {
    if (!window) return false;
    d3d_module_ = LoadLibraryA("d3d11.dll");
    dcomp_module_ = LoadLibraryA("dcomp.dll");
    if (!d3d_module_ || !dcomp_module_) return false;
    auto create_d3d = reinterpret_cast<CreateD3D>(reinterpret_cast<void*>(GetProcAddress(d3d_module_, "D3D11CreateDevice")));
    auto create_dcomp =
        reinterpret_cast<CreateDComp>(reinterpret_cast<void*>(GetProcAddress(dcomp_module_, "DCompositionCreateDevice")));
    if (!create_d3d || !create_dcomp) return false;
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL got{};
    // Asks for a hardware device only; without one init fails and create_dcomp_device returns
    // null. The levels are tried in the order listed, highest first. BGRA support matches the
    // B8G8R8A8 surfaces created later.
    HRESULT hr = create_d3d(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 4,
                            D3D11_SDK_VERSION, &device_, &got, &context_);
    if (FAILED(hr) || !device_ || !context_) return false;
    IDXGIDevice* dxgi = nullptr;
    hr = device_->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi));
    if (FAILED(hr) || !dxgi) return false;
    hr = create_dcomp(dxgi, __uuidof(IDCompositionDevice), reinterpret_cast<void**>(&dcomp_));
    // The DXGI interface is only needed for the call above, so it is released before the result is
    // checked and does not leak on failure.
    release(dxgi);
    if (FAILED(hr) || !dcomp_) return false;
    // TRUE places the visual tree above the window's child windows.
    hr = dcomp_->CreateTargetForHwnd(window, TRUE, &target_);
    return SUCCEEDED(hr) && target_;
  }

  // The returned id stays valid until release_visual or the destruction of the device.
  std::pair<HResult, VisualId> create_visual() override {
    IDCompositionVisual* v = nullptr;
    const HRESULT hr = dcomp_->CreateVisual(&v);
    if (FAILED(hr) || !v) return {FAILED(hr) ? hr : kInvalidArg, 0};
    const VisualId id = next_id_++;
    visuals_[id] = v;
    return {S_OK, id};
  }
  // Gives up this device's reference and forgets the id; a second call with the same id does
  // nothing.
  void release_visual(VisualId v) override {
    auto it = visuals_.find(v);
    if (it == visuals_.end()) return;
    release(it->second);
    visuals_.erase(it);
  }
  // Id 0 detaches the root on purpose, whereas an unknown id is an error and leaves the current
  // root in place.
  HResult set_root(VisualId v) override {
    if (v == 0) return target_->SetRoot(nullptr);
    IDCompositionVisual* visual = find_visual(v);
    return visual ? target_->SetRoot(visual) : kInvalidArg;
  }
  HResult add_visual(VisualId parent, VisualId child) override {
    IDCompositionVisual* p = find_visual(parent);
    IDCompositionVisual* c = find_visual(child);
    // Inserted above every existing child: no reference visual, insert-above TRUE.
    return p && c ? p->AddVisual(c, TRUE, nullptr) : kInvalidArg;
  }
  HResult remove_all_visuals(VisualId parent) override {
    IDCompositionVisual* p = find_visual(parent);
    return p ? p->RemoveAllVisuals() : kInvalidArg;
  }
  HResult set_offset_x(VisualId v, float x) override {
    IDCompositionVisual* p = find_visual(v);
    return p ? p->SetOffsetX(x) : kInvalidArg;
  }
  HResult set_offset_y(VisualId v, float y) override {
    IDCompositionVisual* p = find_visual(v);
    return p ? p->SetOffsetY(y) : kInvalidArg;
  }
  HResult set_clip(VisualId v, ClipRect clip) override {
    IDCompositionVisual* p = find_visual(v);
    if (!p) return kInvalidArg;
    const D2D_RECT_F r{clip.left, clip.top, clip.right, clip.bottom};
    return p->SetClip(r);
  }
  HResult set_content(VisualId v, SurfaceId s) override {
    IDCompositionVisual* p = find_visual(v);
    if (!p) return kInvalidArg;
    // Id 0 clears the content; a nonzero id that is not in the map is reported as an error
    // instead.
    if (s == 0) return p->SetContent(nullptr);
    auto it = surfaces_.find(s);
    return it == surfaces_.end() ? kInvalidArg : p->SetContent(it->second);
  }
  std::pair<HResult, SurfaceId> create_surface(std::int32_t width, std::int32_t height) override {
    // Checked before the casts below: a width of -1 would turn into 4294967295 as a UINT.
    if (width < 1 || height < 1) return {kInvalidArg, 0};
    IDCompositionSurface* s = nullptr;
    const HRESULT hr = dcomp_->CreateSurface(static_cast<UINT>(width), static_cast<UINT>(height),
                                             DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_ALPHA_MODE_PREMULTIPLIED, &s);
    if (FAILED(hr) || !s) return {FAILED(hr) ? hr : kInvalidArg, 0};
    const SurfaceId id = next_id_++;
    surfaces_[id] = s;
    return {S_OK, id};
  }
  void release_surface(SurfaceId s) override {
    auto it = surfaces_.find(s);
    if (it == surfaces_.end()) return;
    release(it->second);
    surfaces_.erase(it);
  }
  // Replaces the whole surface. The pixel span must hold at least width * height * 4 bytes, so 64
  // x 32 needs 8192; the product is formed in size_t to avoid 32-bit overflow. Width and height
  // should be those the surface was created with, since they are not compared with it here.
  HResult upload(SurfaceId s, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> pixels) override {
    auto it = surfaces_.find(s);
    if (it == surfaces_.end() || width < 1 || height < 1 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
      return kInvalidArg;
    ID3D11Texture2D* texture = nullptr;
    POINT offset{0, 0};
    // A null rectangle opens the entire surface for drawing, and offset receives the place in the
    // returned texture where it begins.
    HRESULT hr = it->second->BeginDraw(nullptr, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture), &offset);
    if (FAILED(hr) || !texture) return FAILED(hr) ? hr : kInvalidArg;
    // The surface may live inside a larger atlas: the update offset says where.
    D3D11_BOX box{};
    box.left = static_cast<UINT>(offset.x > 0 ? offset.x : 0);
    box.top = static_cast<UINT>(offset.y > 0 ? offset.y : 0);
    box.front = 0;
    // Right and bottom are exclusive. With an offset of (128, 64), a 64 x 32 upload covers columns
    // 128 to 191 and rows 64 to 95.
    box.right = box.left + static_cast<UINT>(width);
    box.bottom = box.top + static_cast<UINT>(height);
    box.back = 1;
    // The row pitch describes the source: rows are tightly packed, 256 bytes each for a width of
    // 64.
    context_->UpdateSubresource(texture, 0, &box, pixels.data(), static_cast<UINT>(width) * 4, 0);
    // The texture is only borrowed for this drawing pass, so its reference is dropped before
    // EndDraw closes the pass.
    release(texture);
    return it->second->EndDraw();
  }
  // Changes to the tree and to surfaces are collected until this call and then take effect
  // together.
  HResult commit() override { return dcomp_->Commit(); }

 private:
  // Null for an unknown id and for 0, which is never handed out; callers turn that into
  // kInvalidArg.
  IDCompositionVisual* find_visual(VisualId v) {
    auto it = visuals_.find(v);
    return it == visuals_.end() ? nullptr : it->second;
  }

  // All handles and pointers start as null, which lets the destructor run after any step of init.
  HMODULE d3d_module_ = nullptr;
  HMODULE dcomp_module_ = nullptr;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  IDCompositionDevice* dcomp_ = nullptr;
  IDCompositionTarget* target_ = nullptr;
  std::map<VisualId, IDCompositionVisual*> visuals_;
  std::map<SurfaceId, IDCompositionSurface*> surfaces_;
  // Shared by visuals and surfaces, so no id names both. Starting at 1 keeps 0 free to mean none.
  std::uint64_t next_id_ = 1;
};

}  // namespace

// When init fails, leaving this function destroys the device and with it whatever was already
// acquired. The window itself is not owned.
std::unique_ptr<CompositionDevice> create_dcomp_device(HWND window) {
  auto device = std::make_unique<DcompDevice>();
  if (!device->init(window)) return nullptr;
  return device;
}

}  // namespace kestrom::overlay::win32
