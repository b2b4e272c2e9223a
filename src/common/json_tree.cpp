#include "common/json_tree.h"

#include <cstddef>
#include <exception>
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
std::string describe(const std::exception& ex) {
  std::string_view what = ex.what();
  if (const auto pos = what.find("parse error"); pos != std::string_view::npos) {
    if (const auto colon = what.find(": ", pos); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return printable(what);
}

// Builds the tree from SAX events. `open_` holds the containers not yet closed; a pointer
// stays valid because only the innermost container grows while it is open.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return add(Value{Null{}}); }
  bool boolean(bool v) { return add(Value{v}); }
  bool number_integer(json::number_integer_t v) { return add(Value{static_cast<std::int64_t>(v)}); }
  bool number_unsigned(json::number_unsigned_t v) { return add(Value{static_cast<std::uint64_t>(v)}); }
  bool number_float(json::number_float_t v, const json::string_t&) { return add(Value{static_cast<double>(v)}); }
  bool string(json::string_t& v) { return add(Value{std::move(v)}); }
  bool binary(json::binary_t&) {
    error_ = "binary values are not JSON";
    return false;
  }

  bool start_object(std::size_t) { return open(Value{Object{}}); }
  bool key(json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value{Array{}}); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (done_) {
      error_ = "trailing characters at byte " + std::to_string(position);
    } else {
      error_ = "invalid JSON at byte " + std::to_string(position) + ": " + describe(ex);
    }
    return false;
  }

  std::optional<Value>& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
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
    obj.emplace_back(std::move(key_), std::move(v));
    key_.clear();
    return &obj.back().second;
  }

  bool add(Value v) {
    place(std::move(v));
    if (open_.empty()) done_ = true;
    return true;
  }

  bool open(Value v) {
    // The top-level container is depth 1.
    if (open_.size() + 1 > max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    open_.push_back(place(std::move(v)));
    return true;
  }

  bool close() {
    open_.pop_back();
    if (open_.empty()) done_ = true;
    return true;
  }

  std::size_t max_depth_;
  std::vector<Value*> open_;
  std::optional<Value> root_;
  std::string key_;
  std::string error_;
  bool done_ = false;
};

}  // namespace

const Value* Value::find(std::string_view key) const {
  const auto* members = object();
  if (!members) return nullptr;
  for (const auto& [name, value] : *members) {
    if (name == key) return &value;
  }
  return nullptr;
}

const Member* first_duplicate(const Object& object) {
  // Few members: comparing each with the earlier ones beats building a set.
  constexpr std::size_t kSmall = 16;
  if (object.size() <= kSmall) {
    for (std::size_t j = 1; j < object.size(); ++j)
      for (std::size_t i = 0; i < j; ++i)
        if (object[i].first == object[j].first) return &object[j];
    return nullptr;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(object.size());
  for (const Member& m : object)
    if (!seen.insert(m.first).second) return &m;
  return nullptr;
}

Result<Value> parse(std::string_view text, ParseOptions options) {
  // nlohmann skips a byte order mark silently; a JSON text must not start with one.
  if (text.starts_with(kBom)) return fail("invalid JSON: byte order mark at the start");
  try {
    TreeBuilder builder(options.max_depth);
    const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok || !builder.root()) {
      return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    // nlohmann takes a NUL byte outside a string for the end of the input (inside one it
    // is an error already), so a NUL here came after the value.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
      return fail("trailing characters at byte " + std::to_string(nul + 1));
    }
    return std::move(*builder.root());
  } catch (const std::exception& ex) {
    return fail(std::string("invalid JSON: ") + describe(ex));
  }
}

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
  if (const auto* u = std::get_if<std::uint64_t>(&v.data)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&v.data)) return static_cast<double>(*i);
  return fail("not a number");
}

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

std::string quote(std::string_view utf8) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(utf8.size() + 2);
  out.push_back('"');
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xf]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace kestrom::json
