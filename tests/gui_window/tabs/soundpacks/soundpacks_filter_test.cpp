// The Sound packs catalogue's filter and sort, the card's figures (size, stars, rating) and
// the publish dialog's clan tags: pure functions over pack records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/tabs/soundpacks/soundpacks_tab.h"

namespace kestrom::test {
namespace {

using gui::catalogue_visible_packs;
using i18n::UiLanguage;
using soundpacks::SoundPackItem;

// Sets the id only; the other fields keep their defaults, so a test spells out just what its case
// depends on.
SoundPackItem pack(std::string id) {
  SoundPackItem p;
  p.id = std::move(id);
  return p;
}

// Keeps order and duplicates, so comparing two id lists checks both which packs were chosen and
// how they were sorted.
std::vector<std::string> ids(const std::vector<SoundPackItem>& packs) {
  std::vector<std::string> out;
  for (const auto& p : packs) out.push_back(p.id);
  return out;
}

// The searchable words are spread over different fields and packs, so a hit shows which field was
// searched. The list is built anew on each call and the cases cannot affect one another.
std::vector<SoundPackItem> filter_fixture() {
  SoundPackItem a = pack("a");
  a.name_en = "Tankers' Banter";
  a.name_uk = "  ";  // blank: the English name stands in
  a.desc_en = "Calm crew lines";
  SoundPackItem b = pack("b");
  b.name_en = "Radio";
  b.author = "Ded Moroz";
  b.is_nsfw = true;
  SoundPackItem c = pack("c");
  c.name_ru = "Экипаж";
  // Two tags in one field: the query "red" has to find the second one, in another case.
  c.allowed_clans = "ANM, RED";
  SoundPackItem d = pack("zz9");  // no names: shown by its id
  // Upper-case Cyrillic in a description, so the lower-case Russian query finds this pack only if
  // case folding goes beyond ASCII.
  d.desc_ru = "Голоса ЭКИПАЖА";
  return {a, b, c, d};
}

TEST(SoundPackFilter, QueryAndHideFlagSelectPacks) {
  struct Case {
    std::string search;
    bool hide_nsfw;
    UiLanguage language;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", false, UiLanguage::english, {"a", "b", "c", "zz9"}},
      {"   ", false, UiLanguage::english, {"a", "b", "c", "zz9"}},  // spaces: as empty
      {"", true, UiLanguage::english, {"a", "c", "zz9"}},          // 18+ hidden with no query too
      {"banter", false, UiLanguage::ukrainian, {"a"}},            // blank name falls back to English
      {"CALM", false, UiLanguage::english, {"a"}},                // description, any case
      {"moroz", false, UiLanguage::english, {"b"}},               // author
      {"moroz", true, UiLanguage::english, {}},                   // hidden even when it matches
      {"red", false, UiLanguage::english, {"c"}},                 // only the allowed clans match
      {"экипаж", false, UiLanguage::russian, {"c", "zz9"}},         // Unicode lower-casing
      {" ZZ9 ", false, UiLanguage::english, {"zz9"}},             // the id as title
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("search '" + c.search + "'");
    // The fixture sets no update time, so under "new" the packs tie and stay in fixture order; the
    // wanted lists therefore test the selection alone.
    EXPECT_EQ(ids(catalogue_visible_packs(filter_fixture(), c.search, c.hide_nsfw, c.language, "new")), c.want);
  }
}

TEST(SoundPackSort, KeysOrderStablyWithTheirTieBreaks) {
  // The order argument decides only between packs whose average and count are both equal.
  auto rated = [](std::string id, float avg, std::uint32_t count, std::int32_t order) {
    SoundPackItem p = pack(std::move(id));
    p.avg_rating = avg;
    p.rating_count = count;
    p.order = order;
    return p;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Average goes first: "top" at 5.0 leads with one vote and "low" at 3.0 is last with fifty.
  // Among the 4.5s, 11 votes beat 10, and the two packs with 10 are settled by order, 2 before 7.
  const std::vector<SoundPackItem> by_rating = {rated("low", 3.0f, 50, 0), rated("tie_b", 4.5f, 10, 7),
                                                rated("tie_a", 4.5f, 10, 2), rated("more", 4.5f, 11, 9),
                                                rated("top", 5.0f, 1, 0)};
  EXPECT_EQ(ids(catalogue_visible_packs(by_rating, "", false, UiLanguage::english, "rating")),
            (std::vector<std::string>{"top", "more", "tie_a", "tie_b", "low"}));
  // An average that is not a number goes by count, then order, among its equals.
  const std::vector<SoundPackItem> with_nan = {rated("tie_b", 4.5f, 10, 7), rated("nan", nan, 10, 5),
                                               rated("tie_a", 4.5f, 10, 2)};
  // All three have 10 votes, so with the NaN average taken as equal the orders 2, 5 and 7 decide.
  // A plain floating-point comparison with NaN is false both ways and would give the sort no
  // consistent order.
  EXPECT_EQ(ids(catalogue_visible_packs(with_nan, "", false, UiLanguage::english, "rating")),
            (std::vector<std::string>{"tie_a", "nan", "tie_b"}));
  // An unknown sort key gives the same order as "rating".
  EXPECT_EQ(ids(catalogue_visible_packs(by_rating, "", false, UiLanguage::english, "anything")),
            ids(catalogue_visible_packs(by_rating, "", false, UiLanguage::english, "rating")));

  auto timed = [](std::string id, std::int64_t updated, std::uint64_t downloads) {
    SoundPackItem p = pack(std::move(id));
    p.updated_at = updated;
    p.downloads = downloads;
    return p;
  };
  // Under "new", y and z tie at 100 and stay as listed, then come 3 and -5. Under "pop", z leads
  // with 9, x and y tie at 7 in list order, and w with none is last.
  const std::vector<SoundPackItem> list = {timed("x", -5, 7), timed("y", 100, 7), timed("z", 100, 9),
                                           timed("w", 3, 0)};
  EXPECT_EQ(ids(catalogue_visible_packs(list, "", false, UiLanguage::english, "new")),
            (std::vector<std::string>{"y", "z", "w", "x"}));  // equal times keep catalogue order
  EXPECT_EQ(ids(catalogue_visible_packs(list, "", false, UiLanguage::english, "pop")),
            (std::vector<std::string>{"z", "x", "y", "w"}));
}

TEST(SoundPackCard, SizeStarsAndRatingTexts) {
  // The number of decimals is chosen by the byte count, not the rounded figure: 10485760 bytes is
  // exactly ten megabytes and gets one decimal, while one byte less still gets two and rounds to
  // "10.00".
  EXPECT_EQ(gui::pack_size_text(10'485'760), "10.0 MB");
  EXPECT_EQ(gui::pack_size_text(10'485'759), "10.00 MB");
  EXPECT_EQ(gui::pack_size_text(0), "0.00 MB");

  SoundPackItem p = pack("p");
  p.avg_rating = 4.6f;
  p.my_rating = 2;
  int gold = 0;
  for (int i = 1; i <= 5; ++i) gold += gui::pack_star_gold(p, i) ? 1 : 0;
  EXPECT_EQ(gold, 2) << "the user's own rating wins";
  // Zero means the user has not rated the pack, so the stars fall back to the average.
  p.my_rating = 0;
  gold = 0;
  for (int i = 1; i <= 5; ++i) gold += gui::pack_star_gold(p, i) ? 1 : 0;
  EXPECT_EQ(gold, 5) << "4.6 rounds to five";

  // With no votes counted the text is a dash, although the average is still 4.6.
  EXPECT_EQ(gui::pack_rating_text(p), "\u2014");
  p.rating_count = 12;
  EXPECT_EQ(gui::pack_rating_text(p), "4.6 (12)");

  p.lang = "RU";
  p.size_bytes = 2 * 1048576;
  p.author = "Me";
  p.downloads = 42;
  EXPECT_EQ(gui::pack_meta_line(p), "RU \u00B7 2.00 MB \u00B7 Me \u00B7 \u219342");
  // Empty parts disappear together with their separators, and a download count of zero counts as
  // empty.
  p.lang.clear();
  p.author.clear();
  p.downloads = 0;
  EXPECT_EQ(gui::pack_meta_line(p), "2.00 MB");
}

TEST(PublishClanTags, SplitTrimLimitAndCaseFoldedDuplicates) {
  gui::SoundPackTabState s;
  s.publish_status = gui::TabMessage{"old", gui::soundpack_colours::success};
  // Commas, semicolons, spaces and the no-break space all separate tags. Neighbouring separators,
  // as in ", ", make no empty tag, and the tags keep the case they were typed in.
  gui::tab_soundpacks::add_clan_tags(s, " anm, RED;blu\u00A0 x ");
  EXPECT_EQ(s.publish_allowed_clans, (std::vector<std::string>{"anm", "RED", "blu", "x"}));
  EXPECT_FALSE(s.publish_status) << "adding clears the last publish message";

  // Four tags are held already. "ANM" and "red" repeat two of them, 17 bytes is one too many and
  // 16 just fits, so the list grows by one to five.
  gui::tab_soundpacks::add_clan_tags(s, "ANM red " + std::string(17, 'Q') + " " + std::string(16, 'S'));
  EXPECT_EQ(s.publish_allowed_clans.size(), 5u) << "duplicates in other case and a 17-byte tag are left out";
  EXPECT_EQ(s.publish_allowed_clans.back(), std::string(16, 'S'));

  // Five tags are held, so 15 of the 30 fit: T0 to T14. The rest are dropped and the earlier ones
  // stay.
  for (int i = 0; i < 30; ++i) gui::tab_soundpacks::add_clan_tags(s, "T" + std::to_string(i));
  EXPECT_EQ(s.publish_allowed_clans.size(), 20u) << "at most 20 tags";
  EXPECT_EQ(s.publish_allowed_clans.back(), "T14");
}

TEST(SoundPackSettings, TheTargetLanguageFallsBackToTheInterfaceLanguage) {
  settings::AppConfig c = settings::AppConfig::defaults();
  // A setting of blanks counts as not set, so the interface language decides; a real value is used
  // with its surrounding spaces trimmed.
  c.soundpacks_target_lang = "  ";
  EXPECT_EQ(gui::target_language(c, UiLanguage::ukrainian), "uk");
  EXPECT_EQ(gui::target_language(c, UiLanguage::russian), "ru");
  c.soundpacks_target_lang = " de ";
  EXPECT_EQ(gui::target_language(c, UiLanguage::english), "de");
}

}  // namespace
}  // namespace kestrom::test
