/*
 * Checks the path a voice bank takes before it is installed: the footer of a .dvpl container, the
 * unpacking of its payload, the walk over the Wwise chunks, and prepare_custom_bank, which joins
 * these steps and words each failure in the user's language. The helpers build containers that are
 * right in every respect except the one under test. In particular with_footer computes a matching
 * checksum unless told otherwise, so a damaged payload gets past the footer check and reaches the
 * later steps.
 */
#include <gtest/gtest.h>
#include <lz4.h>

#include "fixture.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/dvpl.h"

namespace kestrom::soundpacks {
namespace {

using test::Bytes;
using test::make_bank;
using test::put32;

// Appends the 20-byte footer: unpacked size, stored size, checksum and type as four 32-bit
// numbers, then the letters DVPL. The optional arguments replace the checksum or the stored size
// with a wrong value.
Bytes with_footer(Bytes payload, std::uint32_t unpacked, std::uint32_t type, std::optional<std::uint32_t> crc = {},
                  std::optional<std::uint32_t> stored = {}) {
  // The checksum and the length are taken before anything is appended, as they must cover the
  // payload and not the footer.
  const std::uint32_t c = crc ? *crc : crc32_ieee(payload);
  const auto n = static_cast<std::uint32_t>(payload.size());
  put32(payload, unpacked);
  put32(payload, stored ? *stored : n);
  put32(payload, c);
  put32(payload, type);
  payload.insert(payload.end(), {'D', 'V', 'P', 'L'});
  return payload;
}

// A small generator with a fixed seed, so each run sees the same bytes. The multiplication wraps
// around, which is well defined for unsigned numbers.
Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

// Makes a bare LZ4 block. The buffer has the worst-case size, so compression cannot run out of
// room, and is then cut to the length really used. The block does not record its unpacked size,
// which is why the footer has to.
Bytes lz4(const Bytes& data) {
  Bytes packed(LZ4_compressBound(static_cast<int>(data.size())));
  const int n = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(packed.data()),
                                     static_cast<int>(data.size()), static_cast<int>(packed.size()));
  packed.resize(static_cast<std::size_t>(n));
  return packed;
}

// Random bytes behind a footer whose CRC is right: refused in every language, for both LZ4
// types, with a message that says the LZ4 block is what is damaged; a type the program
// cannot unpack is still judged on its footer alone.
TEST(PrepareCustomBank, RandomCompressedPayloadIsRefused) {
  using L = i18n::UiLanguage;
  const Bytes random = noise(300, 12345);
  const std::pair<L, const char*> texts[] = {
      {L::english, "The .dvpl file is damaged: its "},
      {L::ukrainian, "Файл .dvpl пошкоджено: його "},
      {L::russian, "Файл .dvpl повреждён: его "},
  };
  for (std::uint32_t type : {1u, 2u}) {
    // These run from the smallest to the largest size a footer may claim. 300 bytes of LZ4 can
    // give roughly 76,500 at most, so the last size is refused by arithmetic and the smaller ones
    // have to fail while unpacking.
    for (std::uint32_t unpacked : {64u, 300u, 4096u, 262'144'000u}) {
      const Bytes container = with_footer(random, unpacked, type);
      // Makes sure that the refusal below comes from the payload and not from the footer.
      ASSERT_TRUE(dvpl_footer_valid(container));
      for (const auto& [lang, text] : texts) {
        auto r = prepare_custom_bank(container, lang);
        ASSERT_FALSE(r) << type << " " << unpacked;
        EXPECT_TRUE(r.error().message.starts_with(text)) << r.error().message;
      }
    }
  }
  const Bytes type3 = with_footer(random, 400, 3);
  EXPECT_EQ(*prepare_custom_bank(type3, L::english), type3);
}

// An unpacked size beyond what LZ4 can reach from the payload is refused before anything
// is allocated for it.
TEST(Dvpl, UnpackRefusesImpossibleSizes) {
  const Bytes bank = test::voice_bank(4);
  const Bytes packed = lz4(bank);
  // The honest container comes first, so the two refusals below cannot be explained by unpacking
  // that fails on everything.
  EXPECT_TRUE(dvpl_unpack(with_footer(packed, static_cast<std::uint32_t>(bank.size()), 1)));
  EXPECT_FALSE(dvpl_unpack(with_footer(Bytes(24, 0), 262'144'000, 1)));
  // LZ4 gains at most 255 bytes of output per input byte, so 100 bytes cannot give 25,517.
  EXPECT_FALSE(dvpl_unpack(with_footer(Bytes(100, 0), 100 * 255 + 17, 2)));
}

TEST(Dvpl, Crc32IsTheStandardOne) {
  const std::string check = "123456789";
  // This is the published check value of CRC-32 for the digits 1 to 9.
  EXPECT_EQ(crc32_ieee(test::view(check)), 0xCBF43926u);
}

// Type 0 is stored data, so both sizes must agree; types 1 to 3 may differ. The unpacked size must
// lie between 64 and 262,144,000. Four bytes claiming that maximum still pass, because the footer
// check does not judge whether the claim is possible; dvpl_unpack does. A stored size of
// 0xFFFFFFFF plus the 20 footer bytes would wrap to 19 in 32 bits, so the sum must not be done
// that way.
TEST(Dvpl, FooterChecks) {
  const Bytes p64(64, 0x11), p80(80, 0x22);
  struct Case {
    const char* name;
    Bytes bytes;
    bool valid;
  } cases[] = {
      {"smallest stored", with_footer(p64, 64, 0), true},
      {"stored with other unpacked size", with_footer(p80, 100, 0), false},
      {"compressed 100 from 80", with_footer(p80, 100, 3), true},
      {"compressed four bytes", with_footer(Bytes(4, 1), 64, 1), true},
      {"unpacked below 64", with_footer(Bytes(4, 1), 63, 1), false},
      {"unpacked at the limit", with_footer(Bytes(4, 1), 262'144'000, 2), true},
      {"unpacked above the limit", with_footer(Bytes(4, 1), 262'144'001, 2), false},
      {"type 4", with_footer(p64, 64, 4), false},
      {"stored size off by one", with_footer(p64, 64, 0, {}, 63), false},
      {"stored size overflowing", with_footer(p64, 64, 1, {}, 0xFFFFFFFF), false},
      {"bad crc", with_footer(p64, 64, 0, 0x1234), false},
      {"too short", Bytes{'D', 'V', 'P', 'L'}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(dvpl_footer_valid(c.bytes), c.valid) << c.name;
  // Everything but the last letter stays valid, so the magic alone decides.
  Bytes wrong_magic = with_footer(p64, 64, 0);
  wrong_magic.back() = 'X';
  EXPECT_FALSE(dvpl_footer_valid(wrong_magic));
}

TEST(Dvpl, WrapsAndUnpacks) {
  const Bytes data = test::voice_bank(3);
  const Bytes stored = dvpl_wrap_stored(data);
  ASSERT_EQ(stored.size(), data.size() + 20);
  EXPECT_TRUE(dvpl_footer_valid(stored));
  EXPECT_EQ(*dvpl_unpack(stored), data);

  const Bytes packed = lz4(data);
  const Bytes lz = with_footer(packed, static_cast<std::uint32_t>(data.size()), 2);
  EXPECT_EQ(*dvpl_unpack(lz), data);
  // The block is sound but yields one byte less than claimed; the size must match exactly, not
  // merely fit.
  EXPECT_FALSE(dvpl_unpack(with_footer(packed, static_cast<std::uint32_t>(data.size()) + 1, 2)));
  EXPECT_FALSE(dvpl_unpack(with_footer(Bytes(80, 0xFF), 100, 1)));
}

TEST(BankCheck, Reasons) {
  using C = test::Chunk;
  // Zero bytes after the last chunk are accepted as padding. The three bytes of the next bank are
  // too few for a chunk header and not all zero, so they count as a truncated chunk.
  Bytes trailing_zero = make_bank(7, {{"DIDX", 40}});
  trailing_zero.insert(trailing_zero.end(), 16, 0);
  Bytes trailing_nonzero = make_bank(7, {{"DIDX", 40}});
  trailing_nonzero.insert(trailing_nonzero.end(), {0, 0, 1});
  // 63 empty chunks and one HIRC reach the limit of 64, not counting the BKHD header; one more
  // goes over it. HIRC stands last, so the walk has to get to the end to find the audio section.
  std::vector<C> sixty_four(63, C{"DATA", 0});
  sixty_four.push_back({"HIRC", 0});
  std::vector<C> sixty_five = sixty_four;
  sixty_five.push_back({"HIRC", 0});
  Bytes short_bank = make_bank(7, {{"DIDX", 8}});
  // A result of nullopt means the bank passes. make_bank with one 40-byte DIDX gives exactly 64
  // bytes: 16 for BKHD and 48 for the chunk. Byte 4 is therefore the low byte of the BKHD length
  // and byte 20 that of the DIDX length, and raising the latter from 40 to 41 makes the chunk end
  // one byte past the file.
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::string_view> reason;
  } cases[] = {
      {"exact 64 bytes", make_bank(7, {{"DIDX", 40}}), std::nullopt},
      {"below 64", short_bank, "missing BKHD header"},
      {"no header", Bytes(80, 'A'), "missing BKHD header"},
      {"header too long", make_bank(7, {{"DIDX", 40}}, 134, 4097), "invalid BKHD chunk length"},
      {"header past end", [] { Bytes b = make_bank(7, {{"DIDX", 40}}); b[4] = 200; return b; }(), "invalid BKHD chunk length"},
      {"old version", make_bank(7, {{"DIDX", 40}}, 49), "unsupported Wwise bank version"},
      {"id zero", make_bank(0, {{"DIDX", 40}}), "system Init.bnk cannot be installed as crew voiceover"},
      {"Init id", make_bank(0x50C63A23, {{"DIDX", 40}}), "system Init.bnk cannot be installed as crew voiceover"},
      {"lower-case tag", make_bank(7, {{"didx", 40}}), "invalid Wwise chunk tag"},
      {"tag with a space", make_bank(7, {{"HIRC", 8}, {"AB C", 24}}), std::nullopt},
      {"INIT chunk", make_bank(7, {{"HIRC", 8}, {"INIT", 24}}), "Init.bnk is not a crew voiceover"},
      {"chunk past end", [] { Bytes b = make_bank(7, {{"DIDX", 40}}); b[20] = 41; return b; }(), "Wwise chunk extends past end of file"},
      {"trailing zeros", trailing_zero, std::nullopt},
      {"trailing nonzero", trailing_nonzero, "truncated Wwise chunk"},
      {"64 chunks", make_bank(7, sixty_four), std::nullopt},
      {"65 chunks", make_bank(7, sixty_five), "too many Wwise chunks"},
      {"no audio", make_bank(7, {{"DATA", 40}}), "Wwise bank has no DIDX/HIRC audio sections"},
  };
  for (const auto& c : cases) EXPECT_EQ(wwise_bank_check(c.bytes), c.reason) << c.name;
}

TEST(PrepareCustomBank, GateMessages) {
  using L = i18n::UiLanguage;
  const Bytes raw64 = make_bank(7, {{"DIDX", 40}});
  const auto wrapped = prepare_custom_bank(raw64, L::english);
  ASSERT_TRUE(wrapped);
  // The raw bank of 64 bytes, the smallest size let in, gains the 20-byte footer.
  EXPECT_EQ(wrapped->size(), 84u);
  EXPECT_TRUE(dvpl_footer_valid(*wrapped));
  // A container that is already good comes back unchanged, so preparing a file twice does not wrap
  // it twice.
  EXPECT_EQ(*prepare_custom_bank(*wrapped, L::english), *wrapped);

  // A compressed container is accepted as it is once the bank inside passes.
  const Bytes bank = test::voice_bank(3);
  for (std::uint32_t type : {1u, 2u}) {
    // The bank is unpacked for checking, but the caller gets the original compressed bytes back.
    const Bytes lz = with_footer(lz4(bank), static_cast<std::uint32_t>(bank.size()), type);
    EXPECT_EQ(*prepare_custom_bank(lz, L::english), lz) << type;
  }

  Bytes init_bank = make_bank(0x50C63A23, {{"HIRC", 100}});
  const Bytes filler = noise(100, 9);
  // Fills the body of the HIRC chunk, the last 100 bytes, and leaves the chunk headers intact.
  // What gets this bank refused is its id.
  std::copy(filler.begin(), filler.end(), init_bank.end() - 100);
  Bytes bkhd_dvpl = raw64;  // begins like a bank, ends like a container
  // The four letters at the end make the program treat it as a container, so the message is about
  // the checksum and not about a bad bank.
  bkhd_dvpl.insert(bkhd_dvpl.end(), {'D', 'V', 'P', 'L'});
  // The same fault is worded differently by where it sits: a bad bank inside a container is blamed
  // on the .dvpl, a raw file that starts like a bank on the .bnk, and other bytes are called no
  // bank at all. Exact texts are compared, so changing the wording or a number in a message means
  // changing it here too.
  struct Case {
    const char* name;
    Bytes bytes;
    L lang;
    std::string message;
  } cases[] = {
      {"short", Bytes(63, 1), L::english, "Invalid voice pack file size."},
      {"short uk", Bytes(63, 1), L::ukrainian, "Некоректний розмір файлу озвучення."},
      {"bad container", bkhd_dvpl, L::english, "Corrupted .dvpl container (DVPL checksum mismatch)."},
      {"type 4", with_footer(Bytes(64, 1), 64, 4), L::russian, "Файл .dvpl повреждён (неверная контрольная сумма DVPL)."},
      {"container of no bank", with_footer(Bytes(64, 1), 64, 0), L::english,
       "This .dvpl does not contain a valid Wwise crew voiceover bank."},
      {"lz4 of no bank", with_footer(lz4(noise(200, 7)), 200, 1), L::english,
       "This .dvpl does not contain a valid Wwise crew voiceover bank."},
      {"lz4 of a system bank", with_footer(lz4(init_bank), static_cast<std::uint32_t>(init_bank.size()), 2), L::ukrainian,
       "Файл .dvpl не містить коректного банку озвучення екіпажу Wwise."},
      // Each way an LZ4 block fails has its own message.
      {"lz4 claiming a larger bank", with_footer(lz4(bank), static_cast<std::uint32_t>(bank.size()) + 1, 1),
       L::english, "The .dvpl file is damaged: its LZ4 block does not unpack to the " +
                       std::to_string(bank.size() + 1) + " bytes its footer says."},
      {"lz4 claiming more than a block can give", with_footer(Bytes(100, 0), 100 * 255 + 17, 2), L::english,
       "The .dvpl file is damaged: its footer claims 25517 bytes unpacked, more than its LZ4 block of 100 bytes can "
       "hold."},
      {"lz4 block damaged", with_footer(Bytes(80, 0xFF), 100, 1), L::russian,
       "Файл .dvpl повреждён: его блок LZ4 не распаковывается."},
      {"lz4 block damaged uk", with_footer(Bytes(80, 0xFF), 100, 2), L::ukrainian,
       "Файл .dvpl пошкоджено: його блок LZ4 не розпаковується."},
      {"bad raw bank", make_bank(0, {{"DIDX", 40}}), L::english,
       "The .bnk file is corrupted or is not a crew voiceover bank."},
      {"not a bank", Bytes(100, 'x'), L::ukrainian, "Файл не є валідним звуковим банком Wwise (.bnk або .bnk.dvpl)."},
  };
  for (const auto& c : cases) {
    auto r = prepare_custom_bank(c.bytes, c.lang);
    // Ends the test if a bad file was accepted, since there would be no error to read on the next
    // line.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace kestrom::soundpacks
