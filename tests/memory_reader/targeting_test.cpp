// The targeting reader and the quick-commands layer search over in-memory images of the
// stand-in game (both pointer widths), on a manual clock, with the search threads handed
// to the test instead of started.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "fixtures/fake_game/targeting_layout.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/quick_commands.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/scan.h"
#include "memory_reader/battle/targeting.h"
#include "memory_image.h"

namespace kestrom::targeting {
namespace {

using namespace std::chrono_literals;
using fake_game::Cls;
using fake_game::kBattlePlayers;
using test::MemoryImage;

// Both pids open the same image, so moving to the second looks like a new game whose contents are
// already known.
constexpr std::uint32_t kPid = 4242, kOtherPid = 4343;

// An opened handle onto an image the test keeps writing to.
class ImageView final : public platform::ProcessMemory {
 public:
  // The image is borrowed and must outlive the view. Since nothing is copied, a handle that is
  // already open sees later writes of the test.
  ImageView(const MemoryImage* img, std::uint32_t pid) : img_(img), pid_(pid) {}
  std::uint32_t pid() const override { return pid_; }
  std::size_t read(std::uint64_t a, void* out, std::size_t n) const override { return img_->read(a, out, n); }
  std::optional<platform::MemoryRegion> query(std::uint64_t a) const override { return img_->query(a); }
  std::optional<bool> is_wow64() const override { return img_->is_wow64(); }

 private:
  const MemoryImage* img_;
  std::uint32_t pid_;
};

class Targeting : public ::testing::TestWithParam<int> {
 protected:
  // Shared state is reset first, then the image is built, then the hooks are set, and the battle
  // is stored last. The regions of both layouts are added before the builders write into them.
  void SetUp() override {
    memreader::reset_all_caches();
    reset_all();
    layout_ = fake_game::layout_for(GetParam());
    // Set before the regions and the contents are taken from the layout, so that both are asked
    // for with the battle switched on.
    layout_.battle = true;
    t_ = fake_game::targeting_layout_for(GetParam());
    img_ = std::make_unique<MemoryImage>(kPid, GetParam() == 4);
    for (const auto& r : layout_.regions())
      img_->add_region(r.base, r.size, r.image ? platform::kPageReadOnly : platform::kPageReadWrite,
                       r.image ? platform::kMemImage : platform::kMemPrivate);
    for (const auto& r : t_.regions()) img_->add_region(r.base, r.size);
    fake_game::build(layout_, *img_);
    fake_game::build_targeting(layout_, t_, *img_);
    bits_ = GetParam() == 8 ? TargetBitness::Bits64 : TargetBitness::Bits32;

    clock_ = std::make_shared<ManualClock>();
    set_clock_for_test(clock_);
    set_opener_for_test([this](std::uint32_t pid, std::uint32_t) -> std::expected<std::unique_ptr<Handle>, std::uint32_t> {
      // Fails for unknown pids, and for the two known ones while the test has opening switched
      // off.
      if (open_fails_ || (pid != kPid && pid != kOtherPid)) return std::unexpected(platform::kErrorInvalidParameter);
      return std::make_unique<ImageView>(img_.get(), pid);
    });
    set_spawner_for_test([this](std::function<void()> job) {
      // Counts a start in both modes. A queued job leaves the search marked as running until the
      // test calls it, which lets a test change the world in the middle of a search.
      ++spawned_;
      if (run_jobs_at_once_)
        job();
      else
        jobs_.push_back(std::move(job));
      return true;
    });
    start_battle(kPid);
  }
  void TearDown() override {
    // Jobs still waiting are run while the image and the hooks exist, so that no search stays
    // marked as running for the next test. The hooks hold a pointer to this fixture and have to go
    // before it does.
    for (auto& j : jobs_) j();
    set_spawner_for_test({});
    set_opener_for_test({});
    set_clock_for_test(nullptr);
    ears::clear_session();
    reset_all();
    memreader::reset_all_caches();
  }

