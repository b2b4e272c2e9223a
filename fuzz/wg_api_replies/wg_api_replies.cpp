// The Wargaming API reply decoders (clan search, account search, account statistics) on any
// bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wg_api/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrom::wg_api;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)wg_api_parse_clans_reply(body);
  (void)wg_api_parse_accounts_reply(body);
  (void)wg_api_parse_account_info_reply(body);
  return 0;
}
