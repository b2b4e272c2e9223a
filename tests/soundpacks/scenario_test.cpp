// Every copy, rename and write of an operation fails in turn (the N-th, for every N): the
// operation either succeeds, or the game's voice files are what they were; the backups
// only ever hold the stock banks, and a restore afterwards gives back exactly the stock tree.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/install.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks {
namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;
using Kind = test::FaultyOps::Kind;
const i18n::UiLanguage EN = i18n::UiLanguage::english;

// The order of the members matters: game is built inside tmp, ctx takes the address of faults, and
// stock is hashed once game exists. ctx points into this same object, so a copied or moved Bed
// would still use the faults of the old one.
struct Bed {
  kestrom::test::TempDir tmp;
  test::GameTree game = test::make_game(tmp / "Blitz", {"en", "ru", "uk"}, {"uk"});
  test::FaultyOps faults;
  Context ctx = [this] {
    Context c = test::context_in(tmp / "data");
    c.files = &faults;
    return c;
  }();
  Tree stock = test::hash_tree(game.sound);
  std::string pack(std::uint32_t seed) const { return test::as_text(dvpl_wrap_stored(test::voice_bank(seed))); }
  // The view passed on borrows from p, which lives until the call has returned. The seed sets both
  // the id and the bytes: seed 2 gives "pack2" and the bank of seed 2.
  Result<SoundPacksStateStore> install(std::uint32_t seed, bool all = true) {
    const std::string p = pack(seed);
    return install_bank(ctx, game.client(), "pack" + std::to_string(seed), "Pack", test::view(p), std::nullopt, all,
                        "en", EN);
  }
  Tree backups() const { return test::hash_tree(backup_dir(ctx, game.folder)); }
};

// Each backup file is the stock bank of its place; a kept bank of the history
// (lang/history/<ms>_<sha256>.bnk.dvpl) is the stock container of its language.
void expect_backups_stock(const Bed& bed, const std::string& where) {
  for (const auto& [file, hash] : bed.backups()) {
    std::string place = file;
    // For example, "en/history/5_ab.bnk.dvpl" is compared with "en/voiceover_crew.bnk.dvpl", and
    // its name must also carry the hash of its own bytes.
    if (const auto at = file.find("/history/"); at != std::string::npos) {
      place = file.substr(0, at) + "/voiceover_crew.bnk.dvpl";
      EXPECT_NE(file.find("_" + hash + ".bnk.dvpl"), std::string::npos) << where << ": " << file << " holds other bytes";
    }
    // Must come before at(), which throws on an unknown place. ASSERT leaves only this function,
    // so the caller goes on.
    ASSERT_TRUE(bed.stock.count(place)) << where << ": backup of a file the game never had: " << file;
    EXPECT_EQ(hash, bed.stock.at(place)) << where << ": backup " << file << " is not the stock bank";
  }
}

// Each game file is the stock bank or one of the given packs, whole.
void expect_whole_banks(const Bed& bed, const Tree& now, const std::vector<std::string>& packs, const std::string& where) {
  for (const auto& [file, hash] : now) {
    // A leftover is reported once and skipped, or it could fail the bank check below as well.
    if (file.ends_with(".tmp")) {
      ADD_FAILURE() << where << ": temporary file left: " << file;
      continue;
    }
    // A file missing from the stock tree can pass only through the hash of a pack.
    const bool is_stock = bed.stock.count(file) && bed.stock.at(file) == hash;
    bool is_pack = false;
    for (const auto& p : packs) is_pack = is_pack || p == hash;
    EXPECT_TRUE(is_stock || is_pack) << where << ": " << file << " is neither stock nor a pack";
  }
}

std::string hash_of(const std::string& bytes) { return sha256_hex(std::string_view(bytes)); }

// The tests fill this by position, so the order of the fields is part of their use. before may be
// null when the stock game is the starting point.
struct Scenario {
  const char* name;
  std::function<void(Bed&)> before;                           // runs without faults
  std::function<Result<SoundPacksStateStore>(Bed&)> operation;  // runs with the N-th operation failing
  std::vector<std::uint32_t> packs;                            // packs that may be in the game
  bool failure_leaves_tree_unchanged;
};

