#pragma once
// The Wargaming API's reply envelope and the records inside it, with their strict decoders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace kestrom::wg_api {

struct WgApiErrorInfo {
  std::uint16_t code = 0;
  std::string message;
};

template <class T>
struct WgApiEnvelope {
  std::string status;
  std::optional<T> data;
  std::optional<WgApiErrorInfo> error;
};

struct WgClanSearchItem {
  std::uint32_t clan_id = 0;
  std::string tag;
  std::string name;
  std::uint32_t members_count = 0;
};

struct WgAccountSearchItem {
  std::string nickname;
  std::uint32_t account_id = 0;
};

struct WgAllStats {
  std::optional<std::uint32_t> battles;
  std::optional<std::uint32_t> wins;
  std::optional<std::uint64_t> damage_dealt;
};

struct WgPlayerStatsContainer {
  std::optional<WgAllStats> all;
};

struct WgPlayerInfoData {
  std::optional<std::string> nickname;
  std::optional<WgPlayerStatsContainer> statistics;
};

using WgClanList = std::vector<WgClanSearchItem>;
using WgAccountList = std::vector<WgAccountSearchItem>;
// Keys are account ids as the API wrote them; a null value is kept as no record.
using WgAccountInfoMap = std::unordered_map<std::string, std::optional<WgPlayerInfoData>>;

// Strict decoders: duplicate record keys, nesting deeper than 1024, signed or fractional
// numbers where unsigned ones belong, and anything but white space after the value all fail
// the whole reply.
Result<WgApiEnvelope<WgClanList>> wg_api_parse_clans_reply(std::string_view body);
Result<WgApiEnvelope<WgAccountList>> wg_api_parse_accounts_reply(std::string_view body);
Result<WgApiEnvelope<WgAccountInfoMap>> wg_api_parse_account_info_reply(std::string_view body);

}  // namespace kestrom::wg_api
