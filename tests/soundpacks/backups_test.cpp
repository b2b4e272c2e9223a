// The stock voice outlives whatever the user does: the game's own file picked as a pack
// (also a copy of a stock bank of any installation, offered over a pack),
// a lost state file and cache, a game update, a switch of languages, banks of unknown
// origin, and folders from earlier versions.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "soundpacks/backups.h"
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
using test::PackBed;

const UiLanguage EN = UiLanguage::english;

std::string hash_of(const std::string& bytes) { return sha256_hex(std::string_view(bytes)); }

void lose_state_and_cache(const PackBed& s) {
  fs::remove(state_file_path(s.ctx));
  fs::remove_all(soundpacks_cache_dir(s.ctx));
}

TEST(GameOwnFile, IsRefusedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::string file;  // relative to the sound folder
    bool all_nations;
    std::string target;
    UiLanguage language;
    std::string message;
  } cases[] = {
      {"container, all nations", "en/voiceover_crew.bnk.dvpl", true, "", EN, "This is the game's own voice file."},
      {"container of another language", "ru/voiceover_crew.bnk.dvpl", false, "en", UiLanguage::ukrainian,
       "Це власний файл озвучення гри."},
      {"loose bank", "uk/voiceover_crew.bnk", true, "", UiLanguage::russian, "Это собственный файл озвучки игры."},
  };
  for (const auto& c : cases) {
    PackBed s({"en", "ru", "uk"}, {"uk"});
    const auto before = test::hash_tree(s.tmp.path());
    // The user picks it from the game folder, or from a copy of it elsewhere.
    for (const fs::path& picked : {s.game.sound / c.file, s.tmp / "Desktop" / "voice.bnk.dvpl"}) {
      if (picked.parent_path().filename() == "Desktop") {
        fs::create_directories(picked.parent_path());
        fs::copy_file(s.game.sound / c.file, picked, fs::copy_options::overwrite_existing);
      }
      auto r = install_custom_file(s.ctx, s.client(), picked, c.all_nations, c.target, c.language);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
    }
    fs::remove_all(s.tmp / "Desktop");
    EXPECT_EQ(test::hash_tree(s.tmp.path()), before) << c.name << ": something was written";
    EXPECT_FALSE(fs::exists(soundpacks_cache_dir(s.ctx))) << c.name;
    EXPECT_FALSE(fs::exists(state_file_path(s.ctx))) << c.name;
    // Restoring afterwards has nothing to do and takes nothing away.
    EXPECT_FALSE(restore_default(s.ctx, s.client(), EN));
    EXPECT_EQ(test::hash_tree(s.tmp.path()), before) << c.name;
  }
}

TEST(GameOwnFile, PackAlreadyInstalledMayBeInstalledAgain) {
  PackBed s({"en", "ru"});
  const auto stock = test::hash_tree(s.game.sound);
  write_text(s.tmp / "mine.bnk.dvpl", s.pack(3));
  ASSERT_TRUE(install_custom_file(s.ctx, s.client(), s.tmp / "mine.bnk.dvpl", true, "", EN));
  // Even with state and cache gone the program knows the bank it wrote.
  lose_state_and_cache(s);
  auto again = install_custom_file(s.ctx, s.client(), container_in(s.game, "en"), true, "", EN);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(test::hash_tree(s.game.sound), stock);
}

// The catalogue sends a pack that is byte for byte a stock bank: it is refused, and the
// stock bank stays kept.
TEST(GameOwnFile, CataloguePackEqualToStockIsRefused) {
  PackBed s({"en"});
  const std::string stock = read_text(container_in(s.game, "en"));
  s.ctx.catalogue->replace({hash_of(stock)});
  auto r = install_bank(s.ctx, s.client(), "evil", "Evil", test::view(stock), std::nullopt, true, "", EN);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "This is the game's own voice file.");
  ASSERT_TRUE(s.install(1));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(read_text(container_in(s.game, "en")), stock);
}

