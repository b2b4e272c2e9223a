#pragma once
// The voice server's JSON as the strict readers see it: the common reader's tree, plus the
// typed field conversions with the refusal texts of the protocol. Internal to the voice client.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/formats/json_tree.h"

namespace kestrom::voice::wire {

// The tree is the common reader's: members in order (duplicates too), numbers of their JSON kind.
using Node = json::Value;
using Member = json::Member;
using Members = json::Object;
using Elements = json::Array;
using Null = json::Null;

template <class T>
using Read = std::expected<T, std::string>;

inline std::unexpected<std::string> refuse(std::string text) { return std::unexpected<std::string>(std::move(text)); }

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
// A long string or number is shown by its beginning only (see shown()).
std::string describe(const Node& node);

// A text from the server as a refusal shows it: whole when short, else its first bytes (never
// cutting a UTF-8 sequence) and "…", so no refusal grows with the payload.
std::string shown(std::string_view text);

// The longest refusal text there is; anything longer is cut (a last guard, the texts
// themselves stay well below it).
inline constexpr std::size_t kMaxRefusal = 320;
std::string bounded(std::string text);

Read<std::uint32_t> read_u32(const Node& node);
Read<std::int64_t> read_i64(const Node& node);
Read<std::string> read_text(const Node& node);
Read<bool> read_bool(const Node& node);
Read<std::optional<std::uint32_t>> read_opt_u32(const Node& node);

template <class T, class F>
Read<std::vector<T>> read_list(const Node& node, F&& element) {
  const auto* items = std::get_if<Elements>(&node.data);
  if (!items) return refuse("invalid type: " + describe(node) + ", expected a sequence");
  std::vector<T> out;
  out.reserve(items->size());
  for (const auto& item : *items) {
    Read<T> v = element(item);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(std::move(*v));
  }
  return out;
}

// One field of a record or message kind: its key, whether it may be absent, and how its
// value is converted into the record under construction.
struct Field {
  std::string_view key;
  bool optional = false;
  std::function<std::optional<std::string>(const Node&)> set;  // refusal text, or nothing
};

template <class T, class Conv>
Field field(std::string_view key, T& target, Conv conv, bool optional = false) {
  return Field{key, optional, [&target, conv](const Node& n) -> std::optional<std::string> {
                 auto v = conv(n);
                 if (!v) return std::move(v.error());
                 target = std::move(*v);
                 return std::nullopt;
               }};
}

// Fills the fields from an object's members (skipping `skip_key` and unknown keys) or, when
// the value is an array, positionally. `struct_name` goes into the refusal texts
// ("struct RoomInfo", "struct variant ServerMsg::Pong").
std::optional<std::string> read_fields_from_members(const Members& members, std::span<const Field> fields,
                                                    std::string_view skip_key = {});
std::optional<std::string> read_fields_from_elements(std::span<const Node> elements, std::span<const Field> fields,
                                                     std::string_view expected_struct);

// A record: object or array form, anything else refused with "expected struct NAME".
std::optional<std::string> read_record(const Node& node, std::span<const Field> fields, std::string_view name);

// An enumeration value: a string, or an object with one member whose value is null or {}.
// `names` in declaration order; `expected` is the tail of the unknown-variant text.
Read<std::size_t> read_variant(const Node& node, std::span<const std::string_view> names, std::string_view expected);

// Parse of one server payload. `tag_check` runs while reading, as soon as the top-level tag
// value is known (object member "type" or first array element), so a bad tag is refused
// before anything after it is read; it returns a refusal text (without position) or nothing.
struct TopLevel {
  Node root;
  bool is_array = false;
  std::string tag;
  std::size_t trailing_at = 0;  // byte index of the first non-whitespace byte after the value, or 0
  std::string trailing_error;   // set when such a byte exists
};
using TagCheck = std::function<std::optional<std::string>(std::string_view tag)>;
Read<TopLevel> parse_top_level(std::string_view payload, std::string_view tag_key, const TagCheck& tag_check,
                               std::string_view enum_name);

}  // namespace kestrom::voice::wire
