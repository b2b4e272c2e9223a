// The Win32 shell: a popup window whose client area covers the whole window (no system frame
// is drawn, yet the system still sizes it), with a WGL OpenGL context. Move and resize go to
// the system through WM_NCLBUTTONDOWN with the caption or edge hit code.
#include <windows.h>
#include <shellapi.h>

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <string>
#include <utility>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/log.h"
#include "common/text/text.h"
#include "platform/desktop/icon.h"
#include "gui/toolkit/input_latch.h"
#include "gui/toolkit/shell.h"
#include "kestrom/program_names.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace kestrom::gui {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
const wchar_t* const kClassName = names::kSettingsClassW.data();

std::wstring wide(std::string_view utf8) {
  const std::u16string w = text::utf8_to_utf16(utf8);
  return std::wstring(w.begin(), w.end());
}

WPARAM hit_code(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::north_west: return HTTOPLEFT;
    case ResizeDirection::north: return HTTOP;
    case ResizeDirection::north_east: return HTTOPRIGHT;
    case ResizeDirection::west: return HTLEFT;
    case ResizeDirection::east: return HTRIGHT;
    case ResizeDirection::south_west: return HTBOTTOMLEFT;
    case ResizeDirection::south: return HTBOTTOM;
    case ResizeDirection::south_east: return HTBOTTOMRIGHT;
  }
  return HTCAPTION;
}

struct InputChange {
  InputSource source;
  int code;
  bool down;
};

// The button or key a message presses or releases; none for every other message.
std::optional<InputChange> input_change(const MSG& msg) {
  const auto xbutton = [&] { return GET_XBUTTON_WPARAM(msg.wParam) == XBUTTON1 ? 3 : 4; };
  switch (msg.message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: return InputChange{InputSource::mouse_button, 0, true};
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: return InputChange{InputSource::mouse_button, 1, true};
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: return InputChange{InputSource::mouse_button, 2, true};
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: return InputChange{InputSource::mouse_button, xbutton(), true};
    case WM_LBUTTONUP: return InputChange{InputSource::mouse_button, 0, false};
    case WM_RBUTTONUP: return InputChange{InputSource::mouse_button, 1, false};
    case WM_MBUTTONUP: return InputChange{InputSource::mouse_button, 2, false};
    case WM_XBUTTONUP: return InputChange{InputSource::mouse_button, xbutton(), false};
    case WM_KEYDOWN: case WM_SYSKEYDOWN: return InputChange{InputSource::key, static_cast<int>(msg.wParam), true};
    case WM_KEYUP: case WM_SYSKEYUP: return InputChange{InputSource::key, static_cast<int>(msg.wParam), false};
    default: return std::nullopt;
  }
}

