#include "common/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kestrom {
namespace {

using namespace std::chrono_literals;

TEST(Channel, TrySendReportsFullAndClosed) {
  struct Case {
    std::size_t capacity;
    int sends;
    std::vector<SendResult> want;
  } cases[] = {
      {0, 1, {SendResult::full}},
      {1, 2, {SendResult::sent, SendResult::full}},
      {3, 4, {SendResult::sent, SendResult::sent, SendResult::sent, SendResult::full}},
  };
  for (const auto& c : cases) {
    auto ch = Channel<int>::create(c.capacity);
    std::vector<SendResult> got;
    for (int i = 0; i < c.sends; ++i) got.push_back(ch->try_send(i));
    EXPECT_EQ(got, c.want) << "capacity " << c.capacity;
    EXPECT_EQ(ch->size(), std::min<std::size_t>(c.capacity, static_cast<std::size_t>(c.sends)));
    ch->close();
    EXPECT_TRUE(ch->is_closed());
    EXPECT_EQ(ch->try_send(99), SendResult::closed);
  }
}

TEST(Channel, FreedRoomAcceptsAgainInOrder) {
  Channel<int> ch(2);
  EXPECT_EQ(ch.try_send(1), SendResult::sent);
  EXPECT_EQ(ch.try_send(2), SendResult::sent);
  EXPECT_EQ(ch.try_send(3), SendResult::full);
  EXPECT_EQ(ch.try_recv(), 1);
  EXPECT_EQ(ch.try_send(4), SendResult::sent);
  EXPECT_EQ(ch.try_recv(), 2);
  EXPECT_EQ(ch.try_recv(), 4);
  EXPECT_EQ(ch.try_recv(), std::nullopt);
}

TEST(Channel, ReceiversDrainAfterClose) {
  Channel<std::unique_ptr<int>> ch(4);
  ASSERT_EQ(ch.try_send(std::make_unique<int>(1)), SendResult::sent);
  ASSERT_EQ(ch.try_send(std::make_unique<int>(2)), SendResult::sent);
  ASSERT_EQ(ch.try_send(std::make_unique<int>(3)), SendResult::sent);
  ch.close();
  EXPECT_EQ(ch.try_send(std::make_unique<int>(4)), SendResult::closed);

  auto a = ch.recv();
  ASSERT_TRUE(a && *a);
  EXPECT_EQ(**a, 1);
  auto b = ch.recv_for(1h);  // an item is there: no wait
  ASSERT_TRUE(b && *b);
  EXPECT_EQ(**b, 2);
  auto c = ch.try_recv();
  ASSERT_TRUE(c && *c);
  EXPECT_EQ(**c, 3);
  // Closed and drained: every receive returns at once, empty.
  EXPECT_FALSE(ch.recv());
  EXPECT_FALSE(ch.recv_for(1h));
  EXPECT_FALSE(ch.try_recv());
}

TEST(Channel, RecvForTimesOutEmptyOnOpenChannel) {
  Channel<int> ch(1);
  EXPECT_FALSE(ch.recv_for(1ms));
  EXPECT_FALSE(ch.is_closed());
}

TEST(Channel, BlockedReceiverWakesForSendAndForClose) {
  auto ch = Channel<int>::create(1);
  std::optional<int> first;
  std::optional<int> second = 123;
  std::jthread receiver([&] {
    first = ch->recv();
    second = ch->recv();
  });
  // The receiver may or may not be waiting yet; either way it must see the item, then the close.
  while (ch->try_send(7) == SendResult::full) std::this_thread::yield();
  while (ch->size() != 0) std::this_thread::yield();
  ch->close();
  receiver.join();
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, std::nullopt);
}

TEST(Channel, ManyProducersOneConsumerLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  auto ch = Channel<std::pair<int, int>>::create(8);
  std::atomic<int> full_count{0};
  std::vector<std::vector<int>> seen(kProducers);
  std::jthread consumer([&] {
    for (int received = 0; received < kProducers * kPerProducer;) {
      auto item = ch->recv();
      if (!item) break;
      seen[item->first].push_back(item->second);
      ++received;
    }
  });
  {
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        for (int i = 0; i < kPerProducer; ++i) {
          // try_send never waits: a full channel is the sender's to handle.
          while (ch->try_send({p, i}) == SendResult::full) {
            full_count.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
          }
        }
      });
    }
  }
  consumer.join();
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(kPerProducer)) << p;
    for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(seen[p][i], i) << "producer " << p;
  }
}

}  // namespace
}  // namespace kestrom
