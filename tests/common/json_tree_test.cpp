/*
 * Drives the JSON reader and writer through tables of texts and expected results. parse gives a
 * tree or a message, while parse_detailed also tells the kind of error, its position and where the
 * value ended. The tree is a Value whose data variant holds the scalar, array or object, and
 * as_unsigned, as_double and first_duplicate work on a finished tree. Hooks given in the options
 * are called during the parse and can stop it.
 */
#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kestrom::json {
namespace {

// The innermost container is empty, so depth is exactly the number of levels: nested(2, '[', ']')
// is "[[]]".
std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

// An object is a sequence of name and value pairs and not a map, so both "b" members and the empty
// name keep their places, 0 to 3.
TEST(JsonParse, KeepsMembersInOrderWithDuplicates) {
  auto v = parse(R"({"b": 1, "a": {"x": null}, "b": [true, false], "": "empty"})");
  ASSERT_TRUE(v) << v.error().message;
  const Object* obj = v->object();
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(obj->size(), 4u);
  EXPECT_EQ((*obj)[0].first, "b");
  EXPECT_EQ((*obj)[1].first, "a");
  EXPECT_EQ((*obj)[2].first, "b");
  EXPECT_EQ((*obj)[3].first, "");
  EXPECT_TRUE((*obj)[2].second.is_array());

  // find() answers the first of duplicate members.
  const Value* b = v->find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::get<std::uint64_t>(b->data), 1u);
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_TRUE(v->find("a")->find("x")->is_null());
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ((*obj)[2].second.find("b"), nullptr);  // not an object
}

TEST(JsonParse, BuildsNestedArraysAndScalars) {
  auto v = parse(R"([1, [2, [3, {}]], "s", true, null, [], -4.5])");
  ASSERT_TRUE(v) << v.error().message;
  const Array& a = *v->array();
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(std::get<std::uint64_t>(a[0].data), 1u);
  const Array& inner = *a[1].array();
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(std::get<std::uint64_t>(inner[0].data), 2u);
  const Array& innermost = *inner[1].array();
  ASSERT_EQ(innermost.size(), 2u);
  EXPECT_TRUE(innermost[1].is_object());
  EXPECT_TRUE(innermost[1].object()->empty());
  EXPECT_EQ(*a[2].string(), "s");
  EXPECT_EQ(std::get<bool>(a[3].data), true);
  EXPECT_TRUE(a[4].is_null());
  EXPECT_TRUE(a[5].array()->empty());
  EXPECT_EQ(std::get<double>(a[6].data), -4.5);
}

// Depth counts open containers, arrays and objects alike. 64 arrays, one object and 63 arrays make
// 128 and pass; one array more makes 129 and fails. A scalar needs no level, so it parses with a
// limit of 0, while "{}" needs 1. In "[" + nested(127) + ", 1]" the last element adds no level, so
// the depth stays 128.
TEST(JsonParse, DepthLimit) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool ok;
  } cases[] = {
      {nested(128, '[', ']'), 128, true},
      {nested(129, '[', ']'), 128, false},
      {"[" + nested(127, '[', ']') + ", 1]", 128, true},
      {std::string(64, '[') + R"({"a":)" + nested(63, '[', ']') + "}" + std::string(64, ']'), 128, true},
      {std::string(64, '[') + R"({"a":)" + nested(64, '[', ']') + "}" + std::string(64, ']'), 128, false},
      {"[[]]", 1, false},
      {"[]", 1, true},
      {"{}", 0, false},
      {"\"scalar\"", 0, true},
      {nested(5000, '[', ']'), 128, false},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text, ParseOptions{.max_depth = c.max_depth});
    EXPECT_EQ(v.has_value(), c.ok) << c.text.substr(0, 80) << " max " << c.max_depth;
    // The message is read only when there is an error, since the check above does not end the
    // test.
    if (!c.ok && !v) {
      EXPECT_EQ(v.error().message, "recursion limit exceeded");
    }
  }
}

