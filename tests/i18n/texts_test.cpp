/*
 * Checks the three language records of type Texts. The row list from text_fields() is first
 * compared with the record's layout, and later tests walk those rows, reading each text through
 * the row's member pointer. English is the yardstick: small extractors pull symbols, numbers,
 * closing marks and placeholders out of a translation and out of the English text, and the two
 * results must be equal. A list of exceptions switches off single checks for single rows, and
 * another test fails once an exception is no longer needed. The last tests pin wordings literally,
 * so editing one of those texts means editing it here too.
 */
#include "i18n/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "common/text/text.h"

namespace kestrom::i18n {
namespace {

// The loops over languages use this hand-written list, so a language added to the enumeration is
// tested only once it is added here.
constexpr std::array<UiLanguage, 3> kLanguages{UiLanguage::ukrainian, UiLanguage::english, UiLanguage::russian};

// The row holds a pointer to member, not a text, so one row reads the matching text from whichever
// record the language selects.
std::string_view field(UiLanguage language, const TextField& f) { return texts_for(language).*f.member; }

// Used in failure messages only. Anything that is neither Ukrainian nor English is labelled "ru".
const char* name(UiLanguage language) {
  return language == UiLanguage::ukrainian ? "uk" : language == UiLanguage::english ? "en" : "ru";
}

// Characters a translation must carry over unchanged: bullets, check marks, arrows,
// emoji (with their variation selectors), dashes and the few ASCII signs that stand for
// values or keys. Ordinary punctuation and quotes may follow the language's own rules.
bool is_kept_symbol(char32_t c) {
  // These ASCII signs have to be listed because the default branch keeps nothing below U+2000.
  switch (c) {
    case U'%': case U'[': case U']': case U'{': case U'}': case U'~': case U'#':
    case U'@': case U'|': case U'<': case U'>': case U'=': case U'+': case U'\n':
      return true;
    case U'\u2019': case U'\u201c': case U'\u201d': case U'\u2026':  // typographic quotes, ellipsis
      return false;
    default:
      // From U+2000 up come dashes, bullets, arrows, emoji and the variation selector U+FE0F.
      // Cyrillic letters and the quotes « and » lie below it, so they are free to differ.
      return c >= 0x2000;
  }
}

// Order and repeats are preserved, so comparing two results also catches a symbol that was moved
// or doubled. "● Event Log:" gives "●", and "Auto-scroll" gives nothing, since the ASCII hyphen is
// not a kept symbol.
std::u32string kept_symbols(std::string_view text) {
  std::u32string out;
  for (char32_t c : text::decode_utf8(text))
    if (is_kept_symbol(c)) out += c;
  return out;
}

// The second range is the Cyrillic block, which holds the Ukrainian і, ї, є, ґ and the Russian ё
// as well. A letter of another script, or an accented Latin one, counts as a symbol here.
bool is_letter_or_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0x0400 && c <= 0x04FF);
}

// The run of non-letters a text starts with ("● ", "✓ ", "🛡️ "): kept exactly.
std::u32string leading_symbols(std::string_view text) {
  // Decoded first so that the loop steps over whole characters and not over bytes. For "🛡️ Crash"
  // the run is three code points: the shield, its variation selector and the space.
  const std::u32string all = text::decode_utf8(text);
  std::size_t n = 0;
  while (n < all.size() && !is_letter_or_digit(all[n]) && all[n] != U'(' && all[n] != U'«' && all[n] != U'\'') ++n;
  return all.substr(0, n);
}

// The white space around a text (a label joined to a value keeps its spaces).
std::pair<std::string_view, std::string_view> edge_space(std::string_view t) {
  // The subtraction below needs the trimmed view to point into t itself. For " ab  " the core
  // starts at 1 and is 2 long, so the result is " " and the two spaces from index 3 on. Both views
  // refer to the caller's text and must not outlive it.
  const std::string_view core = text::trim(t);
  const auto front = static_cast<std::size_t>(core.data() - t.data());
  return {t.substr(0, front), t.substr(front + core.size())};
}

