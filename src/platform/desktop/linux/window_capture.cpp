#include "platform/desktop/window_capture.h"

namespace kestrom::platform {

// The settings window's handle comes from its own shell here; X11 has no capture exclusion.
NativeWindow find_titled_thread_window(const std::vector<std::string>&) { return 0; }

void style_window_frame(NativeWindow, std::uint32_t) {}

bool set_window_capture_excluded(NativeWindow, bool) { return false; }

// The window belongs to its shell's own display connection: only its thread may hide it.
bool hide_native_window(NativeWindow) { return false; }

}  // namespace kestrom::platform