TEST(JsonParse, RejectsMalformedInput) {
  // The std::string rows give their length so that the NUL stays in the text. Behind a finished
  // value a NUL or a form feed is trailing text, but inside a string or an array a NUL is invalid
  // JSON. A byte order mark is named only at the very start; after a blank it is just invalid.
  // "01" is read as the value 0 with a trailing 1.
  struct Case {
    std::string text;
    std::string error_part;  // expected within the error text
  } cases[] = {
      {"", "invalid JSON"},
      {"   ", "invalid JSON"},
      {"{} x", "trailing characters"},
      {"1 2", "trailing characters"},
      {"[1]]", "trailing characters"},
      {"{}\f", "trailing characters"},
      {std::string("{}\0", 3), "trailing characters"},
      {std::string("1 \0 2", 5), "trailing characters"},
      {std::string("\"a\0b\"", 5), "invalid JSON"},
      {std::string("[1\0]", 4), "invalid JSON"},
      {"\xEF\xBB\xBF{}", "byte order mark"},
      {"\xEF\xBB\xBF", "byte order mark"},
      {" \xEF\xBB\xBF{}", "invalid JSON"},
      {R"({"a":1,})", "invalid JSON"},
      {"[1,]", "invalid JSON"},
      {"{a:1}", "invalid JSON"},
      {"'a'", "invalid JSON"},
      {"01", "trailing characters"},  // a number may not have a leading zero
      {"NaN", "invalid JSON"},
      {"tru", "invalid JSON"},
      {"[1", "invalid JSON"},
      {"/* note */ 1", "invalid JSON"},
      {"\"tab\there\"", "invalid JSON"},
      {"\"\\x41\"", "invalid JSON"},
      // Strings must be well-formed UTF-8, escapes included.
      {"\"\xC0\xAF\"", "invalid JSON"},          // overlong
      {"\"\xED\xA0\x80\"", "invalid JSON"},      // surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid JSON"},  // above U+10FFFF
      {"\"\xFF\"", "invalid JSON"},
      {"\"\xE2\x82\"", "invalid JSON"},  // truncated
      {R"("\ud800")", "invalid JSON"},
      {R"("\udc00\ud800")", "invalid JSON"},
      {"{\"\xC3\":1}", "invalid JSON"},  // in a key too
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_NE(v.error().message.find(c.error_part), std::string::npos) << c.text << " -> " << v.error().message;
  }
}

// The first text holds the bytes FF and FE. The message may describe them but not carry them raw,
// as each of its bytes must lie between 0x20 and 0x7e.
TEST(JsonParse, ErrorTextsAreShortPrintableAndPositioned) {
  for (std::string text : {"\"\xFF\xFE\"", "[1, tru]", "{\"a\" 1}"}) {
    auto v = parse(text);
    ASSERT_FALSE(v) << text;
    const std::string& msg = v.error().message;
    EXPECT_NE(msg.find("at byte "), std::string::npos) << msg;
    EXPECT_EQ(msg.find("json.exception"), std::string::npos) << msg;
    EXPECT_LT(msg.size(), 200u) << msg;
    for (unsigned char c : msg) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << msg;
  }
  auto trailing = parse("[1]  x");
  ASSERT_FALSE(trailing);
  // Positions in messages count from 1: "[1]" takes bytes 1 to 3, the blanks 4 and 5, so the x is
  // byte 6.
  EXPECT_EQ(trailing.error().message, "trailing characters at byte 6");
}

TEST(JsonParse, AllowsOnlyJsonWhitespaceAround) {
  for (std::string text : {" \t\r\n{}\r\n\t ", "1\n", "\"x\" "}) {
    EXPECT_TRUE(parse(text)) << text;
  }
}

TEST(JsonParse, NumberKinds) {
  // The spelling picks the kind. Without fraction or exponent a number is u64, or i64 if it has a
  // minus sign, so "-0" is i64. With a fraction or exponent it is a double even when whole, as 1e2
  // is. An integer too large for its kind also becomes a double: 18446744073709551616 is one more
  // than a u64 can hold.
  enum Kind { i64, u64, dbl };
  struct Case {
    const char* text;
    Kind kind;
    double value;  // compared after conversion to double
  } cases[] = {
      {"0", u64, 0},
      {"-0", i64, 0},
      {"-1", i64, -1},
      {"42", u64, 42},
      {"9223372036854775807", u64, 9223372036854775807.0},
      {"18446744073709551615", u64, 18446744073709551615.0},
      {"18446744073709551616", dbl, 18446744073709551616.0},
      {"-9223372036854775808", i64, -9223372036854775808.0},
      {"-9223372036854775809", dbl, -9223372036854775809.0},
      {"1.0", dbl, 1.0},
      {"1e2", dbl, 100.0},
      {"-0.0", dbl, 0.0},
      {"2.5E-3", dbl, 0.0025},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    switch (c.kind) {
      case i64:
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(v->data)) << c.text;
        EXPECT_EQ(static_cast<double>(std::get<std::int64_t>(v->data)), c.value) << c.text;
        break;
      case u64:
        ASSERT_TRUE(std::holds_alternative<std::uint64_t>(v->data)) << c.text;
        EXPECT_EQ(static_cast<double>(std::get<std::uint64_t>(v->data)), c.value) << c.text;
        break;
      case dbl:
        ASSERT_TRUE(std::holds_alternative<double>(v->data)) << c.text;
        EXPECT_DOUBLE_EQ(std::get<double>(v->data), c.value) << c.text;
        break;
    }
    EXPECT_TRUE(v->is_number());
  }
  // A double has 53 bits of precision, so the table cannot tell 18446744073709551615 from its
  // neighbours. These two lines compare the extremes as integers.
  EXPECT_EQ(std::get<std::int64_t>(parse("-9223372036854775808")->data), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(std::get<std::uint64_t>(parse("18446744073709551615")->data), std::numeric_limits<std::uint64_t>::max());
}