// Scans bytes from the end, which suits UTF-8 because no byte of a multi-byte character equals an
// ASCII mark. "Close button [✕]:" gives ":", and a text made only of marks is returned whole. The
// single character "…" is not a mark here, while three ASCII dots are.
std::string trailing_marks(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && std::string_view(":.!? ").find(text[n - 1]) != std::string_view::npos) --n;
  return std::string(text.substr(n));
}

// "{}", "{name}", "%s", "%1", ... in order of appearance.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      // An opening brace with no closing one after it adds nothing.
      const std::size_t end = text.find('}', i);
      if (end != std::string_view::npos) out.emplace_back(text.substr(i, end - i + 1));
    } else if (text[i] == '%' && i + 1 < text.size()) {
      // std::isalnum needs a value in the range of unsigned char, and a UTF-8 byte can be negative
      // as a plain char. In "100% Fair Play" a space follows the sign, so no placeholder is found.
      // Only two characters are kept: "%10" would be recorded as "%1".
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (std::isalnum(next) != 0) out.emplace_back(text.substr(i, 2));
    }
  }
  return out;
}

// The numbers of a text, sorted: a translation may reorder them but never change one.
std::vector<std::string> numbers(std::string_view text) {
  // Each run of digits is kept as text, so "01" and "1" differ. "1.5" splits into "1" and "5",
  // which lets a translation write a decimal comma.
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      current += c;
    } else if (!current.empty()) {
      out.push_back(current);
      current.clear();
    }
  }
  // A text that ends in a digit still has its last run pending here.
  if (!current.empty()) out.push_back(current);
  // The order is textual, not numeric: "1–2 frames (~15–25 ms)" gives 1, 15, 2, 25. That is
  // enough, since both sides are sorted alike. Repeats stay, so a number dropped from one of two
  // places is noticed.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Texts, FieldListMatchesTheRecord) {
  const auto fields = text_fields();
  // Fatal on a mismatch, because the positions below index into the list as far as 636.
  ASSERT_EQ(fields.size(), 706u);  // every row of data/texts.tsv
  // A member added to Texts without a row in the list makes the record larger than the rows
  // account for. Where a string_view takes 16 bytes, both sides are 706 * 16 = 11296.
  EXPECT_EQ(sizeof(Texts), fields.size() * sizeof(std::string_view)) << "Texts holds only its text fields";
  std::set<std::string_view> keys;
  for (const auto& f : fields) EXPECT_TRUE(keys.insert(f.key).second) << "duplicate key " << f.key;

  struct Position {
    std::size_t index;
    std::string_view key;
    std::string_view Texts::*member;
  };
  // Sampled rows pin the order of the list. A row inserted at 100 would move "tab_overlay" from
  // 121 to 122, so that entry and the later ones fail while 0 and 66 still match. Key and member
  // are checked separately to catch a key paired with the wrong member.
  const std::vector<Position> positions = {
      {0, "log_title", &Texts::log_title},
      {66, "ovl_markers_side_effects", &Texts::ovl_markers_side_effects},
      {121, "tab_overlay", &Texts::tab_overlay},
      {182, "tray_open", &Texts::tray_open},
      {202, "sys_autorun_failed", &Texts::sys_autorun_failed},
      {203, "app_paste", &Texts::app_paste},
      {204, "voice_err_security", &Texts::voice_err_security},
      {217, "voice_capture_failed", &Texts::voice_capture_failed},
      {218, "app_game_version_unsupported", &Texts::app_game_version_unsupported},
      {219, "telem_item_error", &Texts::telem_item_error},
      {228, "telem_item_log", &Texts::telem_item_log},
      {229, "studio_clip_bad_rate", &Texts::studio_clip_bad_rate},
      {231, "studio_clip_marked_hint", &Texts::studio_clip_marked_hint},
      {232, "studio_loading_project", &Texts::studio_loading_project},
      {244, "pub_my_clan", &Texts::pub_my_clan},
      {423, "studio_decoding_audio_building_waveform", &Texts::studio_decoding_audio_building_waveform},
      {517, "studio_category_crew", &Texts::studio_category_crew},
      {518, "upd_patch_status_title", &Texts::upd_patch_status_title},
      {551, "ovl_banner_preview", &Texts::ovl_banner_preview},
      {556, "clan_search_http_error", &Texts::clan_search_http_error},
      {557, "voice_invites_title", &Texts::voice_invites_title},
      {636, "voice_reset_banner", &Texts::voice_reset_banner},
  };
  for (const auto& p : positions) {
    EXPECT_EQ(fields[p.index].key, p.key);
    EXPECT_EQ(fields[p.index].member, p.member) << p.key;
  }
}

