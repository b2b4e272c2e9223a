// config.json's reader on any bytes, and the writer's promise: a record it read is written
// as a text it reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files/paths.h"
#include "settings/config_store.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A protected key is read and written through the per-user key file: a private one.
  char folder[] = "/tmp/kestrom-fuzz-config.XXXXXX";
  if (::mkdtemp(folder) != nullptr) kestrom::platform::set_env("XDG_CONFIG_HOME", folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrom::settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_app_config(text);
  if (!parsed) return 0;
  AppConfig config = std::move(*parsed);
  (void)repair_app_config(config);
  auto written = serialize_app_config(config);
  if (!written) return 0;  // only a key that cannot be protected stops the writer
  if (!parse_app_config(*written)) __builtin_trap();
  return 0;
}
