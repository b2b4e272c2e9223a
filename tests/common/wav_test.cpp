/*
 * Builds small WAV files in memory and checks what the decoder and the header reader make of them.
 * The little-endian writers feed the chunk builders, whose output is wrapped in a RIFF header; one
 * table collects such files with either the error message or the samples expected. Decoding
 * refuses a sample rate of 0, whereas reading the header alone returns it unchanged.
 */
#include "common/formats/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kestrom {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as WAV requires: 0xFFFE is stored as FE FF.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The parameter stated replaces only the size field, so a chunk can claim a length its body
// doesn't have. Exactly four characters are copied from tag, which is why "fmt " and "odd " carry
// a trailing space.
void chunk(Bytes& b, const char* tag, const Bytes& body, std::optional<std::uint32_t> stated = std::nullopt) {
  b.insert(b.end(), tag, tag + 4);
  put32(b, stated.value_or(static_cast<std::uint32_t>(body.size())));
  b.insert(b.end(), body.begin(), body.end());
  // Chunks start at even offsets. The pad byte isn't counted in the size field: a body of 3 bytes
  // states 3 but occupies 4.
  if (body.size() % 2) b.push_back(0);
}
Bytes fmt_body(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
               std::size_t size = 16) {
  Bytes f;
  put16(f, format);
  put16(f, channels);
  put32(f, rate);
  // Unsigned arithmetic, so the rate 0xFFFFFFFF used further down wraps instead of overflowing a
  // signed type.
  put32(f, rate * channels * (bits / 8u));
  put16(f, static_cast<std::uint16_t>(channels * (bits / 8u)));
  put16(f, bits);
  // The fields above fill 16 bytes. A size of 14 cuts off the bits field, while 18 or 40 adds
  // zeros for the extension.
  f.resize(size);
  return f;
}
Bytes riff(const Bytes& chunks) {
  Bytes b{'R', 'I', 'F', 'F'};
  // The RIFF size counts "WAVE" and the chunks, but not the 8 bytes of tag and size in front of
  // them.
  put32(b, static_cast<std::uint32_t>(4 + chunks.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}
Bytes plain(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, const Bytes& data) {
  Bytes c;
  chunk(c, "fmt ", fmt_body(format, channels, rate, bits));
  chunk(c, "data", data);
  return riff(c);
}
// One file and what decoding it must give. The fields after error are compared only when error is
// empty, so failing rows leave them at their defaults.
struct Odd {
  const char* name;
  Bytes file;
  std::string error;  // empty: decodes
  std::vector<float> samples = {};
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
};

std::vector<Odd> odd_headers() {
  // Read low byte first, the samples are 0x4000 = 16384 and 0xC000 = -16384, each divided by
  // 32768.
  const Bytes tone{0x00, 0x40, 0x00, 0xC0};  // 16 bits: 0.5, -0.5
  std::vector<Odd> t;
  t.push_back({"plain 16-bit", plain(1, 1, 8000, 16, tone), "", {0.5f, -0.5f}});
  // Without samples the file is 12 + 24 + 8 = 44 bytes, which the "empty data" row accepts; one
  // byte less is refused as not being WAV at all.
  Bytes cut = plain(1, 1, 8000, 16, {});
  cut.pop_back();
  t.push_back({"43 bytes", cut, "Unsupported audio format (expected WAV)"});
  {
    Bytes b = plain(1, 1, 8000, 16, tone);
    std::memcpy(b.data(), "RIFX", 4);
    t.push_back({"big-endian RIFX", b, "Unsupported audio format (expected WAV)"});
    b = plain(1, 1, 8000, 16, tone);
    std::memcpy(b.data() + 8, "AVI ", 4);
    t.push_back({"RIFF but not WAVE", b, "Unsupported audio format (expected WAV)"});
  }
  {
    Bytes c;
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16, 14));
    chunk(c, "data", tone);
    t.push_back({"fmt chunk of 14 bytes", riff(c), "Invalid WAV header"});
  }
  {
    Bytes c;
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16, 14));
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16));
    chunk(c, "data", tone);
    t.push_back({"short fmt chunk before a good one", riff(c), "Invalid WAV header"});
  }
  {
    Bytes c;
    chunk(c, "data", tone);
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16));
    t.push_back({"data before fmt", riff(c), "Invalid WAV header"});
  }
  {
    Bytes c;
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16));
    chunk(c, "junk", tone);
    t.push_back({"no data chunk", riff(c), "WAV data chunk missing"});
    // With both chunks absent, the message is about the data chunk, not about an invalid header.
    Bytes only_junk;
    chunk(only_junk, "LIST", Bytes(40, 'x'));
    t.push_back({"neither fmt nor data", riff(only_junk), "WAV data chunk missing"});
  }
  {
    Bytes c;
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16));
    // The stated size reaches past the end of the file, so the data chunk behind it must not be
    // found. Offsets added up in 32 bits would wrap round here and could land back inside the
    // file.
    chunk(c, "junk", Bytes(8, 0), 0xFFFFFFFFu);
    chunk(c, "data", tone);
    t.push_back({"chunk size of 4 GiB before data", riff(c), "WAV data chunk missing"});
  }
  {
    Bytes c;
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16));
    // An overstated data size is cut to the bytes present, so both samples are still decoded.
    chunk(c, "data", tone, 0xFFFFFFFFu);
    t.push_back({"data size beyond the file", riff(c), "", {0.5f, -0.5f}});
  }
  {
    Bytes c;
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16));
    chunk(c, "odd ", {1, 2, 3});  // followed by its pad byte
    chunk(c, "data", tone);
    t.push_back({"odd chunk and its pad byte", riff(c), "", {0.5f, -0.5f}});
  }
  {
    Bytes c;
    // This format would read the tone as 8-bit stereo at 44100 Hz; the 18-byte one after it must
    // win. For data the rule is reversed, so FF 7F, a sample near 1, must not appear.
    chunk(c, "fmt ", fmt_body(1, 2, 44100, 8));
    chunk(c, "fmt ", fmt_body(1, 1, 8000, 16, 18));
    chunk(c, "data", tone);
    chunk(c, "data", {0xFF, 0x7F});
    t.push_back({"the later fmt, the first data", riff(c), "", {0.5f, -0.5f}});
  }
  t.push_back({"no channels", plain(1, 0, 8000, 16, tone), "Invalid WAV header"});
  t.push_back({"rate 0", plain(1, 1, 0, 16, tone), "Invalid WAV header"});
  {
    Bytes c;
    // 0xFFFE is the 65534 in the expected message. The format is refused by this number even
    // though its sub-format says PCM; the 22 is the extension's length, 40 - 18.
    Bytes ext = fmt_body(0xFFFE, 1, 8000, 16, 40);
    ext[16] = 22;
    ext[24] = 1;  // sub-format PCM
    chunk(c, "fmt ", ext);
    chunk(c, "data", tone);
    t.push_back({"extensible", riff(c), "Unsupported WAV encoding (fmt=65534, bits=16)"});
  }
  t.push_back({"12 bits", plain(1, 1, 8000, 12, tone), "Unsupported WAV encoding (fmt=1, bits=12)"});
  t.push_back({"A-law", plain(6, 1, 8000, 8, tone), "Unsupported WAV encoding (fmt=6, bits=8)"});
  t.push_back({"64-bit float", plain(3, 1, 8000, 64, Bytes(8, 0)), "Unsupported WAV encoding (fmt=3, bits=64)"});
  // 8-bit samples are unsigned with silence at 128: (0 - 128) / 128 = -1 and (255 - 128) / 128 =
  // 127/128.
  t.push_back({"8 bits", plain(1, 1, 8000, 8, {128, 0, 255}), "", {0.0f, -1.0f, 127.0f / 128.0f}});
  // 0x800000 is the lowest 24-bit value and gives -1. The two bytes left over are dropped; the
  // chunk's pad byte must not be taken as the third byte of a sample.
  t.push_back({"24 bits, partial last sample", plain(1, 1, 8000, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF}), "", {-1.0f}});
  {
    Bytes f;
    for (float v : {1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN()}) {
      std::uint32_t raw;
      std::memcpy(&raw, &v, 4);
      put32(f, raw);
    }
    // Three samples in two channels leave the last frame half filled, and its sample is still
    // returned.
    t.push_back({"float clamped, NaN silent", plain(3, 2, 48000, 32, f), "", {1.0f, -0.25f, 0.0f}, 2, 48000});
  }
  t.push_back({"empty data", plain(1, 1, 8000, 16, {}), "", {}});
  return t;
}

TEST(WavReader, TableOfOddHeaders) {
  for (const Odd& c : odd_headers()) {
    SCOPED_TRACE(c.name);
    const auto got = wav_decode_pcm(c.file);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
      // A failed decode has no samples or rate to look at, so the row ends here.
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->samples, c.samples);
    EXPECT_EQ(got->channels, c.channels);
    EXPECT_EQ(got->sample_rate, c.rate);
  }
}

// A header is read whatever rate it states, so a caller can refuse a rate by name.
TEST(WavReader, HeaderKeepsAnyRateForTheCallerToJudge) {
  for (std::uint32_t rate : {0u, 1u, 7999u, 192001u, 0xFFFFFFFFu}) {
    const Bytes b = plain(1, 1, rate, 16, {1, 0});
    const auto h = wav_read_header(b);
    ASSERT_TRUE(h) << rate;
    EXPECT_EQ(h->sample_rate, rate);
    // The size is in bytes: one 16-bit sample makes 2.
    EXPECT_EQ(h->data.size(), 2u);
  }
  EXPECT_EQ(wav_read_header(plain(1, 1, 0, 16, {})).value().format, 1);
}

}  // namespace
}  // namespace kestrom