TEST(Texts, OneRecordPerLanguage) {
  EXPECT_EQ(texts_for(UiLanguage::ukrainian).tray_exit, "Вийти");
  EXPECT_EQ(texts_for(UiLanguage::english).tray_exit, "Exit");
  EXPECT_EQ(texts_for(UiLanguage::russian).tray_exit, "Выйти");
  // Addresses are compared, not contents: both functions must hand out the very same record.
  for (UiLanguage language : kLanguages) EXPECT_EQ(&texts(language), &texts_for(language));
  // Same record on every call: readers may compare or hold the reference within a frame.
  EXPECT_EQ(&texts_for(UiLanguage::russian), &texts_for(parse_language(" RU ")));
  // A value outside the enumeration (a corrupt byte) still gives a record.
  EXPECT_EQ(&texts_for(static_cast<UiLanguage>(7)), &texts_for(UiLanguage::ukrainian));
}

// Texts naming the game's sound folder show its Windows path, backslash and all.
const std::set<std::string_view> kWindowsPathKeys = {"sp_pick_game_folder_title", "sp_no_wwise_in_folder"};
// The C++ escape stands for one backslash, so the text searched for holds a single one.
constexpr std::string_view kSoundFolderPath = "Data\\WwiseSound";

// Only the exact path is removed. Any other backslash in the text survives and fails the caller's
// check.
std::string without_sound_folder_path(std::string_view t) {
  std::string out(t);
  // The search resumes at the place of the erased path, where the rest of the text has moved up,
  // so two paths in a row are both removed.
  for (std::size_t at = out.find(kSoundFolderPath); at != std::string::npos; at = out.find(kSoundFolderPath, at))
    out.erase(at, kSoundFolderPath.size());
  return out;
}

TEST(Texts, EveryFieldIsNonEmptyValidUtf8WithoutEscapes) {
  for (const auto& f : text_fields()) {
    for (UiLanguage language : kLanguages) {
      const std::string_view t = field(language, f);
      EXPECT_FALSE(t.empty()) << f.key << " " << name(language);
      EXPECT_TRUE(text::is_valid_utf8(t)) << f.key << " " << name(language);
      // A line break is a real one, never a visible "\n"; no stray control characters.
      const std::string checked = kWindowsPathKeys.contains(f.key) ? without_sound_folder_path(t) : std::string(t);
      EXPECT_EQ(checked.find('\\'), std::string::npos) << f.key << " " << name(language);
      // Without the cast, bytes of Cyrillic letters could be negative and count as below 0x20.
      // Tabs and carriage returns fail too, as the line feed is the one control character let
      // through.
      EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\n';
      })) << f.key << " " << name(language);
    }
  }
}

