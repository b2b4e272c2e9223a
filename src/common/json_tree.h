#pragma once
// A strict JSON reader: the parse keeps every object member in order, duplicates included,
// so typed readers can reject a key given twice. Numbers keep their JSON kind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.h"

namespace kestrom::json {

struct Value;
// One object member; a struct rather than std::pair, which needs Value complete where
// Value's own definition names the member list.
struct Member;
using Object = std::vector<Member>;
using Array = std::vector<Value>;

struct Null {};

struct Value {
  // Integers that fit i64 and are negative are `std::int64_t`; non-negative integers that fit
  // u64 are `std::uint64_t`; every other number (fraction, exponent, too large) is `double`.
  std::variant<Null, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data;

  bool is_null() const { return std::holds_alternative<Null>(data); }
  bool is_object() const { return std::holds_alternative<Object>(data); }
  bool is_array() const { return std::holds_alternative<Array>(data); }
  bool is_string() const { return std::holds_alternative<std::string>(data); }
  bool is_bool() const { return std::holds_alternative<bool>(data); }
  bool is_number() const {
    return std::holds_alternative<std::int64_t>(data) || std::holds_alternative<std::uint64_t>(data) ||
           std::holds_alternative<double>(data);
  }
  const Object* object() const { return std::get_if<Object>(&data); }
  const Array* array() const { return std::get_if<Array>(&data); }
  const std::string* string() const { return std::get_if<std::string>(&data); }

  // The first member with this name, or nullptr.
  const Value* find(std::string_view key) const;
};

struct Member {
  std::string first;
  Value second;
};

struct ParseOptions {
  std::size_t max_depth = 128;  // nesting deeper than this is an error
};

// Parses one JSON value; after it only space, tab, CR and LF may follow. The error text
// names what went wrong ("trailing characters", "recursion limit exceeded", ...).
Result<Value> parse(std::string_view text, ParseOptions options = {});

// The first member whose name an earlier member already has, or nullptr. One pass with a
// hash set: an object of 100 000 keys is checked as fast as it was parsed.
const Member* first_duplicate(const Object& object);

// Typed reads of a number. Unsigned reads reject negatives, fractions and values out of range.
Result<std::uint64_t> as_unsigned(const Value& v, std::uint64_t max);
Result<double> as_double(const Value& v);

// JSON string literal with the standard escapes (", \, control characters); other
// characters are written as they are.
std::string quote(std::string_view utf8);

// The text with every byte outside printable ASCII written as \xNN: parser messages echo raw
// input bytes, and an error text must stay safe to log and show.
std::string printable(std::string_view text);

}  // namespace kestrom::json
