#include <gtest/gtest.h>

#include "soundpack_studio/bank/stock_bank.h"
#include "soundpacks/digest.h"
#include "soundpacks/install.h"
#include "soundpacks/storage.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;
using test::Bytes;

namespace {

void put(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  kestrom::test::write_text(p, std::string(b.begin(), b.end()));
}

struct Bed {
  TempDir tmp;
  std::vector<test::StockEvent> events = test::stock_events(3, 2, 64);
  test::StudioGame game = test::make_studio_game(tmp / "Games" / "Blitz", events, {"en", "ru", "de"});
  fs::path data = tmp / "store";
  fs::path backup_of(std::string_view lang) const {
    soundpacks::Context ctx;
    ctx.data_dir = data;
    return soundpacks::backup_dir(ctx, game.folder) / fs::path(std::string(lang)) / "voiceover_crew.bnk.dvpl";
  }
};

}  // namespace

TEST(StudioStockBank, CandidateOrder) {
  Bed b;
  struct Row {
    std::string target;
    std::string found;
  } rows[] = {{"  RU ", "ru"}, {"", "ru"}, {"de", "de"}, {"xx", "ru"}};
  for (const auto& r : rows) {
    auto e = studio_locate_stock_bank(b.data, b.game.client(), r.target, UiLanguage::english);
    ASSERT_TRUE(e) << r.target;
    EXPECT_EQ(e->language, r.found) << r.target;
  }
  fs::remove(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl");
  EXPECT_EQ(studio_locate_stock_bank(b.data, b.game.client(), "", UiLanguage::english)->language, "en");
  // "de" comes only from the client's own folder list, after ru, uk, en.
  fs::remove(b.game.sound / "en" / "voiceover_crew.bnk.dvpl");
  EXPECT_EQ(studio_locate_stock_bank(b.data, b.game.client(), "", UiLanguage::english)->language, "de");
  fs::remove(b.game.sound / "de" / "voiceover_crew.bnk.dvpl");
  EXPECT_EQ(studio_locate_stock_bank(b.data, b.game.client(), "", UiLanguage::ukrainian).error().message,
            "Не знайдено базовий voiceover_crew.bnk.dvpl у клієнті гри.");
  soundpacks::GameClientInstall none;
  none.folder = b.tmp / "nothing";
  EXPECT_EQ(studio_locate_stock_bank(b.data, none, "", UiLanguage::russian).error().message, "WwiseSound folder not found");
}

TEST(StudioStockBank, InstalledPackLeavesTheBackupAsTheStockBank) {
  Bed b;
  const Bytes stock = test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl");
  // The sound packs' own install: it backs up the stock bank under its key rule (the folder
  // name has capitals, which that rule lower-cases).
  soundpacks::Context ctx;
  ctx.data_dir = b.data;
  ctx.game_running = [] { return false; };
  const Bytes pack = test::dvpl_stored(test::stock_bank(test::stock_events(3, 2, 64, 500)));
  ASSERT_TRUE(soundpacks::install_bank(ctx, b.game.client(), "pack", "Pack", pack, std::nullopt, false, "ru",
                                       UiLanguage::english));
  ASSERT_EQ(test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl"), pack);
  auto e = studio_locate_stock_bank(b.data, b.game.client(), "ru", UiLanguage::english);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->language, "ru");
  EXPECT_EQ(e->bytes, stock);
}

TEST(StudioStockBank, DamagedBackupIsPassedOver) {
  Bed b;
  Bytes bad = test::dvpl_stored(test::stock_bank(b.events));
  bad[10] ^= 0xFF;
  put(b.backup_of("ru"), bad);
  auto e = studio_locate_stock_bank(b.data, b.game.client(), "ru", UiLanguage::english);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->bytes, test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl"));
}

TEST(StudioStockBank, OutdatedBackupGivesWayToTheGamesBankThatMatchesTheIndex) {
  Bed b;
  // A backup from before a game update: other media ids than the index names now.
  const Bytes old_bank = test::dvpl_stored(test::stock_bank(test::stock_events(3, 2, 64, 7000)));
  put(b.backup_of("ru"), old_bank);
  auto e = studio_locate_stock_bank(b.data, b.game.client(), "ru", UiLanguage::english);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->bytes, test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl"));
  // When both match, the backup still comes first.
  Bytes same_media = test::dvpl_stored(test::stock_bank(b.events, 0x00050001));
  put(b.backup_of("ru"), same_media);
  EXPECT_EQ(studio_locate_stock_bank(b.data, b.game.client(), "ru", UiLanguage::english)->bytes, same_media);
  // When nothing matches, the first valid place as before: the backup.
  fs::remove(b.game.sound / "SoundbanksInfo.json.dvpl");
  put(b.backup_of("ru"), old_bank);
  EXPECT_EQ(studio_locate_stock_bank(b.data, b.game.client(), "ru", UiLanguage::english)->bytes, old_bank);
}

TEST(StudioStockBank, CacheReadsOncePerKey) {
  Bed b;
  StockBankCache cache;
  auto first = studio_stock_bank_cached(b.data, b.game.client(), "ru", UiLanguage::english, cache);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)->key, b.game.folder.string() + "|ru");
  EXPECT_EQ((*first)->media.size(), 3u);
  // The game's files gone: the same key still answers from the cache.
  fs::remove(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl");
  auto again = studio_stock_bank_cached(b.data, b.game.client(), " RU", UiLanguage::english, cache);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  // Another language replaces the entry; a failing one keeps it.
  ASSERT_TRUE(studio_stock_bank_cached(b.data, b.game.client(), "de", UiLanguage::english, cache));
  EXPECT_EQ(cache.entry->bank.language, "de");
  fs::remove(b.game.sound / "SoundbanksInfo.json.dvpl");
  auto broken = studio_stock_bank_cached(b.data, b.game.client(), "en", UiLanguage::english, cache);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "SoundbanksInfo.json.dvpl not found in selected WoT Blitz client.");
  EXPECT_EQ(cache.entry->bank.language, "de");
}