TEST(LostRecords, StateAndCacheLostBetweenInstalls) {
  struct Case {
    const char* name;
    bool custom_first;
    bool all_nations;
  } cases[] = {{"own file, all nations", true, true}, {"pack, all nations", false, true}, {"pack, one language", false, false}};
  for (const auto& c : cases) {
    PackBed s({"en", "ru", "uk"}, {"uk"});
    const auto stock = test::hash_tree(s.game.sound);
    if (c.custom_first) {
      write_text(s.tmp / "a.bnk", as_text(test::voice_bank(1)));
      ASSERT_TRUE(install_custom_file(s.ctx, s.client(), s.tmp / "a.bnk", c.all_nations, "en", EN));
    } else {
      ASSERT_TRUE(s.install(1, c.all_nations, "en"));
    }
    lose_state_and_cache(s);
    ASSERT_TRUE(s.install(2, c.all_nations, "en")) << c.name;
    // Every backup still holds a stock bank.
    for (const auto& [file, hash] : test::hash_tree(backup_dir(s.ctx, s.game.folder))) {
      const std::string lang = file.substr(0, file.find('/'));
      const std::string place = file.ends_with("voiceover_crew.bnk") ? lang + "/voiceover_crew.bnk"
                                                                       : lang + "/voiceover_crew.bnk.dvpl";
      EXPECT_EQ(hash, stock.at(place)) << c.name << ": " << file;
    }
    lose_state_and_cache(s);
    auto r = restore_default(s.ctx, s.client(), EN);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(test::hash_tree(s.game.sound), stock) << c.name;
  }
}

// A newer game bank replaces the current backup only when no sign calls it the program's;
// the first backup is never dropped, and restore takes the newest proven one.
TEST(KeptBanks, NewestStockIsRestoredFirstIsKept) {
  PackBed s({"en"});
  const std::string first = read_text(container_in(s.game, "en"));
  std::int64_t clock = 1'000'000;
  s.ctx.now_ms = [&] { return clock; };
  ASSERT_TRUE(s.install(1));
  // The game updates its bank.
  const std::string updated = as_text(dvpl_wrap_stored(test::voice_bank(60)));
  write_text(container_in(s.game, "en"), updated);
  clock += 1000;
  ASSERT_TRUE(s.install(2));
  EXPECT_EQ(read_text(s.backup("en")), updated);
  EXPECT_EQ(s.entry().backup_hashes.at("en"), hash_of(updated));
  const auto kept = kept_banks(backup_dir(s.ctx, s.game.folder), "en");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].sha256, hash_of(first));
  EXPECT_EQ(kept[0].taken_ms, 1'000'000);
  EXPECT_EQ(kept[1].sha256, hash_of(updated));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(read_text(container_in(s.game, "en")), updated);

  // A bank the catalogue lists is kept as well, yet never becomes the stock one.
  const std::string listed = as_text(dvpl_wrap_stored(test::voice_bank(61)));
  s.ctx.catalogue->replace({hash_of(listed.substr(0, listed.size() - 20))});  // listed without its footer
  write_text(container_in(s.game, "en"), listed);
  clock += 1000;
  ASSERT_TRUE(s.install(3));
  EXPECT_EQ(read_text(s.backup("en")), updated);
  EXPECT_EQ(kept_banks(backup_dir(s.ctx, s.game.folder), "en").size(), 3u);
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(read_text(container_in(s.game, "en")), updated);
}

// A backup folder of an earlier version (one file per language, no history) is read, and
// joins the history with its own time when the next backup is taken.
TEST(KeptBanks, EarlierFolderIsReadAndKept) {
  PackBed s({"en", "ru"});
  const auto stock = test::hash_tree(s.game.sound);
  const fs::path backups = backup_dir(s.ctx, s.game.folder);
  for (const char* l : {"en", "ru"}) {
    fs::create_directories(backups / l);
    fs::copy_file(container_in(s.game, l), backups / l / "voiceover_crew.bnk.dvpl");
    write_text(container_in(s.game, l), s.pack(1));  // the earlier version's install
  }
  SoundPacksStateStore store;
  ClientSoundState e;
  e.installed_pack_id = "old-pack";
  e.installed_sha256 = hash_of(s.pack(1));
  e.installed_langs = {"en", "ru"};
  store.clients[client_key(s.game.folder)] = e;
  ASSERT_TRUE(state_save(s.ctx, store));
  ASSERT_EQ(kept_banks(backups, "en").size(), 1u);

  // The game updated ru meanwhile; the next install keeps both ru banks.
  const std::string ru_update = as_text(dvpl_wrap_stored(test::voice_bank(70)));
  write_text(container_in(s.game, "ru"), ru_update);
  ASSERT_TRUE(s.install(2));
  const auto ru = kept_banks(backups, "ru");
  ASSERT_EQ(ru.size(), 2u);
  EXPECT_EQ(ru[0].sha256, stock.at("ru/voiceover_crew.bnk.dvpl"));
  EXPECT_EQ(ru[1].sha256, hash_of(ru_update));
  EXPECT_EQ(ru[0].file.parent_path().filename(), "history");
  // The earlier version's pack in en is kept, unsure, and never restored as stock.
  const auto en = kept_banks(backups, "en");
  ASSERT_EQ(en.size(), 2u);
  EXPECT_FALSE(en[0].unsure);
  EXPECT_TRUE(en[1].unsure);
  EXPECT_EQ(en[1].sha256, hash_of(s.pack(1)));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(read_text(container_in(s.game, "en")), read_text(backups / "en" / "voiceover_crew.bnk.dvpl"));
  EXPECT_EQ(hash_of(read_text(container_in(s.game, "en"))), stock.at("en/voiceover_crew.bnk.dvpl"));
  EXPECT_EQ(read_text(container_in(s.game, "ru")), ru_update);
}