  // The roster cache as a roster pass leaves it: all 14 players, vehicle ids primary.
  void start_battle(std::uint32_t pid, int players = fake_game::kBattlePlayerCount) {
    std::vector<ears::RosterPlayerRecord> records;
    for (int i = 0; i < players; ++i) {
      ears::RosterPlayerRecord r;
      // A player entry without a nickname gets a fixed one, because a string must not be built
      // from a null pointer.
      r.nickname = kBattlePlayers[i].nickname ? kBattlePlayers[i].nickname : "Spaced";
      r.vehicle_name = "Vehicle " + std::to_string(i);
      r.panel_address = layout_.panel(i);
      r.account_id = kBattlePlayers[i].account_id;
      r.vehicle_id = kBattlePlayers[i].vehicle_id;
      r.team = fake_game::battle_team(i);
      r.row_index = fake_game::battle_row(i);
      r.gun_status = kBattlePlayers[i].gun_status;
      records.push_back(r);
    }
    ears::store_session(pid, *img_, records, bits_);
  }
  void put_ptr(std::uint64_t a, std::uint64_t v) {
    // A 32-bit game gets a 4-byte write, as an 8-byte one would also overwrite the next field.
    if (GetParam() == 8)
      img_->put<std::uint64_t>(a, v);
    else
      img_->put<std::uint32_t>(a, static_cast<std::uint32_t>(v));
  }
  void recoil(int node, std::uint8_t active, float time) {
    img_->put<std::uint8_t>(t_.node_active(node), active);
    img_->put<float>(t_.node_time(node), time);
  }
  std::vector<std::string> names(const TargetingSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& r : s.rows) out.push_back(r.player_name);
    return out;
  }
  SearchContext context() {
    SearchContext c;
    c.bitness = bits_;
    c.recoil_vtable = layout_.vtable(Cls::GunRecoilSystem);
    c.visual_vtable = layout_.vtable(Cls::TankVisual);
    // Taken from the stored session, so a battle has to be started before this is called.
    c.primary_ids = primary_player_ids();
    return c;
  }
  // One search run to its end, then the first tick that learns the entries' states.
  void find_system() {
    // The job runs inside the first snapshot, which still returns no rows although the layout is
    // cached afterwards. The second call records the idle entries, so a later change counts as a
    // new shot. The flag stays set for the rest of the test.
    run_jobs_at_once_ = true;
    ASSERT_TRUE(snapshot().empty());
    ASSERT_TRUE(has_cached_layout());
    ASSERT_TRUE(snapshot().empty()) << "nothing is firing yet";
  }

  fake_game::Layout layout_;
  fake_game::TargetingLayout t_;
  std::unique_ptr<MemoryImage> img_;
  TargetBitness bits_ = TargetBitness::Bits64;
  std::shared_ptr<ManualClock> clock_;
  // Searches that were started but not yet run, in the order of their start.
  std::vector<std::function<void()>> jobs_;
  // Starts since the fixture was made. A new battle or a reset doesn't set it back.
  int spawned_ = 0;
  bool run_jobs_at_once_ = false;
  bool open_fails_ = false;
};

TEST_P(Targeting, SearchDecodesTheRecoilSystem) {
  std::vector<std::uint8_t> buffer(kSearchBuffer);
  auto d = scan_and_decode(*img_, context(), 0x10000, memreader::scan_limit(bits_), buffer);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->object, t_.recoil_system());
  EXPECT_EQ(d->vector_offset, t_.vector_offset());
  EXPECT_EQ(d->list_offset, t_.list_offset());
  EXPECT_EQ(d->id_offset, t_.visual_id_offset());
  ASSERT_EQ(d->ids.size(), static_cast<std::size_t>(fake_game::kBattlePlayerCount));
  // The map leads from a visual's address to its vehicle id, and the eighth player drives vehicle
  // 601.
  EXPECT_EQ(d->ids.at(t_.visual(7)), 601u);

