/*
 * Checks which characters the interface's glyph set holds and which fonts the registry builds from
 * the faces it is given. Sizes and texts are added to a registry first, build then fills an ImGui
 * atlas, and only after that do the tests look fonts up by family and size. What a host has
 * installed varies, so several tests first ask used_files whether a role was filled from a file,
 * or skip when named host fonts are absent.
 */
#include "gui/toolkit/fonts.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include "gui/toolkit/glyphs.h"
#include "gui/support/gui_harness.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "support/temp_dir.h"

namespace kestrom::gui {
namespace {

// A new set already holds Latin and Cyrillic letters and some punctuation, while marks and
// pictographs enter only through add_text. U+27F2 (⟲) is never added and so must stay absent to
// the end.
TEST(GlyphSet, BaseBlocksAndTextCodePoints) {
  GlyphSet g;
  struct Case {
    char32_t c;
    bool in_base;
  };
  const std::vector<Case> cases = {
      {U'A', true},     {U'é', true},  {U'Ґ', true},      {U'ґ', true},  {U'Є', true},  {U'ї', true},
      {U'Ы', true},     {U'…', true},  {U'•', true},      {U'✓', false}, {U'✗', false}, {U'⟲', false},
      {U'\U0001F3AF', false},  // 🎯
  };
  for (const auto& c : cases) EXPECT_EQ(g.contains(c.c), c.in_base) << static_cast<std::uint32_t>(c.c);
  g.add_text("✓ Збережено ✗ 🎯");
  EXPECT_TRUE(g.contains(U'✓'));
  EXPECT_TRUE(g.contains(U'✗'));
  EXPECT_TRUE(g.contains(U'\U0001F3AF'));
  EXPECT_FALSE(g.contains(U'⟲'));

  // Sorted, merged, inclusive pairs, zero-terminated.
  const auto r = g.ranges();
  // The smallest useful result is one pair plus the closing zero, three entries; whole pairs plus
  // that zero always make an odd count.
  ASSERT_GE(r.size(), 3u);
  ASSERT_EQ(r.size() % 2, 1u);
  EXPECT_EQ(r.back(), 0u);
  for (std::size_t i = 0; i + 2 < r.size(); i += 2) {
    EXPECT_LE(r[i], r[i + 1]);
    // After the last pair, r[i + 2] is the closing zero and not a range start, so the gap is
    // checked only if another pair follows. With five entries that happens for i = 0 alone. A
    // range ending at 0x7F followed by one starting at 0x80 would fail, since the two should have
    // been merged.
    if (i + 3 < r.size()) {
      EXPECT_GT(r[i + 2], r[i + 1] + 1) << "ranges must not touch";
    }
  }
}

TEST(GlyphSet, CoversEveryTextOfEveryLanguage) {
  GlyphSet g;
  add_interface_glyphs(g);
  std::size_t checked = 0;
  for (auto language : {i18n::UiLanguage::ukrainian, i18n::UiLanguage::english, i18n::UiLanguage::russian}) {
    for (const auto& field : i18n::text_fields()) {
      // Each field carries a pointer to member, which picks the same text out of every language's
      // table; a text added to text_fields is therefore covered here without further changes.
      for (char32_t c : text::decode_utf8(i18n::texts_for(language).*field.member)) {
        if (c < 0x20) continue;  // line breaks
        EXPECT_TRUE(g.contains(c)) << field.key << " U+" << std::hex << static_cast<std::uint32_t>(c);
        ++checked;
      }
    }
  }
  // Without this count the test would also pass if the loops found no texts at all.
  EXPECT_GT(checked, 1000u);
  for (char32_t c : {U'✓', U'✗', U'☠', U'\U0001F3AF'}) EXPECT_TRUE(g.contains(c));
}

TEST(FontRegistry, FamiliesSizesAndNearestSize) {
  FontRegistry fonts;
  // Requests must be made before build, which rasters the sizes and characters known by then.
  fonts.add_size(FontFamily::semibold, 22.0f);
  fonts.add_text("⟲ ✓ ✗");
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.build(atlas));
  for (auto family : {FontFamily::proportional, FontFamily::monospace, FontFamily::semibold}) {
    ImFont* f = fonts.find(family, 13.5f);
    ASSERT_NE(f, nullptr) << family_name(family);
  }
  EXPECT_FLOAT_EQ(fonts.find(FontFamily::proportional, 18.5f)->FontSize, 18.5f);
  EXPECT_FLOAT_EQ(fonts.find(FontFamily::semibold, 22.0f)->FontSize, 22.0f);
  EXPECT_FLOAT_EQ(fonts.find(FontFamily::proportional, 13.0f)->FontSize, 13.5f);  // nearest
  // A size far from what was built still gets the nearest font rather than null: asking for 40 in
  // monospace gives 12.5.
  EXPECT_FLOAT_EQ(fonts.find(FontFamily::monospace, 40.0f)->FontSize, 12.5f);
  // Cyrillic from the main face (a system without the faces gets the built-in Latin font).
  ImFont* body = fonts.find(FontFamily::proportional, 13.5f);
  // On a host without the proportional faces the built-in font stands in, and it has no Cyrillic
  // to look for.
  if (fonts.used_files().contains("proportional")) {
    for (char32_t c : {U'ґ', U'Ї', U'ы'}) EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
  }
  // Variation selectors draw as nothing instead of the fallback glyph.
  const ImFontGlyph* vs = body->FindGlyphNoFallback(0xFE0F);
  ASSERT_NE(vs, nullptr);
  EXPECT_EQ(vs->AdvanceX, 0.0f);
  if (fonts.used_files().contains("symbol")) {
    for (char32_t c : {U'✓', U'✗', U'⟲'}) EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr);
  }
}