// The limit is inclusive: with max 10, 10 passes and 11 fails. The kind matters as well as the
// value: "-0" is an integer equal to zero and passes, while 1.0 and 1e1 are doubles and fail
// although they are whole.
TEST(JsonNumbers, AsUnsigned) {
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* text;
    std::uint64_t max;
    bool ok;
    std::uint64_t want;
  } cases[] = {
      {"5", 10, true, 5},
      {"10", 10, true, 10},
      {"11", 10, false, 0},
      {"0", 0, true, 0},
      {"-0", 10, true, 0},
      {"-1", 10, false, 0},
      {"-9223372036854775808", u64max, false, 0},
      {"1.0", 10, false, 0},
      {"1e1", 100, false, 0},
      {"0.5", 10, false, 0},
      {"18446744073709551615", u64max, true, u64max},
      {"18446744073709551615", u64max - 1, false, 0},
      {"18446744073709551616", u64max, false, 0},
      {"\"5\"", 10, false, 0},
      {"true", 10, false, 0},
      {"null", 10, false, 0},
      {"[1]", 10, false, 0},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto n = as_unsigned(*v, c.max);
    // This must end the test on a mismatch, because the branches below read either the value or
    // the error and only one of them exists.
    ASSERT_EQ(n.has_value(), c.ok) << c.text << " max " << c.max;
    if (c.ok) {
      EXPECT_EQ(*n, c.want) << c.text;
    } else {
      EXPECT_FALSE(n.error().message.empty());
    }
  }
}

// Each of the three number kinds converts, but a string, bool, null or object does not.
// 18446744073709551615 has no exact double; the expected literal rounds the same way, to 2 to the
// power of 64.
TEST(JsonNumbers, AsDouble) {
  struct Case {
    const char* text;
    bool ok;
    double want;
  } cases[] = {
      {"1", true, 1.0},           {"-2", true, -2.0},  {"2.5", true, 2.5},    {"1e300", true, 1e300},
      {"18446744073709551615", true, 18446744073709551615.0},
      {"\"1\"", false, 0},        {"true", false, 0},  {"null", false, 0},    {"{}", false, 0},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto d = as_double(*v);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(*d, c.want) << c.text;
    }
  }
}

TEST(JsonParse, StringEscapes) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"("a\"b")", "a\"b"},
      {R"("back\\slash")", "back\\slash"},
      {R"("\/")", "/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
      {R"("\u20ac")", "\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000x")", std::string("\0x", 2)},
      {"\"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\"", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    ASSERT_TRUE(v->is_string()) << c.text;
    EXPECT_EQ(*v->string(), c.want) << c.text;
  }
}

