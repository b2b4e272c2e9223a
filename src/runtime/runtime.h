#pragma once
// The asynchronous runtime: one io_context run by two worker threads for network work and
// timers, and a pool for blocking tasks.
#include <chrono>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "common/result.h"

namespace kestrom::runtime {

// What tasks hold to reach the runtime; cheap to copy.
class RuntimeHandle {
 public:
  RuntimeHandle() = default;

  asio::io_context& io() const { return *io_; }
  asio::thread_pool& blocking_pool() const { return *pool_; }

  // Starts a task that nobody waits for.
  void spawn(std::function<asio::awaitable<void>()> task) const;

  // Runs blocking work on the pool; the awaiting task resumes on its own executor. An
  // exception from the work is rethrown in the awaiting task.
  template <class F>
  auto spawn_blocking(F work) const -> asio::awaitable<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    using Slot = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    auto result = std::make_shared<std::optional<Slot>>();
    auto error = std::make_shared<std::exception_ptr>();
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [pool = pool_, result, error, w = std::move(work)](auto handler) mutable {
          asio::post(*pool, [handler = std::move(handler), result, error, w = std::move(w)]() mutable {
            try {
              if constexpr (std::is_void_v<T>) {
                w();
                result->emplace();
              } else {
                result->emplace(w());
              }
            } catch (...) {
              *error = std::current_exception();
            }
            auto ex = asio::get_associated_executor(handler);
            asio::post(ex, std::move(handler));
          });
        },
        asio::use_awaitable);
    if (*error) std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>) co_return std::move(**result);
  }

  // True when the calling thread is one of the runtime's workers.
  bool on_worker_thread() const;

 private:
  friend class Runtime;
  std::shared_ptr<asio::io_context> io_;
  std::shared_ptr<asio::thread_pool> pool_;
};

// Sleeps on the runtime's timers.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d);

class Runtime {
 public:
  static constexpr int kWorkers = 2;
  static constexpr int kBlockingThreads = 8;

  // Starts the workers; fails only when a thread cannot be started.
  static Result<std::unique_ptr<Runtime>> create();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  RuntimeHandle handle() const { return handle_; }
  // Stops the workers and the pool; pending tasks are dropped.
  void shutdown();

 private:
  Runtime() = default;
  RuntimeHandle handle_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::jthread> workers_;
};

}  // namespace kestrom::runtime
