// Against the real stand-in game process: discovery by name, bitness, type lookups,
// strings, the control tree, scripted writes, and a game that is killed under the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/game_profile.h"
#include "fixtures/fake_game/layout.h"
#include "memory_reader/interface/controls.h"
#include "memory_reader/diagnostics.h"
#include "memory_reader/process.h"
#include "memory_reader/scan.h"
#include "platform/process/child_process.h"
#include "support/temp_dir.h"
#include "game_child.h"

namespace kestrom::memreader {
namespace {

using fake_game::Cls;

std::string decorated(Cls c) { return fake_game::decorated_name(c); }

using test::Variant;

class FakeGame : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    std::filesystem::path source = test::program_path(GetParam().program);
    if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is not built (32-bit needs g++-multilib)";
    // A name of its own, in mixed case.
    exe_ = test::install_game(source, dir_.path(), "FK", ".EXE");
    ASSERT_TRUE(test::start_game(exe_, {}, game_));
    pid_ = game_.pid;
    layout_ = fake_game::layout_for(GetParam().width);
    bits_ = GetParam().width == 8 ? TargetBitness::Bits64 : TargetBitness::Bits32;
  }
  void TearDown() override {
    game_.stop();
    set_game_profile_for_test(GameProfile::defaults());
    reset_all_caches();
  }

  bool poke(std::uint64_t address, const void* bytes, std::size_t n) { return game_.poke(address, bytes, n); }
  bool poke_pointer(std::uint64_t address, std::uint64_t value) {
    return poke(address, &value, static_cast<std::size_t>(GetParam().width));
  }

  test::TempDir dir_;
  std::filesystem::path exe_;
  test::Game game_;
  std::uint32_t pid_ = 0;
  fake_game::Layout layout_;
  TargetBitness bits_ = TargetBitness::Bits64;
};

TEST_P(FakeGame, FoundByNameWithItsBitnessAndClasses) {
  EXPECT_EQ(find_game_process_ids(), std::vector<std::uint32_t>{pid_});
  EXPECT_EQ(pick_game_pid(), pid_);

  GameHandleCache cache(platform::kProcessQueryInformation | platform::kProcessVmRead);
  const Handle* h = cache.acquire(pid_);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(read_diagnostics().last_open_error, 0u);
  EXPECT_EQ(bitness_of(*h), bits_);

  ModuleHint hint;
  for (Cls c : {Cls::TankPanelRandom, Cls::TankPanelTournament, Cls::Control})
    EXPECT_EQ(find_vtable_by_rtti_name(*h, decorated(c), bits_, hint), layout_.vtable(c)) << decorated(c);
  EXPECT_TRUE(hint.valid);
  EXPECT_FALSE(find_vtable_by_rtti_name(*h, decorated(Cls::SecondaryOnly), bits_, hint))
      << "only a locator of a base at offset 8";
  ModuleHint fresh;
  auto heap_only = find_vtable_by_rtti_name(*h, decorated(Cls::HeapOnly), bits_, fresh);
#ifdef _WIN32
  // The locator lies in the module, where a 64-bit lookup searches only image regions;
  // Windows sees the stand-in's module as private memory.
  EXPECT_FALSE(heap_only);
#else
  // Linux recognises the module by its PE header, as it does a game's module under Wine.
  EXPECT_EQ(h->query(layout_.image_base + 0x3000).value_or(platform::MemoryRegion{}).type, platform::kMemImage);
  EXPECT_EQ(heap_only, layout_.vtable(Cls::HeapOnly));
#endif

  auto panels = find_tank_panel_vtables(*h, pid_);
  ASSERT_TRUE(panels);
  EXPECT_EQ(panels->vtables,
            (std::vector<std::uint64_t>{layout_.vtable(Cls::TankPanelRandom), layout_.vtable(Cls::TankPanelTournament)}));
  EXPECT_EQ(panels->bitness, bits_);
  EXPECT_TRUE(read_diagnostics().panels_found);

  ObjectScanOptions opts;
  opts.upper_limit = scan_limit(bits_);
  auto objects = find_objects_with_vtable(*h, layout_.vtable(Cls::TankPanelRandom), bits_, opts);
  std::vector<std::uint64_t> want;
  for (int i = 0; i < fake_game::Layout::kRandomPanels; ++i) want.push_back(layout_.random_panel(i));
  EXPECT_EQ(objects, want) << "exactly the objects: no second copy anywhere in the game";
}