// The counterpart of the exemption above: a key excused from the backslash check must name a real
// row and must hold the path, so the set cannot keep entries that no longer need it.
TEST(Texts, WindowsPathKeysHoldThePathInEveryLanguage) {
  for (const std::string_view key : kWindowsPathKeys) {
    // begin() and end() come from separate calls, so the search relies on text_fields() giving the
    // same rows each time.
    const auto f = std::find_if(text_fields().begin(), text_fields().end(),
                                [&](const TextField& tf) { return tf.key == key; });
    ASSERT_NE(f, text_fields().end()) << key;
    for (UiLanguage language : kLanguages)
      EXPECT_NE(field(language, *f).find(kSoundFolderPath), std::string_view::npos) << key << " " << name(language);
  }
}

// The checks a translation passes against the English text.
enum class Check { kept_symbols, leading_symbols, numbers, trailing_marks };

// Rows whose translations differ from the English on purpose in one check, each with its
// reason. A listed row still passes every other check, and every other row passes all.
struct DiffersOnPurpose {
  // An entry covers one pair of row and check, so a row that differs in several ways is listed
  // several times, as "studio_video_sources" is with three entries.
  std::string_view key;
  Check check;
  // Has no effect on which checks run, but a later test refuses an empty one.
  std::string_view reason;
};
// An entry excuses the Ukrainian and the Russian text together, even if only one of them differs.
const std::vector<DiffersOnPurpose> kDiffersOnPurpose = {
    {"voice_vad_threshold", Check::trailing_marks, "a shortened word ends in a dot (\"Порог чувствит.\")"},
    {"voice_mic_gain", Check::trailing_marks, "a shortened word ends in a dot"},
    {"ovl_quests_remaining", Check::trailing_marks, "a shortened word ends in a dot"},
    {"sp_pub_members_short", Check::trailing_marks, "a shortened word ends in a dot (\"грав.\")"},
    {"voice_banner_note", Check::kept_symbols, "the halves are joined with a dash where the English has a comma"},
    {"sp_pub_catalog_rules", Check::kept_symbols, "the halves are joined with a dash where the English has a comma"},
    {"studio_curve_hint", Check::kept_symbols, "the steps are joined with dashes where the English uses words"},
    {"studio_pub_name_length", Check::kept_symbols, "the English gives the range with a dash, the others in words"},
    {"studio_radio_fx_hint", Check::kept_symbols, "the English joins the two effects with a plus"},
    {"studio_video_sources", Check::kept_symbols, "only the English counts the other sites (\"& 1000+ sites\")"},
    {"studio_video_sources", Check::numbers, "only the English counts the other sites (\"& 1000+ sites\")"},
    {"studio_video_sources", Check::trailing_marks, "the others end on a shortened word (\"та ін.\")"},
    {"studio_fetching_checksum", Check::numbers, "only the English names the checksum (\"SHA-256\")"},
    {"studio_yt_dlp_checksum_mismatch", Check::numbers, "only the English names the checksum (\"SHA-256\")"},
    {"studio_local_tts_failed", Check::leading_symbols, "the English sentence starts with the speech engine's name"},
};

// Without a default branch the compiler can warn about an enumerator that has no name here. The
// "?" is reached only by a value outside the enumeration.
const char* check_name(Check check) {
  switch (check) {
    case Check::kept_symbols: return "kept symbols";
    case Check::leading_symbols: return "leading symbols";
    case Check::numbers: return "numbers";
    case Check::trailing_marks: return "trailing marks";
  }
  return "?";
}

// Both key and check must match, so an entry for trailing marks does not excuse the same row from
// the number check.
bool differs_on_purpose(std::string_view key, Check check) {
  return std::any_of(kDiffersOnPurpose.begin(), kDiffersOnPurpose.end(),
                     [&](const DiffersOnPurpose& d) { return d.key == key && d.check == check; });
}

// Used both to test translations and to test the list of exceptions, so the two always judge a row
// by the same rule. An unknown check returns false and so shows up as a failure.
bool passes(Check check, std::string_view t, std::string_view e) {
  switch (check) {
    case Check::kept_symbols: return kept_symbols(t) == kept_symbols(e);
    case Check::leading_symbols: return leading_symbols(t) == leading_symbols(e);
    case Check::numbers: return numbers(t) == numbers(e);
    case Check::trailing_marks: return trailing_marks(t) == trailing_marks(e);
  }
  return false;
}