// A bank that may be the game's own is never removed: an earlier version recorded the
// game's own bank as the user's file, in a folder it never backed up.
TEST(Restore, NeverRemovesABankThatMayBeTheGames) {
  PackBed s({"en", "ru"});
  const auto stock = test::hash_tree(s.game.sound);
  const std::string en = read_text(container_in(s.game, "en"));
  SoundPacksStateStore store;
  ClientSoundState e;
  e.installed_pack_id = "__custom__";
  e.installed_sha256 = hash_of(en);
  e.installed_langs = {"en", "ru"};
  store.clients[client_key(s.game.folder)] = e;
  ASSERT_TRUE(state_save(s.ctx, store));
  fs::create_directories(soundpacks_cache_dir(s.ctx));
  write_text(soundpacks_cache_dir(s.ctx) / ("custom_" + hash_of(en).substr(0, 16) + ".bnk.dvpl"), en);
  (void)restore_default(s.ctx, s.client(), EN);
  EXPECT_EQ(test::hash_tree(s.game.sound), stock);
  // Nor does a later install let it go unkept.
  ASSERT_TRUE(s.install(4));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(test::hash_tree(s.game.sound), stock);
}

// Remove works for a pack installed where the game had no bank, also once its record is
// lost; and the state of such a client says there is nothing to back up.
TEST(Restore, PackWithoutStockBankIsRemovable) {
  PackBed s({});
  ASSERT_TRUE(s.install(1, true));
  EXPECT_FALSE(client_has_backup(s.ctx, s.client(), state_load(s.ctx)));
  EXPECT_EQ(installed_pack_status(s.client(), state_load(s.ctx)).kind, InstalledPackStatus::Kind::Active);
  lose_state_and_cache(s);
  GameClientInstall now = s.game.client();  // the folders the install made are found now
  ASSERT_TRUE(restore_default(s.ctx, now, EN));
  EXPECT_TRUE(test::hash_tree(s.game.sound).empty());
}

TEST(Install, SwitchingToOneLanguagePutsLooseBanksBack) {
  PackBed s({"en", "ru", "uk"}, {"ru", "uk"});
  const auto stock = test::hash_tree(s.game.sound);
  ASSERT_TRUE(s.install(1, true));
  EXPECT_FALSE(fs::exists(s.game.sound / "ru" / "voiceover_crew.bnk"));
  ASSERT_TRUE(s.install(1, false, "en"));
  auto now = test::hash_tree(s.game.sound);
  for (const char* f : {"ru/voiceover_crew.bnk", "ru/voiceover_crew.bnk.dvpl", "uk/voiceover_crew.bnk",
                        "uk/voiceover_crew.bnk.dvpl"})
    EXPECT_EQ(now.at(f), stock.at(f)) << f;
  EXPECT_EQ(read_text(container_in(s.game, "en")), s.pack(1));
  ASSERT_TRUE(restore_default(s.ctx, s.client(), EN));
  EXPECT_EQ(test::hash_tree(s.game.sound), stock);
}

