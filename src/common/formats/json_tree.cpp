/*
 * Parses JSON text into a tree of Value objects, using nlohmann's SAX parser for the grammar and
 * TreeBuilder for the tree. parse_detailed checks size and byte order mark, then feeds the text
 * through CountingIterator, whose count gives the builder its byte positions. Each event passes
 * the depth limit and hooks where they apply before it changes the tree, and a false return stops
 * the parser with the error kept in the builder. parse turns that error into a message; the
 * remaining functions read numbers, members and duplicates from a finished tree.
 */
#include "common/formats/json_tree.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrom::json {

namespace {

using nlohmann::json;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// nlohmann's messages look like "[json.exception.parse_error.101] parse error at line 1,
// column 5: syntax error ...". Keep the part after the position, and make sure the text
// stays printable ASCII: the "last read" part echoes raw input bytes.
std::string describe(std::string_view what) {
  // The search for ": " starts at "parse error", so an earlier colon cannot cut the text. A
  // message without that phrase, such as one about number overflow, is kept whole.
  if (const auto pos = what.find("parse error"); pos != std::string_view::npos) {
    if (const auto colon = what.find(": ", pos); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return printable(what);
}

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Counts the bytes the parser has taken from the text, so errors and hooks know where.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  // The count lives outside the iterator because the parser advances its own copy; the builder
  // reads the same counter during events.
  std::size_t* taken = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    ++*taken;
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Builds the tree from SAX events. `open_` holds the containers not yet closed; a pointer
// stays valid because only the innermost container grows while it is open.
class TreeBuilder {
 public:
  TreeBuilder(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}

  // Bytes consumed so far. The iterators write here through a pointer, so the builder must outlive
  // them and stay in place during the parse.
  std::size_t taken = 0;

  bool null() { return add(Value{Null{}}, taken); }
  bool boolean(bool v) { return add(Value{v}, taken); }
  bool number_integer(json::number_integer_t v) { return add(Value{static_cast<std::int64_t>(v)}, number_end()); }
  bool number_unsigned(json::number_unsigned_t v) { return add(Value{static_cast<std::uint64_t>(v)}, number_end()); }
  bool number_float(json::number_float_t v, const json::string_t&) {
    const auto end = number_end();
    if (!std::isfinite(v)) return stop(ParseError::Kind::number_out_of_range, end);
    return add(Value{static_cast<double>(v)}, end);
  }
  bool string(json::string_t& v) { return add(Value{std::move(v)}, taken); }
  bool binary(json::binary_t&) {
    error_.text = "binary values are not JSON";
    return stop(ParseError::Kind::syntax, taken);
  }

  bool start_object(std::size_t) { return open(Value{Object{}}); }
  bool key(json::string_t& k) {
    if (options_.hooks) {
      if (auto refusal = options_.hooks->key(open_.size(), k, taken)) return refuse(std::move(*refusal), taken);
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value{Array{}}); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // The root value is already complete, so whatever the parser objects to now comes after it.
    if (done_) return stop(ParseError::Kind::trailing, position);
    const std::string_view what = ex.what();
    auto kind = ParseError::Kind::syntax;
    if (what.find("unexpected end of input") != std::string_view::npos) {
      kind = ParseError::Kind::end_of_input;
    } else if (dynamic_cast<const nlohmann::detail::out_of_range*>(&ex)) {
      kind = ParseError::Kind::number_out_of_range;
    }
    error_.text = what;
    return stop(kind, position);
  }

  std::optional<Value>& root() { return root_; }
  ParseError& error() { return error_; }
  bool failed() const { return failed_; }
  std::size_t end() const { return end_; }

 private:
  // Numbers are seen one byte late: the parser reads the byte after the last digit.
  std::size_t number_end() const {
    // For "12," the count is 3 when the number arrives and byte 2 is ',', so the end is 2. For
    // "12" at the end of the text no further byte was taken, the last one is a digit, and the end
    // stays 2.
    std::size_t end = taken;
    if (end > 0 && end <= text_.size() && !is_number_byte(text_[end - 1])) --end;
    return end;
  }

  // Records where parsing broke off and returns false, which makes the parser stop. The depth is
  // the number of containers still open; the key is given just when the innermost one is an
  // object.
  bool stop(ParseError::Kind kind, std::size_t at) {
    failed_ = true;
    error_.kind = kind;
    error_.at = at;
    error_.depth = open_.size();
    if (!open_.empty() && std::holds_alternative<Object>(open_.back()->data)) error_.key = key_;
    return false;
  }

  bool refuse(std::string text, std::size_t at) {
    error_.text = std::move(text);
    return stop(ParseError::Kind::refused, at);
  }

  // Runs before the value is placed, so a refused value never enters the tree. For {"a":[1]} the
  // hooks see the object at depth 0, key a at 1, the array at 1 and the number at 2; the closing
  // calls then get 2 and 1, as they count the container being closed.
  bool check(const Value& v, std::size_t at) {
    if (!options_.hooks) return true;
    if (auto refusal = options_.hooks->value(open_.size(), v, at)) return refuse(std::move(*refusal), at);
    return true;
  }

  // Stores the value as the root, the next array element or the member named by key_, and returns
  // its address in the tree, which open() keeps for the children to come.
  Value* place(Value v) {
    if (open_.empty()) {
      root_.emplace(std::move(v));
      return &*root_;
    }
    auto& parent = open_.back()->data;
    if (auto* arr = std::get_if<Array>(&parent)) {
      arr->push_back(std::move(v));
      return &arr->back();
    }
    auto& obj = std::get<Object>(parent);
    // Members are appended in text order and a repeated name is kept, which is what
    // first_duplicate looks for.
    obj.emplace_back(std::move(key_), std::move(v));
    // A moved-from string has no specified contents; clearing it keeps a later error from naming a
    // stale key.
    key_.clear();
    return &obj.back().second;
  }

  bool add(Value v, std::size_t at) {
    if (!check(v, at)) return false;
    place(std::move(v));
    // Nothing open after placing means that this scalar was the root itself.
    if (open_.empty()) finish();
    return true;
  }

  // With max_depth 1, [1] is accepted and [[1]] stops at its second bracket. The container is
  // placed empty and filled by later events, so the value hook sees it without children.
  bool open(Value v) {
    // The top-level container is depth 1.
    if (open_.size() + 1 > options_.max_depth) return stop(ParseError::Kind::recursion_limit, taken);
    // The bracket is taken already; the container starts before it.
    if (!check(v, taken - 1)) return false;
    open_.push_back(place(std::move(v)));
    return true;
  }

  // The hook runs before the pop, while the container still counts in the depth.
  bool close() {
    if (options_.hooks) {
      if (auto refusal = options_.hooks->close(open_.size(), taken)) return refuse(std::move(*refusal), taken);
    }
    open_.pop_back();
    if (open_.empty()) finish();
    return true;
  }

  void finish() {
    done_ = true;
    end_ = taken;
  }

  std::string_view text_;
  const ParseOptions& options_;
  std::vector<Value*> open_;
  std::optional<Value> root_;
  // A member name that was read but whose value has not been placed yet.
  std::string key_;
  ParseError error_;
  bool failed_ = false;
  // Separates trailing characters from a syntax error inside the value.
  bool done_ = false;
  std::size_t end_ = 0;
};

}  // namespace

// Searches in text order, so the first of several equal names wins. A value that is not an object
// gives nullptr, as does a missing key.
const Value* Value::find(std::string_view key) const {
  const auto* members = object();
  if (!members) return nullptr;
  for (const auto& [name, value] : *members) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Returns the earliest member whose name appeared before it, or nullptr: for a, b, b, a that is
// the second b. Both ways of searching give the same member. The pointer leads into `object`, so
// it lasts no longer than that member does.
const Member* first_duplicate(const Object& object) {
  // Few members: comparing each with the earlier ones beats building a set.
  constexpr std::size_t kSmall = 16;
  if (object.size() <= kSmall) {
    for (std::size_t j = 1; j < object.size(); ++j)
      for (std::size_t i = 0; i < j; ++i)
        if (object[i].first == object[j].first) return &object[j];
    return nullptr;
  }
  // Holds views of the names, not copies; `object` outlives the set.
  std::unordered_set<std::string_view> seen;
  seen.reserve(object.size());
  for (const Member& m : object)
    if (!seen.insert(m.first).second) return &m;
  return nullptr;
}

// The default hooks accept everything. An override returns a text to stop the parse, and that text
// becomes the error.
std::optional<std::string> ParseHooks::key(std::size_t, std::string_view, std::size_t) { return std::nullopt; }
std::optional<std::string> ParseHooks::value(std::size_t, const Value&, std::size_t) { return std::nullopt; }
std::optional<std::string> ParseHooks::close(std::size_t, std::size_t) { return std::nullopt; }

std::expected<Parsed, ParseError> parse_detailed(std::string_view text, const ParseOptions& options) {
  auto error = [](ParseError::Kind kind, std::size_t at, std::string message = {}) {
    ParseError e;
    e.kind = kind;
    e.at = at;
    e.text = std::move(message);
    return std::unexpected(std::move(e));
  };
  if (text.size() > options.max_bytes) return error(ParseError::Kind::too_large, 0);
  // nlohmann skips a byte order mark silently; a JSON text must not start with one.
  if (text.starts_with(kBom)) return error(ParseError::Kind::byte_order_mark, 1);
  TreeBuilder builder(text, options);
  bool ok = false;
  try {
    CountingIterator first{text.data(), &builder.taken};
    CountingIterator last{text.data() + text.size(), &builder.taken};
    ok = json::sax_parse(first, last, &builder, json::input_format_t::json, /*strict=*/!options.allow_trailing,
                         /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    // An exception carries no byte position here; parse() leaves the position out of its message
    // when it is 0.
    return error(ParseError::Kind::syntax, 0, ex.what());
  }
  // Comes before the check of `ok`, which is false here too: the builder's error has the kind,
  // position and key.
  if (builder.failed()) return std::unexpected(std::move(builder.error()));
  if (!ok || !builder.root()) return error(ParseError::Kind::end_of_input, text.size());
  if (!options.allow_trailing) {
    // nlohmann takes a NUL byte outside a string for the end of the input (inside one it
    // is an error already), so a NUL here came after the value.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
      // Positions count the bytes up to and including the unwanted one, so a NUL at index 3 is
      // reported as byte 4.
      return error(ParseError::Kind::trailing, nul + 1);
    }
  }
  return Parsed{std::move(*builder.root()), builder.end()};
}

Result<Value> parse(std::string_view text, ParseOptions options) {
  auto parsed = parse_detailed(text, options);
  if (parsed) return std::move(parsed->root);
  const ParseError& e = parsed.error();
  const std::string at = std::to_string(e.at);
  switch (e.kind) {
    case ParseError::Kind::trailing: return fail("trailing characters at byte " + at);
    case ParseError::Kind::recursion_limit: return fail("recursion limit exceeded");
    case ParseError::Kind::byte_order_mark: return fail("invalid JSON: byte order mark at the start");
    case ParseError::Kind::too_large:
      return fail("invalid JSON: longer than " + std::to_string(options.max_bytes) + " bytes");
    // The hook's own text goes out as it is, without the "invalid JSON" prefix.
    case ParseError::Kind::refused: return fail(e.text);
    case ParseError::Kind::end_of_input:
    case ParseError::Kind::number_out_of_range:
    case ParseError::Kind::syntax:
      if (e.text.empty()) return fail("invalid JSON");
      if (e.at == 0) return fail("invalid JSON: " + describe(e.text));
      return fail("invalid JSON at byte " + at + ": " + describe(e.text));
  }
  return fail("invalid JSON");
}

// Goes by how the number was parsed, not by its value: 1.0 arrives as a double and is refused as
// "not an integer". `max` itself is still accepted.
Result<std::uint64_t> as_unsigned(const Value& v, std::uint64_t max) {
  std::uint64_t n = 0;
  if (const auto* u = std::get_if<std::uint64_t>(&v.data)) {
    n = *u;
  } else if (const auto* i = std::get_if<std::int64_t>(&v.data)) {
    if (*i < 0) return fail("negative number");
    n = static_cast<std::uint64_t>(*i);  // "-0" arrives as a signed zero
  } else if (std::holds_alternative<double>(v.data)) {
    return fail("not an integer");
  } else {
    return fail("not a number");
  }
  if (n > max) return fail("number too large (at most " + std::to_string(max) + ")");
  return n;
}

Result<double> as_double(const Value& v) {
  if (const auto* d = std::get_if<double>(&v.data)) return *d;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (const auto* u = std::get_if<std::uint64_t>(&v.data)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<double>(*i);
  return fail("not a number");
}

// Bytes outside 0x20 to 0x7e become \x and two hex digits, so a newline gives \x0a. A backslash in
// the input stays single, so the result cannot be turned back with certainty.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static constexpr char hex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xf]);
    }
  }
  return out;
}

}  // namespace kestrom::json