  // The thread body stores it, and the next search looks near it first.
  run_reader_pass(kPid, generation());
  EXPECT_TRUE(has_cached_layout());
  EXPECT_EQ(search_anchor(), t_.recoil_system());
}

TEST_P(Targeting, DecodingEdgeCases) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool found;
    // Number of decoded ids, compared just for the rows that expect a result.
    std::size_t ids;
  };
  const std::uint64_t sys = t_.recoil_system();
  const std::uint64_t w = static_cast<std::uint64_t>(GetParam());
  const std::vector<Case> cases = {
      {"one tank visual: accepted with a score of 1",
       [&] {
         // Moves the vector's end pointer, one word behind its begin pointer, to one element past
         // the start. The list nodes must then name this single visual too, since a node that
         // points outside the vector gets the object refused, as the next row shows. A node names
         // its visual in its third word.
         put_ptr(sys + t_.vector_offset() + w, t_.vector_storage() + w);
         for (int k = 0; k < fake_game::TargetingLayout::kRecoilNodes; ++k)
           put_ptr(t_.list_node(k) + 2 * w, t_.visual(0));
       },
       true, 1},
      {"a list node pointing at no vector element", [&] { put_ptr(t_.list_node(1) + 2 * w, t_.view()); },
       false, 0},
      {"a recoil time above 30", [&] { img_->put<float>(t_.node_time(0), 31.0f); }, false, 0},
      {"an active flag of 2", [&] { img_->put<std::uint8_t>(t_.node_active(2), 2); }, false, 0},
      {"the second element is not a tank visual",
       [&] { put_ptr(t_.visual(1), layout_.vtable(Cls::Control)); }, false, 0},
      {"129 elements", [&] { put_ptr(sys + t_.vector_offset() + w, t_.vector_storage() + 129 * w); },
       false, 0},
      {"a list that comes back to its head after one node",
       [&] { put_ptr(t_.list_node(0), t_.list_head()); }, true, 14},
  };
  for (const auto& c : cases) {
    // Each row damages an image of its own, so the fixture is built and taken down by hand around
    // it. The framework does both once more, so they have to bear repeated calls. The changes
    // reach the image through the fixture, which is why they act on the new one.
    SetUp();
    c.change();
    std::vector<std::uint8_t> buffer(kSearchBuffer);
    auto d = scan_and_decode(*img_, context(), 0x10000, memreader::scan_limit(bits_), buffer);
    EXPECT_EQ(d.has_value(), c.found) << c.name;
    if (d && c.found) {
      EXPECT_EQ(d->ids.size(), c.ids) << c.name;
    }
    TearDown();
  }
}

TEST_P(Targeting, IdOffsetChoice) {
  const bool wide = GetParam() == 8;
  // The ids also lie at the first offset a scoring tries; equal scores go to the earliest.
  const std::uint32_t earliest = wide ? 96 : 48;
  // The same ids now lie at two offsets, so both would score 14 in a 64-bit game, and the lower
  // offset has to win.
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i)
    img_->put<std::uint32_t>(t_.visual(i) + earliest, kBattlePlayers[i].vehicle_id);
  auto d = decode_candidate(*img_, context(), t_.recoil_system());
  ASSERT_TRUE(d);
  if (wide) {
    EXPECT_EQ(d->id_offset, 96u);
  } else {
    // A 32-bit game at V 52, id offset 88, list offset 96: taken without scoring the others.
    EXPECT_EQ(d->vector_offset, 52u);
    // Offset 48 holds the ids as well and comes earlier, so a result of 88 shows that the known
    // combination was taken before any comparison of scores.
    EXPECT_EQ(d->id_offset, 88u);
    EXPECT_EQ(d->list_offset, 96u);
  }
  // Only some objects carry ids at a later offset: the higher score wins.
  for (int i = 0; i < fake_game::kBattlePlayerCount; ++i) {
    // Clearing the usual offset makes the choice depend on the scores. Players with an even index
    // keep their id at the first offset, 7 of 14, while the offset 8 bytes later gets all 14. That
    // is 104 against 96, or 56 against 48 in a 32-bit game.
    img_->put<std::uint32_t>(t_.visual(i) + t_.visual_id_offset(), 0);
    if (i % 2) img_->put<std::uint32_t>(t_.visual(i) + earliest, 0);
    img_->put<std::uint32_t>(t_.visual(i) + earliest + 8, kBattlePlayers[i].vehicle_id);
  }
  d = decode_candidate(*img_, context(), t_.recoil_system());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id_offset, earliest + 8);
}

