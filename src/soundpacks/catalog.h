#pragma once
// The maker's sound-pack catalogue: its records, the strict reader of a reply, the check
// that drops packs whose id, checksum or addresses cannot be trusted, the display name, and
// the address gate every catalogue address passes before anything is fetched from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"

namespace kestrom::soundpacks {

struct SoundPackItem {
  std::string id;
  std::string name_ru;
  std::string name_uk;
  std::string name_en;
  std::string desc_ru;
  std::string desc_uk;
  std::string desc_en;
  std::string lang;
  std::string author;
  std::int32_t order = 0;
  std::string file_name;
  std::string download_url;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::int64_t updated_at = 0;
  std::string preview_url;
  std::string preview_sha256;
  std::uint64_t preview_size = 0;
  std::string cover_url;
  std::string visibility;
  std::string status;
  std::string allowed_clans;
  std::string access_code;
  std::uint64_t downloads = 0;
  float avg_rating = 0.0f;
  std::uint32_t rating_count = 0;
  std::uint8_t my_rating = 0;
  bool is_mine = false;
  bool is_nsfw = false;

  bool operator==(const SoundPackItem&) const = default;
};

struct RemoteCatalogPayload {
  std::vector<SoundPackItem> packs;
  std::vector<std::string> revoked_pack_ids;
  std::vector<std::string> my_clans;
};

// The two addresses of the maker's server the sound-pack code knows. Both are settings of
// the build (the maker's web domain); tests give their own.
struct CatalogEndpoints {
  std::string base_url;  // https://<host>/soundpacks/ (held in lower case)
  std::string logo_url;  // https://<host>/assets/logo.png
  static CatalogEndpoints standard();
};

// Whole-reply strict reading; any fault rejects the reply (the error names it).
Result<RemoteCatalogPayload> parse_catalog(std::string_view body);

// The packs whose id, checksum and addresses pass, in the order received.
std::vector<SoundPackItem> catalog_keep_valid(std::vector<SoundPackItem> packs,
                                              const CatalogEndpoints& endpoints = CatalogEndpoints::standard());

// The revoked ids that are safe pack ids, in their order.
std::vector<std::string> revoked_keep_valid(std::vector<std::string> ids);

// The name in the interface language, then English, Russian, Ukrainian, then the id.
const std::string& soundpack_localized_text(const SoundPackItem& pack, i18n::UiLanguage language);

// The maker-address check, under the catalogue base, and no "..", "%2e" or backslash.
bool soundpacks_url_allowed(std::string_view url, const CatalogEndpoints& endpoints = CatalogEndpoints::standard());

}  // namespace kestrom::soundpacks
