#include "wg_api/records.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/formats/json_tree.h"

namespace kestrom::wg_api {

namespace {

// Only the values read are as deep as the records (a few levels); this bounds what the
// reply may hold around them, far above anything the service sends.
constexpr std::size_t kMaxDepth = 1024;

using json::Value;
using Why = std::optional<std::string>;  // why a value was refused, or nothing

Why wrong_type(const Value& v) {
  if (v.is_object()) return "object in place of another value";
  if (v.is_array()) return "array in place of another value";
  return "value of the wrong type";
}

Why read(const Value& v, std::string& out) {
  const auto* s = v.string();
  if (!s) return wrong_type(v);
  out = *s;
  return std::nullopt;
}

// Unsigned only as the JSON wrote it: "-0", "5.0" and "5e0" are not ids.
template <class T>
Why read_unsigned(const Value& v, T& out) {
  const auto* u = std::get_if<std::uint64_t>(&v.data);
  if (!u || *u > std::numeric_limits<T>::max()) return wrong_type(v);
  out = static_cast<T>(*u);
  return std::nullopt;
}
Why read(const Value& v, std::uint16_t& out) { return read_unsigned(v, out); }
Why read(const Value& v, std::uint32_t& out) { return read_unsigned(v, out); }
Why read(const Value& v, std::uint64_t& out) { return read_unsigned(v, out); }

template <class T>
Why read(const Value& v, std::optional<T>& out);
template <class T>
Why read(const Value& v, std::vector<T>& out);
Why read(const Value& v, WgAccountInfoMap& out);
template <class T>
Why read(const Value& v, T& out);

// One field of a record: its name, where it goes, whether it must be there.
struct Field {
  std::string_view name;
  std::function<Why(const Value&)> set;
  bool required = false;
};

template <class T>
Field field(std::string_view name, T& target, bool required) {
  return Field{name, [&target](const Value& v) { return read(v, target); }, required};
}

std::vector<Field> fields_of(WgApiErrorInfo& r) {
  return {field("code", r.code, false), field("message", r.message, false)};
}
std::vector<Field> fields_of(WgClanSearchItem& r) {
  return {field("clan_id", r.clan_id, true), field("tag", r.tag, true), field("name", r.name, true),
          field("members_count", r.members_count, false)};
}
std::vector<Field> fields_of(WgAccountSearchItem& r) {
  return {field("nickname", r.nickname, true), field("account_id", r.account_id, true)};
}
std::vector<Field> fields_of(WgAllStats& r) {
  return {field("battles", r.battles, false), field("wins", r.wins, false),
          field("damage_dealt", r.damage_dealt, false)};
}
std::vector<Field> fields_of(WgPlayerStatsContainer& r) { return {field("all", r.all, false)}; }
std::vector<Field> fields_of(WgPlayerInfoData& r) {
  return {field("nickname", r.nickname, false), field("statistics", r.statistics, false)};
}
template <class T>
std::vector<Field> fields_of(WgApiEnvelope<T>& r) {
  return {field("status", r.status, true), field("data", r.data, false), field("error", r.error, false)};
}

// A record: an object whose known keys appear at most once; other keys are skipped.
template <class T>
Why read(const Value& v, T& out) {
  const auto* members = v.object();
  if (!members) return wrong_type(v);
  auto fields = fields_of(out);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : *members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      if (seen[i]) return "repeated key `" + json::printable(key) + "`";
      seen[i] = true;
      if (auto why = fields[i].set(value)) return why;
      break;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return "missing required key";
  }
  return std::nullopt;
}

template <class T>
Why read(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  return read(v, out.emplace());
}

// A list of records.
template <class T>
Why read(const Value& v, std::vector<T>& out) {
  const auto* items = v.array();
  if (!items) return wrong_type(v);
  out.reserve(items->size());
  for (const Value& item : *items) {
    if (auto why = read(item, out.emplace_back())) return why;
  }
  return std::nullopt;
}

Why read(const Value& v, WgAccountInfoMap& out) {
  const auto* members = v.object();
  if (!members) return wrong_type(v);
  for (const auto& [key, value] : *members) {
    auto& slot = out[key];
    slot.reset();  // a repeated account key: the later value stands
    if (auto why = read(value, slot)) return why;
  }
  return std::nullopt;
}

template <class T>
Result<WgApiEnvelope<T>> decode(std::string_view body, const char* what) {
  auto tree = json::parse(body, json::ParseOptions{.max_depth = kMaxDepth});
  if (!tree) return fail(std::string(what) + ": " + tree.error().message);
  WgApiEnvelope<T> envelope;
  if (auto why = read(*tree, envelope)) return fail(std::string(what) + ": " + *why);
  return envelope;
}

}  // namespace

Result<WgApiEnvelope<WgClanList>> wg_api_parse_clans_reply(std::string_view body) {
  return decode<WgClanList>(body, "clans reply");
}
Result<WgApiEnvelope<WgAccountList>> wg_api_parse_accounts_reply(std::string_view body) {
  return decode<WgAccountList>(body, "accounts reply");
}
Result<WgApiEnvelope<WgAccountInfoMap>> wg_api_parse_account_info_reply(std::string_view body) {
  return decode<WgAccountInfoMap>(body, "account info reply");
}

}  // namespace kestrom::wg_api
