#pragma once
// The application identity the shell groups the program's windows under, with its
// display name. Windows: SetCurrentProcessExplicitAppUserModelID and
// HKCU\Software\Classes\AppUserModelId\<id>\DisplayName. Linux: nothing to do.
#include <string_view>

namespace kestrom::platform {

void register_app_identity(std::string_view id, std::string_view display_name);

}  // namespace kestrom::platform
