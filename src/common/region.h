#pragma once
// The Wargaming region of the user's accounts, as one rule for every place that reads the
// "server" setting (statistics, clans, the cluster selector) and for the account-id ranges.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrom {

// "eu", "na" or "asia": blanks around the text trimmed, ASCII letters folded; "com" is na,
// any other text eu.
std::string_view region_code(std::string_view text);

// The region whose public account ids hold `account_id`: 500 000 000 to 999 999 999 eu,
// 1 000 000 000 to 1 999 999 999 na, 2 000 000 000 to 2 999 999 999 asia; none
// outside these ranges.
std::optional<std::string_view> region_of_account_id(std::uint32_t account_id);

}  // namespace kestrom
