/*
 * Turns the catalogue server's JSON reply into records and filters them in separate steps.
 * parse_catalog judges only form: a duplicate field, a wrong type or an integer out of range
 * anywhere in the known fields rejects the whole reply. catalog_keep_valid and revoked_keep_valid
 * then judge content and drop single entries, so a caller must run them on the parsed lists before
 * using ids or addresses. The read_* helpers share one pattern: they write the value through `out`
 * and return a Status whose error names the field and the record.
 */
#include "soundpacks/catalog.h"

#include <cmath>
#include <limits>
#include <utility>

#include "common/build_text.h"
#include "common/formats/hex.h"
#include "common/formats/json_tree.h"
#include "common/text/text.h"
#include "kestrom/build_settings.h"
#include "net/url_rules.h"
#include "soundpacks/digest.h"

namespace kestrom::soundpacks {

namespace {

using json::Value;

// Looks at all keys of the object, so a repeated field is refused even when the reader would
// otherwise ignore that field.
Status no_duplicates(const json::Object& object, std::string_view record) {
  if (const json::Member* dup = json::first_duplicate(object))
    return fail("duplicate field `" + dup->first + "` in " + std::string(record));
  return {};
}

std::string type_error(std::string_view key, std::string_view expected, std::string_view record) {
  return "invalid type for `" + std::string(key) + "`: expected " + std::string(expected) + " in " +
         std::string(record);
}

Status read_string(const Value& v, std::string_view key, std::string& out, std::string_view record) {
  const std::string* s = v.string();
  if (!s) return fail(type_error(key, "a string", record));
  out = *s;
  return {};
}

Status read_bool(const Value& v, std::string_view key, bool& out, std::string_view record) {
  if (!v.is_bool()) return fail(type_error(key, "a boolean", record));
  out = std::get<bool>(v.data);
  return {};
}

// A JSON integer (no fraction, no exponent) within [lo, hi].
template <class T>
Status read_integer(const Value& v, std::string_view key, T& out, std::string_view record) {
  // Both limits and the value are compared as long double, so one test serves signed and unsigned
  // targets alike. For an 8-bit unsigned field such as my_rating, 255 passes, while 256 and -1 are
  // reported as out of range instead of being cut to fit.
  constexpr auto lo = static_cast<long double>(std::numeric_limits<T>::min());
  constexpr auto hi = static_cast<long double>(std::numeric_limits<T>::max());
  long double n = 0;
  if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
    n = static_cast<long double>(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
    n = static_cast<long double>(*u);
    // Values above the signed 64-bit maximum fit only an unsigned 64-bit field. They are stored
    // there directly, without going through the floating-point comparison below.
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      if constexpr (std::is_same_v<T, std::uint64_t>) {
        out = *u;
        return {};
      }
    }
  } else {
    return fail(type_error(key, "an integer", record));
  }
  if (n < lo || n > hi) return fail("integer out of range for `" + std::string(key) + "` in " + std::string(record));
  if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
    out = static_cast<T>(*i);
  } else {
    out = static_cast<T>(std::get<std::uint64_t>(v.data));
  }
  return {};
}

// Accepts whole numbers as well as fractions, so an average rating sent as 4 reads the same as
// 4.0.
Status read_float(const Value& v, std::string_view key, float& out, std::string_view record) {
  if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
    out = static_cast<float>(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
    out = static_cast<float>(*u);
  } else if (const auto* d = std::get_if<double>(&v.data)) {
    out = static_cast<float>(*d);
  } else {
    return fail(type_error(key, "a number", record));
  }
  return {};
}

Status read_string_list(const Value& v, std::string_view key, std::vector<std::string>& out,
                        std::string_view record) {
  const json::Array* a = v.array();
  if (!a) return fail(type_error(key, "an array", record));
  out.clear();
  // A single element of another type fails the list; `out` then holds the elements before it, so
  // it is not to be used after an error.
  for (const Value& e : *a) {
    const std::string* s = e.string();
    if (!s) return fail(type_error(key, "an array of strings", record));
    out.push_back(*s);
  }
  return {};
}

