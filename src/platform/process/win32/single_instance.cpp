#include "platform/process/single_instance.h"
#include "platform/process/threads.h"

#include <windows.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {

constexpr UINT kShowMessage = WM_APP + 103;

std::atomic<HANDLE> g_mutex{nullptr};

}  // namespace

InstanceLock instance_lock_acquire(const InstanceNames& names, std::chrono::milliseconds wait) {
  if (g_mutex.load() != nullptr) return InstanceLock::acquired;  // this process holds it already
  HANDLE handle = CreateMutexW(nullptr, FALSE, win::widen(names.lock_name).c_str());
  if (handle == nullptr) return InstanceLock::unavailable;
  const auto ms = wait.count() <= 0 ? 0 : wait.count() >= static_cast<long long>(INFINITE) ? INFINITE - 1 : wait.count();
  const DWORD result = WaitForSingleObject(handle, static_cast<DWORD>(ms));
  // An abandoned mutex is ours as well: its holder ended without giving it back.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
    HANDLE expected = nullptr;
    if (!g_mutex.compare_exchange_strong(expected, handle)) {
      ReleaseMutex(handle);
      CloseHandle(handle);
    }
    return InstanceLock::acquired;
  }
  CloseHandle(handle);
  return InstanceLock::held_elsewhere;
}

void instance_lock_release() {
  HANDLE handle = g_mutex.exchange(nullptr);
  if (handle == nullptr) return;
  ReleaseMutex(handle);  // fails on another thread than the owner; closing still frees the name
  CloseHandle(handle);
}

bool instance_signal_show(const InstanceNames& names) {
  HWND window = FindWindowW(win::widen(names.window_class).c_str(), win::widen(names.window_title).c_str());
  if (window == nullptr) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != 0) AllowSetForegroundWindow(pid);  // lets the running copy bring its window up
  return PostMessageW(window, kShowMessage, 0, 0) != FALSE;
}

namespace {

class WindowListener final : public ShowSignalListener {
 public:
  explicit WindowListener(std::function<void()> on_show) : on_show_(std::move(on_show)) {}
  ~WindowListener() override { stop(); }

  bool start(const InstanceNames& names) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    auto t = start_thread("show-signal", [this, names, &ready] { run(names, ready); });
    if (!t) return false;
    thread_ = std::move(*t);
    if (!started.get()) {
      thread_.join();
      return false;
    }
    return true;
  }

  void stop() override {
    if (stopped_.exchange(true)) return;
    if (HWND window = window_.load()) PostMessageW(window, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
  }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WindowListener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case kShowMessage:
        if (self != nullptr && self->on_show_) self->on_show_();
        return 0;
      case WM_CLOSE:
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  void run(const InstanceNames& names, std::promise<bool>& ready) {
    const std::wstring class_name = win::widen(names.window_class);
    const std::wstring title = win::widen(names.window_title);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = class_name.c_str();
    const bool registered = RegisterClassExW(&wc) != 0;
    // A top-level window that is never shown: FindWindowW does not see message-only ones.
    HWND window = registered ? CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), title.c_str(), WS_OVERLAPPED, 0, 0,
                                               0, 0, nullptr, nullptr, instance, this)
                             : nullptr;
    if (window == nullptr) {
      if (registered) UnregisterClassW(class_name.c_str(), instance);
      ready.set_value(false);
      return;
    }
    window_.store(window);
    ready.set_value(true);  // `ready` is gone after this line

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    window_.store(nullptr);
    if (IsWindow(window)) DestroyWindow(window);
    UnregisterClassW(class_name.c_str(), instance);
  }

  std::function<void()> on_show_;
  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> stopped_{false};
  std::jthread thread_;
};

}  // namespace

std::unique_ptr<ShowSignalListener> start_show_signal_listener(const InstanceNames& names,
                                                               std::function<void()> on_show) {
  auto listener = std::make_unique<WindowListener>(std::move(on_show));
  if (!listener->start(names)) return nullptr;
  return listener;
}

}  // namespace kestrom::platform
