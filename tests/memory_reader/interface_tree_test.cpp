// Label numbers and the game's quest containers, read from an in-memory image.
#include <gtest/gtest.h>

#include <cstring>

#include "memory_image.h"
#include "memory_reader/interface/interface_tree.h"
#include "memory_reader/battle/markers.h"
#include "memory_reader/battle/quests_panel.h"

namespace kestrom::quests_hud {
namespace {

// A game without the quest, HUD and text classes is looked through once per process, not at
// every pass; another process is looked through again.
TEST(HudClasses, MissingClassesAreRememberedPerProcess) {
  reset_hud_caches();
  test::MemoryImage game(71);
  game.add_region(0x10000, 0x10000);
  const std::uint64_t before = hud_class_lookups();
  EXPECT_FALSE(lookup_hud_classes(game, 71));
  EXPECT_FALSE(lookup_hud_classes(game, 71));
  EXPECT_EQ(hud_class_lookups(), before + 1);
  test::MemoryImage other(72);
  other.add_region(0x10000, 0x10000);
  EXPECT_FALSE(lookup_hud_classes(other, 72));
  EXPECT_EQ(hud_class_lookups(), before + 2);
  reset_hud_caches();
}


constexpr std::uint64_t kBase = 0x20000000;
constexpr std::uint64_t kTextVtable = 0x30001000;

// A text component at kBase holding `text` inline at +88 (64-bit).
void put_label(test::MemoryImage& img, const std::string& text) {
  img.put<std::uint64_t>(kBase, kTextVtable);
  char chars[16] = {};
  std::memcpy(chars, text.data(), text.size());
  img.write(kBase + 88, chars, 16);
  img.put<std::uint64_t>(kBase + 88 + 16, text.size());
  img.put<std::uint64_t>(kBase + 88 + 24, 15);
}

TEST(LabelNumberTest, DigitsOnly) {
  struct Case {
    std::string text;
    bool empty_is_zero;
    std::optional<std::uint32_t> value;
  };
  const std::vector<Case> cases = {
      {"12 345", false, 12345u},       {"00012", false, 12u},     {"4294967295", false, 4294967295u},
      {"4294967296", false, std::nullopt}, {"", true, 0u},          {"", false, std::nullopt},
      {"x", true, 0u},                 {"x", false, std::nullopt}, {"1/3", false, 13u},
  };
  for (const auto& c : cases) {
    test::MemoryImage img;
    img.add_region(kBase, 0x1000);
    put_label(img, c.text);
    NumberTextCache cache{true, kBase, 88};
    EXPECT_EQ(read_number_text(img, 0, cache, kTextVtable, memreader::TargetBitness::Bits64, c.empty_is_zero), c.value)
        << '"' << c.text << '"';
    EXPECT_TRUE(cache.found) << "a component that still checks out is kept";
  }
}

TEST(LabelNumberTest, ComponentThatChangedTypeIsDropped) {
  test::MemoryImage img;
  img.add_region(kBase, 0x1000);
  put_label(img, "7");
  img.put<std::uint64_t>(kBase, kTextVtable + 8);
  NumberTextCache cache{true, kBase, 88};
  EXPECT_FALSE(read_number_text(img, 0, cache, kTextVtable, memreader::TargetBitness::Bits64, true));
  EXPECT_FALSE(cache.found);
}

// Containers of the game's standard library, 32-bit layout.
TEST(QuestContainerTest, CapsAndRepeats) {
  using memreader::TargetBitness;
  test::MemoryImage img(1, true);
  img.add_region(kBase, 0x4000);
  // A list of three nodes through its head at kBase.
  const std::uint64_t head = kBase, n[3] = {kBase + 0x20, kBase + 0x40, kBase + 0x60};
  img.put<std::uint32_t>(head, static_cast<std::uint32_t>(n[0]));
  for (int i = 0; i < 3; ++i) {
    img.put<std::uint32_t>(n[i], static_cast<std::uint32_t>(i < 2 ? n[i + 1] : head));
    img.put<std::uint32_t>(n[i] + 8, i == 2 ? 5u : 4u);
  }
  struct Case {
    std::uint64_t size;
    std::vector<std::uint32_t> values;
  };
  for (const auto& c : std::vector<Case>{{3, {4, 5}}, {1, {4, 5}}, {0, {}}, {33, {}}})
    EXPECT_EQ(read_int_list(img, head, c.size, TargetBitness::Bits32), c.values) << c.size;
  EXPECT_TRUE(read_int_list(img, 0x100, 3, TargetBitness::Bits32).empty()) << "head below the valid range";

  // A tree whose nodes point back at each other is walked once per node.
  const std::uint64_t th = kBase + 0x200, root = kBase + 0x220, left = kBase + 0x240;
  img.put<std::uint8_t>(th + 13, 1);
  img.put<std::uint32_t>(th + 4, static_cast<std::uint32_t>(root));
  img.put<std::uint32_t>(root, static_cast<std::uint32_t>(left));
  img.put<std::uint32_t>(root + 8, static_cast<std::uint32_t>(th));
  img.put<std::uint32_t>(root + 16, 9);
  img.put<std::uint32_t>(left, static_cast<std::uint32_t>(root));  // a loop back up
  img.put<std::uint32_t>(left + 8, static_cast<std::uint32_t>(th));
  img.put<std::uint32_t>(left + 16, 9);
  EXPECT_EQ(read_int_tree(img, th, 2, TargetBitness::Bits32), (std::vector<std::uint32_t>{9}));
}

TEST(MarkerPlacementTest, ChildInParentScale) {
  // A child at (10, 5) sized 30 x 20 with scale 2 and pivot 0.5 under a parent at
  // (100, 200) with scale 1.5.
  memreader::LayoutRecord r;
  r.v = {10, 5, 30, 20, 2, 2, 0.5f, 0.5f, 0, 30};
  const markers::PlacedChild p = markers::place_child(100, 200, 1.5f, 1.5f, r);
  EXPECT_FLOAT_EQ(p.sx, 3);
  EXPECT_FLOAT_EQ(p.x, 100 + 15 - 0.5f * 30 * 3);
  EXPECT_FLOAT_EQ(p.y, 200 + 7.5f - 0.5f * 20 * 3);
  EXPECT_FLOAT_EQ(p.w, 90);
  EXPECT_FLOAT_EQ(p.h, 60);
  r.v[4] = 0.01f;  // a scale of nothing keeps the parent's
  r.v[5] = 9;      // and a large one is held at 4
  const markers::PlacedChild q = markers::place_child(0, 0, 1.5f, 1.5f, r);
  EXPECT_FLOAT_EQ(q.sx, 1.5f);
  EXPECT_FLOAT_EQ(q.sy, 6);
}

}  // namespace
}  // namespace kestrom::quests_hud