TEST(JsonLiteral, Escapes) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x1b", R"("\u001b")"},
      {"/\x7F", "\"/\x7F\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(literal(c.in), c.want) << c.in;
  // Bytes that are not UTF-8 never make the literal invalid JSON.
  EXPECT_EQ(literal("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonLiteral, RoundTripsThroughParse) {
  std::string all_ascii;
  for (int c = 0; c < 0x80; ++c) all_ascii.push_back(static_cast<char>(c));
  // The first text has all 128 ASCII characters, NUL and the other controls included. The second
  // adds Cyrillic, the line separator U+2028 and U+10FFFF, the last code point there is.
  for (const std::string& s : {all_ascii, std::string("\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x80\xA8 \xF4\x8F\xBF\xBF")}) {
    auto v = parse(literal(s));
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(*v->string(), s);
  }
}

// The duplicate check answers the second member of the first name given twice, for small
// objects (compared pairwise) and large ones (a hash set) alike.
TEST(JsonDuplicates, FirstRepeatedNameIsFound) {
  // A text that does not parse is recorded as a failure and gives an empty object, so the result
  // is never dereferenced without a value. The object is copied out because the parsed tree ends
  // with the lambda.
  auto object_of = [](const std::string& text) {
    auto v = parse(text);
    EXPECT_TRUE(v) << v.error().message;
    return v ? *v->object() : Object{};
  };
  // many(2, ",\"k0\":0") builds {"k0":0,"k1":1,"k0":0}: n distinct names first, then the tail,
  // whose first member therefore has index n.
  auto many = [](std::size_t n, const std::string& tail) {
    std::string s = "{";
    for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return s + tail + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    std::ptrdiff_t index;  // of the member reported, -1 for none
  };
  const Case cases[] = {
      {"empty", "{}", -1},
      {"one", R"({"a":1})", -1},
      {"distinct", R"({"a":1,"b":2,"A":3,"a ":4,"":5})", -1},
      {"twice", R"({"a":1,"b":2,"a":3})", 2},
      {"empty name twice", R"({"":1,"":2})", 1},
      {"the earlier repeat wins", R"({"a":1,"b":2,"b":3,"a":4})", 2},
      {"escaped spelling of the same name", R"({"ab":1,"a\u0062":2})", 1},
      {"many distinct", many(20000, ""), -1},
      {"many, repeat at the end", many(20000, ",\"k0\":0"), 20000},
      {"many, repeat in the middle", many(20000, ",\"k19999\":0,\"k5\":1"), 20000},
  };
  for (const auto& c : cases) {
    // The object needs a name of its own here: dup points into it, and the index is the distance
    // from o.data().
    const Object o = object_of(c.text);
    const Member* dup = first_duplicate(o);
    if (c.index < 0) {
      EXPECT_EQ(dup, nullptr) << c.name << ": " << (dup ? dup->first : "");
    } else {
      ASSERT_NE(dup, nullptr) << c.name;
      EXPECT_EQ(dup - o.data(), c.index) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrom::json

namespace kestrom::json {
namespace {

// What parse_detailed reports for each way a text can fail, and where.
TEST(JsonParseDetailed, KindsAndPositionsTable) {
  using Kind = ParseError::Kind;
  // Here at counts bytes from 1 and marks where reading failed: in "[tru]" that is the bracket,
  // byte 5. Text that ends too soon is reported one past its end, so the five bytes of the
  // truncated object give 6 and an empty text gives 1. A number out of range is placed at its last
  // digit, byte 10. A text over the size cap has position 0.
  struct Case {
    const char* name;
    std::string text;
    ParseOptions options;
    Kind kind;
    std::size_t at;
  };
  const Case cases[] = {
      {"longer than the size cap", "[1,2,3]", ParseOptions{.max_bytes = 6}, Kind::too_large, 0},
      {"deeper than the depth cap", "[[[1]]]", ParseOptions{.max_depth = 2}, Kind::recursion_limit, 3},
      {"truncated object", R"({"a":)", {}, Kind::end_of_input, 6},
      {"truncated string", R"(["abc)", {}, Kind::syntax, 6},  // "missing closing quote"
      {"empty text", "", {}, Kind::end_of_input, 1},
      {"bad literal", "[tru]", {}, Kind::syntax, 5},
      {"number beyond a double", R"({"n":1e400})", {}, Kind::number_out_of_range, 10},
      {"byte order mark", "\xEF\xBB\xBF{}", {}, Kind::byte_order_mark, 1},
      {"text after the value", "{} x", {}, Kind::trailing, 4},
      {"NUL after the value", std::string("{}\0", 3), {}, Kind::trailing, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_detailed(c.text, c.options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().at, c.at);
  }
  // The member being read is named: a reader can say which field broke.
  auto big = parse_detailed(R"({"a":{"n":1e400}})", {});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().key, "n");
  // Two objects are open when the number fails, the outer one and the one under "a". The key is
  // the innermost name, "n".
  EXPECT_EQ(big.error().depth, 2u);
}

TEST(JsonParse, SizeCap) {
  const std::string text = R"({"a":"0123456789"})";  // 18 bytes
  // The cap is inclusive: 18 bytes pass with a cap of 18 and fail with 17.
  EXPECT_TRUE(parse(text, ParseOptions{.max_bytes = 18}));
  auto over = parse(text, ParseOptions{.max_bytes = 17});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "invalid JSON: longer than 17 bytes");
  // The default cap takes the largest body an HTTP reply may have.
  const std::string large = "\"" + std::string(32u << 20, 'a') + "\"";
  // 32 MiB of letters plus two quotes, so the default cap must be at least 33554434 bytes.
  EXPECT_TRUE(parse(large));
}

TEST(JsonParse, TrailingTextLeftToTheCaller) {
  ParseOptions options;
  options.allow_trailing = true;
  auto r = parse_detailed(R"({"a":[1,2]}  x)", options);
  ASSERT_TRUE(r) << static_cast<int>(r.error().kind);
  // end is the offset just behind the value, so the caller can go on reading from there. The
  // object takes 11 bytes, and the two blanks after it are not consumed.
  EXPECT_EQ(r->end, 11u);
  auto number = parse_detailed("[12]5", options);
  ASSERT_TRUE(number);
  EXPECT_EQ(number->end, 4u);
}

// A reader that refuses early: the hooks see names, values and closes as they are read,
// and a refusal stops the parse at that point, before a later fault is reached.
class KindHooks final : public ParseHooks {
 public:
  // Depth 1 means a member of the outermost object. A "kind" further down is ignored, which is why
  // {"x":{"kind":"known"}} is refused with "no kind". Returning nullopt lets the parse go on;
  // returning a text refuses it.
  std::optional<std::string> key(std::size_t depth, std::string_view name, std::size_t) override {
    if (depth == 1 && name == "kind") awaiting_ = true;
    return std::nullopt;
  }
  // Called for scalars and containers alike, for a container before its contents. The first value
  // at depth 1 after the name is the one judged, and clearing awaiting_ keeps later members from
  // being judged too.
  std::optional<std::string> value(std::size_t depth, const Value& v, std::size_t) override {
    events.push_back(depth);
    if (depth != 1 || !awaiting_) return std::nullopt;
    awaiting_ = false;
    seen_ = true;
    if (!v.is_string() || *v.string() != "known") return "unknown kind";
    return std::nullopt;
  }
  // The outermost object closes with depth 1, the depth of its members, although value() reported
  // the object itself with 0. Only at this point is it certain that no "kind" will follow.
  std::optional<std::string> close(std::size_t depth, std::size_t) override {
    if (depth == 1 && !seen_) return "no kind";
    return std::nullopt;
  }
  std::vector<std::size_t> events;

 private:
  // True between the name "kind" and its value.
  bool awaiting_ = false;
  bool seen_ = false;
};

TEST(JsonParseHooks, RefusalStopsTheParseWhereItHappens) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> refusal;  // none: parses
    std::size_t at;
  };
  // A refused scalar is placed just behind its end: {"kind":"other" is 15 bytes long. A refused
  // container is placed at its opening bracket, offset 8, and a refused close just behind the
  // closing brace, 22.
  const Case cases[] = {
      {"known kind", R"({"kind":"known","x":[1,{"y":2}]})", std::nullopt, 0},
      {"unknown kind before broken text", R"({"kind":"other", broken)", "unknown kind", 15},
      {"kind of the wrong type", R"({"x":1,"kind":7})", "unknown kind", 15},
      {"container for a kind", R"({"kind":[1]})", "unknown kind", 8},
      {"no kind", R"({"x":{"kind":"known"}})", "no kind", 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KindHooks hooks;
    ParseOptions options;
    // The same hooks object serves both parses of a refused text. That works because a refusal
    // leaves awaiting_ false, and where no "kind" was met seen_ is still false for the second run.
    options.hooks = &hooks;
    auto r = parse_detailed(c.text, options);
    if (!c.refusal) {
      ASSERT_TRUE(r) << r.error().text;
      // In order: the outer object 0, "known" 1, the array 1, its element 1 at depth 2, the inner
      // object 2, and the value of "y" 3.
      EXPECT_EQ(hooks.events, (std::vector<std::size_t>{0, 1, 1, 2, 2, 3}));
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ParseError::Kind::refused);
    EXPECT_EQ(r.error().text, *c.refusal);
    EXPECT_EQ(r.error().at, c.at);
    // parse() passes a hook's text on as it is.
    auto plain = parse(c.text, options);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message, *c.refusal);
  }
}

}  // namespace
}  // namespace kestrom::json
