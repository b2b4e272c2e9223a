/*
 * Runs installs, restores, reinstalls, status checks, revocations and jobs against real temporary
 * folders and compares the game's files and the saved state with what they were before. Most tests
 * start from a PackBed, whose stock banks use seeds from 50 up, while packs are rebuilt from their
 * own seeds for comparison. The state is read back from disk through state_load, so a test sees
 * what a later run would see. Failures come from FaultyOps, from small FileOps classes local to a
 * test, or from symbolic links planted where the code is about to write.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>
#include <type_traits>

#include "common/text/text.h"
#include "fixture.h"
#include "platform/files/paths.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/install.h"
#include "soundpacks/status.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks {
namespace {

namespace fs = std::filesystem;
using i18n::UiLanguage;
using kestrom::test::read_text;
using kestrom::test::write_text;
using test::as_text;
using test::container_in;

const UiLanguage EN = UiLanguage::english;

using test::PackBed;

// Each case names the folders present, the all flag, the requested target and the folders that
// must receive the pack. With no folders, all means ru, uk and en. A missing target falls back to
// a folder that exists: de gives ru when only ru and uk are there, but en when en is. Without any
// folder a plain name such as Pl is created in lower case, while a/b is not used as a path and
// gives en.
TEST(Install, ChoosesLanguageFolders) {
  struct Case {
    std::vector<std::string> langs;
    bool all;
    std::string target;
    std::vector<std::string> written;
  } cases[] = {
      {{}, true, "", {"ru", "uk", "en"}},
      {{"en", "ru"}, false, " EN ", {"en"}},
      {{"ru", "uk"}, false, "de", {"ru"}},
      {{"en", "ru"}, false, "de", {"en"}},
      {{"en", "ru", "uk"}, true, "", {"en", "ru", "uk"}},
      {{}, false, "Pl", {"pl"}},
      {{}, false, "a/b", {"en"}},
  };
  for (const auto& c : cases) {
    PackBed s(c.langs);
    auto r = s.install(1, c.all, c.target);
    ASSERT_TRUE(r) << r.error().message;
    const ClientSoundState e = s.entry();
    EXPECT_EQ(e.installed_langs, c.written);
    // The state keeps the target as typed: the case with spaces and capitals writes to en but
    // still records the text unchanged.
    EXPECT_EQ(e.target_lang, c.target);
    for (const auto& l : c.written) {
      EXPECT_EQ(read_text(container_in(s.game, l)), s.pack(1));
    }
    // Without language folders there was no stock bank to keep, so a hash here would mean the pack
    // itself had been backed up.
    if (c.langs.empty()) {
      EXPECT_TRUE(e.backup_hashes.empty());
    }
  }
}

TEST(Install, StockBackupSurvivesPackAfterPack) {
  PackBed s({"en"});
  const std::string stock = read_text(container_in(s.game, "en"));
  ASSERT_TRUE(s.install(1));
  // At this point the game holds pack 1. Copying whatever is in the game folder before each
  // install would replace the stock backup with that pack.
  ASSERT_TRUE(s.install(2));
  EXPECT_EQ(read_text(s.backup("en")), stock);
  // After a game update the new stock bank replaces the old backup.
  write_text(container_in(s.game, "en"), s.pack(77));
  ASSERT_TRUE(s.install(3));
  EXPECT_EQ(read_text(s.backup("en")), s.pack(77));
  // The recorded hash covers the wrapped container as it lies on disk, not the bank inside it.
  EXPECT_EQ(s.entry().backup_hashes.at("en"), sha256_hex(std::string_view(s.pack(77))));
}

TEST(Install, SwitchingToOneLanguageRestoresTheOthers) {
  PackBed s({"en", "ru", "uk"});
  const auto before = test::hash_tree(s.game.sound);
  ASSERT_TRUE(s.install(1, true));
  // The same pack goes in again for en alone, so ru and uk must be restored from their backups
  // although the pack itself has not changed.
  ASSERT_TRUE(s.install(1, false, "en"));
  auto after = test::hash_tree(s.game.sound);
  EXPECT_EQ(after.at("ru/voiceover_crew.bnk.dvpl"), before.at("ru/voiceover_crew.bnk.dvpl"));
  EXPECT_EQ(after.at("uk/voiceover_crew.bnk.dvpl"), before.at("uk/voiceover_crew.bnk.dvpl"));
  EXPECT_EQ(read_text(container_in(s.game, "en")), s.pack(1));
}

// The en folder holds both a container and a loose bank. The install has to remove the loose one,
// and its backup must then be the only copy of those bytes.
TEST(Install, LooseBankIsBackedUpOnceAndRemoved) {
  PackBed s({"en"}, {"en"});
  const std::string loose = read_text(s.game.sound / "en" / "voiceover_crew.bnk");
  ASSERT_TRUE(s.install(1));
  EXPECT_FALSE(fs::exists(s.game.sound / "en" / "voiceover_crew.bnk"));
  EXPECT_EQ(read_text(s.backup("en", "voiceover_crew.bnk")), loose);
}

TEST(Install, LooseBankStaysWhenItsBackupFails) {
  PackBed s({"en"}, {"en"});
  const auto before = test::hash_tree(s.game.sound);
  // Copies: the container into the history, the current backup, then the loose bank.
  s.faults.fail_nth(test::FaultyOps::Kind::copy, 3);
  // Losing this backup does not fail the install: the pack goes in and the loose bank is simply
  // left where it is.
  ASSERT_TRUE(s.install(1));
  EXPECT_TRUE(s.faults.fired());
  EXPECT_EQ(test::hash_tree(s.game.sound).at("en/voiceover_crew.bnk"), before.at("en/voiceover_crew.bnk"));
  s.faults.heal();
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  // The failed copy may have left half a file behind. The restore must not take that half for the
  // loose bank, so the whole tree is compared with its first state.
  EXPECT_EQ(test::hash_tree(s.game.sound), before);
}

TEST(Install, RefusedWhileTheGameRuns) {
  PackBed s({"en"});
  s.ctx.game_running = [] { return true; };
  // The snapshot covers the data folder as well as the game, so a backup, cache or state file
  // written before the refusal would show up. Files the test adds itself have to come after the
  // comparison.
  const auto before = test::hash_tree(s.tmp.path());
  const std::string close = "Please close World of Tanks Blitz before changing voice packs.";
  EXPECT_EQ(s.install(1).error().message, close);
  EXPECT_EQ(restore_default(s.ctx, s.client(), EN).error().message, close);
  EXPECT_EQ(install_bank(s.ctx, s.client(), "p", "P", test::view(s.pack(1)), std::nullopt, true, "",
                         UiLanguage::ukrainian)
                .error()
                .message,
            "Закрийте World of Tanks Blitz перед зміною озвучення.");
  EXPECT_EQ(test::hash_tree(s.tmp.path()), before);
  write_text(s.tmp / "own.bnk", as_text(test::voice_bank(9)));
  EXPECT_EQ(install_custom_file(s.ctx, s.client(), s.tmp / "own.bnk", true, "", EN).error().message, close);
  EXPECT_EQ(test::hash_tree(s.game.folder), test::hash_tree(s.tmp / "Blitz"));
  EXPECT_FALSE(fs::exists(state_file_path(s.ctx)));
}

TEST(Install, ProtectedClientAndMissingSoundFolder) {
  PackBed s({"en"});
  GameClientInstall c = s.client();
  c.writable = false;
  // view() only points into the string, so the pack is kept in a local that outlives both install
  // calls.
  const std::string p = s.pack(1);
  EXPECT_EQ(install_bank(s.ctx, c, "p", "P", test::view(p), std::nullopt, true, "", EN).error().message,
            "This client is protected by Windows (MS Store). Select Steam or WGC.");
  EXPECT_EQ(restore_default(s.ctx, c, EN).error().message, "Client is read-only");
  c = s.client();
  // The client is fetched afresh to make it writable again; otherwise the protection message would
  // come first and hide the folder check.
  c.folder = s.tmp / "nowhere";
  EXPECT_EQ(install_bank(s.ctx, c, "p", "P", test::view(p), std::nullopt, true, "", EN).error().message,
            "WwiseSound folder was not found in the selected client.");
}

TEST(Install, CustomFileSizes) {
  PackBed s({"en"});
  write_text(s.tmp / "small.bnk", std::string(63, 'x'));
  fs::create_directories(s.tmp / "folder.bnk");
  {
    std::ofstream big(s.tmp / "big.bnk", std::ios::binary);
    // Seeking to 262,144,000 and writing one byte gives a file one byte over the limit of 250 *
    // 1,048,576, without writing all the bytes before it.
    big.seekp(262'144'000);
    big.put('x');
  }
  // One file is too small at 63 bytes and the other is a directory; both get the general size
  // message, not the one that names a size.
  for (const char* f : {"small.bnk", "folder.bnk"})
    EXPECT_EQ(install_custom_file(s.ctx, s.client(), s.tmp / f, true, "", EN).error().message,
              "Invalid voice pack file size (max 250 MB).")
        << f;
  // Over the limit the message names the file's size and the limit.
  EXPECT_EQ(install_custom_file(s.ctx, s.client(), s.tmp / "big.bnk", true, "", EN).error().message,
            "The file is 250.1 MB; a voice pack file may be at most 250 MB.");
  // An even 300 MB prints without a decimal part.
  fs::resize_file(s.tmp / "big.bnk", 300 * 1'048'576);
  EXPECT_EQ(install_custom_file(s.ctx, s.client(), s.tmp / "big.bnk", true, "", UiLanguage::ukrainian).error().message,
            "Файл має 300 МБ, а файл озвучення може мати не більше 250 МБ.");
  // Exactly at the limit the size check passes, so the refusal now comes from the content: the cut
  // also removed the last byte, and what remains is zeros without a bank header.
  fs::resize_file(s.tmp / "big.bnk", 262'144'000);
  EXPECT_EQ(install_custom_file(s.ctx, s.client(), s.tmp / "big.bnk", true, "", EN).error().message,
            "File is not a valid Wwise sound bank (.bnk or .bnk.dvpl).");
}

TEST(Install, CustomInstallCachesAndReinstallsAfterGameReset) {
  PackBed s({"en", "ru"});
  const test::Bytes raw = test::voice_bank(5);
  write_text(s.tmp / "mine.bnk", as_text(raw));
  ASSERT_TRUE(install_custom_file(s.ctx, s.client(), s.tmp / "mine.bnk", false, "ru", EN));
  const ClientSoundState e = s.entry();
  EXPECT_EQ(e.installed_pack_id, "__custom__");
  EXPECT_EQ(e.installed_pack_name, "mine.bnk");
  const std::string container = as_text(dvpl_wrap_stored(raw));
  // The cache name carries the first 16 hex digits of the hash of the wrapped container, so
  // hashing the raw bank would look for another file.
  EXPECT_EQ(fs::path(e.cached_dvpl_path), soundpacks_cache_dir(s.ctx) /
                                              ("custom_" + sha256_hex(std::string_view(container)).substr(0, 16) + ".bnk.dvpl"));
  EXPECT_EQ(installed_pack_status(s.client(), state_load(s.ctx)).kind, InstalledPackStatus::Kind::Active);

  // The game puts its own bank back; the status notices and a reinstall puts the pack back.
  const std::string stock_ru = read_text(s.backup("ru"));
  write_text(container_in(s.game, "ru"), stock_ru);
  auto status = installed_pack_status(s.client(), state_load(s.ctx));
  EXPECT_EQ(status.kind, InstalledPackStatus::Kind::ResetByGame);
  // A custom install keeps its container in the cache, which the reinstall below needs; the user's
  // original file is not passed to it.
  EXPECT_TRUE(status.cache_available);
  ASSERT_TRUE(reinstall_from_cache(s.ctx, s.client(), EN));
  EXPECT_EQ(read_text(container_in(s.game, "ru")), container);

  // A cache path outside the cache folder is refused even though the file exists.
  SoundPacksStateStore store = state_load(s.ctx);
  // The state file is data on disk that can be edited, so a path read from it counts only when it
  // lies inside the cache folder.
  store.clients[client_key(s.game.folder)].cached_dvpl_path = (s.tmp / "mine.bnk").string();
  ASSERT_TRUE(state_save(s.ctx, store));
  EXPECT_EQ(reinstall_from_cache(s.ctx, s.client(), EN).error().message,
            "Local voice pack cache not found. Please install it again from catalog.");
}

TEST(Restore, BringsBackEveryStockBank) {
  PackBed s({"en", "ru"}, {"ru"});
  const auto before = test::hash_tree(s.game.sound);
  ASSERT_TRUE(s.install(1));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(test::hash_tree(s.game.sound), before);
  const ClientSoundState e = s.entry();
  EXPECT_FALSE(e.installed_pack_id);
  EXPECT_TRUE(e.installed_langs.empty());
  // A restore clears the pack record but keeps the backup hashes, one for each language. The loose
  // ru bank does not add a third.
  EXPECT_EQ(e.backup_hashes.size(), 2u);
}

TEST(Restore, NothingToRestore) {
  PackBed s({"en"});
  // Nothing was ever installed here, so no backup exists. That is an error, unlike a second
  // restore after an install, which succeeds.
  EXPECT_EQ(restore_default(s.ctx, s.client(), EN).error().message, "Default voiceover backup not found.");
  EXPECT_EQ(restore_default(s.ctx, s.client(), UiLanguage::russian).error().message,
            "Резервная копия стандартной озвучки не найдена.");
}

// Mend: a folder that held only a loose bank goes back to exactly that.
TEST(Restore, FolderWithOnlyALooseBankLosesThePackContainer) {
  PackBed s({}, {"en"});
  const auto before = test::hash_tree(s.game.sound);
  // The install puts a container beside the loose bank's place and removes the loose bank, so the
  // restore has two things to do: delete the container and bring the loose bank back.
  ASSERT_TRUE(s.install(1, false, "en"));
  ASSERT_TRUE(fs::exists(container_in(s.game, "en")));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(test::hash_tree(s.game.sound), before);
}

// Mend: folders filled where the game had no bank are emptied again.
TEST(Restore, FoldersWithoutStockBankGoBackToNone) {
  PackBed s({});
  ASSERT_TRUE(s.install(1, true));
  // No backup exists in this case either, yet the restore succeeds, since undoing the install only
  // means removing the containers it wrote.
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  // hash_tree lists files only, so language folders the install created may stay as long as they
  // are empty.
  EXPECT_TRUE(test::hash_tree(s.game.sound).empty());
}

// Mend: a bank the game updated after the install is not replaced by the older backup.
TEST(Restore, KeepsABankTheGameUpdated) {
  PackBed s({"en", "ru"});
  ASSERT_TRUE(s.install(1));
  // Seed 88 was neither stock nor installed, so its hash matches nothing known and the bank counts
  // as the game's own. ru still holds the pack and goes back as usual.
  write_text(container_in(s.game, "en"), s.pack(88));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(read_text(container_in(s.game, "en")), s.pack(88));
  EXPECT_EQ(read_text(container_in(s.game, "ru")), read_text(s.backup("ru")));
}

// Mend: a damaged state file no longer lets the next install back up the pack as stock.
TEST(Install, DamagedStateNeverTurnsThePackIntoTheBackup) {
  PackBed s({"en"});
  const std::string stock = read_text(container_in(s.game, "en"));
  write_text(s.tmp / "a.bnk", as_text(test::voice_bank(1)));
  ASSERT_TRUE(install_custom_file(s.ctx, s.client(), s.tmp / "a.bnk", true, "", EN));
  write_text(state_file_path(s.ctx), "{ damaged");
  // With the state unreadable, the install has no record that the bank in the game folder is pack
  // 1. It must find that out some other way, or it would back up pack 1 as stock.
  ASSERT_TRUE(s.install(2));
  EXPECT_EQ(read_text(s.backup("en")), stock);
  // The unreadable state is set aside under another name, not lost when the new one is saved.
  EXPECT_TRUE(fs::exists(s.ctx.data_dir / "state.json.bad"));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(read_text(container_in(s.game, "en")), stock);
}

// The same for a catalogue pack whose cache name carries another hash than its container's.
TEST(Install, DamagedStateKnowsCataloguePacksByTheirCacheFile) {
  PackBed s({"en"});
  const std::string stock = read_text(container_in(s.game, "en"));
  const std::string a = s.pack(1);
  // The hex digits in this name are not the container's hash, so matching by cache file name alone
  // would not recognise the pack.
  const fs::path cached = soundpacks_cache_dir(s.ctx) / "club-pack_0123456789abcdef.bnk.dvpl";
  fs::create_directories(cached.parent_path());
  write_text(cached, a);
  ASSERT_TRUE(install_bank(s.ctx, s.client(), "club-pack", "Club", test::view(a), cached, true, "", EN));
  write_text(state_file_path(s.ctx), "[");
  ASSERT_TRUE(s.install(2));
  EXPECT_EQ(read_text(s.backup("en")), stock);
}

// Mend: a failed state save is reported and the game's banks go back.
TEST(Install, StateSaveFailureIsReportedAndRolledBack) {
  PackBed s({"en", "ru"});
  const auto before = test::hash_tree(s.game.sound);
  // The state file can be neither renamed over nor written.
  struct Both final : FileOps {
    test::FaultyOps& inner;
    explicit Both(test::FaultyOps& f) : inner(f) {}
    Status write(const fs::path& p, std::string_view b) override {
      // The name must match in full: the temporary state.json.tmp can still be written, so the
      // save gets as far as the rename.
      if (p.filename() == "state.json") return fail("Read-only file system");
      return inner.write(p, b);
    }
    Status create_new(const fs::path& p, std::string_view b) override { return inner.create_new(p, b); }
    Status copy(const fs::path& a, const fs::path& b) override { return inner.copy(a, b); }
    Status rename(const fs::path& a, const fs::path& b) override {
      // The destination is tested, as the source is the temporary file.
      if (b.filename() == "state.json") return fail("Access is denied");
      return inner.rename(a, b);
    }
    Status remove(const fs::path& p) override { return inner.remove(p); }
    Status create_dirs(const fs::path& p) override { return inner.create_dirs(p); }
    Result<std::string> read(const fs::path& p) override { return inner.read(p); }
  } both(s.faults);
  // The context holds only a pointer, so the replacement must live until the install has returned.
  s.ctx.files = &both;
  auto r = s.install(1);
  ASSERT_FALSE(r);
  // The text is that of the direct write, not of the rename, which shows that the save tried the
  // rename first and fell back to writing in place.
  EXPECT_EQ(r.error().message, "State save failed: Read-only file system");
  EXPECT_EQ(test::hash_tree(s.game.sound), before);
}

// Mend: a direct write that fails midway is rolled back too.
TEST(Install, TornDirectWriteIsRolledBack) {
  PackBed s({"en", "ru"});
  const auto before = test::hash_tree(s.game.sound);
  // Renames: en's backup, ru's backup, en's container, ru's container (fails);
  // writes: en tmp, ru tmp, ru direct (fails midway).
  struct Torn final : FileOps {
    int renames = 0;
    Status write(const fs::path& p, std::string_view b) override {
      // This path fails on each direct write, so a rollback of ru cannot succeed by writing the
      // container in place.
      if (p.filename() == "voiceover_crew.bnk.dvpl" && p.parent_path().filename() == "ru") {
        (void)system_file_ops().write(p, b.substr(0, 10));
        return fail("No space left on device");
      }
      return system_file_ops().write(p, b);
    }
    Status create_new(const fs::path& p, std::string_view b) override { return system_file_ops().create_new(p, b); }
    Status copy(const fs::path& a, const fs::path& b) override { return system_file_ops().copy(a, b); }
    Status rename(const fs::path& a, const fs::path& b) override {
      // The backup folder also has a ru container of this name, so the source must lie under
      // WwiseSound to single out the game's own. The counter stands last in the condition and
      // rises only for such renames; just the first fails, so the rollback's rename can work.
      if (b.filename() == "voiceover_crew.bnk.dvpl" && b.parent_path().filename() == "ru" &&
          a.string().find("WwiseSound") != std::string::npos && ++renames == 1)
        return fail("Access is denied");
      return system_file_ops().rename(a, b);
    }
    Status remove(const fs::path& p) override { return system_file_ops().remove(p); }
    Status create_dirs(const fs::path& p) override { return system_file_ops().create_dirs(p); }
    Result<std::string> read(const fs::path& p) override { return system_file_ops().read(p); }
  } torn;
  s.ctx.files = &torn;
  auto r = s.install(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Write failed: No space left on device");
  // en had already been replaced when ru failed, so both languages must go back, not only the torn
  // one.
  EXPECT_EQ(test::hash_tree(s.game.sound), before);
  EXPECT_FALSE(fs::exists(state_file_path(s.ctx)));
}

// Mend: overlapping jobs no longer lose each other's state.
TEST(Install, OverlappingJobsKeepBothRecords) {
  kestrom::test::TempDir tmp;
  // Both games share one data folder and therefore one state file, each with its own client entry.
  // If one job saved a state it had read before the other job saved, the other's entry would be
  // lost.
  const Context ctx = test::context_in(tmp / "data");
  const auto a = test::make_game(tmp / "A", {"en"});
  const auto b = test::make_game(tmp / "B", {"en"});
  // Banks of 4,000,000 bytes make each install last long enough for the two threads to overlap.
  const std::string pa = as_text(dvpl_wrap_stored(test::voice_bank(1, 4'000'000)));
  const std::string pb = as_text(dvpl_wrap_stored(test::voice_bank(2, 4'000'000)));
  for (int round = 0; round < 5; ++round) {
    std::jthread ta([&] { (void)install_bank(ctx, a.client(), "pa", "A", test::view(pa), std::nullopt, true, "", EN); });
    std::jthread tb([&] { (void)install_bank(ctx, b.client(), "pb", "B", test::view(pb), std::nullopt, true, "", EN); });
    // Both threads are joined before the state is read, so neither job can still be saving it.
    ta.join();
    tb.join();
    const auto store = state_load(ctx);
    ASSERT_EQ(store.clients.size(), 2u) << "round " << round;
  }
}

TEST(Status, InstalledStatusAndBackups) {
  PackBed s({"en", "ru"});
  EXPECT_EQ(installed_pack_status(s.client(), state_load(s.ctx)).kind, InstalledPackStatus::Kind::NoPack);
  EXPECT_FALSE(client_has_backup(s.ctx, s.client(), state_load(s.ctx)));
  ASSERT_TRUE(s.install(1));
  const auto active = installed_pack_status(s.client(), state_load(s.ctx));
  // The 2 stands for en and ru. No cache is reported because PackBed::install passes no cached
  // path.
  EXPECT_EQ(active, (InstalledPackStatus{InstalledPackStatus::Kind::Active, 2, false, "p", "Pack"}));
  write_text(container_in(s.game, "en"), "other");
  const auto reset = installed_pack_status(s.client(), state_load(s.ctx));
  // One changed language is enough for the reset status, and the count drops to 0 although ru
  // still holds the pack.
  EXPECT_EQ(reset, (InstalledPackStatus{InstalledPackStatus::Kind::ResetByGame, 0, false, "p", "Pack"}));
  GameClientInstall protected_client = s.client();
  protected_client.writable = false;
  EXPECT_EQ(installed_pack_status(protected_client, state_load(s.ctx)).kind, InstalledPackStatus::Kind::NoPack);

  PackBed stray({"en"});
  // The store passed in is empty, so the answer can only come from the folder: a file there counts
  // as a backup even if it is not a bank.
  fs::create_directories(backup_dir(stray.ctx, stray.game.folder));
  write_text(backup_dir(stray.ctx, stray.game.folder) / "note.txt", "x");
  EXPECT_TRUE(client_has_backup(stray.ctx, stray.client(), SoundPacksStateStore{}));
}

TEST(Revocation, TakesBackRevokedCataloguePacksOnly) {
  PackBed s({"en"});
  const std::string stock = read_text(container_in(s.game, "en"));
  ASSERT_TRUE(s.install(1, true, "", "club-pack"));
  // Ids are compared with case, so the capitals match nothing. No value means there is nothing to
  // tell the user.
  EXPECT_EQ(restore_revoked(s.ctx, {s.client()}, {"CLUB-PACK"}, EN), std::nullopt);
  EXPECT_EQ(restore_revoked(s.ctx, {s.client()}, {}, EN), std::nullopt);
  s.ctx.game_running = [] { return true; };
  // While the game runs the user is only told; the pack stays installed and the next call, with
  // the game closed, takes it back.
  EXPECT_EQ(restore_revoked(s.ctx, {s.client()}, {"club-pack"}, EN),
            "Access to Pack (Custom) was revoked. Close WoT Blitz to restore default voiceover.");
  s.ctx.game_running = [] { return false; };
  EXPECT_EQ(restore_revoked(s.ctx, {s.client()}, {"club-pack"}, EN),
            "Voice pack access revoked (left clan or removed) — restored default for: Pack (Custom).");
  EXPECT_EQ(read_text(container_in(s.game, "en")), stock);

  // Mend: the reserved ids of the user's own banks are never revoked.
  for (std::string_view own : {"__custom__", "__studio__"}) {
    // These ids are put on the revoked list themselves, so only their being reserved can save the
    // pack.
    ASSERT_TRUE(s.install(2, true, "", own));
    EXPECT_EQ(restore_revoked(s.ctx, {s.client()}, {std::string(own)}, EN), std::nullopt);
    EXPECT_EQ(read_text(container_in(s.game, "en")), s.pack(2));
  }
}

}  // namespace
}  // namespace kestrom::soundpacks

namespace kestrom::soundpacks {
namespace {

TEST(Jobs, ReportOnceWithTheirTexts) {
  PackBed s({"en"});
  write_text(s.tmp / "mine.bnk", as_text(test::voice_bank(6)));
  std::vector<OperationOutcome> seen;
  auto done = [&](OperationOutcome o) { seen.push_back(std::move(o)); };
  // The order matters: the custom install fills the cache the reinstall reads, and the backup it
  // makes serves both restores. Each job calls done before it returns, so the outcomes can be
  // checked by position.
  run_custom_install_job(s.ctx, s.client(), s.tmp / "mine.bnk", true, "", i18n::UiLanguage::russian, done);
  run_reinstall_job(s.ctx, s.client(), EN, done);
  run_restore_job(s.ctx, s.client(), i18n::UiLanguage::ukrainian, done);
  run_restore_job(s.ctx, s.client(), EN, done);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].store);
  EXPECT_EQ(seen[0].message, "Файл «mine.bnk» установлен!");
  EXPECT_EQ(seen[1].message, "Voice pack reapplied after game update.");
  EXPECT_EQ(seen[2].message, "Стандартне озвучення відновлено.");
  EXPECT_TRUE(seen[3].store);  // the stock banks are in place already
  s.ctx.game_running = [] { return true; };
  run_restore_job(s.ctx, s.client(), EN, done);
  // A refused job still reports once, with no store and the error text as its message.
  EXPECT_FALSE(seen[4].store);
  EXPECT_EQ(seen[4].message, "Please close World of Tanks Blitz before changing voice packs.");
}

}  // namespace
}  // namespace kestrom::soundpacks

namespace kestrom::soundpacks {
namespace {

// A symbolic link planted at each temporary and backup name: the operation fails, says a
// link is in the way, writes nothing through it, and the game's bank stays as it was.
TEST(Links, PlantedAtEveryTemporaryAndBackupNameAreRefused) {
  struct Case {
    const char* name;
    bool restore;   // the operation is a restore after pack 1 (else pack 2's install)
    bool first;     // the install is the first one (stock banks get kept)
    std::function<fs::path(const PackBed&)> where;
  };
  // Rebuilds the name the install will give the kept bank: a 16-digit time, zero-padded, then the
  // stock container's hash. It has to run while the stock bank is still in place and relies on the
  // clock being fixed at 1000; with any other name the link would lie where nothing is written.
  const auto history = [](const PackBed& s, std::string_view suffix) {
    const std::string stock = sha256_hex(std::string_view(read_text(container_in(s.game, "en"))));
    return backup_dir(s.ctx, s.game.folder) / "en" / "history" /
           ("0000000000001000_" + stock + ".bnk.dvpl" + std::string(suffix));
  };
  const auto in_backup = [](const PackBed& s, std::string_view file) {
    return backup_dir(s.ctx, s.game.folder) / "en" / fs::path(std::string(file));
  };
  const auto in_data = [](const PackBed& s, std::string_view file) { return s.ctx.data_dir / fs::path(std::string(file)); };
  // Restore cases set first to false, because without an earlier install there would be nothing to
  // restore. The undo copy also needs pack 1 in place. The link at the damaged state's name must
  // stop the install even though no state file exists yet.
  const Case cases[] = {
      {"game container's temporary", false, true, [](const PackBed& s) { return s.game.sound / "en" / "voiceover_crew.bnk.dvpl.tmp"; }},
      {"kept bank's temporary", false, true, [&](const PackBed& s) { return history(s, ".tmp"); }},
      {"kept bank", false, true, [&](const PackBed& s) { return history(s, ""); }},
      {"current backup's temporary", false, true, [&](const PackBed& s) { return in_backup(s, "voiceover_crew.bnk.dvpl.tmp"); }},
      {"current backup", false, true, [&](const PackBed& s) { return in_backup(s, "voiceover_crew.bnk.dvpl"); }},
      {"loose backup's temporary", false, true, [&](const PackBed& s) { return in_backup(s, "voiceover_crew.bnk.tmp"); }},
      {"loose backup", false, true, [&](const PackBed& s) { return in_backup(s, "voiceover_crew.bnk"); }},
      {"written list", false, true, [&](const PackBed& s) { return in_data(s, "backups/installed_banks.txt"); }},
      {"written list's temporary", false, true, [&](const PackBed& s) { return in_data(s, "backups/installed_banks.txt.tmp"); }},
      {"seen list's temporary", false, true, [&](const PackBed& s) { return in_data(s, "backups/seen_banks.txt.tmp"); }},
      {"no-stock list's temporary", false, true, [&](const PackBed& s) { return in_data(s, "backups/no_stock_folders.txt.tmp"); }},
      {"state's temporary", false, true, [&](const PackBed& s) { return in_data(s, "state.json.tmp"); }},
      {"damaged state's copy", false, true, [&](const PackBed& s) { return in_data(s, "state.json.bad"); }},
      {"undo copy's temporary", false, false,
       [&](const PackBed& s) { return in_data(s, "undo") / backup_dir(s.ctx, s.game.folder).filename() / "en.bnk.dvpl.tmp"; }},
      {"restore: game container's temporary", true, false, [](const PackBed& s) { return s.game.sound / "en" / "voiceover_crew.bnk.dvpl.tmp"; }},
      {"restore: loose bank's temporary", true, false, [](const PackBed& s) { return s.game.sound / "en" / "voiceover_crew.bnk.tmp"; }},
      {"restore: state's temporary", true, false, [&](const PackBed& s) { return in_data(s, "state.json.tmp"); }},
  };
  // A dangling link looks like a missing file to a check that follows links, so the code has to
  // examine the link itself.
  for (const bool dangling : {false, true}) {
    for (const auto& c : cases) {
      const std::string label = std::string(c.name) + (dangling ? ", dangling" : "");
      // The loose bank is there so that the loose backup names are used too.
      PackBed s({"en"}, {"en"});
      s.ctx.now_ms = [] { return std::int64_t{1000}; };
      if (!c.first) {
        ASSERT_TRUE(s.install(1)) << label;
      }
      const fs::path outside = s.tmp / "outside" / "target";
      // The target's folder exists even when the target does not, so a write through a dangling
      // link would succeed and be noticed.
      fs::create_directories(outside.parent_path());
      if (!dangling) write_text(outside, "outside");
      const fs::path link = c.where(s);
      fs::create_directories(link.parent_path());
      std::error_code ec;
      fs::create_symlink(outside, link, ec);
      if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
      // Taken after the link is planted and after any first install, so it shows what the failing
      // operation must leave alone.
      const auto game_before = test::hash_tree(s.game.sound);

      auto r = c.restore ? restore_default(s.ctx, s.client(), EN) : s.install(2);
      ASSERT_FALSE(r) << label;
      EXPECT_NE(r.error().message.find("is a link"), std::string::npos) << label << ": " << r.error().message;
      if (dangling) {
        EXPECT_FALSE(fs::exists(outside)) << label << ": written through the link";
      } else {
        EXPECT_EQ(read_text(outside), "outside") << label << ": written through the link";
      }
      // Counting the files also catches one created beside the target, such as a temporary.
      EXPECT_EQ(test::hash_tree(s.tmp / "outside").size(), dangling ? 0u : 1u) << label;
      auto game_after = test::hash_tree(s.game.sound);
      // The planted link may itself sit in the game folder, so its entry is taken out of both
      // trees, under the key hash_tree would give it. For links elsewhere this removes nothing.
      game_after.erase(fs::relative(link, s.game.sound).generic_string());
      auto expected = game_before;
      expected.erase(fs::relative(link, s.game.sound).generic_string());
      EXPECT_EQ(game_after, expected) << label << ": the game's files changed";
    }
  }
}

}  // namespace
}  // namespace kestrom::soundpacks

namespace kestrom::soundpacks {
namespace {

// A copy never reads through a link either: a game bank that is a link to a file elsewhere
// is not copied into the backups, and the install stops before writing anything.
TEST(Links, AGameBankThatIsALinkIsNotCopied) {
  PackBed s({"en"});
  const fs::path outside = s.tmp / "outside" / "bank.dvpl";
  fs::create_directories(outside.parent_path());
  // The stock bank moves outside and is linked back, so its bytes can still be read through the
  // old name and only the link itself can cause the refusal.
  fs::rename(container_in(s.game, "en"), outside);
  std::error_code ec;
  fs::create_symlink(outside, container_in(s.game, "en"), ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  const std::string before = read_text(outside);
  auto r = s.install(1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Backup copy failed: ")) << r.error().message;
  EXPECT_NE(r.error().message.find("is a link"), std::string::npos) << r.error().message;
  EXPECT_EQ(read_text(outside), before);
  // The link is still there and its target unchanged, so the pack was written neither over the one
  // nor through the other.
  EXPECT_TRUE(fs::is_symlink(container_in(s.game, "en")));
  EXPECT_FALSE(fs::exists(s.backup("en")));
}

// A file name that is not valid text shows escaped, in the message and the state, and the
// file keeps its name; valid names show as they are.
TEST(Names, NotValidTextIsShownEscapedAndTheFileKeepsItsName) {
  EXPECT_EQ(custom_display_name(platform::path_from_utf8("озвучка экипажа.bnk")), "озвучка экипажа.bnk");
  EXPECT_EQ(custom_display_name(fs::path()), "custom.bnk");
  // Paths hold bytes on POSIX and 16-bit units on Windows, so each has its own kind of invalid
  // name. The test body is no template, so both branches must compile everywhere.
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    PackBed s({"en"});
    // FF never occurs in UTF-8, and C3 opens a two-byte sequence that the bracket cannot finish.
    // Both bytes are escaped singly and the bracket stays.
    const fs::path file = s.tmp.path() / fs::path(std::string("voice\xFF\xC3(.bnk"));
    write_text(file, as_text(test::voice_bank(8)));
    std::vector<OperationOutcome> seen;
    run_custom_install_job(s.ctx, s.client(), file, true, "", EN, [&](OperationOutcome o) { seen.push_back(std::move(o)); });
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].store) << seen[0].message;
    EXPECT_EQ(seen[0].message, "File \"voice\\xFF\\xC3(.bnk\" installed!");
    EXPECT_EQ(s.entry().installed_pack_name, "voice\\xFF\\xC3(.bnk");
    EXPECT_EQ(read_text(file), as_text(test::voice_bank(8)));  // still there under its own bytes
    // The raw name would have put invalid bytes into the state file.
    EXPECT_TRUE(text::is_valid_utf8(read_text(state_file_path(s.ctx))));
  } else {
    // D800 is the first half of a surrogate pair, with no second half after it.
    const fs::path lone(std::wstring(L"voice") + static_cast<wchar_t>(0xD800) + L".bnk");
    EXPECT_EQ(custom_display_name(lone), "voice\\uD800.bnk");
  }
}

}  // namespace
}  // namespace kestrom::soundpacks
