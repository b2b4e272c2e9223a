#include <gtest/gtest.h>

#include "app/fast_ears.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;

TEST(FastEars, PostsOnlyRealMovesAndPacesByTheLastMove) {
  FastEarsState state;
  const auto t0 = Clock::steady_time{} + 100s;
  state.last_move = t0 - 1s;
  std::optional<float> posted;
  float value = 0.5f;
  auto poll = [&] { return std::optional<float>(value); };
  auto step = [&](Clock::steady_time now, bool active = true) {
    FastEarsCycle c = fast_ears_cycle(state, now, active, poll, posted);
    if (c.post) posted = c.post;
    return c;
  };
  // The first value is always posted, and the thread goes fast with the fine timer.
  auto c = step(t0);
  EXPECT_EQ(c.post, std::optional<float>(0.5f));
  EXPECT_EQ(c.period, 6ms);
  EXPECT_TRUE(c.fine_timer);
  struct Move {
    float to;
    bool posts;
  };
  const std::vector<Move> moves = {{0.500005f, false}, {0.500009f, false}, {0.50003f, true}, {0.50003f, false}};
  auto t = t0;
  for (const Move& m : moves) {
    t += 6ms;
    value = m.to;
    EXPECT_EQ(step(t).post.has_value(), m.posts) << m.to;
  }
  const auto moved_at = t - 6ms;  // the last post
  // Still for 600 ms: back to 16 ms, timer off.
  c = step(moved_at + 599ms);
  EXPECT_EQ(c.period, 6ms);
  c = step(moved_at + 600ms);
  EXPECT_EQ(c.period, 16ms);
  EXPECT_FALSE(c.fine_timer);
  // Following off: 60 ms, timer off at once, nothing polled.
  value = 0.9f;
  step(moved_at + 700ms);
  EXPECT_TRUE(state.fine_timer);
  c = step(moved_at + 710ms, false);
  EXPECT_EQ(c.period, 60ms);
  EXPECT_FALSE(c.fine_timer);
  EXPECT_FALSE(c.post);
}

TEST(FastEars, LastPostedValueUnsetIsAllBits) {
  overlay::OverlaySignals s;
  s.game_ui_fraction_bits.store(0xffffffffu);
  EXPECT_FALSE(last_posted_fraction(s));
  overlay::OverlaySignals::store_f32(s.game_ui_fraction_bits, 0.25f);
  EXPECT_EQ(last_posted_fraction(s), std::optional<float>(0.25f));
}

}  // namespace
}  // namespace kestrom::app