// An active entry is reported when first seen at a low time (0.3 but not 0.5), when its flag goes
// from 0 to 1, or when its time drops clearly between two ticks. A drop of 0.04, from 0.4 to 0.36,
// is too small, while 0.06, from 0.4 to 0.34, is enough. A rising time is not a shot.
TEST_P(Targeting, RecoilEntriesAreReportedWhenTheirRecoilStarts) {
  struct Step {
    std::uint8_t active;
    float time;
    bool reported;
  };
  // Node 0 belongs to Enemy_A; the first step is the tick that sees the entry first.
  const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
      {"first seen at 0.3", {{1, 0.3f, true}, {1, 0.3f, false}, {1, 0.2f, true}}},
      {"first seen at 0.5, then falling", {{1, 0.5f, false}, {1, 0.5f, false}, {1, 0.46f, false}, {1, 0.3f, true}}},
      {"0.4 to 0.36, then 0.4 to 0.34", {{1, 0.4f, false}, {1, 0.36f, false}, {1, 0.4f, false}, {1, 0.34f, true}}},
      {"flag from 0 to 1", {{1, 0.9f, false}, {0, 0.9f, false}, {1, 0.9f, true}, {1, 0.95f, false}}},
      {"a negative time", {{1, -0.1f, false}, {0, 0.0f, false}, {1, -0.1f, true}}},
      {"inactive entries", {{0, 0.1f, false}, {0, 0.0f, false}}},
  };
  run_jobs_at_once_ = true;
  for (const auto& [name, steps] : sequences) {
    // A new battle of the same game: a new search, and every entry is unseen again.
    recoil(0, 0, 0.0f);
    // Also forgets the entries' last states. Otherwise the final step of one sequence would be the
    // earlier value for the first step of the next.
    reset_cache();
    // This call runs the search and takes no note of the entries, so the first step below is still
    // their first sight.
    ASSERT_TRUE(snapshot().empty());
    ASSERT_TRUE(has_cached_layout()) << name;
    for (std::size_t k = 0; k < steps.size(); ++k) {
      recoil(0, steps[k].active, steps[k].time);
      auto got = names(snapshot());
      EXPECT_EQ(got, steps[k].reported ? std::vector<std::string>{"Enemy_A"} : std::vector<std::string>{})
          << name << ", step " << k;
    }
  }
}

TEST_P(Targeting, SeveralShotsComeInListOrderWithTheirPlayers) {
  find_system();
  // Node 2 is written before node 0, yet Enemy_A of node 0 comes first: the rows follow the list
  // and not the writes.
  recoil(2, 1, 0.1f);
  recoil(0, 1, 0.1f);
  auto s = snapshot();
  ASSERT_EQ(names(s), (std::vector<std::string>{"Enemy_A", "Enemy_C"}));
  EXPECT_EQ(s.rows[0].vehicle_name, "Vehicle 7");
  EXPECT_EQ(s.rows[1].gun_status, kBattlePlayers[9].gun_status);
  EXPECT_TRUE(snapshot().empty());
}

