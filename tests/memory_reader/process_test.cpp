/*
 * Checks the lowest layers of reading another process: which pointers count as valid, exact reads,
 * string decoding, and how a pid is found, chosen and opened. The memory is a MemoryImage, which a
 * test fills with put or write before calling the reader, and which can tell afterwards whether a
 * range was read. The string and digits-field tests run once for pointer width 8 and once for 4.
 * FakeSystem feeds pid discovery a process list, a probe and a manual clock, so a test ages a
 * result by advancing that clock and counts snapshots to see whether the old list was reused.
 */
#include "memory_reader/process.h"

#include <gtest/gtest.h>

#include "memory_image.h"
#include "memory_reader/diagnostics.h"

namespace kestrom::memreader {
namespace {

using fake_game::kStrings;
using fake_game::layout_for;
using test::MemoryImage;

TEST(PointerValidity, RangesOfBothWidths) {
  struct Case {
    std::uint64_t p;
    TargetBitness b;
    bool valid;
  };
  // Each limit is pinned from both sides. The lowest accepted value is 0x10000 for either width,
  // but the tops differ: 0x7FFFFFFF0000 is already refused for 64 bits, while 0x7FFF0000 itself
  // still passes for 32.
  const std::vector<Case> cases = {
      {0xFFFF, TargetBitness::Bits64, false},         {0x10000, TargetBitness::Bits64, true},
      {0x7FFFFFFEFFFF, TargetBitness::Bits64, true},  {0x7FFFFFFF0000, TargetBitness::Bits64, false},
      {0xFFFF, TargetBitness::Bits32, false},         {0x10000, TargetBitness::Bits32, true},
      {0x7FFF0000, TargetBitness::Bits32, true},      {0x7FFF0001, TargetBitness::Bits32, false},
      {0x100000000, TargetBitness::Bits32, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_pointer(c.p, c.b), c.valid) << std::hex << c.p;
}

TEST(TypedReads, RefuseLowAddressesZeroLengthAndShortReads) {
  MemoryImage img;
  img.add_region(0x1000, 0x1000);  // below 0x10000: must never be asked for
  img.add_region(0x20000, 0x1000);
  img.put<std::uint64_t>(0x20000, 0x1122334455667788ULL);
  // These are the last eight bytes of the region, which ends at 0x21000, so a whole pointer read
  // that touches the end must still succeed.
  img.put<std::uint64_t>(0x20FF8, 0x30000);
  std::uint8_t buf[16];
  EXPECT_FALSE(read_exact(img, 0x1000, buf, 8));
  EXPECT_FALSE(img.was_read(0x1000, 0x1000));
  EXPECT_FALSE(read_exact(img, 0x20000, buf, 0));
  EXPECT_FALSE(read_exact(img, 0x20FFC, buf, 8)) << "only 4 bytes are there";
  EXPECT_EQ(read_u64(img, 0x20000), 0x1122334455667788ULL);
  // Little-endian order: the first four bytes hold the low half of the 64-bit value.
  EXPECT_EQ(read_u32(img, 0x20000), 0x55667788u);
  // 0x30000 passes the range check but no region covers it, so here it is the read itself that
  // fails.
  EXPECT_FALSE(read_u64(img, 0x30000));
  // Pointers: whole and valid only.
  EXPECT_EQ(read_remote_pointer(img, 0x20FF8, TargetBitness::Bits64), 0x30000u);
  EXPECT_FALSE(read_remote_pointer(img, 0x20000, TargetBitness::Bits64)) << "beyond the 64-bit range";
  EXPECT_EQ(read_remote_pointer(img, 0x20004, TargetBitness::Bits32), 0x11223344u) << "4 bytes for a 32-bit target";
  // The read succeeds, but 0x80000000 is above the 32-bit limit of 0x7FFF0000, so no pointer may
  // come back.
  img.put<std::uint32_t>(0x20200, 0x80000000u);
  EXPECT_FALSE(read_remote_pointer(img, 0x20200, TargetBitness::Bits32));
  img.put<std::uint32_t>(0x20100, 0x7FFF0000);
  EXPECT_EQ(read_remote_pointer(img, 0x20100, TargetBitness::Bits32), 0x7FFF0000u);
}

TEST(GameStrings, DecodeRulesForBothWidths) {
  // Expected text per string object of the layout (none = no text).
  const std::vector<std::optional<std::string>> expected = {
      "Player_1", "A_long_player_name_26chars", "", std::nullopt, std::nullopt, "\xD0\xA2\xD0\xB0\xD0\xBD\xD0\xBA",
      "fifteen_chars__"};
  // The loop below indexes the list by string number, so a wrong length has to stop the test here
  // rather than run past the end. An empty string in the list is a decoded text of length 0;
  // nullopt means that decoding was refused.
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(fake_game::kStringCount));
  for (int width : {8, 4}) {
    auto l = layout_for(width);
    auto img = MemoryImage::from_layout(l);
    TargetBitness b = width == 8 ? TargetBitness::Bits64 : TargetBitness::Bits32;
    for (int i = 0; i < fake_game::kStringCount; ++i)
      EXPECT_EQ(read_game_string(img, l.string_object(i), b), expected[i]) << "width " << width << " string " << i;
  }
}

TEST(GameStrings, SizeAndCapacityLimits) {
  struct Case {
    std::uint64_t size, capacity;
    bool heap;
    std::optional<std::string> text;
  };
  // The heap flag only tells the test what to put in the first bytes of the object; the decoder
  // has to choose by capacity alone. The two places hold different text, so a wrong choice between
  // inline and pointer shows up as "xyz" against "abc". In the 257 row the pointer and the size
  // are good, which leaves the capacity as the reason for refusal.
  const std::vector<Case> cases = {
      {0, 1, false, ""},
      {3, 2, false, std::nullopt},  // size above capacity
      {3, 257, true, std::nullopt},
      {3, 256, true, "abc"},
      {3, 15, false, "xyz"},  // inline at capacity 15
      {3, 16, true, "abc"},   // behind the pointer at capacity 16
  };
  MemoryImage img;
  img.add_region(0x40000, 0x1000);
  const char chars[] = "abc";
  img.write(0x40800, chars, 3);
  for (const auto& c : cases) {
    // The 64-bit string object: inline characters or a pointer at offset 0, the size at 16 and the
    // capacity at 24.
    std::uint8_t obj[32] = {};
    if (c.heap) {
      std::uint64_t p = 0x40800;
      std::memcpy(obj, &p, 8);
    } else {
      std::memcpy(obj, "xyz", 3);
    }
    std::memcpy(obj + 16, &c.size, 8);
    std::memcpy(obj + 24, &c.capacity, 8);
    EXPECT_EQ(decode_game_string_64(img, obj), c.text) << c.size << "/" << c.capacity;
  }
}

TEST(PointerFields, KeepsInputOrderAndSkipsBadObjects) {
  MemoryImage img;
  img.add_region(0x50000, 0x1000);
  img.put<std::uint64_t>(0x50000 + 8, 0x50800);
  img.put<std::uint64_t>(0x50100 + 8, 0x7);  // not a valid pointer
  img.put<std::uint64_t>(0x50200 + 8, 0x50900);
  // Deliberately not in address order. 0x50100 holds the value 7, below the valid range, and
  // 0x90000 lies in no region; both drop out without ending the walk, and the two good objects
  // keep their places.
  const std::vector<std::uint64_t> objects = {0x50200, 0x50100, 0x90000, 0x50000};
  auto got = collect_pointer_fields(img, objects, 8, TargetBitness::Bits64);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{0x50200, 0x50900}, {0x50000, 0x50800}};
  EXPECT_EQ(got, want);
}

TEST(NumericText, FindsTheDigitsFieldOfTheTypedObject) {
  for (int width : {8, 4}) {
    auto l = layout_for(width);
    auto img = MemoryImage::from_layout(l);
    TargetBitness b = width == 8 ? TargetBitness::Bits64 : TargetBitness::Bits32;
    // Three pointers' worth at either width, passed as the distance between the array's begin and
    // end, so the array has one element. One byte more, 25 or 13, is no longer a whole number of
    // elements.
    std::uint64_t element = width == 8 ? 24 : 12;
    auto found = find_numeric_text_object(img, b, l.vtable(fake_game::Cls::Control), l.numeric_array(),
                                          l.numeric_array() + element);
    ASSERT_TRUE(found) << width;
    EXPECT_EQ(found->object, l.numeric_object(1));
    EXPECT_EQ(found->text_offset, 40u);
    // An array length that is not whole elements, or of the wrong type: none.
    EXPECT_FALSE(find_numeric_text_object(img, b, l.vtable(fake_game::Cls::Control), l.numeric_array(),
                                          l.numeric_array() + element + 1));
    EXPECT_FALSE(find_numeric_text_object(img, b, l.vtable(fake_game::Cls::HeapOnly), l.numeric_array(),
                                          l.numeric_array() + element));
  }
}

TEST(ExecutableNames, UnitByUnitAsciiFold) {
  const std::vector<std::string> names = {"wotblitz.exe", "game.exe"};
  struct Case {
    std::u16string name;
    bool match;
  };
  // The comparison has to work on whole UTF-16 units. In the last row the final unit is 0x165,
  // whose low byte 0x65 is 'e', so cutting units down to bytes would wrongly match. The row with
  // the trailing space shows that a matching beginning is not enough.
  const std::vector<Case> cases = {
      {u"wotblitz.exe", true}, {u"WoTBlitz.EXE", true}, {u"game.exe", true},      {u"wotblitz.ex", false},
      {u"wotblitz.exe ", false}, {u"wötblitz.exe", false}, {u"", false},
      {std::u16string(u"wotblitz.ex") + char16_t(u'e' + 0x100), false},  // folds to 'e' only below 128
  };
  for (const auto& c : cases) EXPECT_EQ(is_game_executable_name(c.name, names), c.match);
}

// The callbacks of the backend hold a pointer to this object, so it must outlive the PidDiscovery
// built from it and stay where it is. In return, a test can change entries, alive or
// snapshot_fails between two calls of find and the next call sees it.
struct FakeSystem {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::vector<platform::ProcessEntry> entries;
  bool snapshot_fails = false;
  int snapshots = 0;
  std::vector<std::uint32_t> alive;

