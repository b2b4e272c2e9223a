#include "platform/desktop/key_state.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>

namespace kestrom::platform {

namespace {

KeySym keysym_of(std::uint32_t vk) {
  if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
  if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  switch (vk) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x10: case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0x11: case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0x12: case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0x14: return XK_Caps_Lock;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0xC0: return XK_grave;
    default: return NoSymbol;
  }
}

struct KeyDisplay {
  std::mutex mutex;
  Display* display = nullptr;
  bool tried = false;
};

KeyDisplay& key_display() {
  static KeyDisplay d;
  return d;
}

}  // namespace

bool is_key_down(std::uint32_t virtual_key) {
  const KeySym sym = keysym_of(virtual_key);
  if (sym == NoSymbol) return false;
  KeyDisplay& d = key_display();
  std::lock_guard lock(d.mutex);
  if (!d.tried) {
    d.tried = true;
    d.display = XOpenDisplay(nullptr);
  }
  if (!d.display) return false;
  const KeyCode code = XKeysymToKeycode(d.display, sym);
  if (code == 0) return false;
  char keys[32];
  XQueryKeymap(d.display, keys);
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

}  // namespace kestrom::platform
