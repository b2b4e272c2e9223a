// Catalogue records, the address gate, the multipart parts and the WAV reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "net/url_rules.h"
#include "soundpacks/catalog.h"
#include "soundpacks/multipart.h"
#include "soundpacks/preview.h"

namespace kestrom::soundpacks {
namespace {

using i18n::UiLanguage;

// The first address is the folder that pack, preview and cover addresses are held to. The second
// is one whole address accepted for a cover, while its neighbour other.png in the same folder is
// refused.
const CatalogEndpoints kSite{"https://kestrom.invalid/soundpacks/", "https://kestrom.invalid/assets/logo.png"};
const std::string kHash(64, 'a');

// Builds one pack record holding just an id, a hash and a download address. The extra text is
// pasted straight before the closing brace, so it must be empty or begin with a comma.
std::string pack(const std::string& extra) {
  return R"({"id":"p1","sha256":")" + kHash + R"(","download_url":"https://kestrom.invalid/soundpacks/f/p1.dvpl")" +
         extra + "}";
}

// One bad field in one pack fails the whole parse, not just that pack. The cases fix the ranges:
// my_rating takes 255 but not 256 or -1, and order is a signed 32-bit number. A size of 1e3 is
// refused although its value is whole. Unknown keys are skipped with whatever they hold, but a
// repeated known key is an error, both inside a pack and at the top level.
TEST(CatalogReader, ReadsStrictlyOrRejectsTheWholeReply) {
  struct Case {
    std::string body;
    // True means that parse_catalog gave a value; what that value holds is left to the next test.
    bool ok;
  } cases[] = {
      {"{}", true},
      {R"({"packs":[)" + pack("") + "]}", true},
      {R"({"packs":[{"name_en":"x"}]})", false},                   // no id
      {R"({"packs":[{"id":null}]})", false},                        // id null
      {R"({"packs":[)" + pack(R"(,"author":null)") + "]}", false},  // string field null
      {R"({"packs":[)" + pack(R"(,"my_rating":255)") + "]}", true},
      {R"({"packs":[)" + pack(R"(,"my_rating":256)") + "]}", false},
      {R"({"packs":[)" + pack(R"(,"my_rating":-1)") + "]}", false},
      {R"({"packs":[)" + pack(R"(,"size_bytes":1.5)") + "]}", false},
      {R"({"packs":[)" + pack(R"(,"size_bytes":1e3)") + "]}", false},
      {R"({"packs":[)" + pack(R"(,"order":-2147483648)") + "]}", true},
      {R"({"packs":[)" + pack(R"(,"order":2147483648)") + "]}", false},
      {R"({"packs":[)" + pack(R"(,"updated_at":-5)") + "]}", true},
      {R"({"packs":[)" + pack(R"(,"is_nsfw":1)") + "]}", false},
      {R"({"packs":[)" + pack(R"(,"unknown":{"a":[1,2]})") + "],\"also\":3}", true},
      {R"({"packs":[)" + pack(R"(,"name_en":"a","name_en":"b")") + "]}", false},
      {R"({"packs":[],"packs":[]})", false},
      {R"({"packs":null})", false},
      {R"({"revoked_pack_ids":[1]})", false},
      {R"({"my_clans":"x"})", false},
      {"{} x", false},
      {"{} \r\n\t ", true},
      {"[]", false},
      {std::string(129, '[') + std::string(129, ']'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_catalog(c.body).has_value(), c.ok) << c.body;
  }
}

TEST(CatalogReader, KeepsValuesAndDefaults) {
  // avg_rating is written as a whole number here although the field is a float, so the reader has
  // to take both forms.
  auto got = parse_catalog(R"({"packs":[)" + pack(R"(,"avg_rating":4,"rating_count":7,"downloads":18446744073709551615)") +
                           R"(],"revoked_pack_ids":["a","../b"],"my_clans":["X"]})");
  // Stops the test when parsing failed, because the lines below read through got.
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->packs.size(), 1u);
  EXPECT_EQ(got->packs[0].avg_rating, 4.0f);
  EXPECT_EQ(got->packs[0].rating_count, 7u);
  // This is the largest 64-bit value, 2^64 - 1. Reading it by way of a double would round it up to
  // 2^64 and lose it.
  EXPECT_EQ(got->packs[0].downloads, 18446744073709551615ull);
  // Neither order nor is_mine appears in the reply, so these two lines check the defaults of an
  // absent field.
  EXPECT_EQ(got->packs[0].order, 0);
  EXPECT_FALSE(got->packs[0].is_mine);
  // The parser accepts "../b" as a string; it is revoked_keep_valid that drops it. Callers
  // therefore have to run the filter on the parsed list before using the ids.
  EXPECT_EQ(revoked_keep_valid(got->revoked_pack_ids), std::vector<std::string>{"a"});
  EXPECT_EQ(got->my_clans, std::vector<std::string>{"X"});
}

TEST(CatalogCheck, DropsPacksThatCannotBeTrusted) {
  // Starts from an item that passes and lets the callback spoil or set one field, so a wrong
  // result points at that field alone.
  auto make = [](auto change) {
    SoundPackItem p;
    // A single dot, a dash and an underscore are fine in an id, while the two dots in a row of
    // "a..b" get the pack dropped.
    p.id = "pack-01_v.2";
    // Upper-case hex digits count as valid. The rule is 64 characters, all of them hex: 63 are too
    // few, and 63 plus a "g" has the right length but a wrong character.
    p.sha256 = std::string(64, 'A');
    p.download_url = "https://kestrom.invalid/soundpacks/files/x.dvpl";
    change(p);
    return p;
  };
  struct Case {
    SoundPackItem item;
    bool kept;
  } cases[] = {
      {make([](SoundPackItem&) {}), true},
      {make([](SoundPackItem& p) { p.id = "a..b"; }), false},
      {make([](SoundPackItem& p) { p.sha256 = std::string(63, 'a'); }), false},
      {make([](SoundPackItem& p) { p.sha256 = std::string(63, 'a') + "g"; }), false},
      {make([](SoundPackItem& p) { p.download_url = "https://kestrom.invalid/other/x"; }), false},
      {make([](SoundPackItem& p) { p.preview_url = "https://kestrom.invalid/preview.wav"; }), false},
      {make([](SoundPackItem& p) { p.preview_url = "https://kestrom.invalid/soundpacks/p.wav"; }), true},
      {make([](SoundPackItem& p) { p.cover_url = "https://kestrom.invalid/assets/logo.png"; }), true},
      {make([](SoundPackItem& p) { p.cover_url = "https://kestrom.invalid/assets/other.png"; }), false},
  };
  for (const Case& c : cases) {
    // The list passed in holds one item, so the size of the result is 1 when it was kept and 0
    // when it was dropped.
    EXPECT_EQ(catalog_keep_valid({c.item}, kSite).size(), c.kept ? 1u : 0u) << c.item.id << " " << c.item.sha256;
  }
}

// For Ukrainian the order is name_uk, name_en, name_ru and last the id. With name_uk blank and no
// English name the Russian one is taken; once name_en is set it wins over it.
TEST(CatalogNames, PicksTheFirstNonBlankName) {
  SoundPackItem p;
  p.id = "the-id";
  p.name_uk = "   ";
  p.name_ru = "Рус";
  EXPECT_EQ(soundpack_localized_text(p, UiLanguage::ukrainian), "Рус");
  p.name_en = " Eng ";
  // Blanks matter only for deciding whether a name is empty; the chosen name comes back with its
  // spaces still around it.
  EXPECT_EQ(soundpack_localized_text(p, UiLanguage::ukrainian), " Eng ");
  EXPECT_EQ(soundpack_localized_text(p, UiLanguage::russian), "Рус");
  // U+00A0 is the no-break space, which must count as blank too. With all three names blank the id
  // is what remains to show.
  p.name_en = p.name_ru = "\u00a0";
  EXPECT_EQ(soundpack_localized_text(p, UiLanguage::english), "the-id");
}

// Comparing the start of the text is not enough: "/soundpacks/../config" begins with the base
// address but resolves to "/config". Dot segments are therefore refused, also when written as %2e
// in either case, and so is a backslash. Letter case in the host and path does not matter, but the
// scheme, host and port must be those of the base address, with no user name in front.
TEST(UrlGate, AllowsOnlyTheCatalogueFolderOfTheMakersServer) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://kestrom.invalid/soundpacks/a/b.dvpl", true},
      {"https://KESTROM.invalid/SoundPacks/A.dvpl", true},
      {"https://www.kestrom.invalid/soundpacks/a", false},  // not under the base address
      {"https://kestrom.invalid/soundpacks/../config", false},
      {"https://kestrom.invalid/soundpacks/%2E%2E/x", false},
      {"https://kestrom.invalid/soundpacks/%2e/x", false},
      {"https://kestrom.invalid/soundpacks/a\\b", false},
      {"https://kestrom.invalid/assets/x", false},
      {"http://kestrom.invalid/soundpacks/a", false},
      {"https://kestrom.invalid:8443/soundpacks/a", false},
      {"https://u:p@kestrom.invalid/soundpacks/a", false},
      {"https://elsewhere.invalid/soundpacks/a", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(soundpacks_url_allowed(c.url, kSite), c.allowed) << c.url;
}

// Copies by iterator range, so a zero byte inside the body does not cut the text short.
std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

TEST(Multipart, WritesThePartsByteForByte) {
  std::vector<std::uint8_t> body;
  // An empty value still makes a full part: the header, the blank line, and then the line break
  // that ends the empty content.
  multipart_push_text_part(body, "B", "title", "");
  const std::vector<std::uint8_t> data{0, 1, 2};
  multipart_push_file_part(body, "B", "f", "a.wav", "audio/wav", data);
  multipart_push_closing(body, "B");
  // The three data bytes start with a zero, so that piece is built with an explicit length of 3;
  // from a plain literal the string would end before its first byte.
  EXPECT_EQ(text_of(body), std::string("--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n\r\n"
                                       "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.wav\"\r\n"
                                       "Content-Type: audio/wav\r\n\r\n") +
                                std::string("\0\1\2", 3) + "\r\n--B--\r\n");
}

// A quote or a line break in a name would end the header or start a forged one.
TEST(Multipart, NamesCannotBreakOutOfTheirHeader) {
  std::vector<std::uint8_t> body;
  // The quote turns into %22 and the line break into %0D%0A, so the forged Content-Type stays
  // inside the quoted file name. The colon, slash and space are left as they are.
  multipart_push_file_part(body, "B", "n\"x", "evil\".png\r\nContent-Type: text/html", "image/png", {});
  EXPECT_EQ(text_of(body), "--B\r\nContent-Disposition: form-data; name=\"n%22x\"; "
                           "filename=\"evil%22.png%0D%0AContent-Type: text/html\"\r\nContent-Type: image/png\r\n\r\n\r\n");
}

// Builds a WAV file in memory. With the default fmt_size the data tag sits at offset 36 (12 bytes
// of RIFF header, 8 of chunk header, 16 of format) and the samples start at 44; later tests patch
// the bytes at 36 by that number.
std::vector<std::uint8_t> wav(std::uint16_t fmt, std::uint16_t ch, std::uint32_t rate, std::uint16_t bits,
                              const std::vector<std::uint8_t>& data, std::uint32_t fmt_size = 16) {
  std::vector<std::uint8_t> b;
  auto put = [&](const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  };
  // Numbers are copied in the byte order of the machine, which matches the little-endian WAV
  // fields only on a little-endian one.
  auto u32 = [&](std::uint32_t v) { put(&v, 4); };
  auto u16 = [&](std::uint16_t v) { put(&v, 2); };
  put("RIFF", 4);
  // The RIFF size stays zero, so the decoder must not depend on it to find the chunks.
  u32(0);
  put("WAVE", 4);
  put("fmt ", 4);
  u32(fmt_size);
  const std::size_t fmt_at = b.size();
  u16(fmt);
  u16(ch);
  u32(rate);
  // Bytes per second: 44100 Hz, 2 channels and 16 bits give 176400. The next field is the size of
  // one frame, here 4 bytes.
  u32(rate * ch * bits / 8);
  u16(static_cast<std::uint16_t>(ch * bits / 8));
  u16(bits);
  b.resize(fmt_at + fmt_size);  // a short chunk is cut, a long one padded
  put("data", 4);
  u32(static_cast<std::uint32_t>(data.size()));
  put(data.data(), data.size());
  return b;
}

TEST(WavReader, DecodesTheFourEncodingsAndRefusesTheRest) {
  // Eight-bit samples are unsigned with silence at 128, so 128 gives 0 and 0 gives (0 - 128) / 128
  // = -1.
  auto d8 = wav_decode_pcm(wav(1, 1, 8000, 8, {128, 0}));
  ASSERT_TRUE(d8);
  EXPECT_EQ(d8->samples, (std::vector<float>{0.0f, -1.0f}));
  // The bytes 00 80 are the little-endian -32768 and ff 7f is 32767, both divided by 32768. One
  // stereo frame takes four bytes, so the fifth byte is left over.
  auto d16 = wav_decode_pcm(wav(1, 2, 44100, 16, {0x00, 0x80, 0xff, 0x7f, 0x01}));  // trailing partial dropped
  ASSERT_TRUE(d16);
  EXPECT_EQ(d16->samples, (std::vector<float>{-1.0f, 32767.0f / 32768.0f}));
  EXPECT_EQ(d16->channels, 2);
  // These bytes are 0x800000, the lowest 24-bit value. Without sign extension it would come out as
  // +1 instead of -1.
  auto d24 = wav_decode_pcm(wav(1, 1, 8000, 24, {0x00, 0x00, 0x80}));
  ASSERT_TRUE(d24);
  EXPECT_EQ(d24->samples, std::vector<float>{-1.0f});
  // Float samples can lie outside the normal range; 1.5 has to come back clamped to 1.
  float big = 1.5f;
  std::vector<std::uint8_t> fb(4);
  std::memcpy(fb.data(), &big, 4);
  auto df = wav_decode_pcm(wav(3, 1, 8000, 32, fb));
  ASSERT_TRUE(df);
  EXPECT_EQ(df->samples, std::vector<float>{1.0f});
  EXPECT_EQ(wav_decode_pcm(wav(0xFFFE, 1, 8000, 16, {})).error().message,
            "Unsupported WAV encoding (fmt=65534, bits=16)");
  EXPECT_EQ(wav_decode_pcm(wav(1, 0, 8000, 16, {})).error().message, "Invalid WAV header");
  // A format chunk of 14 bytes ends just before the bits-per-sample field, so the header is
  // refused instead of reading that field from the next chunk.
  EXPECT_EQ(wav_decode_pcm(wav(1, 1, 8000, 16, {0, 0, 0, 0}, 14)).error().message, "Invalid WAV header");
  auto empty = wav_decode_pcm(wav(1, 1, 8000, 16, {}));  // 44 bytes, empty data
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->samples.empty());
  // As long as the smallest accepted file, so it is the missing RIFF tag and not the length that
  // gets it refused.
  std::vector<std::uint8_t> not_wav(44, 0);
  EXPECT_EQ(wav_decode_pcm(not_wav).error().message, "Unsupported audio format (expected WAV)");
  auto no_data = wav(1, 1, 8000, 16, {});
  // Renames the data tag at offset 36, so the search for chunks runs to the end without finding
  // one.
  std::memcpy(no_data.data() + 36, "junk", 4);
  EXPECT_EQ(wav_decode_pcm(no_data).error().message, "WAV data chunk missing");
}

TEST(WavReader, SkipsThePadByteOfAnOddChunk) {
  auto b = wav(1, 1, 8000, 8, {200});
  // Put an odd 3-byte chunk (plus its pad byte) before "data".
  const std::uint8_t odd[] = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 1, 2, 3, 0};
  // The chunk body ends at offset 47 and the pad byte moves "data" to 48. A reader that forgot the
  // pad would look for a tag at 47 and miss it. The sample 200 then gives (200 - 128) / 128.
  b.insert(b.begin() + 36, std::begin(odd), std::end(odd));
  auto d = wav_decode_pcm(b);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->samples, std::vector<float>{72.0f / 128.0f});
}