// A lookup that failed is not tried again for the same installation and language (the
// window asks every frame) until the failure is forgotten; another installation or language
// is tried at once.
TEST(StudioStockBank, FailureIsRememberedUntilForgottenOrTheKeyChanges) {
  Bed b;
  StockBankCache cache;
  const fs::path index = b.game.sound / "SoundbanksInfo.json.dvpl";
  const std::string kept = kestrom::test::read_text(index);
  fs::remove(index);
  auto first = studio_stock_bank_cached(b.data, b.game.client(), "ru", UiLanguage::english, cache);
  ASSERT_FALSE(first);
  const std::string message = first.error().message;
  // The index is back, but the failure stands: nothing is read again.
  kestrom::test::write_text(index, kept);
  auto again = studio_stock_bank_cached(b.data, b.game.client(), "ru", UiLanguage::english, cache);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, message);
  EXPECT_FALSE(cache.entry);
  // Another language is a new question.
  ASSERT_TRUE(studio_stock_bank_cached(b.data, b.game.client(), "de", UiLanguage::english, cache));
  EXPECT_FALSE(cache.failure);
  // A failure forgotten is tried again.
  fs::remove(index);
  ASSERT_FALSE(studio_stock_bank_cached(b.data, b.game.client(), "en", UiLanguage::english, cache));
  kestrom::test::write_text(index, kept);
  ASSERT_FALSE(studio_stock_bank_cached(b.data, b.game.client(), "en", UiLanguage::english, cache));
  cache.forget_failure();
  auto after = studio_stock_bank_cached(b.data, b.game.client(), "en", UiLanguage::english, cache);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ((*after)->bank.language, "en");
}

}  // namespace kestrom::studio
