/*
 * Answers window queries from an in-memory table instead of the operating system, so a test can
 * stage a desktop. Windows live in a map keyed by id, while a separate vector of ids holds the
 * stacking order; adding and removing keep the two in step, and raising only reorders the vector.
 * Per-window queries mostly go through one private lookup and give an empty optional, zero or
 * false for an unknown id. One mutex guards the containers in most calls, and public counters
 * record how often the desktop is enumerated or searched by title.
 */
#pragma once
// A scripted desktop for the game-window rules: windows with the facts the tests set, in
// z-order (topmost first).
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "overlay/windows/window_system.h"

namespace kestrom::overlay::test {

struct FakeWindow {
  FakeWindow() = default;
  FakeWindow(WindowId id_, std::string title_, std::string class_, std::uint32_t pid_,
             ScreenRect rect_ = {0, 0, 1280, 720}, std::optional<ScreenSize> client_ = std::nullopt,
             bool visible_ = true, bool minimized_ = false, WindowId parent_ = 0)
      : id(id_), title(std::move(title_)), class_name(std::move(class_)), pid(pid_), rect(rect_), client(client_),
        visible(visible_), minimized(minimized_), parent(parent_) {}
  WindowId id = 0;
  std::string title;
  std::string class_name;
  std::uint32_t pid = 0;
  ScreenRect rect{0, 0, 1280, 720};
  std::optional<ScreenSize> client;  // none = same as rect
  bool visible = true;
  bool minimized = false;
  WindowId parent = 0;
  // When false, class_name() gives no value, as if the class could not be read;
  // find_child_by_class() still compares the stored name.
  bool class_readable = true;
};

class FakeDesktop final : public WindowSystem {
 public:
  // A new window goes to the bottom of the z-order. Ids must be unique, because a repeated id
  // would be listed twice in order_. The returned reference stays valid until remove(), since map
  // nodes do not move.
  FakeWindow& add(FakeWindow w) {
    std::lock_guard lock(mutex_);
    order_.push_back(w.id);
    return windows_[w.id] = std::move(w);
  }
  // Takes no lock, so change windows through it only while no other thread is querying. Throws
  // std::out_of_range for an unknown id.
  FakeWindow& at(WindowId id) { return windows_.at(id); }
  void remove(WindowId id) {
    std::lock_guard lock(mutex_);
    // Both containers must lose the id: the walks over order_ use windows_.at(), which would throw
    // on a leftover.
    windows_.erase(id);
    std::erase(order_, id);
  }
  // Puts `id` at the top of the z-order.
  void raise(WindowId id) {
    std::lock_guard lock(mutex_);
    std::erase(order_, id);
    order_.insert(order_.begin(), id);
  }
  void set_foreground(WindowId id) { foreground_ = id; }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return windows_.size();
  }
  void set_own_pid(std::uint32_t pid) { own_pid_ = pid; }
  int enumerations = 0;
  int title_lookups = 0;

  std::vector<WindowId> top_level_windows() override {
    std::lock_guard lock(mutex_);
    ++enumerations;
    std::vector<WindowId> out;
    for (const WindowId id : order_)
      if (windows_.at(id).parent == 0) out.push_back(id);
    return out;
  }
  bool is_window(WindowId w) override { return find(w) != nullptr; }
  bool is_visible(WindowId w) override {
    const FakeWindow* f = find(w);
    return f && f->visible;
  }
  bool is_minimized(WindowId w) override {
    const FakeWindow* f = find(w);
    return f && f->minimized;
  }
  std::optional<ScreenRect> window_rect(WindowId w) override {
    const FakeWindow* f = find(w);
    if (!f) return std::nullopt;
    return f->rect;
  }
  std::optional<ScreenSize> client_size(WindowId w) override {
    const FakeWindow* f = find(w);
    if (!f) return std::nullopt;
    return f->client.value_or(ScreenSize{f->rect.width(), f->rect.height()});
  }
  std::optional<ScreenPoint> client_origin(WindowId w) override {
    const FakeWindow* f = find(w);
    if (!f) return std::nullopt;
    // The client area starts at the window's own corner even when a smaller client size is set, so
    // there is no border offset.
    return ScreenPoint{f->rect.left, f->rect.top};
  }
  std::uint32_t process_id(WindowId w) override {
    const FakeWindow* f = find(w);
    return f ? f->pid : 0;
  }
  std::optional<std::string> title(WindowId w) override {
    const FakeWindow* f = find(w);
    if (!f || f->title.empty()) return std::nullopt;
    return f->title;
  }
  std::uint32_t title_length(WindowId w) override {
    const FakeWindow* f = find(w);
    return f ? static_cast<std::uint32_t>(f->title.size()) : 0;
  }
  std::optional<std::string> class_name(WindowId w) override {
    const FakeWindow* f = find(w);
    if (!f || !f->class_readable) return std::nullopt;
    return f->class_name;
  }
  WindowId foreground() override { return find(foreground_) ? foreground_ : 0; }
  WindowId parent(WindowId w) override {
    const FakeWindow* f = find(w);
    return f ? f->parent : 0;
  }
  bool is_child(WindowId p, WindowId w) override {
    // Climbs the parent chain, so a match at any depth counts. With 3 inside 2 inside 1,
    // is_child(1, 3) compares parent 2, then parent 1, and succeeds.
    for (const FakeWindow* f = find(w); f && f->parent != 0; f = find(f->parent))
      if (f->parent == p) return true;
    return false;
  }
  WindowId find_child_by_class(WindowId p, std::string_view cls) override {
    std::lock_guard lock(mutex_);
    // Looks at direct children only, unlike is_child(), and the topmost match wins.
    for (const WindowId id : order_) {
      const FakeWindow& f = windows_.at(id);
      if (f.parent == p && f.class_name == cls) return id;
    }
    return 0;
  }
  WindowId find_by_title(std::string_view t) override {
    std::lock_guard lock(mutex_);
    ++title_lookups;
    for (const WindowId id : order_)
      if (windows_.at(id).parent == 0 && windows_.at(id).title == t) return id;
    return 0;
  }
  WindowId window_above(WindowId w) override {
    std::lock_guard lock(mutex_);
    const auto it = std::find(order_.begin(), order_.end(), w);
    if (it == order_.end() || it == order_.begin()) return 0;
    return *(it - 1);
  }
  std::optional<ScreenSize> monitor_size(WindowId) override { return ScreenSize{1920, 1080}; }
  std::uint32_t own_process_id() override { return own_pid_; }

 private:
  // Locks for itself, so a method already holding the mutex must not call it: std::mutex is not
  // recursive. The pointer outlives the lock but not the window's removal.
  const FakeWindow* find(WindowId w) {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(w);
    return it == windows_.end() ? nullptr : &it->second;
  }
  std::mutex mutex_;
  std::map<WindowId, FakeWindow> windows_;
  std::vector<WindowId> order_;
  WindowId foreground_ = 0;
  std::uint32_t own_pid_ = 4242;
};

}  // namespace kestrom::overlay::test
