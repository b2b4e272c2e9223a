#pragma once
// Per-item notifications from the toolkit (its test-engine hooks). The product never installs a
// sink, so the toolkit skips the calls; the GUI test harness installs one to learn each frame's
// items: their ids, labels and rectangles.
#include <cstdint>

struct ImGuiContext;

namespace kestrom::gui {

class ItemHookSink {
 public:
  virtual ~ItemHookSink() = default;
  // An item took part in layout this frame (rectangle in the toolkit's coordinates).
  virtual void item_added(std::uint32_t id, float x0, float y0, float x1, float y1) = 0;
  // Label and status flags of an item added just before.
  virtual void item_info(std::uint32_t id, const char* label, int status_flags) = 0;
  // Debug name of an id, for the toolkit's own tools; null when unknown.
  virtual const char* debug_label(std::uint32_t id) { (void)id; return nullptr; }
};

// Routes the hooks of `context` to `sink` (null: stop). The sink must outlive the routing.
void set_item_hook_sink(ImGuiContext* context, ItemHookSink* sink);

// Reports a label for an item that a custom widget added itself, so tests can find it by text.
// Does nothing unless a sink listens.
void report_item_label(std::uint32_t id, const char* label, int status_flags = 0);

}  // namespace kestrom::gui
