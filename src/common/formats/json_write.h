#pragma once
// JSON text out of nlohmann values: every writer dumps through here, so files and messages
// share one form (non-ASCII as it is, the standard escapes, nothing concatenated by hand).
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrom::json {

// `indent` -1 writes one line. A byte that is not UTF-8 becomes U+FFFD instead of making
// the text invalid JSON.
template <class Json>
std::string dump(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// A text as its JSON string literal, for messages that show a value the way JSON writes it.
inline std::string literal(std::string_view text) { return dump(nlohmann::json(std::string(text))); }

// The float as the double of its own shortest digits, so it is written as 0.35 and not as
// the double 0.3499999940395355 that the float is. Not finite: returned as it is.
double float_value(float f);

}  // namespace kestrom::json