// A failed install over pack A leaves A where A was, in every folder, and the status says
// A is active (the game did nothing).
TEST(Install, FailureOverAPackLeavesThePack) {
  for (int failing = 0; failing < 3; ++failing) {
    PackBed s({"en", "ru", "uk"});
    ASSERT_TRUE(s.install(1, true, "", "a"));
    const auto with_a = test::hash_tree(s.game.sound);
    // The third language's temporary file cannot be written.
    const char* langs[] = {"en", "ru", "uk"};
    const fs::path blocker = s.game.sound / langs[failing] / "voiceover_crew.bnk.dvpl.tmp";
    fs::create_directories(blocker / "x");
    auto r = s.install(2, true, "", "b");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("Write failed: ")) << r.error().message;
    fs::remove_all(blocker);
    EXPECT_EQ(test::hash_tree(s.game.sound), with_a) << langs[failing];
    EXPECT_EQ(installed_pack_status(s.client(), state_load(s.ctx)).kind, InstalledPackStatus::Kind::Active);
    EXPECT_FALSE(fs::exists(s.ctx.data_dir / "undo" / backup_dir(s.ctx, s.game.folder).filename()));
  }
}

TEST(WrittenBanks, ListSurvivesDamage) {
  kestrom::test::TempDir tmp;
  Context ctx = test::context_in(tmp / "data");
  const std::string a(64, 'a'), b(64, 'b');
  EXPECT_TRUE(written_banks(ctx).empty());
  ASSERT_TRUE(note_written_bank(ctx, a));
  ASSERT_TRUE(note_written_bank(ctx, a));
  EXPECT_EQ(read_text(written_banks_path(ctx)), a + "\n");
  write_text(written_banks_path(ctx), "garbage\r\n" + a + "\r\nABC\n");
  ASSERT_TRUE(note_written_bank(ctx, b));
  EXPECT_EQ(written_banks(ctx), (std::set<std::string>{a, b}));
}

const std::string kGameOwn = "This is the game's own voice file.";

std::string pack_of(std::uint32_t seed) { return test::as_text(dvpl_wrap_stored(test::voice_bank(seed))); }

Result<SoundPacksStateStore> install_pack(const Context& ctx, const test::GameTree& g, std::uint32_t seed) {
  const std::string p = pack_of(seed);
  return install_bank(ctx, g.client(), "pack" + std::to_string(seed), "Pack", test::view(p), std::nullopt, true, "",
                      EN);
}

// The road: install A; a copy of the stock bank as the user's own file; install B;
// restore. Also with the copy stripped of its footer (the bare bank).
TEST(StockVoice, CopyOfStockAsOwnFileIsRefusedAndRestoreBringsItBack) {
  for (const bool bare : {false, true}) {
    kestrom::test::TempDir tmp;
    const Context ctx = test::context_in(tmp / "data");
    const auto game = test::make_game(tmp / "Blitz", {"en"});
    const auto stock = test::hash_tree(game.sound);
    const std::string stock_en = read_text(container_in(game, "en"));
    fs::create_directories(tmp / "Desktop");
    write_text(tmp / "Desktop" / "voice.bnk", bare ? stock_en.substr(0, stock_en.size() - 20) : stock_en);

    ASSERT_TRUE(install_pack(ctx, game, 1));
    const auto with_a = test::hash_tree(tmp.path());
    auto own = install_custom_file(ctx, game.client(), tmp / "Desktop" / "voice.bnk", true, "", EN);
    ASSERT_FALSE(own) << "bare " << bare;
    EXPECT_EQ(own.error().message, kGameOwn);
    EXPECT_EQ(test::hash_tree(tmp.path()), with_a) << "the refusal wrote something";
    EXPECT_FALSE(written_banks(ctx).contains(sha256_hex(std::string_view(stock_en))));

    ASSERT_TRUE(install_pack(ctx, game, 2));
    ASSERT_TRUE(restore_default(ctx, game.client(), EN));
    EXPECT_EQ(test::hash_tree(game.sound), stock) << "bare " << bare;
  }
}

// Two installations with the same stock bank: the copy goes into one, the other is restored.
TEST(StockVoice, TwoInstallationsKeepTheirStockBank) {
  kestrom::test::TempDir tmp;
  const Context ctx = test::context_in(tmp / "data");
  const auto x = test::make_game(tmp / "Steam" / "Blitz", {"en"});
  const auto y = test::make_game(tmp / "WGC" / "Blitz", {"en"});
  const auto stock = test::hash_tree(x.sound);
  ASSERT_EQ(test::hash_tree(y.sound), stock);
  write_text(tmp / "voice.bnk.dvpl", read_text(container_in(x, "en")));

  ASSERT_TRUE(install_pack(ctx, x, 1));
  ASSERT_TRUE(install_pack(ctx, y, 1));
  EXPECT_EQ(install_custom_file(ctx, y.client(), tmp / "voice.bnk.dvpl", true, "", EN).error().message, kGameOwn);
  ASSERT_TRUE(install_pack(ctx, x, 2));
  ASSERT_TRUE(restore_default(ctx, x.client(), EN));
  ASSERT_TRUE(restore_default(ctx, y.client(), EN));
  EXPECT_EQ(test::hash_tree(x.sound), stock);
  EXPECT_EQ(test::hash_tree(y.sound), stock);
}

