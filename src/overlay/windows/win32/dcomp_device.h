#pragma once
// The composition device on Direct3D 11 + DirectComposition, both loaded at run time.
#include <windows.h>

#include <memory>

#include "overlay/windows/overlay_backend.h"

namespace kestrom::overlay::win32 {

// Null when d3d11.dll or dcomp.dll, an entry point, the device or the window's target is missing.
std::unique_ptr<CompositionDevice> create_dcomp_device(HWND window);

}  // namespace kestrom::overlay::win32
