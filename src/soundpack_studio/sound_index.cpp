/*
 * Turns the game's sound-bank index into a map from event name to the media that event plays.
 * Control runs in three stages: the container is read and unpacked to JSON text, the text becomes
 * a plain tree of banks, events and files, and one crew-voice bank of that tree becomes the map.
 * Each stage can be called alone, and studio_read_event_media_map chains them, stopping at the
 * first error. A missing key reads as empty, while a value of the wrong type fails the whole
 * index.
 */
#include "soundpack_studio/sound_index.h"

#include <lz4.h>

#include <algorithm>
#include <limits>

#include "common/files/atomic_file.h"  // read_file
#include "common/formats/json_tree.h"
#include "soundpack_studio/json_read.h"
#include "common/text/text.h"
#include "soundpacks/discovery.h"
#include "soundpacks/dvpl.h"

namespace kestrom::studio {

namespace fs = std::filesystem;

Result<std::string> studio_read_sound_index_text(const fs::path& client_folder) {
  const auto sound = soundpacks::game_wwise_sound_dir(client_folder);
  if (!sound) return fail("WwiseSound folder not found");
  // A folder or an unreadable file in its place is no index either.
  auto read = read_file(*sound / "SoundbanksInfo.json.dvpl");
  if (!read) return fail("SoundbanksInfo.json.dvpl not found in selected WoT Blitz client.");
  const std::string& bytes = *read;
  const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (!soundpacks::dvpl_footer_valid(b)) return fail("SoundbanksInfo.json.dvpl is corrupted");
  const auto footer = *soundpacks::dvpl_read_footer(b);
  // Type 0 holds the document uncompressed, so the stored bytes are returned with the footer cut
  // off.
  if (footer.type == 0) return bytes.substr(0, footer.stored_size);
  if (footer.type != 1 && footer.type != 2) return fail("Unsupported SoundbanksInfo DVPL type " + std::to_string(footer.type));
  // Checked before the buffer is allocated, since the size comes from the file. It also keeps the
  // int cast below in range: at most 67,108,864 + 65,536 = 67,174,400.
  if (footer.unpacked_size > 67'108'864u) return fail("LZ4 output exceeds 64 MB limit");
  // liblz4 decodes the block; a damaged block is one failure to it.
  std::string out(static_cast<std::size_t>(footer.unpacked_size) + 65'536, '\0');
  const int got = LZ4_decompress_safe(bytes.data(), out.data(), static_cast<int>(footer.stored_size),
                                      static_cast<int>(out.size()));
  if (got < 0) return fail("LZ4 block is damaged");
  // The length comes from the decoder, not the footer. A block may unpack to less than the footer
  // says, or to as much as 65,536 bytes more, and is still accepted; without the resize the text
  // would end in zero bytes.
  out.resize(static_cast<std::size_t>(got));
  return out;
}

namespace {

// An absent key is success and leaves `out` untouched, so the entry keeps its empty string. Only a
// present value that isn't a string fails.
Status text_field(const json::Value& parent, const char* key, std::string& out) {
  const auto* v = parent.find(key);
  if (!v) return {};
  const auto* s = v->string();
  if (!s) return fail(std::string(key) + ": expected a string");
  out = *s;
  return {};
}

// The pointer refers into `parent`'s document, which must outlive it. For an absent key it points
// to a static empty array, so callers can loop without a null check.
Result<const json::Array*> array_field(const json::Value& parent, const char* key) {
  static const json::Array kEmpty;
  const auto* v = parent.find(key);
  if (!v) return &kEmpty;
  const auto* a = v->array();
  if (!a) return fail(std::string(key) + ": expected an array");
  return a;
}

// Leaves the calling function with the error of a failed step. The do/while wrapper makes it one
// statement, usable after an unbraced if, and `expr` is evaluated once.
#define KESTROM_TRY(expr)                               \
  do {                                                  \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

Result<SbInfoRoot> read_root(const json::Value& doc) {
  SbInfoRoot root;
  KESTROM_TRY(unique_object(doc, "root"));
  const auto* inner = doc.find("SoundBanksInfo");
  // An index without this key is an empty root, not an error; the missing crew bank is then
  // reported by studio_event_media_map_from.
  if (!inner) return root;
  KESTROM_TRY(unique_object(*inner, "SoundBanksInfo"));
  auto banks = array_field(*inner, "SoundBanks");
  if (!banks) return std::unexpected(banks.error());
  for (const auto& bv : **banks) {
    KESTROM_TRY(unique_object(bv, "SoundBanks"));
    SbBankEntry bank;
    KESTROM_TRY(text_field(bv, "Language", bank.language));
    KESTROM_TRY(text_field(bv, "ShortName", bank.short_name));
    auto events = array_field(bv, "IncludedEvents");
    if (!events) return std::unexpected(events.error());
    for (const auto& ev : **events) {
      KESTROM_TRY(unique_object(ev, "IncludedEvents"));
      SbEventEntry e;
      KESTROM_TRY(text_field(ev, "Name", e.name));
      auto files = array_field(ev, "IncludedMemoryFiles");
      if (!files) return std::unexpected(files.error());
      for (const auto& fv : **files) {
        KESTROM_TRY(unique_object(fv, "IncludedMemoryFiles"));
        SbMemFileEntry m;
        KESTROM_TRY(text_field(fv, "Id", m.id));
        KESTROM_TRY(text_field(fv, "Language", m.language));
        KESTROM_TRY(text_field(fv, "ShortName", m.short_name));
        e.files.push_back(std::move(m));
      }
      bank.events.push_back(std::move(e));
    }
    root.banks.push_back(std::move(bank));
  }
  return root;
}

// Accepts decimal digits with one optional leading '+'. An empty text, a lone "+", any other
// character or a value above 4294967295 gives nullopt.
std::optional<std::uint32_t> parse_media_id(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value can't wrap: at most 4294967295 * 10 + 9 is
    // computed before the test. "4294967296" is refused at its last digit.
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Result<SbInfoRoot> studio_parse_sound_index(std::string_view json_text) {
  auto doc = json::parse(json_text);
  if (!doc) return fail("SoundbanksInfo JSON error: " + doc.error().message);
  auto root = read_root(*doc);
  if (!root) return fail("SoundbanksInfo JSON error: " + root.error().message);
  return root;
}

Result<EventMediaMap> studio_event_media_map_from(const SbInfoRoot& root, std::string_view language) {
  // Two passes: the first crew bank in the wanted language wins, and only if there is none does
  // the first crew bank of any language serve. The pointer refers into `root`, so nothing is
  // copied.
  const SbBankEntry* chosen = nullptr;
  for (const auto& b : root.banks)
    if (text::ascii_iequals(b.short_name, "voiceover_crew") && text::ascii_iequals(b.language, language)) {
      chosen = &b;
      break;
    }
  if (!chosen)
    for (const auto& b : root.banks)
      if (text::ascii_iequals(b.short_name, "voiceover_crew")) {
        chosen = &b;
        break;
      }
  if (!chosen) return fail("voiceover_crew metadata not found in SoundbanksInfo");
  EventMediaMap map;
  for (const auto& e : chosen->events) {
    std::vector<EventMediaRef> list;
    for (const auto& f : e.files) {
      if (text::ascii_iequals(f.language, "SFX")) continue;
      const auto id = parse_media_id(f.id);
      // A file whose id isn't a 32-bit number is skipped, and the rest of the event is kept.
      if (!id) continue;
      // Only the part after the last slash of either kind is kept: "a\b/c.wav" becomes "c.wav".
      const auto cut = f.short_name.find_last_of("\\/");
      list.push_back({cut == std::string::npos ? f.short_name : f.short_name.substr(cut + 1), *id});
    }
    // This order defines the slots, so changing it would shift which media a slot number means.
    // Names compare as text, so "10.wav" comes before "2.wav"; equal names fall back to the id.
    std::sort(list.begin(), list.end(), [](const EventMediaRef& a, const EventMediaRef& b) {
      if (a.media_name != b.media_name) return a.media_name < b.media_name;
      return a.media_id < b.media_id;
    });
    if (list.empty()) continue;
    // If an event name occurs twice in the bank, the later non-empty list replaces the earlier
    // one. Events left with no media have no key at all.
    map[e.name] = std::move(list);
  }
  return map;
}

Result<EventMediaMap> studio_read_event_media_map(const fs::path& client_folder, std::string_view language) {
  auto text = studio_read_sound_index_text(client_folder);
  if (!text) return std::unexpected(text.error());
  auto root = studio_parse_sound_index(*text);
  if (!root) return std::unexpected(root.error());
  return studio_event_media_map_from(*root, language);
}

}  // namespace kestrom::studio
