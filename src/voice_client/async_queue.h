#pragma once
// A bounded first-in-first-out queue between threads and Asio tasks. Producers offer once
// (try_send) or, where the protocol says so, wait for room (send). The receiver waits on its
// own executor. The queue closes when the receiver closes it or when the last Sender is gone.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/channel.h"

namespace kestrom::voice {

template <class T>
class AsyncQueue : public std::enable_shared_from_this<AsyncQueue<T>> {
 public:
  explicit AsyncQueue(std::size_t capacity) : capacity_(capacity) {}

  SendResult try_send(T value) {
    std::shared_ptr<asio::steady_timer> wake;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return SendResult::closed;
      if (items_.size() >= capacity_) return SendResult::full;
      items_.push_back(std::move(value));
      wake = receiver_;
    }
    poke(wake);
    return SendResult::sent;
  }

  // Waits while the queue is full; false once it is closed.
  asio::awaitable<bool> send(T value) {
    auto ex = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    for (;;) {
      std::shared_ptr<asio::steady_timer> wake;
      bool pushed = false;
      {
        std::lock_guard lock(mutex_);
        if (closed_) co_return false;
        if (items_.size() < capacity_) {
          items_.push_back(std::move(value));
          wake = receiver_;
          pushed = true;
        } else {
          senders_.push_back(timer);
        }
      }
      if (pushed) {
        poke(wake);
        co_return true;
      }
      auto wait = timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
      co_await check_cancelled();
    }
  }

  // The next item; nothing once the queue is closed and empty.
  asio::awaitable<std::optional<T>> recv() {
    auto ex = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    for (;;) {
      std::vector<std::shared_ptr<asio::steady_timer>> room;
      std::optional<T> item;
      {
        std::lock_guard lock(mutex_);
        if (!items_.empty()) {
          item.emplace(std::move(items_.front()));
          items_.pop_front();
          room.swap(senders_);
        } else if (closed_) {
          co_return std::nullopt;
        } else {
          receiver_ = timer;
        }
      }
      if (item) {
        for (auto& r : room) poke(r);
        co_return item;
      }
      auto wait = timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      co_await std::move(wait);
      {
        std::lock_guard lock(mutex_);
        receiver_.reset();
      }
      co_await check_cancelled();
    }
  }

  void close() {
    std::shared_ptr<asio::steady_timer> wake;
    std::vector<std::shared_ptr<asio::steady_timer>> room;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      wake = receiver_;
      room.swap(senders_);
    }
    poke(wake);
    for (auto& r : room) poke(r);
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  static void poke(const std::shared_ptr<asio::steady_timer>& t) {
    if (!t) return;
    asio::post(t->get_executor(), [t] { t->cancel(); });
  }

  static asio::awaitable<void> check_cancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw asio::system_error(asio::error::operation_aborted);
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  std::shared_ptr<asio::steady_timer> receiver_;
  std::vector<std::shared_ptr<asio::steady_timer>> senders_;
};

// A sending end. The queue closes when the last copy of the last sending end is gone.
template <class T>
class QueueSender {
 public:
  QueueSender() = default;
  explicit QueueSender(std::shared_ptr<AsyncQueue<T>> q) : token_(std::make_shared<Token>(std::move(q))) {}

  SendResult try_send(T value) const {
    if (!token_) return SendResult::closed;
    return token_->queue->try_send(std::move(value));
  }
  asio::awaitable<bool> send(T value) const {
    if (!token_) co_return false;
    auto q = token_->queue;
    co_return co_await q->send(std::move(value));
  }
  bool valid() const { return token_ != nullptr; }
  void reset() { token_.reset(); }

 private:
  struct Token {
    explicit Token(std::shared_ptr<AsyncQueue<T>> q) : queue(std::move(q)) {}
    ~Token() { queue->close(); }
    std::shared_ptr<AsyncQueue<T>> queue;
  };
  std::shared_ptr<Token> token_;
};

}  // namespace kestrom::voice
