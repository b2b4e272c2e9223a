#pragma once
// The settings window's native handle as other threads of the program need it: finding it
// among the calling thread's windows, its frame style, and keeping it out of screen captures
// (streamer mode). Windows only; elsewhere nothing is found and nothing is applied.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrom::platform {

using NativeWindow = std::uintptr_t;  // 0: none

// The first window of the calling thread that has a title and whose class is none of
// `skip_classes`; 0 when there is none.
NativeWindow find_titled_thread_window(const std::vector<std::string>& skip_classes);

// Round corners and the border colour (0x00BBGGRR); the results are not checked.
void style_window_frame(NativeWindow window, std::uint32_t border_bgr);

// Excludes the window from screen captures (or allows them again); false when that could
// not be applied (no such window, or the system has no such setting).
bool set_window_capture_excluded(NativeWindow window, bool excluded);

// Hides the window at once, from any thread; false when that is not possible here.
bool hide_native_window(NativeWindow window);

}  // namespace kestrom::platform
