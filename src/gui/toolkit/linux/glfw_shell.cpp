// The GLFW shell: an undecorated GLFW window with an OpenGL 3.3 core context; move and resize
// go to the window manager through _NET_WM_MOVERESIZE.
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <string>
#include <utility>
#include <vector>
#include <cstring>
#include <mutex>

#include "common/log.h"
#include "gui/toolkit/linux/x11_window.h"
#include "gui/toolkit/shell.h"

namespace kestrom::gui {

namespace {

std::mutex glfw_mutex;
// Number of live users of the library, guarded by glfw_mutex. GLFW is one state for the whole
// process, so the first user starts it and the last one ends it.
int glfw_users = 0;

bool acquire_glfw() {
  std::lock_guard lock(glfw_mutex);
  if (glfw_users == 0) {
    // Set before glfwInit, which GLFW allows, so that a failing start is logged too.
    glfwSetErrorCallback([](int code, const char* text) {
      log::warn("GLFW error " + std::to_string(code) + ": " + (text ? text : ""));
    });
    // A failed start leaves the count alone, so the caller must not release what it did not get.
    if (glfwInit() != GLFW_TRUE) return false;
  }
  ++glfw_users;
  return true;
}

void release_glfw() {
  std::lock_guard lock(glfw_mutex);
  if (--glfw_users == 0) glfwTerminate();
}

int moveresize_direction(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::north_west: return x11::kMoveResizeTopLeft;
    case ResizeDirection::north: return x11::kMoveResizeTop;
    case ResizeDirection::north_east: return x11::kMoveResizeTopRight;
    case ResizeDirection::west: return x11::kMoveResizeLeft;
    case ResizeDirection::east: return x11::kMoveResizeRight;
    case ResizeDirection::south_west: return x11::kMoveResizeBottomLeft;
    case ResizeDirection::south: return x11::kMoveResizeBottom;
    case ResizeDirection::south_east: return x11::kMoveResizeBottomRight;
  }
  return x11::kMoveResizeMove;
}

// One window with its GL context, toolkit context and painter. A frame runs begin_frame(), then
// the widgets, then end_frame() or the capturing variant. Event callbacks only set flags or queue
// data; font rebuilds and window moves wait for fixed points in the frame.
class GlfwShell final : public WindowShell {
 public:
  GlfwShell() = default;
  ~GlfwShell() override {
    // Tears down in reverse order of init(): the back ends need the toolkit context and the
    // window, and the window needs GLFW. The flags and null checks let it run on a shell whose
    // init() stopped halfway.
    if (context_) {
      ImGui::SetCurrentContext(context_);
      if (opengl_ready_) ImGui_ImplOpenGL3_Shutdown();
      if (platform_ready_) ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext(context_);
    }
    if (window_) {
      x11::free_cursors(cursors_);
      glfwDestroyWindow(window_);
    }
    if (glfw_held_) release_glfw();
  }

