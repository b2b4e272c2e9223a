/*
 * Runs parse_language over a table of spellings: letter case and surrounding white space, no-break
 * and ideographic spaces included, make no difference, while empty, unknown, split or longer words
 * such as "englishman" give Ukrainian.
 */
#include "i18n/language.h"

#include <gtest/gtest.h>

namespace kestrom::i18n {
namespace {

TEST(ParseLanguage, Table) {
  struct Case {
    const char* text;
    UiLanguage want;
  } cases[] = {
      {"en", UiLanguage::english},        {" English ", UiLanguage::english}, {"EN", UiLanguage::english},
      {"eng", UiLanguage::english},       {"\u00a0en\u3000", UiLanguage::english},
      {"ru", UiLanguage::russian},        {"Russian\n", UiLanguage::russian}, {"RUS", UiLanguage::russian},
      {"uk", UiLanguage::ukrainian},      {"ukrainian", UiLanguage::ukrainian},
      {"", UiLanguage::ukrainian},        {"de", UiLanguage::ukrainian},      {"e n", UiLanguage::ukrainian},
      {"englishman", UiLanguage::ukrainian},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_language(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace kestrom::i18n