TEST_P(Targeting, AnObjectWithoutItsTableEmptiesTheCache) {
  find_system();
  // Another class's valid table goes in instead of a null, so the check has to compare the exact
  // table address.
  put_ptr(t_.recoil_system(), layout_.vtable(Cls::Control));
  // A search started by the next call must wait in the queue. Run at once, it could fill the cache
  // again before the check.
  run_jobs_at_once_ = false;
  EXPECT_TRUE(snapshot().empty());
  EXPECT_FALSE(has_cached_layout());
  // A broken list keeps the cache: only the ids are missing.
  put_ptr(t_.recoil_system(), layout_.vtable(Cls::GunRecoilSystem));
  for (auto& j : jobs_) j();
  jobs_.clear();
  // Two seconds are more than the 1.5 s between starts, so a further search could begin at once if
  // the queued one had found nothing.
  clock_->advance(2s);
  run_jobs_at_once_ = true;
  EXPECT_TRUE(snapshot().empty());
  ASSERT_TRUE(has_cached_layout());
  // Clears the third word of the list's head. The object still has its table, so the tick gives no
  // rows but doesn't throw the layout away.
  put_ptr(t_.recoil_system() + t_.list_offset() + 2 * static_cast<std::uint64_t>(GetParam()), 0);
  EXPECT_TRUE(snapshot().empty());
  EXPECT_TRUE(has_cached_layout());
}

TEST_P(Targeting, FewerThanTwoPrimaryPlayersNeverStartASearch) {
  ears::clear_session();
  start_battle(kPid, 1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(snapshot().empty());
    // The steps are longer than the 1.5 s between starts, so the spacing can't be what keeps the
    // count at 0.
    clock_->advance(2s);
  }
  EXPECT_EQ(spawned_, 0);
  run_reader_pass(kPid, generation());
  EXPECT_FALSE(has_cached_layout()) << "the thread body checks as well";
}

TEST_P(Targeting, SearchStartsAreSpacedAndCountedAndARefusedStartDoesNotPushTheNextAway) {
  open_fails_ = true;  // every search ends at once without a result
  run_jobs_at_once_ = true;
  // Called four times a second: a refused call must not move the time of the last start.
  for (int tick = 0; tick < 40; ++tick) {
    (void)snapshot();
    // Forty steps of 250 ms reach from 0 to 9.75 s, with room for seven starts 1.5 s apart. If a
    // refused call moved the time of the last start, the gap would stay at 250 ms and the count
    // would stop at 1.
    clock_->advance(250ms);
  }
  EXPECT_EQ(spawned_, 7) << "at 0, 1.5, 3, 4.5, 6, 7.5 and 9 s";

  for (int tick = 0; tick < 200; ++tick) {
    (void)snapshot();
    // Another 50 s would have room for more than thirty starts, so the stop at 12 comes from the
    // limit on the count and not from the spacing.
    clock_->advance(250ms);
  }
  EXPECT_EQ(spawned_, 12) << "the 13th start for the same pid and generation is refused";

  reset_cache();
  (void)snapshot();
  EXPECT_EQ(spawned_, 13) << "a reset allows starts again, at once";
  (void)snapshot();
  // No time has passed since the start after the reset, so the spacing holds this call back.
  EXPECT_EQ(spawned_, 13);
}

TEST_P(Targeting, ARunningSearchUsesNoStart) {
  open_fails_ = true;
  (void)snapshot();
  ASSERT_EQ(spawned_, 1);
  EXPECT_TRUE(search_running());
  // Sixty seconds of calls while the one job waits. They are more than the 12 starts allowed, so
  // the start after the job has ended shows that refused calls use none of them up.
  for (int i = 0; i < 30; ++i) {
    clock_->advance(2s);
    (void)snapshot();
  }
  EXPECT_EQ(spawned_, 1) << "one search at a time";
  jobs_.front()();
  jobs_.clear();
  EXPECT_FALSE(search_running());
  (void)snapshot();
  EXPECT_EQ(spawned_, 2) << "the next call starts one at once";
}

