// The fixed numbers of the theme, rows, controls, icons, pages and language pickers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gui/theme/icons.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/numeric.h"
#include "gui/theme/pages.h"
#include "gui/theme/setting_rows.h"
#include "gui/theme/theme.h"
#include "gui/theme/whats_new.h"
#include "gui/theme/widgets.h"

namespace kestrom::gui {
namespace {

using namespace theme;

// Pins the numeric rules of the theme to tables of inputs and expected results, calling the
// functions directly without opening a window. The cases cover colour conversion, label splitting,
// row and page layout, stepping and storing of numbers, widget colours, icon geometry, the news
// text, language parsing and the flag pictures. Many rows sit on both sides of a limit, so a
// changed constant or comparison shows up as a failed row. Tests share no state and can run in any
// order.
TEST(ThemeColour, PremultipliedBecomesStraightAtOnePlace) {
  struct Case {
    Rgba premultiplied, straight;
  };
  // Straight colour is channel * 255 / alpha, rounded to nearest: at alpha 246 the channel 14
  // gives 14.51 and becomes 15, while 10 gives 10.37 and stays 10. Opaque colours pass through,
  // and alpha 0 gives all zeros instead of a division by zero.
  const std::vector<Case> cases = {
      {rgb(179, 98, 67), rgb(179, 98, 67)},
      {premul(16, 16, 16, 16), {255, 255, 255, 16}},
      {premul(34, 34, 34, 34), {255, 255, 255, 34}},
      {premul(0, 0, 0, 175), {0, 0, 0, 175}},
      {premul(8, 10, 14, 246), {8, 10, 15, 246}},
      {premul(22, 26, 33, 244), {23, 27, 34, 244}},
      {premul(75, 75, 75, 75), {255, 255, 255, 75}},
      {premul(0, 0, 0, 0), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Rgba s = to_straight(c.premultiplied);
    EXPECT_EQ(s, c.straight) << int(c.premultiplied.r) << "," << int(c.premultiplied.a) << " -> " << int(s.r) << ","
                             << int(s.g) << "," << int(s.b) << "," << int(s.a);
  }
}

// Bracketed text at the end of a label becomes its hint. Several groups are joined in their
// written order, and a colon after the brackets moves back to the label, so "Size (px):" gives
// "Size:" and "px".
TEST(SplitLabel, Table) {
  struct Case {
    const char* text;
    const char* label;
    std::optional<std::string> hint;
  };
  // The text stays whole if the label would be empty, as in "(only)", if the brackets are empty,
  // or if one bracket is missing. A trailing square group ends the splitting: "A (b) [c]" keeps
  // "(b)" in the label, while "A [b] (c)" gives up both groups. Trimming also covers the no-break
  // space and the em space.
  const std::vector<Case> cases = {
      {"Opacity (%)", "Opacity", "%"},
      {"Label:", "Label:", std::nullopt},
      {"Size (px):", "Size:", "px"},
      {"A [b] (c)", "A", "b \u00b7 c"},
      {"A (b) [c]", "A (b)", "c"},
      {"(only)", "(only)", std::nullopt},
      {"Name ()", "Name ()", std::nullopt},
      {"Note (a) (b)", "Note", "a \u00b7 b"},
      {"   \t\n", "", std::nullopt},
      {"", "", std::nullopt},
      {"  Width ( px )  ", "Width", "px"},
      {"Volume (dB) :", "Volume:", "dB"},
      {"Ratio (a:b):", "Ratio:", "a:b"},
      {"\u00a0Розмір (пікселі)\u2003", "Розмір", "пікселі"},
      {"Unclosed (x", "Unclosed (x", std::nullopt},
      {"Close only)", "Close only)", std::nullopt},
  };
  for (const Case& c : cases) {
    const SplitLabel s = split_label_hint(c.text);
    EXPECT_EQ(s.label, c.label) << '"' << c.text << '"';
    EXPECT_EQ(s.hint, c.hint) << '"' << c.text << '"';
  }
}

TEST(SliderRow, LayoutTable) {
  struct Case {
    float available, label;
    SliderRowLayout expected;
  };
  // On one line the control gets available - label - 82, at most 145; 330 and 140 give 108. This
  // form needs at least 320 in total and at least 94 for the control, hence label + 176. Otherwise
  // the two widths are available - 6 and available - 70, held at 100 or more and 80 or more: 345
  // gives 339 and 275.
  const std::vector<Case> cases = {
      {320, 144, {true, 94, 0}},      // 320 - 144 - 82
      {500, 100, {true, 145, 0}},     // the upper bound
      {330, 140, {true, 108, 0}},
      {330, 104, {true, 144, 0}},
      {346, 170, {true, 94, 0}},      // exactly L + 176
      {345, 170, {false, 339, 275}},  // one short of L + 176
      {319, 10, {false, 313, 249}},   // under 320 always two lines
      {400, 250, {false, 394, 330}},
      {105, 20, {false, 100, 80}},    // narrow: the lower bounds hold
      {20, 0, {false, 100, 80}},
      {700, 0, {true, 145, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slider_row_layout(c.available, c.label), c.expected) << c.available << " / " << c.label;
  }
}

TEST(NumericControls, StepRoundingHalvesAwayFromZero) {
  struct Case {
    double candidate, min, max, step, stored;
  };
  // Rounding goes to the nearest step and the result stays in the range: 3.25 at step 0.5 is 6.5
  // steps, so 7 steps or 3.5, and -2.5 at step 1 becomes -3. A step of 0 turns rounding off, as
  // 7.77 shows.
  const std::vector<Case> cases = {
      {3.3, 0, 10, 0.5, 3.5},   {3.2, 0, 10, 0.5, 3.0},   {3.25, 0, 10, 0.5, 3.5},  {3.75, 0, 10, 0.5, 4.0},
      {-3.25, -10, 10, 0.5, -3.5}, {-2.5, -10, 10, 1, -3}, {2.5, -10, 10, 1, 3},     {12.5, 0, 10, 1, 10},
      {-5, 20, 100, 1, 20},     {7.77, 0, 10, 0, 7.77},   {15, 0, 100, 10, 20},     {14.9, 0, 100, 10, 10},
      {99.9, 0, 100, 0.5, 100}, {0.26, 0, 1, 0.05, 0.25},
  };
  for (const Case& c : cases) {
    // The tolerance is needed because steps such as 0.05 have no exact binary form.
    EXPECT_NEAR(snap_to_step(c.candidate, {c.min, c.max, c.step}), c.stored, 1e-9)
        << c.candidate << " step " << c.step;
  }
}

TEST(NumericControls, StoreConvertsPerType) {
  std::uint8_t u8 = 0;
  struct U8Case {
    double v;
    std::uint8_t stored;
  };
  // Integers drop the fraction rather than round, so 254.99 stores 254, and values outside the
  // type stop at its ends. A plain cast of such a value would be undefined behaviour in C++.
  for (const U8Case& c : std::vector<U8Case>{{-5, 0}, {0.9, 0}, {254.99, 254}, {255, 255}, {1000, 255}, {20, 20}}) {
    store_value(u8, c.v);
    EXPECT_EQ(u8, c.stored) << c.v;
  }
  std::uint32_t u32 = 0;
  // 5e9 is above the largest 32-bit value, so it stops at 4294967295 instead of wrapping.
  store_value(u32, 5e9);
  EXPECT_EQ(u32, 4294967295u);
  store_value(u32, -1);
  EXPECT_EQ(u32, 0u);
  store_value(u32, 41.99);
  EXPECT_EQ(u32, 41u);
  float f = 0;
  store_value(f, 0.1);
  EXPECT_EQ(f, 0.1f);
}

TEST(NumericControls, ValueBoxConfiguration) {
  struct Case {
    double step;
    const char* suffix;
    double speed;
    const char* format;
  };
  // The drag speed equals the step but is never below 0.5, so steps 0 and 0.25 both give 0.5.
  // Whole steps show no decimals, fractional steps show one, and no step shows two. A percent sign
  // in the suffix is doubled because the result is a printf format.
  const std::vector<Case> cases = {
      {0.5, " px", 0.5, "%.1f px"}, {1, " px", 1, "%.0f px"}, {0, "", 0.5, "%.2f"},
      {0.25, "%", 0.5, "%.1f%%"},   {5, "%", 5, "%.0f%%"},   {2.5, " dB", 2.5, "%.1f dB"},
  };
  for (const Case& c : cases) {
    const NumericRange r{0, 100, c.step};
    EXPECT_EQ(drag_speed(r), c.speed) << c.step;
    EXPECT_EQ(value_format(r, c.suffix), c.format) << c.step;
  }
  // Integer values show no decimals without a step either.
  EXPECT_EQ(value_format({0, 255, 0}, "%", true), "%.0f%%");
}

TEST(StyledWidgets, NumbersTable) {
  // A segment is its text plus 16, at least 52 wide: 36 still gives 52 and 37 gives 53.
  EXPECT_EQ(segment_width(10), 52);
  EXPECT_EQ(segment_width(36), 52);
  EXPECT_EQ(segment_width(37), 53);
  EXPECT_EQ(segment_width(80), 96);
  // Segments are 3 apart, with no gap at the ends: 3 * 52 + 2 * 3 = 162. One segment has no gap,
  // and an empty strip is 0 wide.
  const std::vector<float> three = {52, 52, 52};
  EXPECT_EQ(segmented_strip_width(three), 162);
  EXPECT_EQ(segmented_strip_width(std::vector<float>{}), 0);
  EXPECT_EQ(segmented_strip_width(std::vector<float>{70}), 70);

  // The second argument is raised to at least 3, then capped at a quarter of the first: (100, 1)
  // gives 3 and (16, 6) gives 4.
  EXPECT_EQ(bevel_inset(8, 3), 2);  // a quarter of the width
  EXPECT_EQ(bevel_inset(100, 3), 3);
  EXPECT_EQ(bevel_inset(100, 1), 3);
  EXPECT_EQ(bevel_inset(100, 6), 6);
  EXPECT_EQ(bevel_inset(16, 6), 4);

  // The curve is 1 - (1 - t)^3, so halfway in time it has covered 1 - 0.125 = 0.875.
  EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
  EXPECT_FLOAT_EQ(ease_out_cubic(0), 0);
  EXPECT_FLOAT_EQ(ease_out_cubic(1), 1);
  EXPECT_EQ(toggle_track_fill(0), rgb(6, 7, 10));
  EXPECT_EQ(toggle_track_fill(1), rgb(152, 79, 53));
  // Each channel is blended separately and rounded to nearest: 133.75 becomes 134 and 47.625
  // becomes 48.
  EXPECT_EQ(toggle_track_fill(0.875f), rgb(134, 70, 48));  // 6 + 127.75, 7 + 63, 10 + 37.625
  // The knob travels from left + 3 to right - 17, here 103 to 121, with 112 in the middle.
  EXPECT_FLOAT_EQ(toggle_knob_left(100, 138, 0), 103);
  EXPECT_FLOAT_EQ(toggle_knob_left(100, 138, 1), 121);  // right - 17
  EXPECT_FLOAT_EQ(toggle_knob_left(100, 138, 0.5f), 112);

  // The label gets the width less 46, but at least 90; 100 would leave only 54.
  EXPECT_EQ(toggle_label_column_width(400), 354);
  EXPECT_EQ(toggle_label_column_width(100), 90);
  EXPECT_EQ(toggle_row_hover_text(std::string("remark"), std::nullopt), "remark");
  EXPECT_EQ(toggle_row_hover_text(std::string("remark"), "more"), "remark\nmore");
  EXPECT_EQ(toggle_row_hover_text(std::nullopt, "more"), "more");
  // With neither text the result is no value rather than an empty string, so a caller can tell
  // that there is nothing to show.
  EXPECT_EQ(toggle_row_hover_text(std::nullopt, std::nullopt), std::nullopt);
  // Two equal columns with 10 between them: (400 - 10) / 2.
  EXPECT_FLOAT_EQ(two_column_width(400), 195);

  struct Kind {
    ButtonKind kind;
    ButtonColours colours;
    FontFamily family;
  };
  const std::vector<Kind> kinds = {
      {ButtonKind::primary, {rgb(152, 79, 53), rgb(209, 124, 92), rgb(255, 255, 255)}, FontFamily::semibold},
      {ButtonKind::confirm, {rgb(42, 86, 65), rgb(108, 168, 132), rgb(255, 255, 255)}, FontFamily::semibold},
      {ButtonKind::current, {rgb(24, 50, 66), rgb(92, 168, 196), rgb(224, 247, 255)}, FontFamily::proportional},
      {ButtonKind::neutral, {rgb(31, 36, 48), rgb(66, 76, 98), rgb(241, 245, 249)}, FontFamily::proportional},
      {ButtonKind::danger, {rgb(66, 26, 30), rgb(184, 72, 74), rgb(254, 202, 202)}, FontFamily::proportional},
  };
  for (const Kind& k : kinds) {
    const ButtonColours c = button_colours(k.kind, true);
    EXPECT_EQ(c.fill, k.colours.fill) << int(k.kind);
    EXPECT_EQ(c.border, k.colours.border) << int(k.kind);
    EXPECT_EQ(c.text, k.colours.text) << int(k.kind);
    EXPECT_EQ(button_family(k.kind), k.family) << int(k.kind);
    // A disabled button has the same three colours whatever its kind. The font family takes no
    // enabled flag, so it still follows the kind.
    const ButtonColours d = button_colours(k.kind, false);
    EXPECT_EQ(d.fill, rgb(20, 27, 38));
    EXPECT_EQ(d.border, rgb(44, 56, 76));
    EXPECT_EQ(d.text, rgb(108, 122, 144));
  }
}

TEST(PaintedIcons, GeometryTable) {
  // The screen at the side bar's size: 11.47 x 7.75, the stand 5.456 below the centre.
  const IconShape screen = nav_icon_shape(0, 100, 50, 6.2f);
  // Element counts are asserted before indexing, since a shorter shape would make the reads below
  // run out of bounds.
  ASSERT_EQ(screen.size(), 3u);
  EXPECT_EQ(screen[0].kind, IconElement::Kind::rect);
  EXPECT_NEAR(screen[0].points[1].x - screen[0].points[0].x, 11.47, 1e-4);
  EXPECT_NEAR(screen[0].points[1].y - screen[0].points[0].y, 7.75, 1e-4);
  EXPECT_NEAR((screen[0].points[0].y + screen[0].points[1].y) / 2 - 50, -0.16 * 6.2, 1e-4);
  EXPECT_FLOAT_EQ(screen[0].radius, 2);
  EXPECT_NEAR(screen[2].points[0].y - 50, 5.456, 1e-4);
  EXPECT_NEAR(screen[2].points[1].x - screen[2].points[0].x, 0.96 * 6.2, 1e-4);
  for (const IconElement& e : screen) EXPECT_FLOAT_EQ(e.stroke, 1.45f);

  const IconShape mic = nav_icon_shape(1, 0, 0, 6.2f);
  ASSERT_EQ(mic.size(), 4u);
  EXPECT_FLOAT_EQ(mic[0].radius, 2);  // round(0.32 * 6.2 = 1.984)
  // Nine points run along a half circle from left through the bottom to the right. Its centre is
  // 0.06 r above the icon's and its radius is 0.64 r, so the lowest point, index 4, lies 0.64 -
  // 0.06 = 0.58 r below.
  ASSERT_EQ(mic[1].points.size(), 9u);
  EXPECT_NEAR(mic[1].points[0].x, -0.64 * 6.2, 1e-4);
  EXPECT_NEAR(mic[1].points[0].y, -0.06 * 6.2, 1e-4);
  EXPECT_NEAR(mic[1].points[4].x, 0, 1e-4);
  EXPECT_NEAR(mic[1].points[4].y, 0.58 * 6.2, 1e-4);
  EXPECT_NEAR(mic[1].points[8].x, 0.64 * 6.2, 1e-4);

  const IconShape speaker = nav_icon_shape(2, 0, 0, 10);
  ASSERT_EQ(speaker.size(), 3u);
  EXPECT_EQ(speaker[0].kind, IconElement::Kind::polygon);
  EXPECT_EQ(speaker[0].points.size(), 6u);
  // Both waves are seven-point arcs around x = 1.6 from -0.82 to 0.82 radians, with radii 4.4 and
  // 7.8. Index 3 is therefore angle 0.
  ASSERT_EQ(speaker[1].points.size(), 7u);
  EXPECT_NEAR(speaker[1].points[3].x, 1.6 + 4.4, 1e-4);  // the middle point is straight right
  EXPECT_NEAR(speaker[1].points[0].y, 4.4 * std::sin(-0.82), 1e-4);
  EXPECT_NEAR(speaker[2].points[6].x, 1.6 + 7.8 * std::cos(0.82), 1e-4);
  EXPECT_FLOAT_EQ(speaker[2].stroke, 1.3f);

  const IconShape gear = nav_icon_shape(3, 0, 0, 10);
  // Eight teeth come first, each a line from 5.6 to 9.2 at 45 degree spacing, then two rings.
  // Screen y grows downwards, so tooth 2, at 90 degrees, points down.
  ASSERT_EQ(gear.size(), 10u);
  EXPECT_NEAR(gear[0].points[0].x, 5.6, 1e-4);
  EXPECT_NEAR(gear[0].points[1].x, 9.2, 1e-4);
  EXPECT_NEAR(gear[2].points[1].y, 9.2, 1e-4);  // k = 2 points down
  EXPECT_FLOAT_EQ(gear[0].stroke, 1.8f);
  EXPECT_FLOAT_EQ(gear[8].radius, 5.2f);
  EXPECT_FLOAT_EQ(gear[8].stroke, 1.6f);
  EXPECT_FLOAT_EQ(gear[9].radius, 1.8f);
  EXPECT_FLOAT_EQ(gear[9].stroke, 1.4f);

  const IconShape shield = nav_icon_shape(4, 0, 0, 10);
  ASSERT_EQ(shield.size(), 1u);
  EXPECT_NEAR(shield[0].points[3].y, 9.6, 1e-4);
  // An unknown icon number gives an empty shape, so there is nothing to paint.
  EXPECT_TRUE(nav_icon_shape(9, 0, 0, 10).empty());

  // The globe at r = 6: parallels 2.88 from the centre, about 10.53 long.
  const IconShape globe = globe_shape(50, 50, 6);
  ASSERT_EQ(globe.size(), 7u);
  EXPECT_FLOAT_EQ(globe[0].radius, 6);
  EXPECT_FLOAT_EQ(globe[0].stroke, 1.35f);
  EXPECT_NEAR(globe[3].points[0].y, 50 - 2.88, 1e-4);
  EXPECT_NEAR(globe[4].points[0].y, 50 + 2.88, 1e-4);
  // The chord at 2.88 from the centre is 2 * sqrt(36 - 8.29), about 10.53, so the parallels end on
  // the outer circle.
  EXPECT_NEAR(globe[3].points[1].x - globe[3].points[0].x, 10.53, 0.01);
  ASSERT_EQ(globe[5].points.size(), 9u);
  EXPECT_NEAR(globe[5].points[0].y, 44, 1e-4);  // top point first
  EXPECT_NEAR(globe[5].points[4].x, 50 - 0.46 * 6, 1e-4);  // the left one first
  EXPECT_NEAR(globe[6].points[4].x, 50 + 0.46 * 6, 1e-4);

  // Corner marks on a card 40 wide and 300 high: arms of 9.5 (a quarter of the inner 38).
  const IconShape marks = corner_marks_shape(ImVec2(0, 0), ImVec2(40, 300), 12, 1.5f);
  // Two arms for each of the four corners. They start 1 inside the card, which is where the inner
  // 38 comes from.
  ASSERT_EQ(marks.size(), 8u);
  EXPECT_FLOAT_EQ(marks[0].points[0].x, 1);
  EXPECT_FLOAT_EQ(marks[0].points[1].x, 10.5f);
  EXPECT_FLOAT_EQ(marks[7].points[0].y, 299);
  EXPECT_FLOAT_EQ(marks[7].points[1].y, 289.5f);
  EXPECT_FLOAT_EQ(marks[3].stroke, 1.5f);
  // A quarter of the inner size is now far above 12, so the requested arm length holds.
  const IconShape big = corner_marks_shape(ImVec2(0, 0), ImVec2(400, 300), 12, 1.5f);
  EXPECT_FLOAT_EQ(big[0].points[1].x - big[0].points[0].x, 12);

  // A divider is never narrower than 20.
  EXPECT_EQ(divider_width(8), 20);
  EXPECT_EQ(divider_width(300), 300);
}

TEST(Pages, NumbersTable) {
  // Exactly the minimum width already gives two columns: (660 - 14) / 2 = 323. One less falls back
  // to a single column over the full 659.
  EXPECT_EQ(tab_page_layout(660, 660), (TabPageLayout{true, 323, 14}));
  EXPECT_FALSE(tab_page_layout(659, 660).two_columns);
  EXPECT_EQ(tab_page_layout(659, 660).column_width, 659);
  EXPECT_EQ(tab_page_layout(1000, 660).column_width, 493);
  // The content is 28 narrower than the card but at least 180; a card of 150 would leave 122.
  EXPECT_EQ(card_content_width(150), 180);
  EXPECT_EQ(card_content_width(400), 372);
  // The inset is 6, or a quarter of the width if that is less: 16 / 4 = 4.
  EXPECT_EQ(card_highlight_inset(0, 400), 6);
  EXPECT_EQ(card_highlight_inset(0, 16), 4);
  // The band ends 34 below the top, but no lower than 1 above the card's bottom, so a card from
  // 100 to 120 stops at 119.
  EXPECT_EQ(card_band_bottom(100, 500), 134);
  EXPECT_EQ(card_band_bottom(100, 120), 119);
}

TEST(WhatsNew, ItemsAndHeadings) {
  // Index 0 is Ukrainian and 1 is English; any other number, such as 7, falls back to Russian.
  EXPECT_EQ(whats_new_heading(1), "What's new in v1.4.5");
  EXPECT_EQ(whats_new_heading(0), "Що нового у v1.4.5");
  EXPECT_EQ(whats_new_heading(2), "Что нового в v1.4.5");
  EXPECT_EQ(whats_new_heading(7), "Что нового в v1.4.5");
  // Sizes are in bytes, and a Cyrillic letter takes two in UTF-8. Editing a news text usually
  // means updating its number here.
  EXPECT_EQ(whats_new_items_text(0).size(), 898u);
  EXPECT_EQ(whats_new_items_text(1).size(), 509u);
  EXPECT_EQ(whats_new_items_text(2).size(), 872u);
  EXPECT_EQ(whats_new_items_text(5), whats_new_items_text(2));
  for (int lang = 0; lang < 3; ++lang) EXPECT_EQ(whats_new_items(whats_new_items_text(lang)).size(), 6u) << lang;
  const auto en = whats_new_items(whats_new_items_text(1));
  EXPECT_EQ(en.front(), "completely refreshed dark UI design");
  EXPECT_EQ(en.back(),
            "1-click Voice Pack Catalog for Steam, WGC & MS Store with auto-backups, star ratings, 18+ tags, access "
            "codes & clan packs");
  // Items are split at semicolons and trimmed, then the run of dots at the end is removed; items
  // left empty are dropped. There is no second trim after the dots, which is why "three . ." keeps
  // a dot and a space.
  const std::vector<std::string> odd = whats_new_items(" one. ;; \t ; two... ;three . .; ...; four");
  EXPECT_EQ(odd, (std::vector<std::string>{"one", "two", "three . ", "four"}));
  EXPECT_TRUE(whats_new_items("").empty());
}

TEST(Language, RegionCodes) {
  struct Case {
    const char* text;
    const char* region;
  };
  // The whole text must match after trimming and lower-casing. "com" counts as "na", and anything
  // unrecognised, including empty text and "north america", becomes "eu".
  const std::vector<Case> cases = {{"asia", "asia"}, {" ASIA\n", "asia"}, {"na", "na"},   {"COM", "na"},
                                   {"eu", "eu"},     {"", "eu"},           {"ru", "eu"},   {"\u00a0Na\u2003", "na"},
                                   {"north america", "eu"}};
  for (const Case& c : cases) EXPECT_EQ(i18n::parse_region_code(c.text), c.region) << '"' << c.text << '"';
}

TEST(Language, ParsingIsLenient) {
  using i18n::UiLanguage;
  struct Case {
    const char* text;
    UiLanguage language;
  };
  // Codes and names are accepted in any case with spaces around them. Unknown or empty text does
  // not fail but means Ukrainian.
  const std::vector<Case> cases = {{"  english ", UiLanguage::english}, {"EN", UiLanguage::english},
                                   {"Russian\n", UiLanguage::russian},  {"rus", UiLanguage::russian},
                                   {"de", UiLanguage::ukrainian},       {"", UiLanguage::ukrainian},
                                   {"uk", UiLanguage::ukrainian},       {"ukrainian", UiLanguage::ukrainian}};
  for (const Case& c : cases) EXPECT_EQ(i18n::parse_language(c.text), c.language) << '"' << c.text << '"';
  EXPECT_EQ(language_label(UiLanguage::english), "English (EN)");
  EXPECT_EQ(language_label(UiLanguage::ukrainian), "Українська (UA)");
  EXPECT_EQ(language_label(UiLanguage::russian), "Русский (RU)");
  EXPECT_EQ(language_row(UiLanguage::russian).flag_texture, "flag_ru");
  EXPECT_EQ(language_row(UiLanguage::english).code, "en");
}

using Px = std::array<std::uint8_t, 4>;

TEST(Language, FlagPictures) {
  using i18n::UiLanguage;
  const auto uk = i18n::render_flag_icon(UiLanguage::ukrainian);
  EXPECT_EQ(uk.pixel(5, 3), (Px{0, 87, 183, 255}));
  // Rows 7 and 8 are the two sides of the middle of a 16-pixel picture, so the colour must change
  // exactly there.
  EXPECT_EQ(uk.pixel(5, 7), (Px{0, 87, 183, 255}));
  EXPECT_EQ(uk.pixel(5, 8), (Px{255, 215, 0, 255}));
  // Channels are premultiplied here: this is white at alpha 75. It replaces the flag's own colours
  // along all four edges.
  const Px frame{75, 75, 75, 75};
  for (const auto lang : {UiLanguage::ukrainian, UiLanguage::english, UiLanguage::russian}) {
    const auto img = i18n::render_flag_icon(lang);
    for (int x = 0; x < 24; ++x) {
      EXPECT_EQ(img.pixel(x, 0), frame);
      EXPECT_EQ(img.pixel(x, 15), frame);
    }
    for (int y = 0; y < 16; ++y) {
      EXPECT_EQ(img.pixel(0, y), frame);
      EXPECT_EQ(img.pixel(23, y), frame);
    }
  }
  const auto en = i18n::render_flag_icon(UiLanguage::english);
  const Px red{200, 16, 46, 255}, white{255, 255, 255, 255}, blue{1, 33, 105, 255};
  struct Case {
    int x, y;
    Px colour;
  };
  // The upright cross is checked first: red bars with white beside them. For the diagonals, the
  // distance from the line decides: 0 and 1 are red, 2 is white, and 4 leaves the blue ground.
  const std::vector<Case> en_cases = {
      {5, 7, red},    {20, 8, red},   {5, 5, white},  {11, 5, red},   {5, 10, white}, {12, 10, red},
      {9, 2, white},  {14, 13, white}, {11, 2, red},  {13, 13, red},
      {22, 1, red},     // d1 = |22 - 21| = 1
      {3, 2, red},      // d2 = |3 - 3| = 0
      {5, 2, white},    // d2 = 2
      {7, 2, blue},     // d1 = 14.5, d2 = 4
      {20, 3, white},   // d1 = |20 - 18| = 2
      {18, 3, red},     // d1 = 0
  };
  for (const Case& c : en_cases) EXPECT_EQ(en.pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
  const auto ru = i18n::render_flag_icon(UiLanguage::russian);
  // The emblem is a disc around (12, 8) that holds pixels whose squared distance is below 10: (15,
  // 8) gives 9 and is inside, (15, 9) gives 9 + 1 = 10 and is not.
  EXPECT_EQ(ru.pixel(12, 8), (Px{148, 163, 184, 255}));
  EXPECT_EQ(ru.pixel(15, 8), (Px{148, 163, 184, 255}));  // 9 < 10
  EXPECT_EQ(ru.pixel(12, 11), (Px{148, 163, 184, 255}));
  EXPECT_EQ(ru.pixel(15, 9), (Px{203, 213, 225, 255}));  // 10 is not inside
  EXPECT_EQ(ru.pixel(3, 7), (Px{203, 213, 225, 255}));
  // Two neighbouring pixels outside the band have slightly different shades, so the ground is not
  // one flat colour.
  EXPECT_EQ(ru.pixel(2, 2), (Px{241, 245, 249, 255}));
  EXPECT_EQ(ru.pixel(2, 3), (Px{232, 238, 245, 255}));
}

}  // namespace
}  // namespace kestrom::gui
