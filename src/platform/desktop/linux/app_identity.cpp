#include "platform/desktop/app_identity.h"

namespace kestrom::platform {

// X11 desktops group windows by WM_CLASS, which the windows set themselves.
void register_app_identity(std::string_view, std::string_view) {}

}  // namespace kestrom::platform
