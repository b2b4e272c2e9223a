/*
 * Renders the project's clips to PCM WEMs and rebuilds the stock bank around them. The work runs
 * in a fixed order: the clips become a table from media id to WEM, the container is split into
 * chunks, DATA and DIDX are written anew together, and HIRC is then patched with the sizes that
 * pass recorded. Other chunks are copied unchanged and in their old order. A failure on the way
 * returns an error instead of a partial bank.
 */
#include "soundpack_studio/bank/bank_builder.h"

#include <cstring>
#include <memory>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "i18n/texts.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/bytes.h"
#include "soundpack_studio/audio/render.h"
#include "soundpack_studio/bank/stock_bank.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/storage.h"

namespace kestrom::studio {

namespace {

using Bytes = std::vector<std::uint8_t>;
using bytes::le32;
using bytes::put16;
using bytes::put32;
using bytes::set32;
// Offsets and sizes in the bank are 32-bit fields. The limit is held in 64 bits so that a buffer
// size can be compared with it before it is narrowed.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::string mapped_none_text(UiLanguage language) {
  return std::string(i18n::texts(language).studio_could_not_map_custom);
}

struct Chunk {
  std::array<char, 4> tag{};
  Bytes data;
  // Compares exactly four bytes, so `t` needs at least four characters and its terminator is
  // ignored.
  bool is(const char* t) const { return std::memcmp(tag.data(), t, 4) == 0; }
};

// Adds 0 to 15 zero bytes: 58 bytes become 64, and 64 stay 64. It has to run before an offset is
// taken, so that the offset is a multiple of 16.
void pad16(Bytes& data) {
  while (data.size() % 16 != 0) data.push_back(0);
}

}  // namespace

std::string no_clips_text(UiLanguage language) { return std::string(i18n::texts(language).studio_add_least_one_clip); }

// The header before the samples takes 52 bytes. For 3 samples `data` is 6, the RIFF size is 50
// (everything after the first 8 bytes) and the whole file is 58 bytes.
Bytes studio_pcm_wem(std::span<const float> samples) {
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  Bytes b;
  b.reserve(52 + data);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(b, 44 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 24);
  put16(b, 0xFFFE);
  put16(b, 1);
  put32(b, kStudioRate);
  put32(b, kStudioRate * 2);
  put16(b, 2);
  put16(b, 16);
  // The length of the format extension: the 16-bit and the 32-bit field after it, which bring the
  // block to the 24 bytes declared above.
  put16(b, 6);
  put16(b, 0);
  put32(b, 0x00004101);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, data);
  for (float s : samples) put16(b, static_cast<std::uint16_t>(pcm16_sample(s)));
  return b;
}

