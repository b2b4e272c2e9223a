#include "voice_client/wire_json.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/json_tree.h"

namespace kestrom::voice::wire {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxDepth = 127;  // the outermost container is level 1
constexpr std::size_t kShownBytes = 40;  // of a value quoted in a refusal
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// The longest start of `text` of at most `limit` bytes that ends between UTF-8 sequences.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// The parser's own message without its "[json.exception...]" and "parse error at ...:" lead,
// with what it last read cut short.
std::string library_text(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  if (const auto p = what.find(" - "); p != std::string_view::npos) {
    what.remove_prefix(p + 3);
  } else if (const auto c = what.find(": "); c != std::string_view::npos) {
    what.remove_prefix(c + 2);
  }
  static constexpr std::string_view kLastRead = "; last read: '";
  const auto lr = what.find(kLastRead);
  if (lr == std::string_view::npos) return kestrom::json::printable(what);
  const auto from = lr + kLastRead.size();
  auto upto = what.rfind("'; expected ");
  if (upto == std::string_view::npos || upto < from) upto = what.size() - (what.ends_with('\'') ? 1 : 0);
  const std::string_view token = what.substr(from, upto - from);
  const std::string_view start = utf8_prefix(token, kShownBytes);
  return kestrom::json::printable(what.substr(0, from)) + kestrom::json::printable(start) +
         (start.size() < token.size() ? std::string(kEllipsis) : std::string()) + "'" +
         kestrom::json::printable(what.substr(std::min(what.size(), upto + 1)));
}

// Plain decimal with at least one digit after the point, never an exponent ("1.0", "0.0001").
std::string float_text(double d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (s.starts_with('-')) {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const auto e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::string_view es = s.substr(e + 1);
  if (es.starts_with('+')) es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const long point = static_cast<long>(exp) + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Counts the bytes the JSON reader has taken from the payload.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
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

class Builder {
 public:
  Builder(std::string_view text, std::string_view tag_key, const TagCheck& check, std::string_view enum_name)
      : text_(text), tag_key_(tag_key), check_(check), enum_name_(enum_name) {}

  std::size_t taken = 0;

  bool null() { return scalar(Node{Null{}}, taken); }
  bool boolean(bool v) { return scalar(Node{v}, taken); }
  bool number_integer(json::number_integer_t v) { return scalar(Node{static_cast<std::int64_t>(v)}, number_end()); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(Node{static_cast<std::uint64_t>(v)}, number_end()); }
  bool number_float(json::number_float_t v, const json::string_t&) {
    const auto end = number_end();
    if (!std::isfinite(v)) return abort("number out of range", end);
    return scalar(Node{static_cast<double>(v)}, end);
  }
  bool string(json::string_t& v) { return scalar(Node{std::move(v)}, taken); }
  bool binary(json::binary_t&) { return abort("expected value", taken); }

  bool start_object(std::size_t) { return open(Node{Members{}}); }
  bool start_array(std::size_t) { return open(Node{Elements{}}); }
  bool key(json::string_t& k) {
    if (open_.size() == 1 && !top_is_array_) {
      if (k == tag_key_) {
        if (tag_seen_) return abort("duplicate field `" + std::string(tag_key_) + "`", taken);
        awaiting_tag_ = true;
        return true;
      }
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    const std::string_view what = ex.what();
    std::string text;
    if (what.find("unexpected end of input") != std::string_view::npos) {
      text = "EOF while parsing a value";
    } else if (dynamic_cast<const nlohmann::detail::out_of_range*>(&ex)) {
      // A number too large for a double: the field it stands in, never its digits.
      text = "number out of range";
      if (!key_.empty() && !open_.empty() && std::holds_alternative<Members>(open_.back()->data)) {
        text += " in field `" + kestrom::json::printable(shown(key_)) + "`";
      }
    } else {
      text = library_text(what);
    }
    error_ = text + at(position);
    return false;
  }

  std::string at(std::size_t consumed) const {
    consumed = std::min(consumed, text_.size());
    std::size_t line = 1, col = 0;
    for (std::size_t i = 0; i < consumed; ++i) {
      if (text_[i] == '\n') {
        ++line;
        col = 0;
      } else {
        ++col;
      }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(col);
  }

  std::optional<Node> root;
  std::string error_;
  std::string tag;
  bool tag_seen_ = false;
  bool top_is_array_ = false;
  std::size_t end_ = 0;

 private:
  std::size_t number_end() const {
    std::size_t end = taken;
    if (end > 0 && end <= text_.size() && !is_number_byte(text_[end - 1])) --end;
    return end;
  }

  bool abort(std::string text, std::size_t consumed) {
    error_ = std::move(text) + at(consumed);
    return false;
  }

  std::string expected_tag() const { return ", expected variant identifier"; }

  // A value that is the tag: checked here, as soon as it is read.
  bool take_tag(const Node& v, std::size_t end) {
    awaiting_tag_ = false;
    tag_seen_ = true;
    const auto* s = std::get_if<std::string>(&v.data);
    if (!s) return abort("invalid type: " + describe(v) + expected_tag(), end);
    if (auto refusal = check_(*s)) return abort(std::move(*refusal), end);
    tag = *s;
    return true;
  }

  bool tag_position() const {
    if (open_.size() != 1) return false;
    if (top_is_array_) return !tag_seen_;
    return awaiting_tag_;
  }

  bool scalar(Node v, std::size_t end) {
    if (open_.empty()) {
      return abort("invalid type: " + describe(v) + ", expected internally tagged enum " + std::string(enum_name_), end);
    }
    if (tag_position()) return take_tag(v, end);
    place(std::move(v));
    return true;
  }

  void place(Node v, Node** where = nullptr) {
    auto& parent = open_.back()->data;
    Node* at_node = nullptr;
    if (auto* arr = std::get_if<Elements>(&parent)) {
      arr->push_back(std::move(v));
      at_node = &arr->back();
    } else {
      auto& obj = std::get<Members>(parent);
      obj.emplace_back(std::move(key_), std::move(v));
      key_.clear();
      at_node = &obj.back().second;
    }
    if (where) *where = at_node;
  }

  bool open(Node v) {
    if (open_.size() + 1 > kMaxDepth) return abort("recursion limit exceeded", taken);
    if (open_.empty()) {
      top_is_array_ = std::holds_alternative<Elements>(v.data);
      root.emplace(std::move(v));
      open_.push_back(&*root);
      return true;
    }
    if (tag_position()) {
      // The bracket itself is not taken yet from the reader's point of view.
      awaiting_tag_ = false;
      tag_seen_ = true;
      return abort("invalid type: " + describe(v) + expected_tag(), taken - 1);
    }
    Node* where = nullptr;
    place(std::move(v), &where);
    open_.push_back(where);
    return true;
  }

  bool close() {
    if (open_.size() == 1 && !tag_seen_) return abort("missing field `" + std::string(tag_key_) + "`", taken);
    open_.pop_back();
    if (open_.empty()) end_ = taken;
    return true;
  }

  std::string_view text_;
  std::string_view tag_key_;
  const TagCheck& check_;
  std::string_view enum_name_;
  std::vector<Node*> open_;
  std::string key_;
  bool awaiting_tag_ = false;
};

std::string elements_text(std::size_t n) { return n == 1 ? "1 element" : std::to_string(n) + " elements"; }

}  // namespace

std::string describe(const Node& node) {
  struct Visitor {
    std::string operator()(const Null&) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::int64_t i) const { return "integer `" + std::to_string(i) + "`"; }
    std::string operator()(std::uint64_t u) const { return "integer `" + std::to_string(u) + "`"; }
    std::string operator()(double d) const {
      std::string text = float_text(d);
      if (text.size() > kShownBytes) {
        // 1e300 written out has 301 digits: the short form instead.
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, d);
        text.assign(buf, res.ptr);
      }
      return "floating point `" + text + "`";
    }
    std::string operator()(const std::string& s) const {
      if (s.size() <= kShownBytes) return "string " + kestrom::json::quote(s);
      return "string " + kestrom::json::quote(std::string(utf8_prefix(s, kShownBytes)) + std::string(kEllipsis));
    }
    std::string operator()(const Elements&) const { return "sequence"; }
    std::string operator()(const Members&) const { return "map"; }
  };
  return std::visit(Visitor{}, node.data);
}

std::string shown(std::string_view text) {
  if (text.size() <= kShownBytes) return std::string(text);
  return std::string(utf8_prefix(text, kShownBytes)) + std::string(kEllipsis);
}

std::string bounded(std::string text) {
  if (text.size() <= kMaxRefusal) return text;
  return std::string(utf8_prefix(text, kMaxRefusal - kEllipsis.size())) + std::string(kEllipsis);
}

Read<std::uint32_t> read_u32(const Node& node) {
  if (const auto* u = std::get_if<std::uint64_t>(&node.data)) {
    if (*u > 0xFFFFFFFFull) return refuse("invalid value: integer `" + std::to_string(*u) + "`, expected u32");
    return static_cast<std::uint32_t>(*u);
  }
  if (const auto* i = std::get_if<std::int64_t>(&node.data)) {
    if (*i >= 0 && *i <= 0xFFFFFFFFll) return static_cast<std::uint32_t>(*i);
    return refuse("invalid value: integer `" + std::to_string(*i) + "`, expected u32");
  }
  return refuse("invalid type: " + describe(node) + ", expected u32");
}

Read<std::int64_t> read_i64(const Node& node) {
  if (const auto* i = std::get_if<std::int64_t>(&node.data)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&node.data)) {
    if (*u > static_cast<std::uint64_t>(INT64_MAX)) {
      return refuse("invalid value: integer `" + std::to_string(*u) + "`, expected i64");
    }
    return static_cast<std::int64_t>(*u);
  }
  return refuse("invalid type: " + describe(node) + ", expected i64");
}

Read<std::string> read_text(const Node& node) {
  if (const auto* s = std::get_if<std::string>(&node.data)) return *s;
  return refuse("invalid type: " + describe(node) + ", expected a string");
}

Read<bool> read_bool(const Node& node) {
  if (const auto* b = std::get_if<bool>(&node.data)) return *b;
  return refuse("invalid type: " + describe(node) + ", expected a boolean");
}

Read<std::optional<std::uint32_t>> read_opt_u32(const Node& node) {
  if (std::holds_alternative<Null>(node.data)) return std::optional<std::uint32_t>{};
  auto v = read_u32(node);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<std::uint32_t>{*v};
}

std::optional<std::string> read_fields_from_members(const Members& members, std::span<const Field> fields,
                                                    std::string_view skip_key) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, value] : members) {
    if (!skip_key.empty() && key == skip_key) continue;
    std::size_t idx = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) {
        idx = i;
        break;
      }
    }
    if (idx == fields.size()) continue;  // unknown member: skipped with its value
    if (seen[idx]) return "duplicate field `" + key + "`";
    if (auto refusal = fields[idx].set(value)) return refusal;
    seen[idx] = true;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && !fields[i].optional) return "missing field `" + std::string(fields[i].key) + "`";
  }
  return std::nullopt;
}

