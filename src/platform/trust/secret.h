#pragma once
// Protection of a user's secret at rest, so that only the same user can read it back.
// Windows: CryptProtectData. Linux: authenticated encryption with a per-user key kept in a
// 0600 file under the XDG config folder.
#include <string>
#include <string_view>

#include "common/result.h"

namespace kestrom::platform {

Result<std::string> protect_secret(std::string_view plain);
Result<std::string> unprotect_secret(std::string_view protected_bytes);

}  // namespace kestrom::platform