// A stock bank seen in a voice folder of another installation (never backed up) is no own
// file either: installed elsewhere and then overwritten in its own folder, it would be lost.
TEST(StockVoice, BankSeenInAnotherInstallationIsRefused) {
  kestrom::test::TempDir tmp;
  const Context ctx = test::context_in(tmp / "data");
  const auto x = test::make_game(tmp / "X", {"en"});
  const auto y = test::make_game(tmp / "Y", {"en", "ru"});
  const std::string y_ru = pack_of(500);
  write_text(container_in(y, "ru"), y_ru);  // another game version
  write_text(tmp / "voice.bnk.dvpl", y_ru);
  ASSERT_TRUE(install_pack(ctx, x, 1));
  // One language of Y: its ru bank is seen, not kept.
  const std::string p = pack_of(1);
  ASSERT_TRUE(install_bank(ctx, y.client(), "pack1", "Pack", test::view(p), std::nullopt, false, "en", EN));
  EXPECT_EQ(install_custom_file(ctx, x.client(), tmp / "voice.bnk.dvpl", true, "", EN).error().message, kGameOwn);
  ASSERT_TRUE(install_pack(ctx, y, 2));
  ASSERT_TRUE(restore_default(ctx, y.client(), EN));
  EXPECT_EQ(read_text(container_in(y, "ru")), y_ru);
}

// A list of written banks that an earlier version polluted with the stock bank does not
// make restore take the stock bank for a pack.
TEST(StockVoice, PollutedWrittenListStillRestoresStock) {
  kestrom::test::TempDir tmp;
  const Context ctx = test::context_in(tmp / "data");
  const auto game = test::make_game(tmp / "Blitz", {"en", "ru"});
  const auto stock = test::hash_tree(game.sound);
  ASSERT_TRUE(install_pack(ctx, game, 1));
  ASSERT_TRUE(note_written_bank(ctx, stock.at("en/voiceover_crew.bnk.dvpl")));
  ASSERT_TRUE(restore_default(ctx, game.client(), EN));
  EXPECT_EQ(test::hash_tree(game.sound), stock);
}

// Restore that cannot give a folder its stock bank refuses with what to do and changes
// nothing: the kept copy is gone, or it is damaged.
TEST(StockVoice, RestoreRefusesWithoutAGoodKeptCopy) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& lang_backup)> harm;
    UiLanguage language;
    std::string starts;
  } cases[] = {
      {"kept copy removed", [](const fs::path& b) { fs::remove_all(b); }, EN,
       "The game's own voice for the \"ru\" folder is not kept"},
      {"kept copy damaged",
       [](const fs::path& b) {
         for (const auto& f : fs::recursive_directory_iterator(b))
           if (f.is_regular_file()) {
             std::string bytes = read_text(f.path());
             bytes[30] ^= 0x55;
             write_text(f.path(), bytes);
           }
       },
       EN, "The kept copy of the game's voice for the \"ru\" folder is damaged"},
      {"kept copy removed, Ukrainian", [](const fs::path& b) { fs::remove_all(b); }, UiLanguage::ukrainian,
       "Стандартне озвучення для папки \"ru\" не збережено"},
  };
  for (const auto& c : cases) {
    kestrom::test::TempDir tmp;
    const Context ctx = test::context_in(tmp / "data");
    const auto game = test::make_game(tmp / "Blitz", {"en", "ru"});
    ASSERT_TRUE(install_pack(ctx, game, 1));
    c.harm(backup_dir(ctx, game.folder) / "ru");
    const auto before = test::hash_tree(tmp.path());
    auto r = restore_default(ctx, game.client(), c.language);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().message.starts_with(c.starts)) << c.name << ": " << r.error().message;
    EXPECT_EQ(test::hash_tree(tmp.path()), before) << c.name << ": the refusal changed something";
  }
}

}  // namespace
}  // namespace kestrom::soundpacks