TEST(FontRegistry, WidgetsFindTheFamiliesOfTheirContext) {
  // Has to run before the harness below exists, since the harness brings the ImGui context with
  // it.
  EXPECT_EQ(font(FontFamily::semibold, 13.5f), nullptr);  // no context at all
  test::GuiHarness gui;
  ImFont* semibold = nullptr;
  ImFont* current = nullptr;
  // ImGui::GetFont is read inside a frame, so the pointers are stored here and compared once the
  // frame is over.
  gui.frame([&] {
    semibold = font(FontFamily::semibold, 13.5f);
    current = ImGui::GetFont();
  });
  EXPECT_EQ(semibold, gui.fonts().find(FontFamily::semibold, 13.5f));
  EXPECT_EQ(current, gui.fonts().body());  // the body font is the default
  EXPECT_FLOAT_EQ(current->FontSize, 13.5f);
}

TEST(FontRegistry, RastersAtSizeTimesDpiScale) {
  FontRegistry fonts(system_font_faces(), 2.0f);
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.build(atlas));
  // Callers keep asking in unscaled sizes: 13.5 finds the font rastered at 13.5 * 2 = 27 pixels.
  EXPECT_FLOAT_EQ(fonts.find(FontFamily::proportional, 13.5f)->FontSize, 27.0f);
}

TEST(FontRegistry, MissingFacesFallBackToTheBuiltInFont) {
  FontFaces none;
  // The one path given doesn't exist and the other lists stay empty, so no family can load a file.
  // Each must still return a font, and used_files stays empty because the built-in font isn't a
  // file.
  none.proportional = {"/nonexistent/face.ttf"};
  FontRegistry fonts(none);
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_TRUE(fonts.used_files().empty());
  for (auto family : {FontFamily::proportional, FontFamily::monospace, FontFamily::semibold})
    EXPECT_NE(fonts.find(family, 13.5f), nullptr);
}

TEST(FontRegistry, RejectsAFileThatIsNotAFont) {
  test::TempDir dir;
  test::write_text(dir / "fake.ttf", "this is not a font at all");
  FontFaces faces = system_font_faces();
  // Placed first so that the registry has to try the bad file and move on to the real faces behind
  // it.
  faces.proportional.insert(faces.proportional.begin(), dir / "fake.ttf");
  FontRegistry fonts(faces);
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.build(atlas));
  // Where the host has no proportional face there is no entry, and at() would throw.
  if (fonts.used_files().contains("proportional")) {
    EXPECT_NE(fonts.used_files().at("proportional"), dir / "fake.ttf");
  }
}

