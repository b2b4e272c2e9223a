#include "platform/desktop/key_state.h"

#include <windows.h>

namespace kestrom::platform {

bool is_key_down(std::uint32_t virtual_key) {
  if (virtual_key == 0 || virtual_key > 0xFE) return false;
  return (static_cast<unsigned short>(GetAsyncKeyState(static_cast<int>(virtual_key))) & 0x8000u) != 0;
}

}  // namespace kestrom::platform
