/*
 * Checks that fill_text puts its values into the {} places from left to right, and gives back the
 * pattern unchanged when it cannot fill it.
 */
#include "common/text/fill_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrom {
namespace {

TEST(FillText, PlacesFilledInOrderAndOddPatternsShownAsTheyStand) {
  // The braces in the name show that filled text is not scanned again: otherwise 12 would land in
  // "Tanker{}".
  const std::string nick = "Tanker{}";
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {fill_text("{} invites ({}s)", nick, 12), "Tanker{} invites (12s)"},  // a value's braces stay as they are
      {fill_text("Top-{} damage", "3"), "Top-3 damage"},
      {fill_text("Кліп «{}»", std::string_view("а")), "Кліп «а»"},
      {fill_text("no places", 1, 2), "no places"},
      {fill_text("{} • {}", "Room", 5), "Room • 5"},
      {fill_text("two {} {}", "a"), "two {} {}"},          // too few values
      {fill_text("stray { brace {}", "a"), "stray { brace {}"},  // unreadable
      {fill_text("closing } {}", "a"), "closing } {}"},
      {fill_text(""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace kestrom