TEST_P(FakeGame, StringsControlsAndScriptedWrites) {
  auto opened = platform::open_process(pid_, platform::kProcessVmRead);
  ASSERT_TRUE(opened);
  const Handle& h = **opened;
  EXPECT_EQ(read_game_string(h, layout_.string_object(0), bits_), "Player_1");
  EXPECT_EQ(read_game_string(h, layout_.string_object(1), bits_), "A_long_player_name_26chars");
  EXPECT_EQ(read_game_string(h, layout_.string_object(3), bits_), std::nullopt);
  EXPECT_EQ(read_game_string(h, layout_.string_object(5), bits_), "\xD0\xA2\xD0\xB0\xD0\xBD\xD0\xBA");

  const std::uint64_t root = layout_.control(0);
  EXPECT_EQ(read_control_name(h, root, bits_), "root");
  EXPECT_EQ(read_child_list(h, root, bits_), (std::vector<std::uint64_t>{layout_.control(1), layout_.control(2)}));
  EXPECT_EQ(read_child_list(h, layout_.control(1), bits_).size(), 2u) << "count 3, ring of 2";
  auto left = find_control_by_path(h, root, {"hud", "ears", "left"}, bits_);
  ASSERT_EQ(left, layout_.control(5));
  auto rec = find_layout_record(h, *left, bits_);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->offset, layout_.elsewhere_layout_offset());
  std::vector<ChainEntry> chain;
  for (int i : {0, 1, 3, 5}) chain.push_back({layout_.control(i), layout_.layout_offset(i)});
  auto rect = read_control_rect(h, chain);
  ASSERT_TRUE(rect);
  EXPECT_FLOAT_EQ(rect->x, 28);
  EXPECT_FLOAT_EQ(rect->y, 16);
  EXPECT_FLOAT_EQ(rect->width, 150);
  EXPECT_FLOAT_EQ(rect->height, 60);

  // The game renames a control and drops a string's characters: the reader follows.
  ASSERT_TRUE(poke(layout_.control_name(2), "MENU", 4));
  EXPECT_EQ(find_control_by_path(h, root, {"MENU"}, bits_), layout_.control(2));
  EXPECT_FALSE(find_control_by_path(h, root, {"menu"}, bits_));
  ASSERT_TRUE(poke_pointer(layout_.string_object(1), 0x100));
  EXPECT_EQ(read_game_string(h, layout_.string_object(1), bits_), std::nullopt);
  // An unmapped address is no value.
  EXPECT_FALSE(read_u64(h, layout_.heap_base + layout_.heap_size + 0x1000));
  EXPECT_FALSE(read_control_name(h, 0x7000000000ULL & 0x7FFF0000ULL, bits_));
}

TEST_P(FakeGame, KilledGameMakesCachedHandlesFailCleanly) {
  GameHandleCache cache(platform::kProcessVmRead);
  const Handle* h = cache.acquire(pid_);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(read_u64(*h, layout_.random_panel(0)));
  game_.child->kill();
  ASSERT_TRUE(game_.child->wait(std::chrono::seconds(10)));
  game_.child.reset();

  EXPECT_FALSE(read_u64(*h, layout_.random_panel(0)));
  EXPECT_FALSE(read_game_string(*h, layout_.string_object(0), bits_));
  ModuleHint hint;
  EXPECT_FALSE(find_vtable_by_rtti_name(*h, decorated(Cls::Control), bits_, hint));
  EXPECT_TRUE(read_child_list(*h, layout_.control(0), bits_).empty());
  EXPECT_EQ(cache.acquire(pid_), h) << "the cache keeps the handle until asked for another pid";
  cache.reset();
  // Linux refuses the open; Windows may still open an ended process while some handle to
  // it lives on. Either way nothing is read.
  if (const Handle* again = cache.acquire(pid_)) {
    EXPECT_FALSE(read_u64(*again, layout_.random_panel(0)));
  } else {
    EXPECT_NE(read_diagnostics().last_open_error, 0u);
  }
  reset_all_caches();
  EXPECT_TRUE(find_game_process_ids().empty());
}

// Discovery over the processes a caller names: the game's name still decides among them,
// unless the caller named its one game by its id.
TEST(GivenProcesses, OnlyTheNamedProcessesAreSeen) {
  test::TempDir dir;
  const std::filesystem::path exe = test::install_game(test::program_path("fake_game"), dir.path(), "GV", ".exe");
  test::Game a, b, other;
  ASSERT_TRUE(test::start_game(exe, {}, a));
  ASSERT_TRUE(test::start_game(exe, {}, b));
  ASSERT_TRUE(test::start_game(test::program_path("fake_game"), {}, other));  // not the game's name
  const auto found = [](DiscoveryBackend backend) { return PidDiscovery(std::move(backend)).find(); };
  EXPECT_EQ(found(DiscoveryBackend::system_among({a.pid})), std::vector<std::uint32_t>{a.pid});
  EXPECT_EQ(found(DiscoveryBackend::system_among({a.pid, other.pid})), std::vector<std::uint32_t>{a.pid});
  EXPECT_TRUE(found(DiscoveryBackend::system_among({})).empty());
  EXPECT_EQ(found(DiscoveryBackend::only(other.pid)), std::vector<std::uint32_t>{other.pid});
  PidDiscovery only_b(DiscoveryBackend::only(b.pid));
  EXPECT_EQ(only_b.find(), std::vector<std::uint32_t>{b.pid});
  EXPECT_EQ(pick_game_pid(only_b), b.pid);
  b.stop();
  // Gone from the list once its pid no longer opens or the list is taken again (Windows may
  // open an ended process for a while; the list is reused for 1.2 s).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!only_b.find().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(only_b.find().empty()) << "an ended process is not listed again";
  a.stop();
  other.stop();
  set_game_profile_for_test(GameProfile::defaults());
  reset_all_caches();
}

#ifdef _WIN32
const Variant kVariants[] = {{"fake_game", 8}};
#else
const Variant kVariants[] = {{"fake_game", 8}, {"fake_game32", 4}};
#endif
INSTANTIATE_TEST_SUITE_P(Builds, FakeGame, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& p) { return std::string(p.param.width == 8 ? "x64" : "x86"); });

}  // namespace
}  // namespace kestrom::memreader
