#include "voice_client/wire/wire_json.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <iterator>

#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"

namespace kestrom::voice::wire {

namespace {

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

// Words the reader's errors as the protocol's refusals, and checks the tag while reading.
class TagHooks final : public kestrom::json::ParseHooks {
 public:
  TagHooks(std::string_view tag_key, const TagCheck& check, std::string_view enum_name)
      : tag_key_(tag_key), check_(check), enum_name_(enum_name) {}

  std::optional<std::string> key(std::size_t depth, std::string_view name, std::size_t) override {
    if (depth != 1 || top_is_array_ || name != tag_key_) return std::nullopt;
    if (tag_seen_) return "duplicate field `" + std::string(tag_key_) + "`";
    awaiting_tag_ = true;
    return std::nullopt;
  }

  std::optional<std::string> value(std::size_t depth, const Node& v, std::size_t) override {
    const bool container = std::holds_alternative<Members>(v.data) || std::holds_alternative<Elements>(v.data);
    if (depth == 0) {
      if (!container) {
        return "invalid type: " + describe(v) + ", expected internally tagged enum " + std::string(enum_name_);
      }
      top_is_array_ = std::holds_alternative<Elements>(v.data);
      return std::nullopt;
    }
    if (depth != 1 || !(top_is_array_ ? !tag_seen_ : awaiting_tag_)) return std::nullopt;
    // The value is the tag: checked here, as soon as it is read.
    awaiting_tag_ = false;
    tag_seen_ = true;
    const auto* s = std::get_if<std::string>(&v.data);
    if (!s) return "invalid type: " + describe(v) + ", expected variant identifier";
    if (auto refusal = check_(*s)) return refusal;
    tag = *s;
    return std::nullopt;
  }

  std::optional<std::string> close(std::size_t depth, std::size_t) override {
    if (depth == 1 && !tag_seen_) return "missing field `" + std::string(tag_key_) + "`";
    return std::nullopt;
  }

  bool top_is_array_ = false;
  std::string tag;

 private:
  std::string_view tag_key_;
  const TagCheck& check_;
  std::string_view enum_name_;
  bool tag_seen_ = false;
  bool awaiting_tag_ = false;
};

// " at line L column C" of the byte `consumed` bytes into the text.
std::string at(std::string_view text, std::size_t consumed) {
  consumed = std::min(consumed, text.size());
  std::size_t line = 1, col = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(col);
}

std::string refusal_text(std::string_view payload, const kestrom::json::ParseError& e, std::string_view tag_key) {
  using Kind = kestrom::json::ParseError::Kind;
  switch (e.kind) {
    case Kind::refused: return e.text + at(payload, e.at);
    case Kind::end_of_input: return "EOF while parsing a value" + at(payload, e.at);
    case Kind::recursion_limit: return "recursion limit exceeded" + at(payload, e.at);
    case Kind::byte_order_mark: return "expected value" + at(payload, e.at);
    case Kind::too_large: return "message too large (" + std::to_string(payload.size()) + " bytes)";
    case Kind::trailing: return "trailing characters" + at(payload, e.at);
    case Kind::number_out_of_range: {
      // A number too large for a double: the field it stands in, never its digits.
      std::string text = "number out of range";
      const bool is_tag = e.depth == 1 && e.key == tag_key;
      if (!e.key.empty() && !is_tag) text += " in field `" + kestrom::json::printable(shown(e.key)) + "`";
      return text + at(payload, e.at);
    }
    case Kind::syntax:
      if (e.at == 0) return library_text(e.text);
      return library_text(e.text) + at(payload, e.at);
  }
  return library_text(e.text);
}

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
      if (s.size() <= kShownBytes) return "string " + kestrom::json::literal(s);
      return "string " + kestrom::json::literal(std::string(utf8_prefix(s, kShownBytes)) + std::string(kEllipsis));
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
  TagHooks hooks(tag_key, tag_check, enum_name);
  kestrom::json::ParseOptions options;
  options.max_depth = kMaxDepth;
  options.allow_trailing = true;  // refused after the kind's own refusals
  options.hooks = &hooks;
  auto parsed = kestrom::json::parse_detailed(payload, options);
  if (!parsed) return refuse(refusal_text(payload, parsed.error(), tag_key));
  TopLevel top;
  top.root = std::move(parsed->root);
  top.is_array = hooks.top_is_array_;
  top.tag = std::move(hooks.tag);
  // The tag is not one of the kind's fields.
  if (auto* elements = std::get_if<Elements>(&top.root.data)) {
    elements->erase(elements->begin());
  } else if (auto* members = std::get_if<Members>(&top.root.data)) {
    std::erase_if(*members, [&](const Member& m) { return m.first == tag_key; });
  }
  std::size_t i = parsed->end;
  while (i < payload.size() &&
         (payload[i] == ' ' || payload[i] == '\t' || payload[i] == '\n' || payload[i] == '\r')) {
    ++i;
  }
  if (i < payload.size()) {
    top.trailing_at = i;
    top.trailing_error = "trailing characters" + at(payload, i + 1);
  }
  return top;
}

}  // namespace kestrom::voice::wire