class Win32Shell final : public WindowShell {
 public:
  ~Win32Shell() override {
    if (context_) {
      ImGui::SetCurrentContext(context_);
      if (gl_) wglMakeCurrent(dc_, gl_);
      if (opengl_ready_) ImGui_ImplOpenGL3_Shutdown();
      if (platform_ready_) ImGui_ImplWin32_Shutdown();
      ImGui::DestroyContext(context_);
    }
    if (gl_) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(gl_);
    }
    if (hwnd_) {
      if (dc_) ReleaseDC(hwnd_, dc_);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  Status init(const ShellOptions& options, FontRegistry& fonts) {
    ImGui_ImplWin32_EnableDpiAwareness();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &Win32Shell::window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return fail("the window class could not be registered", static_cast<int>(GetLastError()));

    const POINT origin{options.x.value_or(0), options.y.value_or(0)};
    scale_ = ImGui_ImplWin32_GetDpiScaleForMonitor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
    if (scale_ <= 0.0f) scale_ = 1.0f;
    const auto px = [this](int points) { return static_cast<int>(static_cast<float>(points) * scale_ + 0.5f); };
    min_width_ = px(options.min_width);
    min_height_ = px(options.min_height);
    // Without a place of its own the window opens centred on the primary screen's work area
    // (a popup window at CW_USEDEFAULT lands in the corner).
    const int width = px(options.width), height = px(options.height);
    int x = options.x.value_or(0), y = options.y.value_or(0);
    RECT work{};
    if ((!options.x || !options.y) && SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
      if (!options.x) x = work.left + std::max(0L, (work.right - work.left - width) / 2);
      if (!options.y) y = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
    }
    hwnd_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, wide(options.title).c_str(),
                            WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_SYSMENU | WS_CLIPCHILDREN, x, y, width,
                            height, nullptr, nullptr, instance, this);
    if (!hwnd_) return fail("the settings window could not be created", static_cast<int>(GetLastError()));
    if (!options.icon_rgba.empty()) {
      // Kept for the life of the process: the window may be reopened, the icon stays the same.
      if (const auto icon = platform::icon_from_rgba(options.icon_width, options.icon_height, options.icon_rgba)) {
        SendMessageW(hwnd_, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
        SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, static_cast<LPARAM>(icon));
      }
    }
    DragAcceptFiles(hwnd_, TRUE);
    dc_ = GetDC(hwnd_);

    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc_, &pfd);
    if (format == 0 || !SetPixelFormat(dc_, format, &pfd))
      return fail("no OpenGL pixel format for the window", static_cast<int>(GetLastError()));
    gl_ = wglCreateContext(dc_);
    if (!gl_ || !wglMakeCurrent(dc_, gl_)) return fail("no OpenGL context", static_cast<int>(GetLastError()));
    if (const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION))) gl_version_ = v;
    if (std::atoi(gl_version_.c_str()) < 3) return fail("OpenGL 3 is not available (version \"" + gl_version_ + "\")");
    using SwapIntervalFn = BOOL(WINAPI*)(int);
    if (auto swap = reinterpret_cast<SwapIntervalFn>(reinterpret_cast<void*>(wglGetProcAddress("wglSwapIntervalEXT"))))
      swap(0);  // frames run on demand; never wait for a vertical blank

    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    ini_path_ = options.ini_path;
    ignore_pointer_ = options.ignore_pointer;
    io.IniFilename = ini_path_.empty() ? nullptr : ini_path_.c_str();
    fonts_ = &fonts;
    if (auto built = build_fonts(dpi_scale()); !built) return built;
    if (!ImGui_ImplWin32_Init(hwnd_)) return fail("the toolkit's Win32 back end did not start");
    platform_ready_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) return fail("the toolkit's OpenGL 3 painter did not start");
    opengl_ready_ = true;
    if (options.visible) {
      ShowWindow(hwnd_, SW_SHOWNORMAL);
      UpdateWindow(hwnd_);
    }
    return {};
  }

  ImGuiContext* context() const override { return context_; }

  void set_title(std::string_view utf8) override { SetWindowTextW(hwnd_, wide(utf8).c_str()); }
  void minimise() override { ShowWindow(hwnd_, SW_MINIMIZE); }
  void show() override { ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW); }
  void hide() override { ShowWindow(hwnd_, SW_HIDE); }
  void raise() override {
    show();
    BringWindowToTop(hwnd_);
    SetForegroundWindow(hwnd_);
  }
  bool visible() const override { return IsWindowVisible(hwnd_) != FALSE; }
  bool minimised() const override { return IsIconic(hwnd_) != FALSE; }
  void request_close() override {
    close_requested_ = true;
    wake();
  }
  bool close_requested() const override { return close_requested_; }
  void cancel_close() override { close_requested_ = false; }
  void begin_move() override { pending_ = HTCAPTION; }
  void begin_resize(ResizeDirection direction) override { pending_ = static_cast<long long>(hit_code(direction)); }

  std::uintptr_t native_handle() const override { return reinterpret_cast<std::uintptr_t>(hwnd_); }
  float dpi_scale() const override {
    const float s = ImGui_ImplWin32_GetDpiScaleForHwnd(hwnd_);
    return s > 0.0f ? s : 1.0f;
  }
  ScreenRect screen_rect() override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
  std::string gl_version() const override { return gl_version_; }

  void wait_events(std::optional<std::chrono::nanoseconds> timeout) override {
    DWORD ms = INFINITE;
    if (timeout) {
      const auto n = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
      ms = n <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(n, 0x7fffffff));
    }
    if (held_) ms = 0;
    MsgWaitForMultipleObjectsEx(0, nullptr, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    poll_events();
  }
  // The toolkit's back end sets a button's or key's state on each message, so a press and a
  // release drained in one poll would leave nothing for the frame to see: a change the frame
  // has not seen yet is not undone in the same poll; that message waits for the next one.
  void poll_events() override {
    ImGui::SetCurrentContext(context_);
    MSG msg;
    if (held_) {
      msg = *std::exchange(held_, std::nullopt);
      if (!dispatch(msg)) return;
    }
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!dispatch(msg)) return;
    }
  }
  bool take_input() override { return input_.exchange(false); }
  // Drops arrive in the window procedure on this thread.
  std::vector<std::string> take_dropped_files() override { return std::exchange(dropped_, {}); }
  void wake() override { PostMessageW(hwnd_, kWakeMessage, 0, 0); }

  void begin_frame(float delta_seconds) override {
    ImGui::SetCurrentContext(context_);
    wglMakeCurrent(dc_, gl_);
    if (pending_scale_ > 0.0f) {
      const float scale = pending_scale_;
      pending_scale_ = 0.0f;
      if (scale != font_scale_) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (auto built = build_fonts(scale); !built) log::warn("fonts not rebuilt: " + built.error().message);
      }
    }
    latch_.frame_started();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    if (font_scale_ != 1.0f) io.DisplayFramebufferScale = ImVec2(font_scale_, font_scale_);
    frame_io_in_points(io, delta_seconds, font_scale_, ignore_pointer_);
    ImGui::NewFrame();
  }

  void end_frame(const std::array<float, 4>& clear_rgba) override {
    paint(clear_rgba);
    present();
  }

  Image end_frame_and_capture(const std::array<float, 4>& clear_rgba) override {
    paint(clear_rgba);
    Image image;
    RECT r{};
    GetClientRect(hwnd_, &r);
    image.width = r.right - r.left;
    image.height = r.bottom - r.top;
    image.rgba.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    flip_rows(image);  // GL rows run bottom-up
    present();
    return image;
  }

 private:
  // False when the message was held back for the next frame.
  bool dispatch(const MSG& msg) {
    if (const auto change = input_change(msg); change && !latch_.admit(change->source, change->code, change->down)) {
      held_ = msg;
      input_ = true;
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    if (self->context_ && self->platform_ready_) {
      ImGui::SetCurrentContext(self->context_);
      if (ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp)) return TRUE;
    }
    switch (msg) {
      case kWakeMessage:
        return 0;
      case WM_NCCALCSIZE:
        // The client area is the whole window: no frame is drawn, the sizing still works.
        if (wp == TRUE) return 0;
        break;
      case WM_NCACTIVATE:
        // Keep the system from painting an inactive frame over the client area.
        return DefWindowProcW(hwnd, msg, wp, -1);
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize.x = self->min_width_;
        info->ptMinTrackSize.y = self->min_height_;
        return 0;
      }
      case WM_PAINT:
        ValidateRect(hwnd, nullptr);
        self->input_ = true;
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_DPICHANGED: {
        // The system suggests the rectangle that keeps the window's size in points.
        self->pending_scale_ = static_cast<float>(HIWORD(wp)) / 96.0f;
        self->input_ = true;
        const auto* r = reinterpret_cast<const RECT*>(lp);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_DROPFILES: {
        const auto drop = reinterpret_cast<HDROP>(wp);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
          const UINT len = DragQueryFileW(drop, i, nullptr, 0);
          std::wstring path(len + 1, L'\0');
          if (DragQueryFileW(drop, i, path.data(), len + 1) == 0) continue;
          path.resize(len);
          self->dropped_.push_back(
              text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size())));
        }
        DragFinish(drop);
        self->input_ = true;
        return 0;
      }
      case WM_CLOSE:
        self->close_requested_ = true;
        self->input_ = true;
        return 0;
      case WM_SYSCOMMAND:
        if ((wp & 0xfff0) == SC_KEYMENU) return 0;  // Alt must not open the system menu
        break;
      default:
        break;
    }
    if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
        msg == WM_SIZE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_MOUSELEAVE ||
        msg == WM_DPICHANGED || msg == WM_SETCURSOR || msg == WM_ACTIVATE) {
      self->input_ = true;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  // Fonts rasterised for `scale` pixels per point and drawn at 1/scale, so sizes stay points.
  Status build_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    fonts_->set_dpi_scale(scale);
    if (auto built = fonts_->build(*io.Fonts); !built) return built;
    io.FontDefault = fonts_->body();
    font_scale_ = fonts_->dpi_scale();
    io.FontGlobalScale = 1.0f / font_scale_;
    return {};
  }

  void paint(const std::array<float, 4>& c) {
    ImGui::Render();
    RECT r{};
    GetClientRect(hwnd_, &r);
    glViewport(0, 0, r.right - r.left, r.bottom - r.top);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }

  void present() {
    SwapBuffers(dc_);
    if (pending_ >= 0) {
      const auto code = static_cast<WPARAM>(pending_);
      pending_ = -1;
      POINT pt{};
      GetCursorPos(&pt);
      ReleaseCapture();
      // Returns when the system's move or size loop ends, with the button released there.
      SendMessageW(hwnd_, WM_NCLBUTTONDOWN, code, MAKELPARAM(pt.x, pt.y));
      ImGui::SetCurrentContext(context_);
      ImGui::GetIO().MouseDown[0] = false;
      input_ = true;
    }
  }

  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC gl_ = nullptr;
  ImGuiContext* context_ = nullptr;
  bool platform_ready_ = false;
  bool opengl_ready_ = false;
  std::atomic<bool> close_requested_{false};
  std::atomic<bool> input_{false};
  std::vector<std::string> dropped_;
  InputLatch latch_;
  std::optional<MSG> held_;
  long long pending_ = -1;
  float scale_ = 1.0f;
  float font_scale_ = 1.0f;
  float pending_scale_ = 0.0f;
  FontRegistry* fonts_ = nullptr;
  int min_width_ = 0;
  int min_height_ = 0;
  std::string gl_version_;
  std::string ini_path_;
  bool ignore_pointer_ = false;
};

}  // namespace

Result<std::unique_ptr<WindowShell>> WindowShell::open(const ShellOptions& options, FontRegistry& fonts) {
  auto shell = std::make_unique<Win32Shell>();
  if (auto ok = shell->init(options, fonts); !ok) return std::unexpected(ok.error());
  return std::unique_ptr<WindowShell>(std::move(shell));
}

}  // namespace kestrom::gui