TEST(Texts, TranslationsKeepSymbolsPlaceholdersNumbersAndLineBreaks) {
  const Texts& en = texts_for(UiLanguage::english);
  for (const auto& f : text_fields()) {
    const std::string_view e = en.*f.member;
    for (UiLanguage language : {UiLanguage::ukrainian, UiLanguage::russian}) {
      const std::string_view t = field(language, f);
      const std::string where = std::string(f.key) + " " + name(language);
      for (Check check : {Check::kept_symbols, Check::leading_symbols, Check::numbers, Check::trailing_marks}) {
        // Skips this one check only. The placeholder, line break and edge space checks after the
        // loop allow no exceptions.
        if (differs_on_purpose(f.key, check)) continue;
        EXPECT_TRUE(passes(check, t, e)) << where << " " << check_name(check) << ": \"" << t
                                         << "\" against \"" << e << "\"";
      }
      // Unlike numbers, placeholders are compared in order: "{b} {a}" does not match "{a} {b}".
      EXPECT_EQ(placeholders(t), placeholders(e)) << where;
      EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), std::count(e.begin(), e.end(), '\n')) << where;
      // The pairs hold string views, which compare by content, so equal spaces from two different
      // texts match.
      EXPECT_EQ(edge_space(t), edge_space(e)) << where;
    }
  }
}

// The list stays honest: each entry names a real row that does differ in that check, so a
// fixed translation takes its row off the list.
TEST(Texts, RowsListedAsDifferingDoDiffer) {
  const Texts& en = texts_for(UiLanguage::english);
  for (const auto& d : kDiffersOnPurpose) {
    EXPECT_FALSE(d.reason.empty()) << d.key;
    const auto f = std::find_if(text_fields().begin(), text_fields().end(),
                                [&](const TextField& tf) { return tf.key == d.key; });
    ASSERT_NE(f, text_fields().end()) << d.key;
    // One differing language is enough to justify the entry. It has to go only when both
    // translations pass the check.
    const bool differs = !passes(d.check, field(UiLanguage::ukrainian, *f), en.*f->member) ||
                         !passes(d.check, field(UiLanguage::russian, *f), en.*f->member);
    EXPECT_TRUE(differs) << d.key << " " << check_name(d.check);
  }
}

TEST(Texts, EveryTextIsTranslated) {
  // Names of the product and its tab stay as they are in every language.
  // The remove sign is a symbol, the same everywhere.
  const std::set<std::string_view> untranslated = {"tab_overlay", "app_window_title", "app_header_title",
                                                   "voice_remove"};
  const Texts& en = texts_for(UiLanguage::english);
  for (const auto& f : text_fields()) {
    for (UiLanguage language : {UiLanguage::ukrainian, UiLanguage::russian}) {
      const bool same = field(language, f) == en.*f.member;
      // Works in both directions: an unlisted text equal to the English fails, and so does a
      // listed one that has been translated. Each language is judged on its own, so a word that
      // happens to be spelled as in English must be listed, and then both languages have to keep
      // it.
      EXPECT_EQ(same, untranslated.contains(f.key)) << f.key << " " << name(language);
    }
  }
}

TEST(Texts, UkrainianAndRussianUseOnlyTheirOwnLetters) {
  // Each string holds letters, in both cases, that the other language's alphabet lacks. Letters
  // shared by the two alphabets cannot reveal a mix-up and are left out.
  const std::u32string russian_only = U"ыЫэЭъЪёЁ";
  const std::u32string ukrainian_only = U"іІїЇєЄґҐ";
  // Returns the letters found and not a yes or no, so a failure shows them. The Russian "Выйти" in
  // the Ukrainian record would give "ы".
  const auto foreign = [](std::string_view t, const std::u32string& letters) {
    std::u32string found;
    for (char32_t c : text::decode_utf8(t))
      if (letters.find(c) != std::u32string::npos) found += c;
    return text::encode_utf8(found);
  };
  for (const auto& f : text_fields()) {
    EXPECT_EQ(foreign(field(UiLanguage::ukrainian, f), russian_only), "") << f.key << " uk";
    EXPECT_EQ(foreign(field(UiLanguage::russian, f), ukrainian_only), "") << f.key << " ru";
  }
}

