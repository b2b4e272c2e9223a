// The Windows build makes and compares no goldens.
#include "gui/support/screenshot.h"

namespace kestrom::test {

Status write_png(const std::filesystem::path&, const gui::Image&) { return fail("PNG files are not supported in this build"); }
Result<gui::Image> read_png(const std::filesystem::path&) { return fail("PNG files are not supported in this build"); }

}  // namespace kestrom::test