  DiscoveryBackend backend() {
    DiscoveryBackend b;
    b.snapshot = [this]() -> std::optional<std::vector<platform::ProcessEntry>> {
      // Counted before the failure check, so failed snapshots are in the total too.
      ++snapshots;
      if (snapshot_fails) return std::nullopt;
      return entries;
    };
    b.probe = [this](std::uint32_t pid) { return std::find(alive.begin(), alive.end(), pid) != alive.end(); };
    b.names = [] { return std::vector<std::string>{"wotblitz.exe"}; };
    b.clock = clock;
    return b;
  }
};

TEST(PidDiscovery, ReusesTheListWhileFreshAndEveryPidOpens) {
  FakeSystem sys;
  sys.entries = {{7, u"wotblitz.exe"}, {0, u"wotblitz.exe"}, {9, u"other.exe"}, {5, u"WOTBLITZ.EXE"}, {7, u"wotblitz.exe"}};
  sys.alive = {5, 7};
  PidDiscovery d(sys.backend());
  EXPECT_EQ(d.find(), (std::vector<std::uint32_t>{7, 5})) << "snapshot order, no zero, no duplicate";
  sys.clock->advance(std::chrono::milliseconds(1199));
  EXPECT_EQ(d.find(), (std::vector<std::uint32_t>{7, 5}));
  EXPECT_EQ(sys.snapshots, 1);
  // 1199 ms was still fresh, so the list turns stale at exactly 1200 ms.
  sys.clock->advance(std::chrono::milliseconds(1));  // 1.2 s: stale
  d.find();
  EXPECT_EQ(sys.snapshots, 2);
  // A listed pid that ends: the probe fails and a new snapshot drops it.
  sys.alive = {5};
  // The clock has not moved since the second snapshot, so the list is still fresh by age. Only the
  // failed probe of pid 7 can cause the third one.
  sys.entries = {{5, u"wotblitz.exe"}};
  EXPECT_EQ(d.find(), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(sys.snapshots, 3);
}

TEST(PidDiscovery, HoldsAnEmptyResultForOneSecond) {
  FakeSystem sys;
  PidDiscovery d(sys.backend());
  EXPECT_TRUE(d.find().empty());
  sys.entries = {{3, u"wotblitz.exe"}};
  sys.alive = {3};
  // The game is running by now, but the empty result is held until a full 1000 ms have passed, so
  // it stays unseen at 999.
  sys.clock->advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(d.find().empty());
  EXPECT_EQ(sys.snapshots, 1);
  sys.clock->advance(std::chrono::milliseconds(1));
  EXPECT_EQ(d.find(), (std::vector<std::uint32_t>{3}));
  // A failed snapshot is an empty result, held the same way; a reset forgets it.
  sys.snapshot_fails = true;
  // Without the reset, pid 3 would be returned from the fresh list and the failing snapshot would
  // not be reached.
  d.reset();
  EXPECT_TRUE(d.find().empty());
  // Snapshots work again, but time has stood still, so the held empty result answers. The total of
  // three is the first call, the one after a second and the one after the reset.
  sys.snapshot_fails = false;
  EXPECT_TRUE(d.find().empty());
  EXPECT_EQ(sys.snapshots, 3);
}

// The second argument wins only if it is in the list. 4 and 0 are not, so the first pid is taken;
// an empty list gives nothing even with an owner.
TEST(PidChoice, WindowOwnerElseFirst) {
  EXPECT_EQ(choose_game_pid({}, 5), std::nullopt);
  EXPECT_EQ(choose_game_pid({8}, 5), 8u);
  EXPECT_EQ(choose_game_pid({8, 5, 9}, 5), 5u);
  EXPECT_EQ(choose_game_pid({8, 5, 9}, 4), 8u);
  EXPECT_EQ(choose_game_pid({8, 5, 9}, 0), 8u);
}

TEST(GameHandleCache, ReusesHandlesAndCountsRefusedOpens) {
  int opens = 0;
  std::uint32_t refuse_with = platform::kErrorAccessDenied;
  Opener opener = [&](std::uint32_t pid, std::uint32_t access)
      -> std::expected<std::unique_ptr<Handle>, std::uint32_t> {
    ++opens;
    EXPECT_EQ(access, platform::kProcessQueryInformation | platform::kProcessVmRead);
    if (pid == 66) return std::unexpected(refuse_with);
    return std::unique_ptr<Handle>(std::make_unique<MemoryImage>(pid));
  };
  GameHandleCache cache(platform::kProcessQueryInformation | platform::kProcessVmRead, opener);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.acquire(66), nullptr);
  // The diagnostics are read through a free function, not from the cache, so the streak of 3 also
  // relies on it having been zero when this test began.
  auto d = read_diagnostics();
  EXPECT_EQ(d.access_denied_streak, 3u);
  EXPECT_EQ(d.last_open_error, platform::kErrorAccessDenied);
  refuse_with = 0;  // no reason given: the last known error stays
  EXPECT_EQ(cache.acquire(66), nullptr);
  EXPECT_EQ(read_diagnostics().last_open_error, platform::kErrorAccessDenied);

  const Handle* h = cache.acquire(10);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->pid(), 10u);
  d = read_diagnostics();
  // One successful open clears both the streak and the error kept from the refusals.
  EXPECT_EQ(d.access_denied_streak, 0u);
  EXPECT_EQ(d.last_open_error, 0u);
  int before = opens;
  // The same pointer has to come back, and the unchanged count of opens shows that the opener was
  // not called again.
  EXPECT_EQ(cache.acquire(10), h) << "same pid: the open handle is reused";
  EXPECT_EQ(opens, before);
  EXPECT_EQ(cache.acquire(11)->pid(), 11u);
  cache.reset();
  EXPECT_FALSE(cache.is_open());
}

}  // namespace
}  // namespace kestrom::memreader
