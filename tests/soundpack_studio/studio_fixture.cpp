/*
 * Builds a small imitation game client for the studio tests and takes finished banks apart to
 * check them. One list of StockEvent feeds both stock_bank and index_json, so the media ids in the
 * bank and in the index agree; make_studio_game packs the two and writes them into the folder
 * layout. In the other direction read_built_bank unwraps a stored container, checks its structure
 * and returns the parts for a test to compare. Both directions rely on the same little-endian
 * layout, so a change to the sound object in stock_bank needs the matching offsets in
 * read_built_bank.
 */
#include "studio_fixture.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "soundpack_studio/events.h"
#include "soundpacks/dvpl.h"
#include "support/temp_dir.h"

namespace kestrom::studio::test {

namespace fs = std::filesystem;

namespace {

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Each byte is widened before its shift, since p[3] << 24 on a plain int could reach the sign bit.
// The caller makes sure that four bytes are there.
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The written size counts the data without the 8-byte header, and no padding follows. The tag must
// have at least four characters.
void chunk(Bytes& out, const char* tag, const Bytes& data) {
  out.insert(out.end(), tag, tag + 4);
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

// Ids run on across events: with 3 events, 2 variants and first_id 500, the first event has 500
// and 501 and the last 504 and 505. A different first_id thus gives a bank whose media an index
// made from other ids does not name. The event count must not exceed the voice_events() table.
std::vector<StockEvent> stock_events(std::size_t events, std::size_t variants, std::size_t media_bytes,
                                     std::uint32_t first_id) {
  std::vector<StockEvent> out;
  std::uint32_t id = first_id;
  for (std::size_t e = 0; e < events; ++e) {
    StockEvent ev{std::string(voice_events()[e].id), {}};
    for (std::size_t v = 0; v < variants; ++v) {
      StockMedium m;
      m.id = id++;
      // Names sort in slot order; ids deliberately run the other way for one event in three.
      m.name = "vo_" + std::to_string(e) + "_" + std::to_string(v) + ".wem";
      m.bytes.resize(media_bytes);
      // The pattern depends on the id, so mixed-up media show: id 500 starts with 140, 147 and id
      // 501 with 171, 178. Ids 256 apart share a pattern.
      for (std::size_t i = 0; i < media_bytes; ++i) m.bytes[i] = static_cast<std::uint8_t>((m.id * 31 + i * 7) & 0xFF);
      ev.media.push_back(std::move(m));
    }
    out.push_back(std::move(ev));
  }
  return out;
}

// One pass over the media fills three parts side by side: the DIDX entry, the DATA bytes and the
// HIRC sound object. They must name the same id and size for a medium.
Bytes stock_bank(const std::vector<StockEvent>& events, std::uint32_t plugin) {
  Bytes bkhd;
  put32(bkhd, 134);
  put32(bkhd, 0x1234ABCD);
  put32(bkhd, 0);
  put32(bkhd, 0);
  Bytes didx, data, hirc;
  std::uint32_t objects = 0;
  Bytes body;
  for (const auto& e : events)
    for (const auto& m : e.media) {
      while (data.size() % 16 != 0) data.push_back(0);
      // Padding was added first, so data.size() is now the aligned offset of this medium: 50-byte
      // media would lie at 0, 64, 128. The last one gets no padding after it.
      put32(didx, m.id);
      put32(didx, static_cast<std::uint32_t>(data.size()));
      put32(didx, static_cast<std::uint32_t>(m.bytes.size()));
      data.insert(data.end(), m.bytes.begin(), m.bytes.end());
      // Sound: type, size, id, plugin, stream type, source id, size, then a tail.
      Bytes s;
      // The object's own id is kept apart from the media id, so a reader that takes one for the
      // other is found out.
      put32(s, 0x70000000 + m.id);
      put32(s, plugin);
      s.push_back(0);
      put32(s, m.id);
      put32(s, static_cast<std::uint32_t>(m.bytes.size()));
      s.insert(s.end(), 6, 0xAB);
      body.push_back(2);
      put32(body, static_cast<std::uint32_t>(s.size()));
      body.insert(body.end(), s.begin(), s.end());
      ++objects;
    }
  // An event object that must stay as it is.
  body.push_back(4);
  // The size covers what follows it, here the id and one more word, and leaves out the type byte
  // and itself.
  put32(body, 8);
  put32(body, 0x55555555);
  put32(body, 0);
  ++objects;
  // The object count stands ahead of the objects but is known only after the loop, which is why
  // they were gathered in body.
  put32(hirc, objects);
  hirc.insert(hirc.end(), body.begin(), body.end());
  Bytes stid(24, 0x11);
  Bytes out;
  chunk(out, "BKHD", bkhd);
  chunk(out, "DIDX", didx);
  chunk(out, "DATA", data);
  chunk(out, "HIRC", hirc);
  chunk(out, "STID", stid);
  return out;
}

std::string index_json(const std::vector<StockEvent>& events, const std::vector<std::string>& langs) {
  nlohmann::ordered_json banks = nlohmann::ordered_json::array();
  // A bank that is not a crew bank comes first, so a reader can't simply take the first one.
  // ordered_json keeps the members in the order written here.
  nlohmann::ordered_json other = {{"ShortName", "Init"}, {"Language", "SFX"}, {"IncludedEvents", nlohmann::json::array()}};
  banks.push_back(other);
  for (const auto& lang : langs) {
    nlohmann::ordered_json evs = nlohmann::ordered_json::array();
    for (const auto& e : events) {
      nlohmann::ordered_json files = nlohmann::ordered_json::array();
      // Document order reversed: the reader sorts by name.
      for (auto it = e.media.rbegin(); it != e.media.rend(); ++it)
        files.push_back({{"Id", std::to_string(it->id)}, {"Language", lang}, {"ShortName", lang + "\\voice\\" + it->name}});
      // A sound effect that the bank does not contain sits in every event; a reader that failed to
      // filter by language would report id 999.
      files.push_back({{"Id", "999"}, {"Language", "SFX"}, {"ShortName", "sfx\\click.wem"}});
      evs.push_back({{"Name", e.name}, {"IncludedMemoryFiles", files}});
    }
    banks.push_back({{"ShortName", "voiceover_crew"}, {"Language", lang}, {"IncludedEvents", evs}});
  }
  nlohmann::ordered_json root = {{"SoundBanksInfo", {{"SchemaVersion", "16"}, {"SoundBanks", banks}}}};
  return root.dump(1);
}

Bytes dvpl_stored(const Bytes& bytes) { return soundpacks::dvpl_wrap_stored(bytes); }

Bytes dvpl_lz4(const std::string& text) {
  // With LZ4_compressBound bytes of room the compression cannot run out of space, even for text
  // that does not shrink.
  Bytes out(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(text.size()))));
  const int n = LZ4_compress_default(text.data(), reinterpret_cast<char*>(out.data()), static_cast<int>(text.size()),
                                     static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(n));
  const std::uint32_t crc = soundpacks::crc32_ieee(out);
  // Taken before the footer is appended, because each put32 makes out longer. The checksum above
  // likewise covers the packed bytes alone.
  const auto stored = static_cast<std::uint32_t>(out.size());
  put32(out, static_cast<std::uint32_t>(text.size()));
  put32(out, stored);
  put32(out, crc);
  put32(out, 1);
  out.insert(out.end(), {'D', 'V', 'P', 'L'});
  return out;
}

// Looks the folder up anew on each call and uses the result directly, so the folder must be one
// that custom_client accepts.
soundpacks::GameClientInstall StudioGame::client() const { return *soundpacks::custom_client(folder.string()); }

StudioGame make_studio_game(const fs::path& folder, const std::vector<StockEvent>& events,
                            const std::vector<std::string>& langs) {
  StudioGame g{folder, folder / "Data" / "WwiseSound"};
  fs::create_directories(g.sound);
  // Every language gets the same bank bytes, so a test tells languages apart by the reported
  // language and not by the content.
  const Bytes bank = dvpl_stored(stock_bank(events));
  for (const auto& l : langs) {
    fs::create_directories(g.sound / l);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(g.sound / l / "voiceover_crew.bnk.dvpl", std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
  }
  const Bytes index = dvpl_lz4(index_json(events, langs));
  std::ofstream(g.sound / "SoundbanksInfo.json.dvpl", std::ios::binary)
      .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
  return g;
}

// Makes n samples of a sine at 24000 per second with peak amp; n = 24000 is one second. Without a
// slot the clip has no target.
StudioClip tone_clip(std::string id, float freq, std::size_t n, std::optional<std::uint64_t> slot, float amp) {
  StudioClip c;
  c.meta.id = id;
  c.meta.label = id;
  c.meta.wav_file = id + ".wav";
  c.meta.target_slot = slot;
  c.samples.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    c.samples[i] = amp * static_cast<float>(std::sin(2.0 * 3.14159265358979 * freq * static_cast<double>(i) / 24000.0));
  // Computed from the samples, so it has to come after they are filled in.
  c.overview = studio_waveform_overview(c.samples, kOverviewBuckets);
  return c;
}

// Copies the first entry with this id. An unknown id gives empty bytes, as a medium of size zero
// does.
Bytes ReadBank::medium(std::uint32_t id) const {
  for (const auto& e : didx)
    if (e.id == id) return Bytes(data->begin() + e.offset, data->begin() + e.offset + e.size);
  return {};
}

// Problems that would make further reading go out of bounds end with no result; other differences
// are recorded as test failures and reading goes on.
std::optional<ReadBank> read_built_bank(const Bytes& c) {
  if (c.size() < 24) {
    ADD_FAILURE() << "container too short";
    return std::nullopt;
  }
  // Footer offsets: unpacked size 0, stored size 4, checksum 8, type 12, tag 16. For a stored
  // container both sizes are equal and type is 0.
  const std::uint8_t* f = c.data() + c.size() - 20;
  EXPECT_EQ(std::memcmp(f + 16, "DVPL", 4), 0);
  EXPECT_EQ(get32(f + 12), 0u) << "stored container";
  const std::uint32_t n = get32(f);
  EXPECT_EQ(get32(f + 4), n);
  EXPECT_EQ(static_cast<std::size_t>(n) + 20, c.size());
  const Bytes bank(c.begin(), c.end() - 20);
  EXPECT_EQ(soundpacks::crc32_ieee(bank), get32(f + 8));
  ReadBank r;
  std::size_t pos = 0;
  while (pos + 8 <= bank.size()) {
    const std::uint32_t size = get32(bank.data() + pos + 4);
    if (pos + 8 + size > bank.size()) {
      ADD_FAILURE() << "chunk past the end";
      return std::nullopt;
    }
    r.chunks.emplace_back(std::string(bank.begin() + static_cast<std::ptrdiff_t>(pos), bank.begin() + static_cast<std::ptrdiff_t>(pos) + 4),
                          Bytes(bank.begin() + static_cast<std::ptrdiff_t>(pos) + 8, bank.begin() + static_cast<std::ptrdiff_t>(pos + 8 + size)));
    pos += 8 + size;
  }
  EXPECT_EQ(pos, bank.size()) << "bytes after the last chunk";
  const Bytes* didx = nullptr;
  const Bytes* hirc = nullptr;
  // Pointers are taken only now that all chunks are in place, since adding one could move the
  // others. The first chunk of a tag counts. r.data points into r.chunks, so it is valid only
  // while those live.
  for (const auto& [tag, d] : r.chunks) {
    if (tag == "DIDX" && !didx) didx = &d;
    if (tag == "DATA" && !r.data) r.data = &d;
    if (tag == "HIRC" && !hirc) hirc = &d;
  }
  if (!didx || !r.data || !hirc) {
    ADD_FAILURE() << "DIDX, DATA or HIRC missing";
    return std::nullopt;
  }
  // Marks each DATA byte that belongs to a medium; what stays unmarked is padding and must be
  // zero.
  std::vector<bool> covered(r.data->size(), false);
  for (std::size_t e = 0; e + 12 <= didx->size(); e += 12) {
    ReadBank::Entry en{get32(didx->data() + e), get32(didx->data() + e + 4), get32(didx->data() + e + 8)};
    EXPECT_EQ(en.offset % 16, 0u) << "medium " << en.id;
    // Summed in 64 bits because 32 would wrap: 0xFFFFFFF0 + 0x20 would become 0x10 and pass. The
    // marking below depends on this check.
    if (static_cast<std::uint64_t>(en.offset) + en.size > r.data->size()) {
      ADD_FAILURE() << "medium past DATA";
      return std::nullopt;
    }
    for (std::uint32_t i = 0; i < en.size; ++i) covered[en.offset + i] = true;
    r.didx.push_back(en);
  }
  for (std::size_t i = 0; i < covered.size(); ++i)
    if (!covered[i] && (*r.data)[i] != 0) {
      // Stops at the first such byte, or one bad gap would flood the report.
      ADD_FAILURE() << "padding byte " << i << " is not zero";
      break;
    }
  const std::uint32_t count = get32(hirc->data());
  std::size_t p = 4;
  for (std::uint32_t i = 0; i < count && p + 5 <= hirc->size(); ++i) {
    const std::uint32_t size = get32(hirc->data() + p + 1);
    // From the type byte, the id is at 5, plugin at 9, source id at 14 and media size at 18; byte
    // 13 is the stream type.
    if ((*hirc)[p] == 2)
      r.sounds.push_back({get32(hirc->data() + p + 5), get32(hirc->data() + p + 9), get32(hirc->data() + p + 14),
                          get32(hirc->data() + p + 18)});
    p += 5 + size;
  }
  // Holds only if count and sizes agree. For stock_bank with six media it is 4 + 6 * 28 + 13 =
  // 185.
  EXPECT_EQ(p, hirc->size());
  return r;
}

// Accepts one exact header of 52 bytes and counts the 16-bit samples behind it; anything else
// gives no value. With 9600 data bytes the RIFF size is 9644, the file 9652 bytes and the answer
// 4800.
std::optional<std::size_t> pcm_wem_samples(const Bytes& w) {
  if (w.size() < 52) return std::nullopt;
  if (std::memcmp(w.data(), "RIFF", 4) || std::memcmp(w.data() + 8, "WAVEfmt ", 8) || std::memcmp(w.data() + 44, "data", 4))
    return std::nullopt;
  const std::uint32_t n = get32(w.data() + 48);
  if (get32(w.data() + 4) != 44 + n || get32(w.data() + 16) != 24 || get32(w.data() + 24) != 24000 ||
      get32(w.data() + 40) != 0x4101 || w[20] != 0xFE || w[21] != 0xFF || w.size() != 52 + n)
    return std::nullopt;
  return n / 2;
}

// Binary mode keeps line-end bytes unchanged on Windows. A file that can't be opened reads as
// empty, so comparing two missing files would succeed.
Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace kestrom::studio::test
