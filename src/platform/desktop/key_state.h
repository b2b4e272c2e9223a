#pragma once
// Whether a key is held down now, polled (GetAsyncKeyState; XQueryKeymap on X11). Keys are
// named by their Windows virtual-key codes on both systems.
#include <cstdint>

namespace kestrom::platform {

inline constexpr std::uint32_t kVkNumpad6 = 0x66;
inline constexpr std::uint32_t kVkF8 = 0x77;
inline constexpr std::uint32_t kVkF9 = 0x78;
inline constexpr std::uint32_t kVkF10 = 0x79;

// False when the key is up, unknown, or the state cannot be read (no display).
bool is_key_down(std::uint32_t virtual_key);

}  // namespace kestrom::platform
