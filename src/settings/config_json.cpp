// config.json's text form: the strict reader and the pretty writer.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "common/formats/base64.h"
#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"
#include "common/log.h"
#include "common/text/text.h"
#include "platform/trust/secret.h"
#include "settings/config_fields.h"
#include "settings/config_store.h"

namespace kestrom::settings {

namespace {

using json::Value;

// The file keeps the key as this prefix and Base64 of the protected bytes; anything else
// non-empty is a plain key from an older file.
constexpr std::string_view kProtectedPrefix = "protected:";

// Halfway between FLT_MAX and 2^128: doubles below it round to a finite float.
constexpr double kFloatRoundingLimit = 0x1.ffffffp+127;

// ---------------------------------------------------------------------------------------
// Reading

std::string kind_of(const Value& v) {
  // The kinds are ruled out one by one, so what reaches the last line is an object.
  if (v.is_null()) return "null";
  if (v.is_bool()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

Status key_error(std::string_view where, std::string_view what) {
  return fail("settings key \"" + std::string(where) + "\": " + std::string(what));
}

Status expected(std::string_view where, std::string_view wanted, const Value& found) {
  return key_error(where, "expected " + std::string(wanted) + ", found " + kind_of(found));
}

template <class U>
Status read_unsigned(const Value& v, std::string_view where, U& out) {
  // The member's own type sets the limit, which also appears in the message: for std::uint8_t it
  // is 255. Passing it to as_unsigned makes 300 an error, where the cast below alone would turn it
  // into 44.
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<U>::max());
  const std::string wanted = "an unsigned integer up to " + std::to_string(max);
  if (!v.is_number()) return expected(where, wanted, v);
  auto n = json::as_unsigned(v, max);
  if (!n) return key_error(where, "expected " + wanted + " (" + n.error().message + ")");
  out = static_cast<U>(*n);
  return {};
}

Status read_value(const Value& v, std::string_view where, bool& out) {
  // Nothing is converted: 0, 1 and "true" are errors here.
  if (!v.is_bool()) return expected(where, "true or false", v);
  out = std::get<bool>(v.data);
  return {};
}
Status read_value(const Value& v, std::string_view where, std::uint8_t& out) { return read_unsigned(v, where, out); }
Status read_value(const Value& v, std::string_view where, std::uint32_t& out) { return read_unsigned(v, where, out); }
Status read_value(const Value& v, std::string_view where, std::uint64_t& out) { return read_unsigned(v, where, out); }

Status read_value(const Value& v, std::string_view where, float& out) {
  if (!v.is_number()) return expected(where, "a number", v);
  auto d = json::as_double(v);
  if (!d) return key_error(where, d.error().message);
  // Converting a double outside float's range is undefined: beyond the rounding boundary the
  // value is the infinity of its sign, which the load repairs where it has a rule and the
  // writer never puts into the file. Values up to the boundary still become FLT_MAX.
  if (!(std::fabs(*d) < kFloatRoundingLimit)) {
    out = std::signbit(*d) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return {};
  }
  out = static_cast<float>(*d);
  return {};
}

Status read_value(const Value& v, std::string_view where, std::string& out) {
  const std::string* s = v.string();
  if (s == nullptr) return expected(where, "a string", v);
  out = *s;
  return {};
}

Status read_value(const Value& v, std::string_view where, std::vector<std::string>& out) {
  const json::Array* items = v.array();
  if (items == nullptr) return expected(where, "an array of strings", v);
  // Items gather in a local list, so a bad one leaves `out` as it was.
  std::vector<std::string> result;
  result.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    // Names the failing item in the message, as in extra_nicknames[2].
    const std::string item_where = std::string(where) + "[" + std::to_string(i) + "]";
    std::string item;
    if (auto ok = read_value((*items)[i], item_where, item); !ok) return ok;
    result.push_back(std::move(item));
  }
  out = std::move(result);
  return {};
}

// Accepts a clan as an object with named members or as an array by position, such as ["ABC", "Some
// clan", 42, "x"]. Both go through read_field, so types and required members are checked alike.
// `out` is set only after every check has passed.
Status read_clan(const Value& v, const std::string& where, EnemyClan& out) {
  EnemyClan clan;
  // Does two jobs: it catches a repeated member and shows at the end which required ones are
  // absent.
  std::array<bool, 4> seen{};
  // Fields by position: tag, name, clan_id, emoji.
  auto read_field = [&](std::size_t index, const Value& field) -> Status {
    // Only the object form can get here with a repeat, as array positions are distinct.
    if (seen[index]) {
      static constexpr std::array<std::string_view, 4> names{"tag", "name", "clan_id", "emoji"};
      return key_error(where, "member \"" + std::string(names[index]) + "\" appears twice");
    }
    seen[index] = true;
    switch (index) {
      case 0: return read_value(field, where + ".tag", clan.tag);
      case 1: return read_value(field, where + ".name", clan.name);
      case 2: return read_value(field, where + ".clan_id", clan.clan_id);
      default: return read_value(field, where + ".emoji", clan.emoji);
    }
  };
  if (const json::Object* members = v.object()) {
    for (const auto& [name, field] : *members) {
      std::optional<std::size_t> index;
      if (name == "tag") index = 0;
      else if (name == "name") index = 1;
      else if (name == "clan_id") index = 2;
      else if (name == "emoji") index = 3;
      if (!index) continue;  // unknown members are skipped
      if (auto ok = read_field(*index, field); !ok) return ok;
    }
  } else if (const json::Array* items = v.array()) {
    // Keeps the index given to read_field inside `seen`, and stops a fifth element from being
    // taken for the emoji by the default case.
    if (items->size() > seen.size()) return key_error(where, "more than 4 elements");
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (auto ok = read_field(i, (*items)[i]); !ok) return ok;
    }
  } else {
    return expected(where, "an enemy clan object", v);
  }
  // Only tag and emoji are required; a missing name stays empty and a missing clan_id stays 0. As
  // emoji comes last, the array form needs all four elements: one with three fails on the next
  // line.
  if (!seen[0]) return key_error(where, "missing \"tag\"");
  if (!seen[3]) return key_error(where, "missing \"emoji\"");
  out = std::move(clan);
  return {};
}

Status read_value(const Value& v, std::string_view where, std::vector<EnemyClan>& out) {
  const json::Array* items = v.array();
  if (items == nullptr) return expected(where, "an array of enemy clans", v);
  // Sized in advance so that each clan is read straight into its slot; on an error the whole list
  // is dropped.
  std::vector<EnemyClan> result(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (auto ok = read_clan((*items)[i], std::string(where) + "[" + std::to_string(i) + "]", result[i]); !ok) return ok;
  }
  out = std::move(result);
  return {};
}

// Account ids as the map keys: decimal digits only, within u32.
std::optional<std::uint32_t> parse_account_id(std::string_view text) {
  // 4294967295 has ten digits, so a longer text is refused unread. Ten digits give at most
  // 9999999999, which cannot overflow the 64-bit sum, and the range check can wait until after the
  // loop.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // 4294967296 has ten digits too and is refused here.
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

Status read_value(const Value& v, std::string_view where, std::map<std::uint32_t, float>& out) {
  const json::Object* members = v.object();
  if (members == nullptr) return expected(where, "an object", v);
  std::map<std::uint32_t, float> result;
  for (const auto& [name, volume] : *members) {
    const std::string entry_where = std::string(where) + "." + name;
    auto id = parse_account_id(name);
    if (!id) return key_error(where, "member \"" + name + "\" is not an account id (decimal, 32-bit)");
    float value = 0.0F;
    if (auto ok = read_value(volume, entry_where, value); !ok) return ok;
    // Distinct member names can mean one id, because leading zeros are accepted: "7" and "007"
    // both parse to 7. The second is an error, so neither volume silently wins.
    if (!result.emplace(*id, value).second) return key_error(where, "account id " + std::to_string(*id) + " appears twice");
  }
  out = std::move(result);
  return {};
}

std::optional<std::size_t> key_index(std::string_view name) {
  // The position found here is the one read_key counts to, since the key list is filled by the
  // same walk.
  const auto keys = app_config_keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == name) return i;
  }
  return std::nullopt;
}

