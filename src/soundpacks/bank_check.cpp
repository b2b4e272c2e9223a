/*
 * Walks the chunk list of a Wwise bank to decide whether it can serve as crew voice, and turns a
 * user's file into a container for the game. prepare_custom_bank sorts its input by two marks:
 * DVPL in the last four bytes means a finished container, BKHD in the first four a bare bank that
 * still has to be wrapped. It consults wwise_bank_check, whose empty result means acceptance,
 * which is why the result is negated or tested as a fault. No state is kept between calls.
 */
#include "soundpacks/bank_check.h"

#include <cstring>

#include "common/text/text.h"
#include "i18n/texts.h"
#include "soundpacks/dvpl.h"

namespace kestrom::soundpacks {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool tag_is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

constexpr std::uint32_t kInitBankId = 0x50C63A23;

}  // namespace

std::optional<std::string_view> wwise_bank_check(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  const std::uint8_t* b = bytes.data();
  if (n < 64 || !tag_is(b, "BKHD")) return "missing BKHD header";
  const std::uint32_t s = le32(b + 4);
  // The subtraction is unsigned, so one comparison enforces 8 to 4096: a length of 4 wraps to
  // 4294967292 and fails, 4096 gives 4088 and passes. The minimum of 8 covers the version and id
  // read below.
  if (static_cast<std::uint32_t>(s - 8) > 4088 || n < static_cast<std::uint64_t>(s) + 8) return "invalid BKHD chunk length";
  const std::uint32_t version = le32(b + 8);
  if (version < 50 || version > 250) return "unsupported Wwise bank version";
  const std::uint32_t id = le32(b + 12);
  if (id == 0 || id == kInitBankId) return "system Init.bnk cannot be installed as crew voiceover";

  std::uint64_t p = static_cast<std::uint64_t>(s) + 8;
  int chunks = 0;
  bool audio = false;
  while (p < n) {
    const std::uint64_t left = n - p;
    // Up to 16 trailing zero bytes count as padding and end the walk. A non-zero tail of 8 to 16
    // bytes may still be a small chunk, while fewer than 8 cannot hold a tag and a length.
    if (left < 17) {
      bool all_zero = true;
      for (std::uint64_t i = p; i < n; ++i) all_zero = all_zero && b[i] == 0;
      if (all_zero) break;
      if (left < 8) return "truncated Wwise chunk";
    }
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t c = b[p + i];
      if (!((c >= 'A' && c <= 'Z') || c == ' ')) return "invalid Wwise chunk tag";
    }
    if (tag_is(b + p, "HIRC") || tag_is(b + p, "DIDX")) audio = true;
    if (tag_is(b + p, "INIT")) return "Init.bnk is not a crew voiceover";
    // The sum is 64-bit, so a huge length cannot wrap p back into the file; the next test refuses
    // whatever overruns the end.
    p = p + 8 + le32(b + p + 4);
    if (p > n) return "Wwise chunk extends past end of file";
    if (++chunks >= 65) return "too many Wwise chunks";
  }
  if (!audio) return "Wwise bank has no DIDX/HIRC audio sections";
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> prepare_custom_bank(std::span<const std::uint8_t> bytes, UiLanguage language) {
  const std::size_t n = bytes.size();
  if (n < kDvplMinUnpacked || n > kDvplMaxUnpacked)
    return fail(std::string(i18n::texts(language).sp_bank_bad_size));
  if (tag_is(bytes.data() + n - 4, "DVPL")) {
    // The footer is dereferenced unchecked just below, so this test has to stay ahead of it.
    if (!dvpl_footer_valid(bytes))
      return fail(std::string(i18n::texts(language).sp_dvpl_checksum));
    const DvplFooter footer = *dvpl_read_footer(bytes);
    bool bank_ok = true;
    if (footer.type == 0) {
      bank_ok = !wwise_bank_check(bytes.first(n - kDvplFooterSize));
    } else if (footer.type == 1 || footer.type == 2) {
      // An LZ4 payload is unpacked and its bank checked like a stored one; a block that
      // does not unpack says how.
      auto bank = dvpl_unpack(bytes);
      if (!bank) {
        const auto& t = i18n::texts(language);
        const std::string packed = std::to_string(footer.stored_size), unpacked = std::to_string(footer.unpacked_size);
        switch (static_cast<DvplUnpackFailure>(bank.error().code)) {
          case DvplUnpackFailure::impossible_size:
            return fail(text::fill_placeholders(t.sp_lz4_impossible_size, {unpacked, packed}));
          case DvplUnpackFailure::size_mismatch:
            return fail(text::fill_placeholders(t.sp_lz4_size_mismatch, {unpacked}));
          default:
            return fail(std::string(t.sp_lz4_damaged));
        }
      }
      bank_ok = !wwise_bank_check(*bank);
    }
    if (!bank_ok)
      return fail(std::string(i18n::texts(language).sp_dvpl_no_bank));
    // An accepted container is copied byte for byte, never repacked.
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }
  if (tag_is(bytes.data(), "BKHD")) {
    if (wwise_bank_check(bytes))
      return fail(std::string(i18n::texts(language).sp_bnk_not_voiceover));
    return dvpl_wrap_stored(bytes);
  }
  return fail(std::string(i18n::texts(language).sp_not_wwise_bank));
}

}  // namespace kestrom::soundpacks