Result<SoundPackItem> read_item(const Value& v) {
  static constexpr std::string_view rec = "struct SoundPackItem";
  const json::Object* object = v.object();
  if (!object) return fail("invalid type: expected struct SoundPackItem");
  if (auto ok = no_duplicates(*object, rec); !ok) return std::unexpected(ok.error());
  SoundPackItem item;
  bool has_id = false;
  // Pairs each JSON key with the member it fills, so a new text field needs only a row here.
  // Numbers and flags have their own readers and are matched further down, once this table has no
  // hit.
  const std::pair<std::string_view, std::string SoundPackItem::*> strings[] = {
      {"id", &SoundPackItem::id},
      {"name_ru", &SoundPackItem::name_ru},
      {"name_uk", &SoundPackItem::name_uk},
      {"name_en", &SoundPackItem::name_en},
      {"desc_ru", &SoundPackItem::desc_ru},
      {"desc_uk", &SoundPackItem::desc_uk},
      {"desc_en", &SoundPackItem::desc_en},
      {"lang", &SoundPackItem::lang},
      {"author", &SoundPackItem::author},
      {"file_name", &SoundPackItem::file_name},
      {"download_url", &SoundPackItem::download_url},
      {"sha256", &SoundPackItem::sha256},
      {"preview_url", &SoundPackItem::preview_url},
      {"preview_sha256", &SoundPackItem::preview_sha256},
      {"cover_url", &SoundPackItem::cover_url},
      {"visibility", &SoundPackItem::visibility},
      {"status", &SoundPackItem::status},
      {"allowed_clans", &SoundPackItem::allowed_clans},
      {"access_code", &SoundPackItem::access_code},
  };
  for (const json::Member& m : *object) {
    const std::string_view key = m.first;
    const Value& value = m.second;
    // Starts out as success, and no branch changes it for a key that nobody knows. Unknown fields
    // are therefore skipped, which lets the server add fields without breaking this reader.
    Status done;
    bool known = false;
    for (const auto& [name, field] : strings) {
      if (key == name) {
        known = true;
        done = read_string(value, key, item.*field, rec);
        if (key == "id") has_id = true;
        break;
      }
    }
    if (!known) {
      if (key == "order") {
        done = read_integer(value, key, item.order, rec);
      } else if (key == "size_bytes") {
        done = read_integer(value, key, item.size_bytes, rec);
      } else if (key == "updated_at") {
        done = read_integer(value, key, item.updated_at, rec);
      } else if (key == "preview_size") {
        done = read_integer(value, key, item.preview_size, rec);
      } else if (key == "downloads") {
        done = read_integer(value, key, item.downloads, rec);
      } else if (key == "avg_rating") {
        done = read_float(value, key, item.avg_rating, rec);
      } else if (key == "rating_count") {
        done = read_integer(value, key, item.rating_count, rec);
      } else if (key == "my_rating") {
        done = read_integer(value, key, item.my_rating, rec);
      } else if (key == "is_mine") {
        done = read_bool(value, key, item.is_mine, rec);
      } else if (key == "is_nsfw") {
        done = read_bool(value, key, item.is_nsfw, rec);
      }
    }
    if (!done) return std::unexpected(done.error());
  }
  // Only the presence of `id` is required here. An empty id gets through and is dropped later by
  // is_safe_pack_id in catalog_keep_valid; the other absent fields keep their defaults.
  if (!has_id) return fail("missing field `id` in struct SoundPackItem");
  return item;
}

// 32 decoded bytes correspond to 64 hex digits, the length of a SHA-256.
bool is_hex64(std::string_view s) { return hex_decode_array<32>(s).has_value(); }

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

}  // namespace

CatalogEndpoints CatalogEndpoints::standard() {
  const std::string domain = text::ascii_lower(unmask_build_text(build::web_domain));
  return CatalogEndpoints{"https://" + domain + "/soundpacks/", "https://" + domain + "/assets/logo.png"};
}