// Reads one value into the member at `index`. The members have different types, so they cannot be
// indexed directly; the walk visits them all and the counter picks one, whose type selects the
// read_value overload. The index must be below kStoredKeyCount, otherwise nothing matches and the
// default status comes back; both callers ensure this.
Status read_key(AppConfig& config, std::size_t index, const Value& v) {
  Status status;
  std::size_t i = 0;
  detail::for_each_field(
      [&](std::string_view name, auto& member) {
        if (i++ == index) status = read_value(v, name, member);
      },
      config);
  return status;
}

// The file's form of the key back to the plain key. A key that cannot be recovered (another
// user's or machine's file, damaged text) reads as empty; the value itself is never logged.
std::string recover_api_key(const std::string& stored) {
  // A text without the prefix is already the plain key and goes back unchanged; the next save
  // writes it in protected form.
  if (!text::starts_with(stored, kProtectedPrefix)) return stored;
  auto bytes = base64_decode(std::string_view(stored).substr(kProtectedPrefix.size()));
  if (!bytes) {
    log::warn("settings: the stored gemini_api_key is damaged (not Base64); it reads as empty and stays in the file as it is");
    // An empty result is the signal parse_app_config looks for, together with the prefix, to keep
    // the stored text. The two returns below rely on the same rule.
    return {};
  }
  auto plain = platform::unprotect_secret(*bytes);
  if (!plain) {
    log::warn("settings: the stored gemini_api_key cannot be unprotected (" + plain.error().message +
              "); it reads as empty and stays in the file as it is");
    return {};
  }
  if (!text::is_valid_utf8(*plain)) {
    log::warn("settings: the stored gemini_api_key is not text after unprotecting; it reads as empty and stays in the file as it is");
    return {};
  }
  return std::move(*plain);
}

