#pragma once
// One line naming the operating system, for reports.
#include <string>

namespace kestrom::platform {

// Windows: "Windows 11 (10.0.22631, x86_64)" (Windows 10 below build 22000), or
// "windows (x86_64)" when the kernel does not answer. Linux: "Linux (<release>, <machine>)".
std::string os_info_line();

}  // namespace kestrom::platform
