#include "platform/files/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace kestrom::platform {

Result<std::filesystem::path> create_private_temp_folder(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return fail(ec.message(), ec.value());
  const std::string pattern = (temp / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {  // mode 0700, and never an existing entry
    const int err = errno;
    return fail(std::strerror(err), err);
  }
  return std::filesystem::path(name.data());
}

}  // namespace kestrom::platform