// Absent lists stay empty, so the reply {} is a valid, empty catalogue. A present list must be
// well formed in full: one faulty pack fails the reply rather than being left out, because a
// partial catalogue could not be told from a complete one.
Result<RemoteCatalogPayload> parse_catalog(std::string_view body) {
  static constexpr std::string_view rec = "struct RemoteCatalogPayload";
  auto root = json::parse(body);
  if (!root) return std::unexpected(root.error());
  const json::Object* object = root->object();
  if (!object) return fail("invalid type: expected struct RemoteCatalogPayload");
  if (auto ok = no_duplicates(*object, rec); !ok) return std::unexpected(ok.error());
  RemoteCatalogPayload payload;
  for (const json::Member& m : *object) {
    if (m.first == "packs") {
      const json::Array* a = m.second.array();
      if (!a) return fail(type_error("packs", "an array", rec));
      for (const Value& e : *a) {
        auto item = read_item(e);
        if (!item) return std::unexpected(item.error());
        payload.packs.push_back(std::move(*item));
      }
    } else if (m.first == "revoked_pack_ids") {
      if (auto ok = read_string_list(m.second, m.first, payload.revoked_pack_ids, rec); !ok) {
        return std::unexpected(ok.error());
      }
    } else if (m.first == "my_clans") {
      if (auto ok = read_string_list(m.second, m.first, payload.my_clans, rec); !ok) {
        return std::unexpected(ok.error());
      }
    }
  }
  return payload;
}

// Takes the list by value and moves the survivors out of it. The download address is mandatory,
// since an empty one cannot start with the base address; preview and cover may be empty, but a bad
// one costs the pack its place.
std::vector<SoundPackItem> catalog_keep_valid(std::vector<SoundPackItem> packs, const CatalogEndpoints& endpoints) {
  std::vector<SoundPackItem> kept;
  kept.reserve(packs.size());
  for (SoundPackItem& p : packs) {
    if (!is_safe_pack_id(p.id)) continue;
    if (!is_hex64(p.sha256)) continue;
    if (!soundpacks_url_allowed(p.download_url, endpoints)) continue;
    if (!p.preview_url.empty() && !soundpacks_url_allowed(p.preview_url, endpoints)) continue;
    // The logo lies under /assets/, outside the /soundpacks/ base, so soundpacks_url_allowed would
    // refuse it. It is let through by exact comparison, and only as a cover.
    if (!p.cover_url.empty() && p.cover_url != endpoints.logo_url &&
        !soundpacks_url_allowed(p.cover_url, endpoints)) {
      continue;
    }
    kept.push_back(std::move(p));
  }
  return kept;
}

std::vector<std::string> revoked_keep_valid(std::vector<std::string> ids) {
  std::vector<std::string> kept;
  for (std::string& id : ids) {
    if (is_safe_pack_id(id)) kept.push_back(std::move(id));
  }
  return kept;
}

// The result can refer to a field of `pack`, so it must not outlive the pack. Names made only of
// white space count as missing; the id is the last resort and is returned unchecked, even if
// blank.
const std::string& soundpack_localized_text(const SoundPackItem& pack, i18n::UiLanguage language) {
  const std::string& own = i18n::field_in_language(language, pack.name_uk, pack.name_en, pack.name_ru);
  for (const std::string* s : {&own, &pack.name_en, &pack.name_ru, &pack.name_uk}) {
    if (!is_blank(*s)) return *s;
  }
  return pack.id;
}

bool soundpacks_url_allowed(std::string_view url, const CatalogEndpoints& endpoints) {
  if (!net::url_is_allowed(url)) return false;
  const std::string lower = text::ascii_lower(url);
  // Every string starts with an empty prefix, so without the first test an unset base would admit
  // all addresses that pass the general rule. The slash ending the standard base matters too: it
  // keeps a sibling such as /soundpacks-old/ from matching.
  if (endpoints.base_url.empty() || !lower.starts_with(text::ascii_lower(endpoints.base_url))) return false;
  // A prefix match says nothing about where a path ends up: /soundpacks/../assets/x starts
  // correctly but resolves outside the base. The search runs on the lower-cased text, so %2E is
  // caught as well. It covers the whole address, so a file name like a..b is refused too.
  return lower.find("..") == std::string::npos && lower.find("%2e") == std::string::npos &&
         lower.find('\\') == std::string::npos;
}

}  // namespace kestrom::soundpacks
