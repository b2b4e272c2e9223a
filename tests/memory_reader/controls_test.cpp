/*
 * Checks how control names, child lists, paths, layout records and rectangles are read out of an
 * in-memory game image. Most cases fill the image with the fake game's layout builder and compare
 * results with addresses the same layout reports. The rest write raw records or overwrite single
 * fields to reach a limit. Bitness is passed to the tree readers explicitly, so it has to match
 * the width the image was built with.
 */
#include "memory_reader/interface/controls.h"

#include <gtest/gtest.h>

#include "memory_image.h"

namespace kestrom::memreader {
namespace {

using test::MemoryImage;

TEST(Controls, TreeWalkAndRectangleOfBothWidths) {
  for (int width : {8, 4}) {
    auto l = fake_game::layout_for(width);
    auto img = MemoryImage::from_layout(l);
    TargetBitness b = width == 8 ? TargetBitness::Bits64 : TargetBitness::Bits32;
    EXPECT_EQ(read_control_name(img, l.control(3), b), "ears");
    EXPECT_EQ(read_child_list(img, l.control(1), b), (std::vector<std::uint64_t>{l.control(3), l.control(4)}));
    EXPECT_TRUE(read_child_list(img, l.control(5), b).empty()) << "leaf";
    EXPECT_EQ(find_control_by_path(img, l.control(0), {}, b), l.control(0));
    EXPECT_EQ(find_control_by_path(img, l.control(0), {"hud", "minimap"}, b), l.control(4));
    EXPECT_FALSE(find_control_by_path(img, l.control(0), {"hud", "Minimap"}, b)) << "byte for byte";
    // Control 1 has its record at the usual offset and control 5 at another one, so a lookup that
    // tried only the usual offset would fail on the second.
    auto usual = find_layout_record(img, l.control(1), b);
    ASSERT_TRUE(usual);
    EXPECT_EQ(usual->offset, l.usual_layout_offset());
    EXPECT_FLOAT_EQ(usual->record.scale_x(), 2);
    auto moved = find_layout_record(img, l.control(5), b);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->offset, l.elsewhere_layout_offset());
    // Pivot 0.5 of a 64 x 64 control inside "hud" (scale 2) at (10, 0).
    std::vector<ChainEntry> chain = {{l.control(0), l.layout_offset(0)}, {l.control(1), l.layout_offset(1)},
                                     {l.control(4), l.layout_offset(4)}};
    // The chain runs from the outermost control inwards. Here x = 10 + 200 - 64 = 146 and y = 100
    // - 64 = 36.
    auto rect = read_control_rect(img, chain);
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ(rect->x, 10 + 100 * 2 - 0.5f * 64 * 2);
    EXPECT_FLOAT_EQ(rect->y, 0 + 50 * 2 - 0.5f * 64 * 2);
    EXPECT_FLOAT_EQ(rect->width, 128);
    EXPECT_FALSE(read_control_rect(img, {}));
    // Control 5 keeps its record elsewhere. One bad link voids the whole rectangle instead of
    // giving that of the valid links before it.
    chain.push_back({l.control(5), l.usual_layout_offset()});  // the wrong record
    EXPECT_FALSE(read_control_rect(img, chain));
  }
}

TEST(Controls, TwoLevelChainFromTheDescription) {
  MemoryImage img;
  img.add_region(0x100000, 0x1000);
  const float outer[10] = {10, 0, 100, 100, 2, 2, 0, 0, 0, 30};
  const float inner[10] = {5, 0, 10, 10, 1, 1, 0, 0, 0, 30};
  img.write(0x100000, outer, 40);
  img.write(0x100100, inner, 40);
  // Offset 0 makes each address the record itself. The outer scale of 2 applies to the inner
  // position and size: x = 10 + 5 * 2 = 20, width = 10 * 1 * 2 = 20.
  const ChainEntry chain[] = {{0x100000, 0}, {0x100100, 0}};
  auto rect = read_control_rect(img, chain);
  ASSERT_TRUE(rect);
  EXPECT_FLOAT_EQ(rect->x, 20);
  EXPECT_FLOAT_EQ(rect->width, 20);
}

TEST(Controls, LayoutRecordAcceptance) {
  // Each case starts from a fresh valid record, so the one changed field alone decides the result.
  auto base = [] { return LayoutRecord{{1, 2, 3, 4, 1, 1, 0, 0, 0, 30}}; };
  struct Case {
    int index;
    float value;
    bool valid;
  };
  // NaN compares false with everything, so a check that only rejects values below or above a limit
  // would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {9, 30.0005f, true}, {9, 30.002f, false}, {0, 32768, true},  {0, -32768.5f, false}, {2, -1, false},
      {4, 0.05f, true},    {4, 0.04f, false},   {5, 20.5f, false}, {6, -2, true},         {7, 3.1f, false},
      {8, inf, false},     {1, nan, false},     {8, -5, true},
  };
  for (const auto& c : cases) {
    LayoutRecord r = base();
    r.v[static_cast<std::size_t>(c.index)] = c.value;
    EXPECT_EQ(is_valid_layout_record(r), c.valid) << c.index << " = " << c.value;
  }
}

TEST(Controls, ChildCountsAndNamesAtTheirLimits) {
  auto l = fake_game::layout_for(8);
  auto img = MemoryImage::from_layout(l);
  const auto b = TargetBitness::Bits64;
  const std::uint64_t root = l.control(0);
  for (std::uint64_t count : {0, 129}) {
    img.put<std::uint64_t>(root + 128, count);
    EXPECT_TRUE(read_child_list(img, root, b).empty()) << count;
  }
  // 128 is the largest count accepted. It only caps the walk: the root's ring still yields its two
  // children.
  img.put<std::uint64_t>(root + 128, 128);
  EXPECT_EQ(read_child_list(img, root, b).size(), 2u) << "the ring ends at its head";

  // 64 bytes without a NUL are the whole name; bad UTF-8 is none; a name at the end of
  // readable memory (fewer than 64 bytes left) is none.
  std::string long_name(64, 'n');
  img.write(l.control_name(2), long_name.data(), 64);
  // A non-zero byte after the 64th shows that the length limit, not a terminator, ends the name.
  img.put<std::uint8_t>(l.control_name(2) + 64, 'x');
  EXPECT_EQ(read_control_name(img, l.control(2), b), long_name);
  img.put<std::uint8_t>(l.control_name(2) + 3, 0xFF);
  EXPECT_FALSE(read_control_name(img, l.control(2), b));
  // Repoints the name to 10 bytes before the heap's end, so a 64-byte read comes back short.
  img.put<std::uint64_t>(l.control(2) + 80, l.heap_base + l.heap_size - 10);
  EXPECT_FALSE(read_control_name(img, l.control(2), b));
}

}  // namespace
}  // namespace kestrom::memreader