TEST_P(Targeting, AResultIsKeptOnlyWhileItsGenerationHolds) {
  // A reset while the search runs.
  (void)snapshot();
  ASSERT_EQ(jobs_.size(), 1u);
  // Moves the generation on while the job still waits. The job then finds the system but carries
  // the old generation, so neither the layout nor the search anchor is stored.
  reset_cache();
  jobs_.front()();
  jobs_.clear();
  EXPECT_FALSE(has_cached_layout());
  EXPECT_EQ(search_anchor(), 0u);
  (void)snapshot();
  EXPECT_EQ(spawned_, 2) << "the reset cleared the throttle's time";

  // A new game pid while the search runs: the next call starts a new search at once.
  ears::clear_session();
  // The second job is still waiting for the first pid when the other game becomes active. Its
  // result is dropped although the image would decode just as well.
  start_battle(kOtherPid);
  jobs_.front()();
  jobs_.clear();
  EXPECT_FALSE(has_cached_layout());
  (void)snapshot();
  EXPECT_EQ(spawned_, 3);
  jobs_.front()();
  jobs_.clear();
  EXPECT_TRUE(has_cached_layout()) << "this one is current";
  EXPECT_EQ(search_anchor(), t_.recoil_system());

  // The same search run by hand with a stale generation stores nothing either.
  reset_cache();
  // The pid is the current one, so the old generation alone has to make the pass drop its result.
  run_reader_pass(kOtherPid, generation() - 1);
  EXPECT_FALSE(has_cached_layout());
}

TEST(TargetingRows, IdsBecomeRowsOfPrimaryEntries) {
  // The third value marks an entry as primary. Alpha is entered under a vehicle id and an account
  // id, and just the former may give a row.
  PlayerIdMap map;
  map[501] = {"Alpha", "T14", 1, 3};
  map[1001] = {"Alpha", "T14", 0, 3};
  map[502] = {"Bravo", std::nullopt, 1, 0};
  struct Case {
    std::vector<std::uint32_t> ids;
    std::vector<TargetingRow> rows;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{502, 501}, {{"Bravo", std::nullopt, 0}, {"Alpha", "T14", 3}}},
      {{1001}, {}},       // an account id: not primary
      {{9, 501}, {{"Alpha", "T14", 3}}},  // unknown ids are skipped
      {{501, 501}, {{"Alpha", "T14", 3}, {"Alpha", "T14", 3}}},
  };
  // Rows keep the order of the ids and their repeats: 502, 501 gives Bravo and then Alpha, and 501
  // twice gives two equal rows.
  for (const auto& c : cases) EXPECT_EQ(collect_rows(c.ids, map), c.rows);
}

// ---- the quick-commands layer ----

TEST_P(Targeting, QuickCommandsSearchFindsTheFieldsViewFirst) {
  // A second controller below the view: the view's field still comes first.
  const std::uint64_t low_controller = t_.base + 0x3000;
  // The table pointer is all that is planted, so an object is recognised by its first word. The
  // field's address is worked out from it: base + 0x3000 + 576 for 64-bit, + 348 for 32-bit. Among
  // controllers the lower address comes first.
  put_ptr(low_controller, layout_.vtable(Cls::FastCommandsLayerController));
  const auto fields = ears::find_quick_commands_layer(kPid);
  const std::uint64_t controller_offset = GetParam() == 8 ? 576 : 348;
  EXPECT_EQ(fields, (std::vector<std::uint64_t>{t_.view_target(), low_controller + controller_offset,
                                                t_.controller_target()}));
}