// ---------------------------------------------------------------------------------------
// Writing

// A text that is not UTF-8 would make the whole file unreadable; bad bytes become U+FFFD.
std::string clean_text(const std::string& s) { return text::to_valid_utf8(s); }

using Json = nlohmann::ordered_json;

// `fallback` is the key's default, written in place of a value JSON cannot hold.
Json to_json(bool v, bool /*fallback*/) { return v; }
Json to_json(std::uint8_t v, std::uint8_t /*fallback*/) { return static_cast<unsigned>(v); }
Json to_json(std::uint32_t v, std::uint32_t /*fallback*/) { return v; }
Json to_json(std::uint64_t v, std::uint64_t /*fallback*/) { return v; }
// JSON has no form for NaN or infinity. An infinite overlay_y_offset, for instance, is written as
// its default, 35.0.
Json to_json(float v, float fallback) { return json::float_value(std::isfinite(v) ? v : fallback); }
Json to_json(const std::string& v, const std::string& /*fallback*/) { return clean_text(v); }

Json to_json(const std::vector<std::string>& v, const std::vector<std::string>& /*fallback*/) {
  Json out = Json::array();
  for (const std::string& s : v) out.push_back(clean_text(s));
  return out;
}

Json to_json(const std::vector<EnemyClan>& v, const std::vector<EnemyClan>& /*fallback*/) {
  Json out = Json::array();
  for (const EnemyClan& clan : v) {
    // ordered_json keeps insertion order, so these assignments fix the member order in the file.
    Json item = Json::object();
    item["tag"] = clean_text(clan.tag);
    item["name"] = clean_text(clan.name);
    item["clan_id"] = clan.clan_id;
    item["emoji"] = clean_text(clan.emoji);
    out.push_back(std::move(item));
  }
  return out;
}

