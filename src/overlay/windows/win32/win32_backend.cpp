// The overlay thread's backend on Windows: layered, transparent, tool, topmost, no-activate
// popups presented with UpdateLayeredWindow, the thread's message queue woken by
// PostThreadMessageW, and the composition device (dcomp_device.cpp) when the system has one.
#include <windows.h>

#include <cstring>
#include <map>

#include "common/text/text.h"
#include "overlay/windows/overlay_backend.h"
#include "overlay/windows/win32/dcomp_device.h"
#include "kestrom/program_names.h"

namespace kestrom::overlay {
namespace {

const wchar_t* const kClassName = names::kOverlayClassW.data();
// WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, and
// for the composition window also WS_EX_NOREDIRECTIONBITMAP.
constexpr DWORD kLayeredStyle = 0x080800A8;
constexpr DWORD kCompositionStyle = 0x082800A8;

HWND as_hwnd(WindowId w) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w)); }
WindowId as_id(HWND h) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h)); }

LRESULT CALLBACK overlay_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DESTROY:
    case WM_SETCURSOR:
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// A window's memory DC with its top-down 32-bit DIB section.
struct Bitmap {
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ replaced = nullptr;
  void* bits = nullptr;
  std::int32_t width = 0, height = 0;

  void release() {
    if (dc && replaced) SelectObject(dc, replaced);
    if (dib) DeleteObject(dib);
    if (dc) DeleteDC(dc);
    *this = Bitmap{};
  }
};

class ThreadWaker final : public OverlayWaker {
 public:
  explicit ThreadWaker(DWORD thread) : thread_(thread) {}
  // Fails once the thread has ended (its queue is gone).
  bool post(std::uint32_t message) override { return PostThreadMessageW(thread_, message, 0, 0) != 0; }

 private:
  DWORD thread_;
};

class Win32Backend final : public OverlayBackend {
 public:
  Win32Backend() {
    MSG msg;
    // Makes the thread's message queue, so posts from other threads land from now on.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    waker_ = std::make_shared<ThreadWaker>(GetCurrentThreadId());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = overlay_wnd_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // already registered by an earlier overlay thread: fine
  }
  ~Win32Backend() override {
    for (auto& [w, b] : bitmaps_) b.release();
    if (screen_dc_) ReleaseDC(nullptr, screen_dc_);
  }

