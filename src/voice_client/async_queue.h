#pragma once
// A bounded first-in-first-out queue between threads and Asio tasks. Producers offer once
// (try_send) or, where the protocol says so, wait for room (send). Waiting tasks park their
// completion handler under the queue's lock, so a wake-up can never slip in between the
// check and the wait, whatever executor the task runs on; a task aborted through its
// cancellation slot leaves its wait at once. The queue closes when the receiver closes it or
// when the last Sender is gone.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/channel.h"

namespace kestrom::voice {

template <class T>
class AsyncQueue {
 public:
  explicit AsyncQueue(std::size_t capacity) : capacity_(capacity) {}

  SendResult try_send(T value) {
    std::unique_lock lock(mutex_);
    if (closed_) return SendResult::closed;
    if (items_.size() >= capacity_) return SendResult::full;
    items_.push_back(std::move(value));
    wake_all(receivers_, lock);
    return SendResult::sent;
  }

  // Waits while the queue is full; false once it is closed.
  asio::awaitable<bool> send(T value) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (closed_) co_return false;
        if (items_.size() < capacity_) {
          items_.push_back(std::move(value));
          wake_all(receivers_, lock);
          co_return true;
        }
      }
      auto waiting = wait(senders_, [this] { return closed_ || items_.size() < capacity_; });
      co_await std::move(waiting);
    }
  }

  // The next item; nothing once the queue is closed and empty.
  asio::awaitable<std::optional<T>> recv() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (!items_.empty()) {
          std::optional<T> item(std::move(items_.front()));
          items_.pop_front();
          wake_all(senders_, lock);
          co_return item;
        }
        if (closed_) co_return std::nullopt;
      }
      auto waiting = wait(receivers_, [this] { return closed_ || !items_.empty(); });
      co_await std::move(waiting);
    }
  }

  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    auto r = std::move(receivers_);
    auto s = std::move(senders_);
    lock.unlock();
    for (auto& w : r) w->fire();
    for (auto& w : s) w->fire();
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
  struct Wake {
    virtual ~Wake() = default;
    virtual void fire() = 0;
  };
  template <class Handler>
  struct HandlerWake final : Wake {
    explicit HandlerWake(Handler&& h) : handler(std::move(h)) {}
    void fire() override {
      auto ex = asio::get_associated_executor(handler);
      asio::post(ex, std::move(handler));
    }
    Handler handler;
  };
  using WaitList = std::vector<std::unique_ptr<Wake>>;

  // Called with the lock held; fires after releasing it.
  static void wake_all(WaitList& list, std::unique_lock<std::mutex>& lock) {
    if (list.empty()) return;
    auto taken = std::move(list);
    list.clear();
    lock.unlock();
    for (auto& w : taken) w->fire();
  }

  template <class Ready>
  asio::awaitable<void> wait(WaitList& list, Ready ready) {
    auto initiation = [this, &list, ready](auto handler) {
      std::unique_lock lock(mutex_);
      if (ready()) {
        lock.unlock();
        HandlerWake<decltype(handler)>(std::move(handler)).fire();
        return;
      }
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto wake = std::make_unique<HandlerWake<decltype(handler)>>(std::move(handler));
      Wake* raw = wake.get();
      list.push_back(std::move(wake));
      if (slot.is_connected()) {
        slot.assign([this, &list, raw](asio::cancellation_type) {
          std::unique_lock l(mutex_);
          for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == raw) {
              auto w = std::move(*it);
              list.erase(it);
              l.unlock();
              w->fire();
              return;
            }
          }
        });
      }
    };
    auto op = asio::async_initiate<decltype(asio::use_awaitable), void()>(initiation, asio::use_awaitable);
    co_await std::move(op);
    auto state = co_await asio::this_coro::cancellation_state;
    // Our cancellation handler names this queue; it must not outlive the wait.
    state.slot().clear();
    if (state.cancelled() != asio::cancellation_type::none) throw asio::system_error(asio::error::operation_aborted);
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  bool closed_ = false;
  WaitList receivers_;
  WaitList senders_;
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
    auto sending = q->send(std::move(value));
    co_return co_await std::move(sending);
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