TEST(PreviewResample, MonoToStereoAtTheDeviceRate) {
  DecodedWav w;
  w.sample_rate = 22050;
  w.channels = 1;
  // A straight ramp: a value interpolated between two samples lies on the same line, so the
  // expected result can be computed exactly.
  for (int i = 0; i < 441; ++i) w.samples.push_back(static_cast<float>(i) / 441.0f);
  const auto out = preview_resample(w, 48000, 2, 960'000);
  // 441 frames at 22050 Hz last 0.02 seconds, which is 960 frames at 48000 Hz and 1920 samples in
  // stereo.
  const std::size_t frames = static_cast<std::size_t>(std::ceil(441.0 * 48000.0 / 22050.0));
  ASSERT_EQ(out.size(), frames * 2);
  for (std::size_t k = 0; k < frames; ++k) ASSERT_EQ(out[2 * k], out[2 * k + 1]);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  // Output frame 100 falls at input position 45.9375, between samples 45 and 46. The factor 0.85
  // is the volume the resampler applies, which the zero in the first frame cannot show.
  EXPECT_NEAR(out[2 * 100], 0.85 * (100 * 22050.0 / 48000.0) / 441.0, 1e-6);
}

// However low the rate a file claims, the output stops at the longest play.
TEST(PreviewResample, OutputIsCappedAtTheLongestPlay) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames_in;
    // The cap counts output frames, not samples: 960,000 frames are 20 seconds at 48000 Hz. 1000
    // frames at 1 Hz would need 48,000,000 and are cut to the cap, while 8000 frames at 1000 Hz
    // need 384,000 and fit.
    std::size_t cap;
    std::size_t frames_out;
  } cases[] = {
      {1, 1000, 960'000, 960'000},
      {1000, 8000, 960'000, 384'000},
      {8000, 1000, 100, 100},
      {48000, 10, 960'000, 10},
      {96000, 10, 960'000, 5},
  };
  for (const auto& c : cases) {
    DecodedWav w;
    w.sample_rate = c.rate;
    w.channels = 1;
    w.samples.assign(c.frames_in, 0.5f);
    EXPECT_EQ(preview_resample(w, 48000, 2, c.cap).size(), c.frames_out * 2) << c.rate;
  }
}

}  // namespace
}  // namespace kestrom::soundpacks
