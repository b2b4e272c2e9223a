#include "gui/toolkit/repaint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kestrom::gui {
namespace {

using namespace std::chrono_literals;

TEST(RepaintScheduler, DeadlinesAndImmediateRequests) {
  auto clock = std::make_shared<ManualClock>();
  RepaintScheduler s(clock);
  const auto t0 = clock->now();
  EXPECT_FALSE(s.next_deadline());  // nothing pending: the loop may sleep until input
  EXPECT_FALSE(s.due(t0));

  s.request_repaint_after(500ms);
  s.request_repaint_after(2500ms);  // a later deadline does not push the earlier one back
  ASSERT_TRUE(s.next_deadline());
  EXPECT_EQ(*s.next_deadline(), t0 + 500ms);
  s.request_repaint_after(100ms);  // an earlier one wins
  EXPECT_EQ(*s.next_deadline(), t0 + 100ms);

  clock->advance(99ms);
  EXPECT_FALSE(s.due(clock->now()));
  clock->advance(1ms);
  EXPECT_TRUE(s.due(clock->now()));
  s.frame_started(clock->now());
  EXPECT_FALSE(s.next_deadline());

  s.request_repaint_after(1s);
  s.frame_started(clock->now());  // a frame before the deadline keeps it
  EXPECT_EQ(*s.next_deadline(), clock->now() + 1s);
  s.request_repaint();
  EXPECT_TRUE(s.due(clock->now()));
  EXPECT_EQ(*s.next_deadline(), clock->now());
  s.frame_started(clock->now());
  EXPECT_FALSE(s.due(clock->now()));
  EXPECT_EQ(*s.next_deadline(), clock->now() + 1s);

  s.request_repaint_after(0ms);  // no delay is an immediate request
  EXPECT_TRUE(s.due(clock->now()));
}

TEST(RepaintScheduler, WakesFromOtherThreadsAndOnlyForEarlierDeadlines) {
  auto clock = std::make_shared<ManualClock>();
  auto s = std::make_shared<RepaintScheduler>(clock);
  std::atomic<int> wakes{0};
  s->set_waker([&] { ++wakes; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([s] {
      for (int n = 0; n < 100; ++n) s->request_repaint();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wakes.load(), 800);
  EXPECT_TRUE(s->due(clock->now()));

  s->frame_started(clock->now());
  wakes = 0;
  s->request_repaint_after(1s);
  s->request_repaint_after(2s);  // later: the loop's wait is already short enough
  s->request_repaint_after(500ms);
  EXPECT_EQ(wakes.load(), 2);
  s->set_waker({});
  s->request_repaint();
  EXPECT_EQ(wakes.load(), 2);
}

TEST(GuiRepaintSlot, DoesNothingWithoutAWindow) {
  request_gui_repaint(nullptr);  // no handle at all
  auto handle = make_repaint_handle();
  request_gui_repaint(handle);  // before the window exists
  EXPECT_FALSE(handle->attached());

  auto clock = std::make_shared<ManualClock>();
  auto s = std::make_shared<RepaintScheduler>(clock);
  handle->attach(s);
  std::thread([handle] { request_gui_repaint(handle); }).join();
  EXPECT_TRUE(s->due(clock->now()));
  s->frame_started(clock->now());
  handle->request_gui_repaint_after(250ms);
  EXPECT_EQ(*s->next_deadline(), clock->now() + 250ms);

  s->frame_started(clock->now() + 250ms);
  handle->detach();  // the window closed
  request_gui_repaint(handle);
  EXPECT_FALSE(s->next_deadline());
}

}  // namespace
}  // namespace kestrom::gui