// Every face the window draws text with has the interface's marks and Cyrillic letters; under
// Wine, whose prefix has no Windows fonts, they come from Wine's own and the host's faces.
TEST(FontRegistry, TheSystemFacesDrawDashesMarksAndCyrillic) {
  FontRegistry fonts;
  fonts.add_text("\u2713\u2717");  // the window's success and failure marks
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.build(atlas));
  // Asserted rather than skipped: this test demands that the machine provides real faces for both
  // roles.
  ASSERT_TRUE(fonts.used_files().contains("proportional")) << "only the built-in font was found";
  ASSERT_TRUE(fonts.used_files().contains("semibold"));
  for (auto family : {FontFamily::proportional, FontFamily::semibold}) {
    // This local hides the function font() for the rest of the loop body.
    ImFont* font = fonts.find(family, 13.5f);
    ASSERT_NE(font, nullptr);
    for (char32_t c : {U'\u2014', U'\u2713', U'\u2717', U'\u0416', U'\u0457', U'\u0454', U'\u044B'})
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << family_name(family) << " lacks U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(FontRegistry, AFaceWithoutCyrillicIsPassedOver) {
  const std::filesystem::path symbols = "/usr/share/wine/fonts/marlett.ttf";  // Wine's window-button glyphs
  const std::filesystem::path text = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(symbols) || !std::filesystem::exists(text)) GTEST_SKIP() << "host fonts not here";
  FontFaces faces;
  // The symbol face exists but has no Cyrillic, so coverage and not mere loading must decide, and
  // the second path is chosen.
  faces.proportional = {symbols, text};
  faces.semibold = {symbols};
  FontRegistry fonts(faces);
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.build(atlas));
  EXPECT_EQ(fonts.used_files().at("proportional"), text);
  // No semibold face with Cyrillic: that family falls back to the proportional one.
  EXPECT_FALSE(fonts.used_files().contains("semibold"));
  // U+0416 is a Cyrillic letter the symbol face lacks, so finding it shows that the semibold
  // lookup ended at a text face.
  EXPECT_NE(fonts.find(FontFamily::semibold, 13.5f)->FindGlyphNoFallback(0x0416), nullptr);
}

// Symbol and emoji faces merge by coverage: a pictograph the first symbol face lacks comes
// from the next face that has it, not the replacement mark.
TEST(FontRegistry, SymbolFacesMergeByCoverage) {
  const std::filesystem::path text = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::filesystem::path symbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
  if (!std::filesystem::exists(symbola) || !std::filesystem::exists(text)) GTEST_SKIP() << "host fonts not here";
  const std::string marks = "\u24D8\U0001F6E1\U0001F4CB\U0001F4E8\U0001F514\U0001F680\U0001F5D1\U0001F6E0\u2795";
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> symbol, emoji;
  };
  // In the first case the missing pictographs must come from the second symbol face; in the second
  // the symbol list can't supply them and the emoji list has to.
  const std::vector<Case> cases = {
      {"text face first among the symbol faces", {text, symbola}, {}},
      {"pictographs only in the emoji list", {text}, {symbola}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontFaces faces;
    faces.proportional = {text};
    faces.symbol = c.symbol;
    faces.emoji = c.emoji;
    FontRegistry fonts(faces);
    fonts.add_text(marks);
    ImFontAtlas atlas;
    ASSERT_TRUE(fonts.build(atlas));
    ImFont* font = fonts.find(FontFamily::proportional, 13.5f);
    ASSERT_NE(font, nullptr);
    // The cast keeps a code point whole only if ImWchar is 32 bits wide; in 16 bits U+1F680 would
    // become U+F680 and a different glyph would be looked up.
    for (char32_t ch : text::decode_utf8(marks))
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr) << "U+" << std::hex << static_cast<std::uint32_t>(ch);
    // The role names its first usable face.
    EXPECT_EQ(fonts.used_files().at("symbol"), c.symbol.front());
  }
}

}  // namespace
}  // namespace kestrom::gui