// For each kind of fault, N grows until the fault no longer fires. An operation with three copies
// runs with N = 1, 2 and 3 failing; at N = 4 nothing fires, so it must succeed, and the next kind
// begins.
void run(const Scenario& sc) {
  for (Kind kind : {Kind::copy, Kind::rename, Kind::write}) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 100) << sc.name << ": the operation never ran to its end";
      // A new game and data folder for each N, so no round inherits the damage of the one before.
      Bed bed;
      if (sc.before) sc.before(bed);
      std::vector<std::string> pack_hashes;
      for (auto p : sc.packs) pack_hashes.push_back(hash_of(bed.pack(p)));
      // Taken after before has run: a failed operation must return to this prepared state, which
      // may hold a pack, and not to stock.
      const Tree game_before = test::hash_tree(bed.game.sound);
      const std::string where = std::string(sc.name) + " kind " + std::to_string(static_cast<int>(kind)) + " N=" +
                                std::to_string(n);
      bed.faults.fail_nth(kind, n);
      const auto result = sc.operation(bed);
      const bool fired = bed.faults.fired();
      // Faults end here, so that the restore below is judged without an injected failure.
      bed.faults.heal();
      const Tree game_after = test::hash_tree(bed.game.sound);
      expect_backups_stock(bed, where);
      expect_whole_banks(bed, game_after, pack_hashes, where);
      // A success is accepted even when the fault fired, since an operation may have another way
      // through, as state_save has when its rename fails.
      if (!result && sc.failure_leaves_tree_unchanged) {
        EXPECT_EQ(game_after, game_before) << where << " " << result.error().message;
      }
      if (!fired) {
        EXPECT_TRUE(result) << where << ": " << (result ? std::string() : result.error().message);
      }
      // Whatever happened, the stock voice comes back whole.
      auto restored = restore_default(bed.ctx, bed.game.client(), EN);
      // The restore may refuse only if the game was stock already, as after a failed first
      // install. If it refuses while a pack is in place, the comparison runs and fails.
      if (restored || game_after != bed.stock) {
        EXPECT_EQ(test::hash_tree(bed.game.sound), bed.stock) << where;
      }
      // Also catches an ASSERT that failed in before or in a helper, which returned from that
      // function only.
      if (::testing::Test::HasFailure()) return;
      if (!fired) break;
    }
  }
}

TEST(Scenario, InstallFromStock) {
  run({"install from stock", nullptr, [](Bed& b) { return b.install(1); }, {1}, true});
}

TEST(Scenario, InstallOneLanguageFromStock) {
  run({"install one language", nullptr, [](Bed& b) { return b.install(1, false); }, {1}, true});
}

// The second install finds pack 1 in the game, yet the backups must still hold stock banks and not
// pack 1.
TEST(Scenario, InstallOverAnotherPack) {
  run({"pack over pack", [](Bed& b) { ASSERT_TRUE(b.install(1)); }, [](Bed& b) { return b.install(2); }, {1, 2}, true});
}

// Languages outside the second install may hold pack 1 or stock; the check asks only that each
// bank is whole.
TEST(Scenario, SwitchFromAllNationsToOne) {
  run({"all nations to one", [](Bed& b) { ASSERT_TRUE(b.install(1)); }, [](Bed& b) { return b.install(2, false); },
       {1, 2}, true});
}

TEST(Scenario, InstallOverDamagedState) {
  run({"damaged state",
       [](Bed& b) {
         kestrom::test::write_text(b.tmp / "own.bnk", test::as_text(test::voice_bank(1)));
         ASSERT_TRUE(install_custom_file(b.ctx, b.game.client(), b.tmp / "own.bnk", true, "", EN));
         // Written after the install, which saves a state of its own. The JSON is cut off, so the
         // next install can't learn from it that pack 1 is in the game.
         kestrom::test::write_text(state_file_path(b.ctx), "{\"clients\": ");
       },
       [](Bed& b) { return b.install(2); }, {1, 2}, true});
}

// own.bnk is a bare bank, while the expected hash is that of the wrapped pack, so the install must
// produce the same container bytes as pack(1).
TEST(Scenario, CustomInstallFromStock) {
  run({"custom install",
       [](Bed& b) { kestrom::test::write_text(b.tmp / "own.bnk", test::as_text(test::voice_bank(1))); },
       [](Bed& b) { return install_custom_file(b.ctx, b.game.client(), b.tmp / "own.bnk", true, "", EN); }, {1}, true});
}

// A restore that fails midway may leave some languages stock and others with the pack, hence
// false; each file must still be whole.
TEST(Scenario, Restore) {
  run({"restore", [](Bed& b) { ASSERT_TRUE(b.install(1)); },
       [](Bed& b) { return restore_default(b.ctx, b.game.client(), EN); }, {1}, false});
}

TEST(Scenario, ReinstallAfterGameReset) {
  run({"reinstall",
       [](Bed& b) {
         kestrom::test::write_text(b.tmp / "own.bnk", test::as_text(test::voice_bank(1)));
         ASSERT_TRUE(install_custom_file(b.ctx, b.game.client(), b.tmp / "own.bnk", true, "", EN));
         // Puts the stock banks back behind the back of the state, which goes on recording the
         // custom pack as installed.
         for (const char* l : {"en", "ru"})
           kestrom::test::write_text(test::container_in(b.game, l),
                                     kestrom::test::read_text(backup_dir(b.ctx, b.game.folder) / l / "voiceover_crew.bnk.dvpl"));
       },
       [](Bed& b) { return reinstall_from_cache(b.ctx, b.game.client(), EN); }, {1}, true});
}

}  // namespace
}  // namespace kestrom::soundpacks