  // Each step records its success in a member before the next begins, so an early return needs no
  // cleanup of its own; the destructor undoes what was reached.
  Status init(const ShellOptions& options, FontRegistry& fonts) {
    if (!acquire_glfw()) return fail("GLFW could not start (no X display?)");
    glfw_held_ = true;
    // Hints stay set between windows, so those of an earlier window are reset first.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    // Created hidden and shown at the end of init(), so that no half-prepared window appears.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    float scale = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
      float sx = 1.0f, sy = 1.0f;
      glfwGetMonitorContentScale(monitor, &sx, &sy);
      if (sx > 0.0f) scale = sx;
    }
    // Points to whole pixels, rounded to nearest: 101 points at scale 1.5 is 151.5, plus 0.5 gives
    // 152.
    const auto px = [scale](int points) { return static_cast<int>(static_cast<float>(points) * scale + 0.5f); };
    window_ = glfwCreateWindow(px(options.width), px(options.height), options.title.c_str(), nullptr, nullptr);
    if (!window_) return fail("no window with an OpenGL 3.3 context could be created");
    // The callbacks find their shell through this pointer, so it has to be set before they are
    // installed.
    glfwSetWindowUserPointer(window_, this);
    if (!options.icon_rgba.empty()) {
      GLFWimage icon{options.icon_width, options.icon_height, const_cast<unsigned char*>(options.icon_rgba.data())};
      glfwSetWindowIcon(window_, 1, &icon);
    }
    glfwSetWindowSizeLimits(window_, px(options.min_width), px(options.min_height), GLFW_DONT_CARE, GLFW_DONT_CARE);
    // A position counts only when both coordinates are given; otherwise the placement is left to
    // the system.
    if (options.x && options.y) glfwSetWindowPos(window_, *options.x, *options.y);
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);  // frames run on demand; never wait for a vertical blank
    if (const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION))) gl_version_ = v;

    // Ours go in first so the toolkit's back end chains to them.
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int, int, int) { self(w)->note_input(); });
    glfwSetScrollCallback(window_, [](GLFWwindow* w, double, double) { self(w)->note_input(); });
    glfwSetKeyCallback(window_, [](GLFWwindow* w, int, int, int, int) { self(w)->note_input(); });
    glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned int) { self(w)->note_input(); });
    glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int) { self(w)->note_input(); });
    glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int) { self(w)->note_input(); });
    glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double, double) { self(w)->note_input(); });
    glfwSetWindowSizeCallback(window_, [](GLFWwindow* w, int, int) { self(w)->note_input(); });
    glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { self(w)->note_input(); });
    glfwSetWindowIconifyCallback(window_, [](GLFWwindow* w, int) { self(w)->note_input(); });
    glfwSetDropCallback(window_, [](GLFWwindow* w, int count, const char** paths) {
      // GLFW owns the path strings and frees them when the callback returns, so they are copied.
      for (int i = 0; i < count; ++i)
        if (paths[i]) self(w)->dropped_.emplace_back(paths[i]);
      self(w)->note_input();
    });
    glfwSetWindowCloseCallback(window_, [](GLFWwindow* w) {
      self(w)->close_requested_ = true;
      self(w)->note_input();
    });

    glfwSetWindowContentScaleCallback(window_, [](GLFWwindow* w, float sx, float) {
      // Only noted here. The atlas must not be rebuilt in the middle of a frame, so begin_frame()
      // does it.
      self(w)->pending_scale_ = sx;
      self(w)->note_input();
    });

    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    ini_path_ = options.ini_path;
    ignore_pointer_ = options.ignore_pointer;
    // The toolkit keeps this pointer without copying the text, hence the copy in ini_path_. Null
    // turns its settings file off.
    io.IniFilename = ini_path_.empty() ? nullptr : ini_path_.c_str();
    fonts_ = &fonts;
    if (auto built = build_fonts(dpi_scale()); !built) return built;
    // With `true` the back end installs its own callbacks and calls the ones found in place, so
    // this must come after the block above.
    if (!ImGui_ImplGlfw_InitForOpenGL(window_, true)) return fail("the toolkit's GLFW back end did not start");
    platform_ready_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail("the toolkit's OpenGL 3 painter did not start");
    opengl_ready_ = true;
    if (options.visible) glfwShowWindow(window_);
    return {};
  }

  ImGuiContext* context() const override { return context_; }

  // A string_view need not end in a zero, which GLFW requires.
  void set_title(std::string_view utf8) override { glfwSetWindowTitle(window_, std::string(utf8).c_str()); }
  void minimise() override { glfwIconifyWindow(window_); }
  void show() override {
    // Showing does not bring back an iconified window; it has to be restored first.
    if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) glfwRestoreWindow(window_);
    glfwShowWindow(window_);
  }
  void hide() override { glfwHideWindow(window_); }
  void raise() override {
    show();
    glfwFocusWindow(window_);
  }
  bool visible() const override { return glfwGetWindowAttrib(window_, GLFW_VISIBLE) != 0; }
  bool minimised() const override { return glfwGetWindowAttrib(window_, GLFW_ICONIFIED) != 0; }
  void request_close() override {
    close_requested_ = true;
    // Without this, a loop blocked in wait_events() would not notice the request until some other
    // event came.
    wake();
  }
  bool close_requested() const override { return close_requested_; }
  void cancel_close() override {
    close_requested_ = false;
    // GLFW keeps a close flag of its own, which is cleared along with ours.
    glfwSetWindowShouldClose(window_, GLFW_FALSE);
  }
  // Only stored; present() passes it to the window manager after the next swap. A second request
  // before then replaces the first.
  void begin_move() override { pending_ = x11::kMoveResizeMove; }
  void begin_resize(ResizeDirection direction) override { pending_ = moveresize_direction(direction); }

  std::uintptr_t native_handle() const override { return x11::window_id(window_); }
  float dpi_scale() const override {
    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(window_, &sx, &sy);
    return sx > 0.0f ? sx : 1.0f;
  }
  ScreenRect screen_rect() override {
    ScreenRect r;
    glfwGetWindowPos(window_, &r.x, &r.y);
    glfwGetWindowSize(window_, &r.width, &r.height);
    return r;
  }
  std::string gl_version() const override { return gl_version_; }

  // No timeout blocks until an event comes, zero or less only collects what is waiting, and a
  // positive one waits at most that long.
  void wait_events(std::optional<std::chrono::nanoseconds> timeout) override {
    if (!timeout) {
      glfwWaitEvents();
      return;
    }
    const double seconds = std::chrono::duration<double>(*timeout).count();
    if (seconds <= 0.0) {
      glfwPollEvents();
    } else {
      glfwWaitEventsTimeout(seconds);
    }
  }
  void poll_events() override { glfwPollEvents(); }
  // Reads and clears in one atomic step, so input noted between a separate read and clear cannot
  // get lost.
  bool take_input() override { return input_.exchange(false); }
  // Drops arrive in the event calls on this thread.
  std::vector<std::string> take_dropped_files() override { return std::exchange(dropped_, {}); }
  void wake() override { glfwPostEmptyEvent(); }

  void begin_frame(float delta_seconds) override {
    ImGui::SetCurrentContext(context_);
    glfwMakeContextCurrent(window_);
    if (pending_scale_ > 0.0f) {
      const float scale = pending_scale_;
      pending_scale_ = 0.0f;
      // A notice that repeats the current scale costs no rebuild.
      if (scale != font_scale_) {
        // The uploaded texture shows the old atlas, so it is dropped before the fonts change. All
        // of this comes before NewFrame, which locks the atlas.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (auto built = build_fonts(scale); !built) log::warn("fonts not rebuilt: " + built.error().message);
      }
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // The back end has just applied the last frame's cursor, with an arrow for the diagonals.
    const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (cursor == ImGuiMouseCursor_ResizeNWSE || cursor == ImGuiMouseCursor_ResizeNESW)
      x11::set_diagonal_cursor(window_, cursors_, cursor == ImGuiMouseCursor_ResizeNWSE);
    ImGuiIO& io = ImGui::GetIO();
    // Layout is in points while the framebuffer is in pixels, so the ratio grows by the pixels per
    // point: a ratio of 1 at font scale 1.5 becomes 1.5.
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * font_scale_, io.DisplayFramebufferScale.y * font_scale_);
    frame_io_in_points(io, delta_seconds, font_scale_, ignore_pointer_);
    ImGui::NewFrame();
  }

  void end_frame(const std::array<float, 4>& clear_rgba) override {
    paint(clear_rgba);
    present();
  }

  // Reads the back buffer between painting and swapping, because its contents are undefined after
  // the swap.
  Image end_frame_and_capture(const std::array<float, 4>& clear_rgba) override {
    paint(clear_rgba);
    Image image;
    glfwGetFramebufferSize(window_, &image.width, &image.height);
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
  static GlfwShell* self(GLFWwindow* w) { return static_cast<GlfwShell*>(glfwGetWindowUserPointer(w)); }
  void note_input() { input_ = true; }

  // Fonts rasterised for `scale` pixels per point and drawn at 1/scale, so sizes stay points.
  Status build_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    fonts_->set_dpi_scale(scale);
    if (auto built = fonts_->build(*io.Fonts); !built) return built;
    io.FontDefault = fonts_->body();
    // Read back from the registry, which turns a scale of zero or less into 1, so the division
    // below is defined. At scale 2 the body font is rasterised at 27 pixels and drawn at half
    // size, which is 13.5 points.
    font_scale_ = fonts_->dpi_scale();
    io.FontGlobalScale = 1.0f / font_scale_;
    return {};
  }

  void paint(const std::array<float, 4>& c) {
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }

  void present() {
    glfwSwapBuffers(window_);
    if (pending_ >= 0) {
      const int direction = pending_;
      // Cleared before the call, so a refused request is logged once and not repeated every frame.
      pending_ = -1;
      if (!x11::begin_moveresize(window_, direction)) log::warn("the window manager cannot move or resize the window");
    }
  }

  GLFWwindow* window_ = nullptr;
  ImGuiContext* context_ = nullptr;
  bool glfw_held_ = false;
  bool platform_ready_ = false;
  bool opengl_ready_ = false;
  std::atomic<bool> close_requested_{false};
  std::atomic<bool> input_{false};
  // Not atomic: it is filled by the drop callback and emptied by take_dropped_files(), both on the
  // event thread.
  std::vector<std::string> dropped_;
  // Direction of a waiting move or resize; -1 means none.
  int pending_ = -1;
  float font_scale_ = 1.0f;
  // New scale reported by the window; 0 means no change is waiting.
  float pending_scale_ = 0.0f;
  // Not owned. The registry must outlive the shell, which uses it again at each change of scale
  // and whose atlas points into its font bytes.
  FontRegistry* fonts_ = nullptr;
  x11::Cursors cursors_;
  std::string gl_version_;
  std::string ini_path_;
  bool ignore_pointer_ = false;
};

}  // namespace

// When init() fails, the unique_ptr destroys the shell and with it whatever had been set up; the
// caller gets only the error.
Result<std::unique_ptr<WindowShell>> WindowShell::open(const ShellOptions& options, FontRegistry& fonts) {
  auto shell = std::make_unique<GlfwShell>();
  if (auto ok = shell->init(options, fonts); !ok) return std::unexpected(ok.error());
  return std::unique_ptr<WindowShell>(std::move(shell));
}

}  // namespace kestrom::gui