Json to_json(const std::map<std::uint32_t, float>& v, const std::map<std::uint32_t, float>& /*fallback*/) {
  Json out = Json::object();
  for (const auto& [id, volume] : v) {
    // A peer without a usable volume plays at the normal volume, as one never adjusted.
    if (!std::isfinite(volume)) continue;
    // The id is written as plain decimal digits, the form parse_account_id reads back.
    out[std::to_string(id)] = json::float_value(volume);
  }
  return out;
}

}  // namespace

// Starts from the defaults and overwrites what the file names, so an absent key keeps its default.
// The first bad value fails the whole load; no half-read record is returned. The key's protected
// form is undone last, after the walk has stored it like any other string.
Result<AppConfig> parse_app_config(std::string_view json_text) {
  auto root = json::parse(json_text, json::ParseOptions{.max_depth = 128});
  if (!root) return fail("settings are not valid JSON: " + root.error().message);

  AppConfig config = AppConfig::defaults();
  if (const json::Object* members = root->object()) {
    // A repeated key is an error here, so the result does not depend on which of the two comes
    // last.
    std::array<bool, detail::kStoredKeyCount> seen{};
    for (const auto& [name, value] : *members) {
      auto index = key_index(name);
      if (!index) continue;  // not one of ours (an older key, say): skipped
      if (seen[*index]) return fail("settings key \"" + name + "\" appears twice");
      seen[*index] = true;
      if (auto ok = read_key(config, *index, value); !ok) return std::unexpected(ok.error());
    }
  } else if (const json::Array* items = root->array()) {
    // Elements of the array form are matched by position: ["eu", 2560] sets server and
    // screen_width and leaves the rest at their defaults. The length check keeps each index within
    // the walk.
    if (items->size() > detail::kStoredKeyCount) {
      return fail("settings array has " + std::to_string(items->size()) + " elements, more than the " +
                  std::to_string(detail::kStoredKeyCount) + " keys");
    }
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (auto ok = read_key(config, i, (*items)[i]); !ok) return std::unexpected(ok.error());
    }
  } else {
    return fail("settings must be a JSON object or array, found " + kind_of(*root));
  }

  // Kept aside because the next line replaces the member, and the original text is needed if
  // recovery fails.
  const std::string stored_key = config.gemini_api_key;
  config.gemini_api_key = recover_api_key(stored_key);
  // The prefix tells a key that failed to recover from one that was simply empty; only the former
  // has something to preserve.
  if (config.gemini_api_key.empty() && text::starts_with(stored_key, kProtectedPrefix)) {
    config.gemini_api_key_unrecovered = stored_key;
  }
  return config;
}

// Works on a copy, so the caller's record keeps its plain key while the copy carries the file's
// form into the walk.
Result<std::string> serialize_app_config(const AppConfig& config) {
  AppConfig stored = config;
  // A plain key takes precedence: once the user enters a new one, it is written and the
  // unrecovered text is not.
  if (!config.gemini_api_key.empty()) {
    auto sealed = platform::protect_secret(config.gemini_api_key);
    // The save fails as a whole here, so the key does not reach the file unprotected.
    if (!sealed) return fail("the gemini_api_key cannot be protected: " + sealed.error().message);
    stored.gemini_api_key = std::string(kProtectedPrefix) + base64_encode(*sealed);
  } else {
    // Usually empty; otherwise this is the protected text exactly as read, prefix included, so it
    // is not protected a second time.
    stored.gemini_api_key = config.gemini_api_key_unrecovered;
  }

  // Built once and walked beside the record, to give to_json the default of each key.
  static const AppConfig fallback = AppConfig::defaults();
  Json out = Json::object();
  detail::for_each_field(
      [&](std::string_view name, const auto& value, const auto& default_value) {
        // The member's type picks the to_json overload, and the insertion order makes the file
        // follow the walk.
        out[std::string(name)] = to_json(value, default_value);
      },
      stored, fallback);
  return json::dump(out, 2);
}

}  // namespace kestrom::settings