TEST(Texts, GivenTextsAreKeptExactly) {
  struct Given {
    // A member pointer in place of a key string makes a misspelled field a compile error.
    std::string_view Texts::*member;
    std::string_view uk;
    std::string_view en;
    std::string_view ru;
  };
  const std::vector<Given> given = {
      {&Texts::tab_overlay, "Pallisk", "Pallisk", "Pallisk"},
      {&Texts::tab_voice, "Зв'язок", "Voice", "Связь"},
      {&Texts::tab_system, "Система", "System", "Система"},
      {&Texts::tab_clans, "Клани", "Clans", "Кланы"},
      {&Texts::app_window_title, "Kestrom Overlay — Pallisk", "Kestrom Overlay — Pallisk", "Kestrom Overlay — Pallisk"},
      {&Texts::app_header_title, "KESTROM OVERLAY — PALLISK", "KESTROM OVERLAY — PALLISK", "KESTROM OVERLAY — PALLISK"},
      {&Texts::app_header_subtitle, "ІНТЕЛЕКТУАЛЬНИЙ ОВЕРЛЕЙ СТАТИСТИКИ В РЕАЛЬНОМУ ЧАСІ",
       "REAL-TIME IN-GAME TELEMETRY & ANALYTICS OVERLAY", "ИНТЕЛЛЕКТУАЛЬНЫЙ ОВЕРЛЕЙ СТАТИСТИКИ В РЕАЛЬНОМ ВРЕМЕНИ"},
      {&Texts::log_title, "● Журнал подій (Лог роботи):", "● Event Log:", "● Журнал событий (Лог работы):"},
      {&Texts::log_auto_scroll, "Автопрокрутка", "Auto-scroll", "Автопрокрутка"},
      {&Texts::log_clear, "Очистити лог", "Clear Log", "Очистить лог"},
      {&Texts::log_copy, "Скопіювати лог", "Copy Log", "Скопировать лог"},
      {&Texts::log_reset_battle_cache, "Скинути кеш бою", "Reset Battle Cache", "Сбросить кеш боя"},
      {&Texts::telem_consent_title, "🛡️ Звіти про помилки та стабільність", "🛡️ Crash & Error Reporting",
       "🛡️ Отчёты об ошибках и сбоях"},
      {&Texts::telem_consent_allow, "✓ Дозволити відправку звітів", "✓ Allow Error Reports", "✓ Разрешить отправку отчётов"},
      {&Texts::telem_consent_decline, "✗ Відмовитися", "✗ Decline", "✗ Отказаться"},
      {&Texts::upd_mandatory_title, "⚠️ ПОТРІБНЕ ОБОВ'ЯЗКОВЕ ОНОВЛЕННЯ", "⚠️ MANDATORY UPDATE REQUIRED",
       "⚠️ ТРЕБУЕТСЯ ОБЯЗАТЕЛЬНОЕ ОБНОВЛЕНИЕ"},
      {&Texts::upd_update_restart, "🚀 ОНОВИТИ ТА ПЕРЕЗАПУСТИТИ", "🚀 UPDATE & RESTART", "🚀 ОБНОВИТЬ И ПЕРЕЗАПУСТИТЬ"},
      {&Texts::upd_exit_app, "ВИЙТИ З ПРОГРАМИ", "EXIT APPLICATION", "ВЫЙТИ ИЗ ПРОГРАММЫ"},
      {&Texts::tray_open, "Відкрити", "Open", "Открыть"},
      {&Texts::tray_exit, "Вийти", "Exit", "Выйти"},
      {&Texts::ovl_avg_caption_a, "Сер", "Avg", "Ср"},
      {&Texts::ovl_avg_caption_b, "Сер", "Avg", "Ср"},
  };
  for (const auto& g : given) {
    // The row is needed for its key in the failure messages, and finding it also proves that the
    // member is in the list. The assertion has to come before f->key is read.
    const auto f = std::find_if(text_fields().begin(), text_fields().end(),
                                [&](const TextField& tf) { return tf.member == g.member; });
    ASSERT_NE(f, text_fields().end());
    EXPECT_EQ(texts_for(UiLanguage::ukrainian).*g.member, g.uk) << f->key;
    EXPECT_EQ(texts_for(UiLanguage::english).*g.member, g.en) << f->key;
    EXPECT_EQ(texts_for(UiLanguage::russian).*g.member, g.ru) << f->key;
  }
}

