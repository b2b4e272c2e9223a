#include "platform/files/temp_folder.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "platform/win32/wide.h"

namespace kestrom::platform {

Result<std::filesystem::path> create_private_temp_folder(std::string_view prefix) {
  std::error_code ec;
  // The user's own temporary folder: its access list lets in this user (and the system) only.
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(ec.message(), ec.value());
  DWORD err = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[4]{};
    if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
      return fail(win::error_text(ERROR_GEN_FAILURE), static_cast<int>(ERROR_GEN_FAILURE));
    char ending[16];
    std::snprintf(ending, sizeof ending, "%02x%02x%02x%02x", random[0], random[1], random[2], random[3]);
    const std::filesystem::path folder = temp / win::widen(std::string(prefix) + ending);
    // Fails on any existing entry, a link included: the folder is always a new one.
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) break;
  }
  return fail(win::error_text(err), static_cast<int>(err));
}

}  // namespace kestrom::platform
