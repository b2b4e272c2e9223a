/*
 * Checks how a project's clips are put into a stock voiceover bank: which media each clip
 * replaces, what stays byte for byte, and which inputs are refused with which message. Built makes
 * a small stock bank in a DVPL wrapper and passes it to studio_build_bank_from with a matching
 * event index; the result is parsed again and compared with WEMs rendered from the same clips. The
 * failure tests damage one place in the raw bank and wrap it afresh, so that the wrapper itself
 * stays valid and the bank parser has to find the fault. The last test goes through
 * studio_build_bank, which looks for the game's files itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "soundpack_studio/bank/bank_builder.h"
#include "soundpack_studio/audio/render.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/dvpl.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;
using test::Bytes;

namespace {

// Builds the event index the builder expects, from the same events as the stock bank, so names and
// ids agree. An event without media gets no entry.
EventMediaMap map_of(const std::vector<test::StockEvent>& events) {
  EventMediaMap m;
  for (const auto& e : events)
    for (const auto& x : e.media) m[e.name].push_back({x.name, x.id});
  return m;
}

// The bytes expected in the bank for a clip: rendered with the clip's own gain and wrapped as PCM.
// Comparisons against it are exact, so rendering has to be repeatable.
Bytes wem_of(const StudioClip& c) { return studio_pcm_wem(studio_render_clip(c, c.meta.gain_db)); }

// A stock bank of 4 events with 3 media of 100 bytes each. The order of the members matters: stock
// is made from events, and members are initialised in the order they are declared.
struct Built {
  std::vector<test::StockEvent> events = test::stock_events(4, 3, 100);
  Bytes stock = test::dvpl_stored(test::stock_bank(events));
  Result<Bytes> build(const StudioProject& p, UiLanguage l = UiLanguage::english) {
    return studio_build_bank_from(stock, map_of(events), p, l);
  }
  std::uint32_t id(std::size_t event, std::size_t slot) const { return events[event].media[slot].id; }
};

}  // namespace

TEST(StudioBankBuilder, WemHeader) {
  const Bytes w = studio_pcm_wem(std::vector<float>{0.5f, -2.0f});
  // A 52-byte header plus two samples of 2 bytes.
  ASSERT_EQ(w.size(), 56u);
  EXPECT_EQ(test::pcm_wem_samples(w), 2u);
  // The samples are little-endian: 00 40 is 0x4000, and 01 80 is 0x8001, which is -32767 because
  // -2.0 is clamped to -1 first.
  EXPECT_EQ(w[52], 0x00);
  EXPECT_EQ(w[53], 0x40);  // 16384
  EXPECT_EQ(w[54], 0x01);
  EXPECT_EQ(w[55], 0x80);  // -32767
}

TEST(StudioBankBuilder, OneClipFillsEveryVariantStoredOnce) {
  Built b;
  StudioProject p;
  const StudioClip clip = test::tone_clip("a", 440, 3000);
  // The clip names no slot, so it is repeated for all three variants of the event.
  p.events[b.events[1].name] = {clip};
  auto out = b.build(p);
  ASSERT_TRUE(out) << out.error().message;
  // The last 20 bytes are the DVPL footer; the bank check takes the bare bank.
  EXPECT_FALSE(soundpacks::wwise_bank_check(std::span(*out).first(out->size() - 20)));
  auto r = test::read_built_bank(*out);
  ASSERT_TRUE(r);
  const Bytes wem = wem_of(clip);
  // A set, so three DIDX entries that point at the same bytes leave a single offset.
  std::set<std::uint32_t> offsets;
  for (std::size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(r->medium(b.id(1, s)), wem);
    for (const auto& e : r->didx)
      if (e.id == b.id(1, s)) offsets.insert(e.offset);
  }
  EXPECT_EQ(offsets.size(), 1u);  // stored once
  // Every other medium is the stock one, in the stock order.
  ASSERT_EQ(r->didx.size(), 12u);
  for (std::size_t e = 0; e < 4; ++e)
    for (std::size_t s = 0; s < 3; ++s) {
      // Entries lie event by event with three media each, so medium s of event e is entry e * 3 +
      // s.
      EXPECT_EQ(r->didx[e * 3 + s].id, b.id(e, s));
      if (e != 1) {
        EXPECT_EQ(r->medium(b.id(e, s)), b.events[e].media[s].bytes);
      }
    }
  // Sound objects: replaced sources read PCM and the WEM's size, the others are untouched.
  for (const auto& s : r->sounds) {
    const bool replaced = s.source == b.id(1, 0) || s.source == b.id(1, 1) || s.source == b.id(1, 2);
    EXPECT_EQ(s.plugin, replaced ? kPcmPluginId : 0x00040001u);
    EXPECT_EQ(s.size, replaced ? wem.size() : 100u);
  }
  // Chunks other than the three keep their bytes and order.
  const auto stock = test::read_built_bank(b.stock);
  ASSERT_EQ(r->chunks.size(), stock->chunks.size());
  for (std::size_t i = 0; i < r->chunks.size(); ++i) {
    EXPECT_EQ(r->chunks[i].first, stock->chunks[i].first);
    // DIDX, DATA and HIRC are left out because a replacement has to change offsets, bytes and
    // Sound objects there.
    if (r->chunks[i].first == "BKHD" || r->chunks[i].first == "STID") {
      EXPECT_EQ(r->chunks[i].second, stock->chunks[i].second);
    }
  }
}

TEST(StudioBankBuilder, SlotsAndPool) {
  Built b;
  StudioProject p;
  const StudioClip A = test::tone_clip("A", 300, 2000, 1);
  const StudioClip B = test::tone_clip("B", 500, 2000);
  const StudioClip C = test::tone_clip("C", 700, 2000);
  const StudioClip beyond = test::tone_clip("D", 900, 2000, 3);
  // A asks for slot 1, counted from 0. B and C ask for none and take the free slots 0 and 2 in
  // their order, which gives B, A, C.
  p.events[b.events[0].name] = {A, B, C};
  p.events[b.events[2].name] = {beyond};  // only clip beyond the variants: stock kept
  // An event the index does not know is passed over as long as another event can be mapped; alone
  // it would fail the build, as the next test shows.
  p.events["not_in_the_index"] = {B};
  auto out = b.build(p);
  ASSERT_TRUE(out) << out.error().message;
  auto r = test::read_built_bank(*out);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->medium(b.id(0, 0)), wem_of(B));
  EXPECT_EQ(r->medium(b.id(0, 1)), wem_of(A));
  EXPECT_EQ(r->medium(b.id(0, 2)), wem_of(C));
  for (std::size_t s = 0; s < 3; ++s) EXPECT_EQ(r->medium(b.id(2, s)), b.events[2].media[s].bytes);
  // A later clip for the same slot replaces an earlier one.
  StudioClip A2 = test::tone_clip("A2", 800, 2000, 1);
  p.events[b.events[0].name] = {A, A2};
  auto again = b.build(p);
  ASSERT_TRUE(again);
  EXPECT_EQ(test::read_built_bank(*again)->medium(b.id(0, 1)), wem_of(A2));
  // Both clips are tied to slot 1, so no free clip is left for the others and slot 0 keeps its
  // stock sound.
  EXPECT_EQ(test::read_built_bank(*again)->medium(b.id(0, 0)), b.events[0].media[0].bytes);
}

TEST(StudioBankBuilder, Failures) {
  Built b;
  StudioProject p;
  p.events[b.events[0].name] = {test::tone_clip("a", 440, 1000)};
  StudioProject unknown;
  unknown.events["ingame_voice_notifications_VO_radioman_killed"] = {test::tone_clip("a", 440, 1000)};
  EXPECT_EQ(b.build(unknown).error().message, "Could not map custom events to the base voiceover bank.");
  EXPECT_EQ(b.build(unknown, UiLanguage::russian).error().message, "Не удалось сопоставить события с базовым банком озвучки.");

  const Bytes raw = test::stock_bank(b.events);
  auto compressed = test::dvpl_lz4(std::string(raw.begin(), raw.end()));
  EXPECT_EQ(studio_build_bank_from(compressed, map_of(b.events), p, UiLanguage::english).error().message,
            "Compressed base voiceover bank is not supported");
  Bytes broken = b.stock;
  // One flipped bit in the payload is enough for the wrapper to be refused.
  broken[5] ^= 1;
  EXPECT_EQ(studio_build_bank_from(broken, map_of(b.events), p, UiLanguage::english).error().message,
            "Base voiceover bank is not a valid DVPL");
  // Only the four letters of the tag change. The size behind them stays right, so the walk over
  // the chunks still reaches the end and the single fault is the missing chunk.
  auto without = [&](const char* tag) {
    Bytes bank = raw;
    const auto at = std::search(bank.begin(), bank.end(), tag, tag + 4);
    std::copy_n("JUNK", 4, at);
    return test::dvpl_stored(bank);
  };
  for (const char* tag : {"DIDX", "DATA", "HIRC"})
    EXPECT_EQ(studio_build_bank_from(without(tag), map_of(b.events), p, UiLanguage::english).error().message,
              std::string(tag) + " chunk missing");
  Bytes overrun = raw;
  // STID is the last chunk, with 24 bytes of content, and its little-endian size sits in the 4
  // bytes before that. Setting the lowest and highest byte makes it 0x0F0000FF, far past the end
  // of the bank.
  overrun[raw.size() - 24 - 4] = 0xFF;  // STID's size
  overrun[raw.size() - 24 - 1] = 0x0F;
  EXPECT_EQ(studio_build_bank_from(test::dvpl_stored(overrun), map_of(b.events), p, UiLanguage::english).error().message,
            "Corrupted base BNK chunks");
  Bytes bad_didx = raw;
  const auto didx = std::search(bad_didx.begin(), bad_didx.end(), "DIDX", "DIDX" + 4) - bad_didx.begin();
  // The 8 bytes are the chunk's tag and size. Each entry is 12 bytes of id, offset and size, so
  // this is the size of entry 5: it goes from 100 to 65535, more than the DATA chunk holds. The
  // event being replaced is another one, so entries that are only copied are checked too.
  bad_didx[static_cast<std::size_t>(didx) + 8 + 12 * 5 + 8] = 0xFF;
  bad_didx[static_cast<std::size_t>(didx) + 8 + 12 * 5 + 9] = 0xFF;
  EXPECT_EQ(studio_build_bank_from(test::dvpl_stored(bad_didx), map_of(b.events), p, UiLanguage::english).error().message,
            "Base DIDX entry out of bounds");
}

// The index names the event's media, but the bank's DIDX holds none of them: the build must
// not hand back the stock bank as if it were the user's pack.
TEST(StudioBankBuilder, NothingReplacedIsAFailure) {
  Built b;
  StudioProject p;
  p.events[b.events[0].name] = {test::tone_clip("a", 440, 1000)};
  EventMediaMap elsewhere;
  // The event name is known but the id is in no DIDX entry, so the mapping succeeds and the
  // replacement finds nothing.
  elsewhere[b.events[0].name] = {{"x.wem", 424242}};
  auto out = studio_build_bank_from(b.stock, elsewhere, p, UiLanguage::english);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "Could not map custom events to the base voiceover bank.");
}

// A damaged stock HIRC that lacks the Sound object of a replaced medium would leave that
// medium's old codec and size in place: the build refuses instead of reporting success.
TEST(StudioBankBuilder, ReplacedMediumWithoutItsSoundObjectIsRefused) {
  Built b;
  StudioProject p;
  p.events[b.events[0].name] = {test::tone_clip("a", 440, 1000)};
  // The undamaged bank builds, so the refusals below come from the damage alone.
  ASSERT_TRUE(b.build(p));
  const Bytes raw = test::stock_bank(b.events);
  const auto hirc = static_cast<std::size_t>(std::search(raw.begin(), raw.end(), "HIRC", "HIRC" + 4) - raw.begin());
  struct Row {
    const char* name;
    std::function<void(Bytes&)> damage;
  } rows[] = {
      // The count stops the walk after the event's first two Sound objects.
      {"object count too small", [&](Bytes& bank) { bank[hirc + 8] = 2, bank[hirc + 9] = bank[hirc + 10] = bank[hirc + 11] = 0; }},
      // The event's third Sound object no longer reads as one.
      {"Sound object retyped", [&](Bytes& bank) {
         // The objects start after the chunk's tag, size and object count, 12 bytes in. Each has a
         // type byte and a 4-byte size before its content, so a step is 5 plus the size. Two steps
         // reach the third object; reading the low two bytes of the size is enough for objects
         // this small.
         std::size_t at = hirc + 12;
         for (int i = 0; i < 2; ++i) at += 5 + (bank[at + 1] | (bank[at + 2] << 8));
         bank[at] = 7;
       }},
  };
  for (const auto& r : rows) {
    Bytes bank = raw;
    r.damage(bank);
    auto out = studio_build_bank_from(test::dvpl_stored(bank), map_of(b.events), p, UiLanguage::english);
    ASSERT_FALSE(out) << r.name;
    // The message names the third medium, the only one of the event whose Sound object cannot be
    // found in either case.
    EXPECT_EQ(out.error().message, "Base HIRC has no Sound object for replaced media " + std::to_string(b.id(0, 2))) << r.name;
  }
}

TEST(StudioBankBuilder, NoClipsComesFirst) {
  TempDir tmp;
  soundpacks::GameClientInstall nowhere;
  nowhere.folder = tmp / "none";
  StudioProject p;
  // An event with an empty clip list counts as no clips. The game folder does not exist either, so
  // the message shows which check runs first.
  p.events["e"] = {};
  EXPECT_EQ(studio_build_bank(tmp / "d", nowhere, p, "ru", UiLanguage::english).error().message,
            "Add at least one clip to an event before building.");
  EXPECT_EQ(studio_build_bank(tmp / "d", nowhere, p, "ru", UiLanguage::ukrainian).error().message,
            "Додайте хоча б одну фразу до події перед складанням.");
  // With a clip present the same call gets past that check and now reports the missing folder.
  p.events["e"] = {test::tone_clip("a", 440, 1000)};
  EXPECT_EQ(studio_build_bank(tmp / "d", nowhere, p, "ru", UiLanguage::english).error().message,
            "WwiseSound folder not found");
}

}  // namespace kestrom::studio