TEST_P(Targeting, CrosshairTargetComesFromTheFirstKnownId) {
  run_jobs_at_once_ = true;
  // Without a finished search there is no field to read, even though the battle and its ids are
  // already known.
  EXPECT_FALSE(snapshot_fast()) << "nothing searched yet";
  after_roster_update();
  EXPECT_EQ(spawned_, 1);
  ASSERT_EQ(ears::quick_commands_targets().size(), 2u);
  struct Case {
    std::uint32_t view, controller;
    std::optional<std::string> name;
  };
  // The fields are asked in order, and a zero or unknown id passes the question on. With 603 and
  // 602 the view decides and gives Enemy_C; with 777 and 602 the controller gives Enemy_B. Account
  // ids are accepted here, unlike in the rows of shots.
  const std::vector<Case> cases = {
      {0, 0, std::nullopt},
      {0, 602, "Enemy_B"},
      {603, 602, "Enemy_C"},
      {777, 602, "Enemy_B"},     // not a key of the id map
      {2004, 0, "Enemy_D"},      // an account id counts too
  };
  for (const auto& c : cases) {
    // Both fields are written for each row, so no id from the row before can answer.
    img_->put<std::uint32_t>(t_.view_target(), c.view);
    img_->put<std::uint32_t>(t_.controller_target(), c.controller);
    EXPECT_EQ(snapshot_fast(), c.name) << c.view << " " << c.controller;
  }
  ears::clear_session();
  EXPECT_FALSE(snapshot_fast()) << "no battle";
  EXPECT_TRUE(ears::quick_commands_targets().empty()) << "a cleared pid empties the targets";
}

TEST_P(Targeting, QuickCommandsEntriesWithoutTheClasses) {
  // Wipe the layer's type names (and, in a second round, the tank panels' as well).
  auto wipe = [&](Cls c) {
    // As long as the decorated name, so the wipe ends where the name does.
    std::vector<std::uint8_t> zeros(fake_game::decorated_name(c).size(), 0);
    img_->write(layout_.name_address(c), zeros.data(), zeros.size());
  };
  wipe(Cls::FastCommandsLayerView);
  wipe(Cls::FastCommandsLayerController);
  auto entries = ears::quick_commands_entries(*img_, kPid, bits_);
  if (GetParam() == 8) {
    EXPECT_TRUE(entries.empty()) << "no fallbacks for a 64-bit game";
    EXPECT_TRUE(ears::find_quick_commands_layer(kPid).empty());
    return;
  }
  const std::uint64_t panel = layout_.vtable(Cls::TankPanelRandom);
  // The three patterns rest on different things: the tank-panel table plus a distance, the
  // module's base plus a distance, and a fixed address. They share one tag and one field offset.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].pattern, panel + ears::kFallbackPanelDelta);
  EXPECT_EQ(entries[1].pattern, layout_.image_base + ears::kFallbackModuleDelta);
  EXPECT_EQ(entries[2].pattern, ears::kFallbackFixedAddress);
  for (const auto& e : entries) {
    EXPECT_EQ(e.tag, 2);
    EXPECT_EQ(e.field_offset, 496u);
  }

  // The panel table found in the first round may still be cached for this pid, and then wiping its
  // name would change nothing.
  memreader::reset_all_caches();
  wipe(Cls::TankPanelRandom);
  wipe(Cls::TankPanelTournament);
  entries = ears::quick_commands_entries(*img_, kPid, bits_);
  ASSERT_EQ(entries.size(), 1u) << "without a tank-panel table only the fixed address";
  EXPECT_EQ(entries[0].pattern, ears::kFallbackFixedAddress);
}