std::optional<std::string> read_fields_from_elements(std::span<const Node> elements, std::span<const Field> fields,
                                                     std::string_view expected_struct) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= elements.size()) {
      return "invalid length " + std::to_string(i) + ", expected " + std::string(expected_struct) + " with " +
             elements_text(fields.size());
    }
    if (auto refusal = fields[i].set(elements[i])) return refusal;
  }
  if (elements.size() > fields.size()) {
    return "invalid length " + std::to_string(elements.size()) + ", expected " + elements_text(fields.size()) +
           " in sequence";
  }
  return std::nullopt;
}

std::optional<std::string> read_record(const Node& node, std::span<const Field> fields, std::string_view name) {
  if (const auto* m = std::get_if<Members>(&node.data)) return read_fields_from_members(*m, fields);
  if (const auto* a = std::get_if<Elements>(&node.data)) {
    return read_fields_from_elements(*a, fields, "struct " + std::string(name));
  }
  return "invalid type: " + describe(node) + ", expected struct " + std::string(name);
}

Read<std::size_t> read_variant(const Node& node, std::span<const std::string_view> names, std::string_view expected) {
  auto match = [&](const std::string& text) -> Read<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) return i;
    }
    return refuse("unknown variant `" + shown(text) + "`, " + std::string(expected));
  };
  if (const auto* s = std::get_if<std::string>(&node.data)) return match(*s);
  if (const auto* m = std::get_if<Members>(&node.data)) {
    if (m->size() != 1) return refuse("invalid value: map, expected map with a single key");
    auto idx = match(m->front().first);
    if (!idx) return idx;
    const Node& v = m->front().second;
    const auto* inner = std::get_if<Members>(&v.data);
    if (!std::holds_alternative<Null>(v.data) && !(inner && inner->empty())) {
      return refuse("invalid type: " + describe(v) + ", expected unit");
    }
    return idx;
  }
  return refuse("invalid type: " + describe(node) + ", expected string or map");
}

