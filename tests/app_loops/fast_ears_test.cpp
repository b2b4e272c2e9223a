/*
 * Drives one fast-ears cycle at a time with a scripted clock and poll, checking when a value is
 * posted and which period and timer setting come back, then runs the real loop on a thread of its
 * own. The cycle keeps its memory in a state object passed to each call, so the steps of the first
 * test build on each other and cannot be reordered.
 */
#include <gtest/gtest.h>

#include "app/overlay/fast_ears.h"

#include <atomic>
#include <thread>

#include "settings/config_store.h"

namespace kestrom::app {
namespace {

using namespace std::chrono_literals;

TEST(FastEars, PostsOnlyRealMovesAndPacesByTheLastMove) {
  FastEarsState state;
  const auto t0 = Clock::steady_time{} + 100s;
  // One second without a move is past the 600 ms limit, so the 6 ms period of the first step can
  // only come from its own post.
  state.last_move = t0 - 1s;
  std::optional<float> posted;
  float value = 0.5f;
  auto poll = [&] { return std::optional<float>(value); };
  auto step = [&](Clock::steady_time now, bool active = true) {
    FastEarsCycle c = fast_ears_cycle(state, now, active, poll, posted);
    // The cycle compares with the value handed in, so a post is fed back here; otherwise each step
    // would look like the first one.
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
  // The third of four moves posted, so t is one 6 ms step too late: t0 + 24 ms against t0 + 18 ms.
  const auto moved_at = t - 6ms;  // the last post
  // Still for 600 ms: back to 16 ms, timer off.
  c = step(moved_at + 599ms);
  EXPECT_EQ(c.period, 6ms);
  c = step(moved_at + 600ms);
  EXPECT_EQ(c.period, 16ms);
  EXPECT_FALSE(c.fine_timer);
  // Following off: 60 ms, timer off at once, nothing polled.
  value = 0.9f;
  // Posting 0.9 turns the fine timer on again, so the inactive step 10 ms later starts from the
  // fast state.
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

// The thread raises its own priority before its first cycle, on itself.
TEST(FastEars, TheLoopRaisesItsThreadsPriorityFirst) {
  auto settings = settings::make_shared_settings(settings::AppConfig{});
  const overlay::OverlayHandle handle = overlay::make_overlay_handle(settings, overlay::OverlayContext{});
  std::atomic<int> raised{0}, polls_before_raise{0};
  std::atomic<bool> polled{false};
  // Written on the loop's thread and read only after join(), so it needs no atomic.
  std::thread::id raised_on;
  std::jthread loop([&](std::stop_token stop) {
    fast_ears_loop(
        handle, settings,
        [&] {
          if (raised.load() == 0) polls_before_raise.fetch_add(1);
          polled.store(true);
          return std::optional<float>();
        },
        nullptr,
        [&] {
          raised_on = std::this_thread::get_id();
          raised.fetch_add(1);
        },
        stop);
  });
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (raised.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(150ms);  // a few cycles
  // Taken before join(), after which get_id() returns the empty id.
  const std::thread::id loop_id = loop.get_id();
  loop.request_stop();
  loop.join();
  EXPECT_EQ(raised.load(), 1);
  EXPECT_EQ(raised_on, loop_id);
  EXPECT_EQ(polls_before_raise.load(), 0);
}

}  // namespace
}  // namespace kestrom::app