TEST_P(Targeting, QuickCommandsRegionScanKeepsOneResultPerAddressAndSkipsUnaligned) {
  const std::uint64_t w = static_cast<std::uint64_t>(GetParam());
  const std::uint64_t a = t_.base + 0x9000;
  // Both matches lead to the same field: a + 2w from the first word, and (a + w) + w from the
  // second. With 8-byte pointers that is a + 16 both times, so one hit remains, with the tag of
  // the first entry.
  put_ptr(a, 0x1111000);
  put_ptr(a + w, 0x2222000);
  put_ptr(a + 0x41, 0x1111000);  // not pointer-aligned
  const std::vector<ears::QuickCommandsEntry> entries = {{0x1111000, static_cast<std::uint32_t>(2 * w), 2},
                                                         {0x2222000, static_cast<std::uint32_t>(w), 1}};
  auto hits = ears::scan_quick_commands_regions(*img_, entries, bits_, 1, 0x400000);
  EXPECT_EQ(hits, (std::vector<ears::QuickCommandsHit>{{2, a + 2 * w}}));
  // The last two arguments bound the region size. A lower bound just above the earlier upper one
  // leaves out the region that gave the hit.
  EXPECT_TRUE(ears::scan_quick_commands_regions(*img_, entries, bits_, 0x400001, 0x2000000).empty())
      << "no region that large";
}

TEST_P(Targeting, QuickCommandsSearchesRepeatTwoSecondsApartUpToThree) {
  run_jobs_at_once_ = true;
  open_fails_ = true;  // every search comes back empty
  EXPECT_TRUE(ears::maybe_start_quick_commands_search(kPid));
  EXPECT_FALSE(ears::maybe_start_quick_commands_search(kPid)) << "less than 2 s";
  clock_->advance(1900ms);
  EXPECT_FALSE(ears::maybe_start_quick_commands_search(kPid));
  // Brings the wait to exactly 2 s, which is already enough.
  clock_->advance(100ms);
  EXPECT_TRUE(ears::maybe_start_quick_commands_search(kPid));
  clock_->advance(2s);
  EXPECT_TRUE(ears::maybe_start_quick_commands_search(kPid));
  // Far more than the spacing asks for, so the refusal can only come from the number of searches.
  clock_->advance(10s);
  EXPECT_FALSE(ears::maybe_start_quick_commands_search(kPid)) << "three searches for this pid";
  EXPECT_EQ(spawned_, 3);

  // Another game: a search at once; once found, no more searches.
  open_fails_ = false;
  ears::clear_session();
  start_battle(kOtherPid);
  after_roster_update();
  EXPECT_EQ(spawned_, 4);
  EXPECT_EQ(ears::quick_commands_targets().size(), 2u);
  // The spacing has long passed and this pid has had one search, so it is the targets already
  // found that keep the count at 4.
  clock_->advance(10s);
  after_roster_update();
  EXPECT_EQ(spawned_, 4);
}

TEST_P(Targeting, AStaleQuickCommandsResultIsDroppedAndNotCounted) {
  ASSERT_TRUE(ears::maybe_start_quick_commands_search(kPid));
  ASSERT_EQ(jobs_.size(), 1u);
  ears::clear_session();
  start_battle(kOtherPid);
  // Moves the search state to the new pid while the old job still waits.
  follow_active_pid();
  // The job for the first pid can open the image and find the fields, but its pid is no longer the
  // active one, so the targets stay empty. It still has to clear the running mark, or no further
  // search could start.
  jobs_.front()();
  jobs_.clear();
  EXPECT_TRUE(ears::quick_commands_targets().empty());
  EXPECT_FALSE(ears::quick_commands_search_running());
  // The old search did not count: the new pid's first search starts at once.
  EXPECT_TRUE(ears::maybe_start_quick_commands_search(kOtherPid));
  // The clock has not moved since the first start, so the 2 s spacing of the old pid was not
  // applied to the new one.
  jobs_.front()();
  jobs_.clear();
  EXPECT_EQ(ears::quick_commands_targets().size(), 2u);
}

// The parameter is the pointer width in bytes, so each case above runs against a 64-bit and a
// 32-bit layout.
INSTANTIATE_TEST_SUITE_P(Widths, Targeting, ::testing::Values(8, 4),
                         [](const auto& p) { return p.param == 8 ? std::string("x64") : std::string("x86"); });

}  // namespace
}  // namespace kestrom::targeting
