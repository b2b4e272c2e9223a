#include "common/formats/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrom {
namespace {

TEST(Base64, KnownVectorsRoundTrip) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\0\0", 3), "AAAA"},
      {"\xFB\xFF\xBF", "+/+/"},
      {"\xFF", "/w=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t len = 0; len <= bytes.size(); len += 7) {
    const std::string part = bytes.substr(bytes.size() - len);
    const std::string text = base64_encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), part) << len;
  }
}

TEST(Base64, RejectsBadInput) {
  const char* bad[] = {
      "Zg",         // length not a multiple of 4
      "Zg=",        //
      "Zm9vY",      //
      "Z===",       // too much padding
      "====",       //
      "=Zg=",       // padding first
      "Zg==Zg==",   // padding in the middle
      "Zm=v",       //
      "Zm9v!A==",   // outside the alphabet
      "Zm 9v",      // spaces
      "Zm9v\n",     // line breaks
      "Zm9-",       // URL-safe alphabet
      "Zm9_",       //
      "Zh==",       // bits left over by the padding must be zero
      "Zm9=",       //
  };
  for (const char* text : bad) EXPECT_FALSE(base64_decode(text).has_value()) << text;
  EXPECT_FALSE(base64_decode(std::string("Zm9\0", 4)).has_value());
  EXPECT_FALSE(base64_decode("Zm9\xC3\xA9").has_value());
}

}  // namespace
}  // namespace kestrom