Read<TopLevel> parse_top_level(std::string_view payload, std::string_view tag_key, const TagCheck& tag_check,
                               std::string_view enum_name) {
  Builder b(payload, tag_key, tag_check, enum_name);
  // The reader would skip a byte order mark; JSON text has none.
  if (payload.starts_with("\xEF\xBB\xBF")) return refuse("expected value" + b.at(1));
  bool ok = false;
  try {
    CountingIterator first{payload.data(), &b.taken};
    CountingIterator last{payload.data() + payload.size(), &b.taken};
    ok = json::sax_parse(first, last, &b, json::input_format_t::json, /*strict=*/false, /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return refuse(library_text(ex.what()));
  }
  if (!ok || !b.root) {
    if (b.error_.empty()) return refuse("EOF while parsing a value" + b.at(payload.size()));
    return refuse(std::move(b.error_));
  }
  TopLevel top;
  top.root = std::move(*b.root);
  top.is_array = b.top_is_array_;
  top.tag = std::move(b.tag);
  std::size_t i = b.end_;
  while (i < payload.size() &&
         (payload[i] == ' ' || payload[i] == '\t' || payload[i] == '\n' || payload[i] == '\r')) {
    ++i;
  }
  if (i < payload.size()) {
    top.trailing_at = i;
    top.trailing_error = "trailing characters" + b.at(i + 1);
  }
  return top;
}

}  // namespace kestrom::voice::wire