TEST(Texts, EnglishTextsSpotCheck) {
  const Texts& en = texts_for(UiLanguage::english);
  // Full texts are compared, line breaks and symbols included. The last two rows read the
  // Ukrainian and Russian records through texts() and not the English one.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {en.ovl_reset_tab_defaults, "⟲ Reset tab settings to default"},
      {en.ovl_show_clip_indicator, "Show autoloader clip indicator [•N]"},
      {en.ovl_markers_side_effects,
       "Possible side effects (external overlay):\n"
       "• During rapid camera turns, badges may trail tank markers by 1–2 frames (~15–25 ms).\n"
       "• Badges may overlap when multiple tanks are clustered close together.\n"
       "• Minor extra CPU/GPU usage from ~60 Hz position updates.\n"
       "• Only shows tanks already spotted by the game (100% Fair Play)."},
      {en.sys_copy_enemies_now, "📋 Copy Now"},
      {en.telem_consent_text,
       "Allow the application to automatically send technical crash and error reports to the developer?\n\n"
       "A report carries:"},
      {en.telem_consent_note, "You can enable or disable this option at any time in the «System & Player» tab."},
      {en.clan_emoji_hint, "☠️ or Win + ."},
      {en.clan_list_empty, "No enemy clans added yet.\nAdd a clan tag on the left to highlight enemies in battle."},
      {en.cluster_reset_ok, "✓ Reset to Auto — all clusters are available again."},
      {en.sys_close_button_label, "Close button [✕]:"},
      {en.sys_uninstall_button, "🗑 Uninstall App (Keep Settings)"},
      {en.upd_updated_to, "🎉 Application successfully updated to version"},
      {en.sys_autorun_failed, "Failed to update Windows startup settings"},
      {en.app_paste, "📋 Paste"},
      {en.app_game_version_unsupported, "The game version is not supported yet"},
      {texts(UiLanguage::ukrainian).app_game_version_unsupported, "Ця версія гри ще не підтримується"},
      {texts(UiLanguage::russian).app_game_version_unsupported, "Эта версия игры пока не поддерживается"},
  };
  // The pairs carry no key, so a failure is identified by the two texts printed.
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(Texts, LegalNoticeNamesTheSourceAndTheIndependence) {
  const std::string_view notice = texts_for(UiLanguage::english).sys_legal_notice;
  // Looks for fragments, so the wording between them may change. The search is case-sensitive:
  // "Independent" at the start of a sentence would not satisfy "independent".
  for (std::string_view part : {"Wargaming.net Public API", "reserves", "independent", "unofficial", "not affiliated"})
    EXPECT_NE(notice.find(part), std::string_view::npos) << part;
  // The service's name must appear untranslated in each language, while the other fragments are
  // English words and are checked in that record only.
  for (UiLanguage language : kLanguages)
    EXPECT_NE(texts_for(language).sys_legal_notice.find("Wargaming.net Public API"), std::string_view::npos)
        << name(language);
}

}  // namespace
}  // namespace kestrom::i18n