// The result is given only when at least one medium was replaced and each replaced one has its
// HIRC object patched. `stock` is only read; its chunks are copied out before they are changed.
Result<Bytes> studio_build_bank_from(std::span<const std::uint8_t> stock, const EventMediaMap& media,
                                     const StudioProject& project, UiLanguage language) {
  // Replacement table: media id -> WEM. Slots filled from the pool share one WEM, so each
  // distinct WEM is hashed once.
  // A clip marked at load has no audio: built, it would put silence in its slots.
  if (const StudioClip* marked = studio_first_marked_clip(project)) return fail(studio_clip_problem_text(*marked, language));
  using Wem = std::shared_ptr<const Bytes>;
  std::unordered_map<std::uint32_t, Wem> replace;
  // Events without clips, and events the media map does not know, are skipped without an error.
  // When two events share a media id, the one visited later wins.
  for (const auto& [event, clips] : project.events) {
    if (clips.empty()) continue;
    const auto it = media.find(event);
    if (it == media.end()) continue;
    const auto& refs = it->second;
    const std::size_t n = refs.size();
    std::vector<bool> used(n, false);
    std::vector<Wem> pool;
    for (const auto& clip : clips) {
      Wem wem = std::make_shared<const Bytes>(studio_pcm_wem(studio_render_clip(clip, clip.meta.gain_db)));
      if (clip.meta.target_slot) {
        // A target slot beyond the event's media is ignored: the clip goes neither to a slot nor
        // to the pool. Of two clips with the same target, the later one stays.
        if (*clip.meta.target_slot < n) {
          const auto slot = static_cast<std::size_t>(*clip.meta.target_slot);
          replace[refs[slot].media_id] = std::move(wem);
          used[slot] = true;
        }
      } else {
        pool.push_back(std::move(wem));
      }
    }
    if (!pool.empty()) {
      std::size_t k = 0;
      // Pool clips go round the slots no targeted clip has taken. With 5 slots, slot 2 taken and
      // clips A and B in the pool, slots 0, 1, 3 and 4 get A, B, A, B. Clips beyond the number of
      // free slots are not used.
      for (std::size_t s = 0; s < n; ++s)
        if (!used[s]) replace[refs[s].media_id] = pool[k++ % pool.size()];
    }
  }
  if (replace.empty()) return fail(mapped_none_text(language));

  if (!soundpacks::dvpl_footer_valid(stock)) return fail("Base voiceover bank is not a valid DVPL");
  const auto footer = *soundpacks::dvpl_read_footer(stock);
  // Type 0 is the stored form. The chunk walk reads the payload directly and has no unpacking
  // step.
  if (footer.type != 0) return fail("Compressed base voiceover bank is not supported");
  const auto payload = stock.first(stock.size() - soundpacks::kDvplFooterSize);

  std::vector<Chunk> chunks;
  std::size_t pos = 0;
  // `pos` never passes the payload's end, because `end` is checked before it is taken over, so the
  // subtraction cannot wrap. A tail shorter than a chunk header is dropped.
  while (payload.size() - pos >= 8) {
    Chunk c;
    std::memcpy(c.tag.data(), payload.data() + pos, 4);
    // Held in 64 bits so that a size field near 4 GiB cannot wrap the sum and slip past the bounds
    // check.
    const std::uint64_t size = le32(payload.data() + pos + 4);
    const std::uint64_t end = pos + 8 + size;
    if (end > payload.size()) return fail("Corrupted base BNK chunks");
    c.data.assign(payload.begin() + static_cast<std::ptrdiff_t>(pos + 8), payload.begin() + static_cast<std::ptrdiff_t>(end));
    chunks.push_back(std::move(c));
    pos = static_cast<std::size_t>(end);
  }
  // Returns the first chunk with the tag, as a pointer into `chunks`; the vector must not grow
  // while these pointers are in use.
  auto find = [&](const char* tag) -> Chunk* {
    for (auto& c : chunks)
      if (c.is(tag)) return &c;
    return nullptr;
  };
  Chunk* didx = find("DIDX");
  if (!didx) return fail("DIDX chunk missing");
  Chunk* data = find("DATA");
  if (!data) return fail("DATA chunk missing");
  Chunk* hirc = find("HIRC");
  if (!hirc) return fail("HIRC chunk missing");

  Bytes new_data;
  new_data.reserve(data->data.size() + 524'288);
  Bytes new_didx;
  new_didx.reserve(didx->data.size());
  // Digest to offset and size in the new DATA: WEMs with equal bytes are stored once, even when
  // they were rendered separately.
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> dedup;
  // Keyed by address, which stays valid because `replace` keeps the WEMs alive.
  std::unordered_map<const Bytes*, std::string> digests;
  std::unordered_map<std::uint32_t, std::uint32_t> new_size;
  // A DIDX entry is 12 bytes: media id, offset into DATA and size. The entries keep their order
  // and ids; only offsets and sizes change.
  for (std::size_t e = 0; e + 12 <= didx->data.size(); e += 12) {
    const std::uint8_t* entry = didx->data.data() + e;
    const std::uint32_t id = le32(entry);
    const std::uint32_t off = le32(entry + 4);
    const std::uint32_t size = le32(entry + 8);
    if (const auto r = replace.find(id); r != replace.end()) {
      const Bytes& wem = *r->second;
      auto known = digests.find(&wem);
      if (known == digests.end()) known = digests.emplace(&wem, soundpacks::sha256_hex(wem)).first;
      const std::string& digest = known->second;
      std::pair<std::uint32_t, std::uint32_t> place;
      if (const auto d = dedup.find(digest); d != dedup.end()) {
        place = d->second;
      } else {
        pad16(new_data);
        if (new_data.size() > kU32Max) return fail("DATA too large");
        if (wem.size() > kU32Max) return fail("WEM too large");
        place = {static_cast<std::uint32_t>(new_data.size()), static_cast<std::uint32_t>(wem.size())};
        new_data.insert(new_data.end(), wem.begin(), wem.end());
        dedup.emplace(digest, place);
      }
      put32(new_didx, id);
      put32(new_didx, place.first);
      put32(new_didx, place.second);
      // Only ids really found in DIDX get here, so this is the list of media whose HIRC objects
      // need patching.
      new_size[id] = place.second;
    } else {
      if (static_cast<std::uint64_t>(off) + size > data->data.size()) return fail("Base DIDX entry out of bounds");
      // Kept media move too, since the replacements before them may differ in length. Their offset
      // is taken after the padding.
      pad16(new_data);
      if (new_data.size() > kU32Max) return fail("DATA too large");
      const auto new_off = static_cast<std::uint32_t>(new_data.size());
      new_data.insert(new_data.end(), data->data.begin() + off, data->data.begin() + off + size);
      put32(new_didx, id);
      put32(new_didx, new_off);
      put32(new_didx, size);
    }
  }
  // A replacement table that names no medium of the bank would give back the stock bank.
  if (new_size.empty()) return fail(mapped_none_text(language));

  Bytes new_hirc = hirc->data;
  std::unordered_set<std::uint32_t> patched;
  if (new_hirc.size() >= 4) {
    const std::uint32_t count = le32(new_hirc.data());
    std::uint64_t p = 4;
    // After the 4-byte count, each object has a type byte, a 32-bit size and a body of that size.
    // The patch overwrites fields in place, so object sizes stay true.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (new_hirc.size() < p + 5) break;
      const std::uint8_t type = new_hirc[p];
      const std::uint32_t size = le32(new_hirc.data() + p + 1);
      // Type 2 is a Sound object. The last field touched ends at p + 22, hence the bound.
      if (type == 2 && p + 22 <= new_hirc.size()) {
        const std::uint32_t source = le32(new_hirc.data() + p + 14);
        if (const auto s = new_size.find(source); s != new_size.end()) {
          set32(new_hirc.data() + p + 9, kPcmPluginId);
          set32(new_hirc.data() + p + 18, s->second);
          patched.insert(source);
        }
      }
      // `p` is 64 bits wide, so a damaged size carries it past the end and the check at the top of
      // the loop stops the walk.
      p = p + 5 + size;
    }
  }
  // A replaced medium whose Sound object was not found (a damaged stock HIRC) would keep
  // its old codec and size: the game would play the new PCM bytes as the old format.
  for (const auto& [id, size] : new_size)
    if (!patched.contains(id)) return fail("Base HIRC has no Sound object for replaced media " + std::to_string(id));
  // The loops above still read the old contents, so the new ones go in only here.
  didx->data = std::move(new_didx);
  data->data = std::move(new_data);
  hirc->data = std::move(new_hirc);

  Bytes bank;
  bank.reserve(stock.size() + 524'268);
  for (const auto& c : chunks) {
    // The checks while DATA was built look at its size before a medium is added; this one also
    // covers the last medium.
    if (c.data.size() > kU32Max) return fail("Chunk too large");
    bank.insert(bank.end(), c.tag.begin(), c.tag.end());
    put32(bank, static_cast<std::uint32_t>(c.data.size()));
    bank.insert(bank.end(), c.data.begin(), c.data.end());
  }
  if (bank.size() > kU32Max) return fail("Output BNK too large");
  const Bytes container = soundpacks::dvpl_wrap_stored(bank);
  auto ready = soundpacks::prepare_custom_bank(container, language);
  // What the caller gets is the output of prepare_custom_bank, not the container wrapped above.
  if (!ready) return std::unexpected(ready.error());
  return std::move(*ready);
}

Result<Bytes> studio_build_bank(const std::filesystem::path& data_dir, const soundpacks::GameClientInstall& client,
                                const StudioProject& project, std::string_view target_language, UiLanguage language) {
  // Checked first, so that a project without clips fails before any bank is looked up.
  bool any = false;
  for (const auto& [id, clips] : project.events) any = any || !clips.empty();
  if (!any) return fail(no_clips_text(language));
  auto stock = studio_locate_stock_bank(data_dir, client, target_language, language);
  if (!stock) return std::unexpected(stock.error());
  // The map is read for the language the bank was found in, which may be a fallback and not the
  // target; media ids from another language might not match the bank.
  auto media = studio_read_event_media_map(client.folder, stock->language);
  if (!media) return std::unexpected(media.error());
  return studio_build_bank_from(stock->bytes, *media, project, language);
}

Result<Bytes> studio_build_bank(const soundpacks::GameClientInstall& client, const StudioProject& project,
                                std::string_view target_language, UiLanguage language) {
  return studio_build_bank(soundpacks::soundpacks_data_dir(), client, project, target_language, language);
}

}  // namespace kestrom::studio
