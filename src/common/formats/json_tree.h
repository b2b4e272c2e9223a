#pragma once
// A strict JSON reader: the parse keeps every object member in order, duplicates included,
// so typed readers can reject a key given twice. Numbers keep their JSON kind.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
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

class ParseHooks;

struct ParseOptions {
  std::size_t max_depth = 128;  // nesting deeper than this is an error
  // Longer texts are refused before parsing: twice the HTTP client's default body cap
  // (32 MiB), the largest JSON any caller takes; the files read whole are far smaller.
  std::size_t max_bytes = 64u << 20;
  // Stop after the value and leave what follows to the caller (Parsed::end says where).
  bool allow_trailing = false;
  ParseHooks* hooks = nullptr;
};

// Sees the values as they are read, for readers that must refuse early (a message of an
// unknown kind before the rest of it is read). A returned text stops the parse with it.
// `depth` is the number of containers open around the event; `at` the bytes read so far.
class ParseHooks {
 public:
  virtual ~ParseHooks() = default;
  // A member name in an object `depth` levels deep (1 = the top-level object).
  virtual std::optional<std::string> key(std::size_t depth, std::string_view name, std::size_t at);
  // A value read at `depth` (0 = the root), before it is stored; a container arrives empty,
  // as it opens, with `at` just before its bracket.
  virtual std::optional<std::string> value(std::size_t depth, const Value& value, std::size_t at);
  // A container `depth` levels deep closes (1 = the top level).
  virtual std::optional<std::string> close(std::size_t depth, std::size_t at);
};

// Why a parse failed, for readers that word their own errors (parse() words them itself).
struct ParseError {
  enum class Kind {
    syntax,               // the parser's own message is in `text`
    end_of_input,         // the text ended inside the value
    number_out_of_range,  // a number too large for a double
    recursion_limit,      // deeper than max_depth
    too_large,            // longer than max_bytes
    byte_order_mark,
    trailing,             // something other than whitespace after the value
    refused,              // a hook's text is in `text`
  };
  Kind kind = Kind::syntax;
  std::size_t at = 0;     // bytes read when it was found
  std::size_t depth = 0;  // containers open then
  std::string key;        // the member being read when the innermost container is an object
  std::string text;
};

struct Parsed {
  Value root;
  std::size_t end = 0;  // bytes taken by the value
};

std::expected<Parsed, ParseError> parse_detailed(std::string_view text, const ParseOptions& options);

// Parses one JSON value; after it only space, tab, CR and LF may follow. The error text
// names what went wrong ("trailing characters", "recursion limit exceeded", ...).
Result<Value> parse(std::string_view text, ParseOptions options = {});

// The first member whose name an earlier member already has, or nullptr. One pass with a
// hash set: an object of 100 000 keys is checked as fast as it was parsed.
const Member* first_duplicate(const Object& object);

// Typed reads of a number. Unsigned reads reject negatives, fractions and values out of range.
Result<std::uint64_t> as_unsigned(const Value& v, std::uint64_t max);
Result<double> as_double(const Value& v);

// The text with every byte outside printable ASCII written as \xNN: parser messages echo raw
// input bytes, and an error text must stay safe to log and show.
std::string printable(std::string_view text);

}  // namespace kestrom::json
