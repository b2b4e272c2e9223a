#include "common/region.h"

#include <string>

#include "common/text/text.h"

namespace kestrom {

std::string_view region_code(std::string_view text) {
  const std::string word = text::ascii_lower(text::trim(text));
  if (word == "asia") return "asia";
  if (word == "na" || word == "com") return "na";
  return "eu";
}

std::optional<std::string_view> region_of_account_id(std::uint32_t id) {
  if (id >= 3'000'000'000u) return std::nullopt;
  if (id >= 2'000'000'000u) return "asia";
  if (id >= 1'000'000'000u) return "na";
  if (id >= 500'000'000u) return "eu";
  return std::nullopt;
}

}  // namespace kestrom