  void raise_thread_priority() override { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL); }

  WindowId create_window(OverlayWindowKind kind, std::int32_t, std::string_view title) override {
    const std::u16string t16 = text::utf8_to_utf16(title);
    const std::wstring t(t16.begin(), t16.end());
    const DWORD ex = kind == OverlayWindowKind::composition ? kCompositionStyle : kLayeredStyle;
    const HWND h = CreateWindowExW(ex, kClassName, t.c_str(), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    return as_id(h);
  }
  void destroy_window(WindowId w) override {
    release_bitmap(w);
    if (w != 0) DestroyWindow(as_hwnd(w));
  }
  bool is_window(WindowId w) override { return w != 0 && IsWindow(as_hwnd(w)); }
  bool is_visible(WindowId w) override { return w != 0 && IsWindowVisible(as_hwnd(w)); }
  bool is_topmost(WindowId w) override {
    return w != 0 && (GetWindowLongPtrW(as_hwnd(w), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  }
  void hide_window(WindowId w) override {
    if (w != 0) ShowWindow(as_hwnd(w), SW_HIDE);
  }
  bool show_topmost(WindowId w) override {
    return SetWindowPos(as_hwnd(w), HWND_TOPMOST, 0, 0, 0, 0,
                        SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE) != 0;
  }
  bool raise_topmost(WindowId w) override {
    return SetWindowPos(as_hwnd(w), HWND_TOPMOST, 0, 0, 0, 0,
                        SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE) != 0;
  }
  bool raise_batch(std::span<const WindowId> windows) override {
    if (windows.empty()) return true;
    HDWP batch = BeginDeferWindowPos(static_cast<int>(windows.size()));
    if (!batch) return false;
    for (WindowId w : windows) {
      batch = DeferWindowPos(batch, as_hwnd(w), HWND_TOPMOST, 0, 0, 0, 0,
                             SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
      if (!batch) return false;  // the batch is freed by the failed call
    }
    return EndDeferWindowPos(batch) != 0;
  }
  bool move_batch(std::span<const WindowMove> moves) override {
    if (moves.empty()) return true;
    HDWP batch = BeginDeferWindowPos(static_cast<int>(moves.size()));
    if (!batch) return false;
    for (const WindowMove& m : moves) {
      batch = DeferWindowPos(batch, as_hwnd(m.window), nullptr, m.x, m.y, 0, 0,
                             SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
      if (!batch) return false;
    }
    return EndDeferWindowPos(batch) != 0;
  }
  bool move_window(WindowId w, std::int32_t x, std::int32_t y) override {
    return SetWindowPos(as_hwnd(w), nullptr, x, y, 0, 0,
                        SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE) != 0;
  }
  bool set_window_bounds(WindowId w, const ScreenRect& b, bool raise, bool show) override {
    UINT flags = SWP_NOOWNERZORDER | SWP_NOACTIVATE;
    if (!raise) flags |= SWP_NOZORDER;
    if (show) flags |= SWP_SHOWWINDOW;
    return SetWindowPos(as_hwnd(w), raise ? HWND_TOPMOST : nullptr, b.left, b.top, b.width(), b.height(), flags) != 0;
  }

  bool begin_update() override {
    if (!screen_dc_) screen_dc_ = GetDC(nullptr);
    return screen_dc_ != nullptr;
  }
  void end_update() override {
    if (screen_dc_) ReleaseDC(nullptr, screen_dc_);
    screen_dc_ = nullptr;
  }

  bool set_bitmap(WindowId w, std::int32_t width, std::int32_t height, std::span<const std::uint8_t> pixels) override {
    if (w == 0 || width < 1 || height < 1) return false;
    Bitmap& b = bitmaps_[w];
    if (!b.dc || b.width != width || b.height != height) {
      b.release();
      HDC screen = GetDC(nullptr);
      HDC dc = screen ? CreateCompatibleDC(screen) : nullptr;
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = width;
      info.bmiHeader.biHeight = -height;  // top-down
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      void* bits = nullptr;
      HBITMAP dib = dc ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
      if (screen) ReleaseDC(nullptr, screen);
      if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        if (dc) DeleteDC(dc);
        bitmaps_.erase(w);
        return false;
      }
      b.dc = dc;
      b.dib = dib;
      b.replaced = SelectObject(dc, dib);
      b.bits = bits;
      b.width = width;
      b.height = height;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    GdiFlush();  // no GDI call may still be writing the DIB
    std::memcpy(b.bits, pixels.data(), std::min(bytes, pixels.size()));
    return true;
  }
  void release_bitmap(WindowId w) override {
    auto it = bitmaps_.find(w);
    if (it == bitmaps_.end()) return;
    it->second.release();
    bitmaps_.erase(it);
  }
  void update_layered(WindowId w, const ScreenRect& bounds, std::int32_t src_x, std::int32_t src_y,
                      std::uint8_t alpha) override {
    auto it = bitmaps_.find(w);
    if (it == bitmaps_.end() || !it->second.dc) return;
    POINT pos{bounds.left, bounds.top};
    SIZE size{bounds.width(), bounds.height()};
    POINT src{src_x, src_y};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    UpdateLayeredWindow(as_hwnd(w), screen_dc_, &pos, &size, it->second.dc, &src, 0, &blend, ULW_ALPHA);
  }

  AffinityResult set_capture_exclusion(WindowId w, bool excluded) override {
    // WDA_EXCLUDEFROMCAPTURE (0x11) or WDA_NONE.
    return SetWindowDisplayAffinity(as_hwnd(w), excluded ? 0x11 : 0) ? AffinityResult::applied
                                                                       : AffinityResult::failed;
  }

  OverlayEvent wait_event(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return {OverlayEvent::Kind::closed, 0};
        if (msg.message >= kMsgReposition && msg.message <= kMsgRelayout) return {OverlayEvent::Kind::message, msg.message};
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      DWORD timeout = INFINITE;
      if (deadline) {
        const auto now = std::chrono::steady_clock::now();
        if (*deadline <= now) return {OverlayEvent::Kind::timeout, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
        timeout = static_cast<DWORD>(std::min<long long>(left, 0x7fffffff));
      }
      // MWMO_INPUTAVAILABLE: also wake for messages already seen but not removed.
      const DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (r == WAIT_FAILED) return {OverlayEvent::Kind::closed, 0};
    }
  }
  std::shared_ptr<OverlayWaker> waker() override { return waker_; }

  bool left_button_down() override { return GetAsyncKeyState(VK_LBUTTON) < 0; }
  std::optional<PointerState> pointer() override {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info)) return std::nullopt;
    return PointerState{info.ptScreenPos.x, info.ptScreenPos.y, (info.flags & CURSOR_SHOWING) != 0};
  }

  std::unique_ptr<CompositionDevice> create_composition(WindowId window) override {
    return win32::create_dcomp_device(as_hwnd(window));
  }

 private:
  std::shared_ptr<ThreadWaker> waker_;
  std::map<WindowId, Bitmap> bitmaps_;
  HDC screen_dc_ = nullptr;
};

}  // namespace

BackendResult make_system_overlay_backend() { return {std::make_unique<Win32Backend>(), {}}; }

}  // namespace kestrom::overlay
