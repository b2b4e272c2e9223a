#pragma once
// The asynchronous runtime: one io_context run by two worker threads for network work and
// timers, and a pool for blocking tasks.
#include <chrono>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
#include <asio/use_future.hpp>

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
  //
  // Deliberately not a coroutine itself: g++ 12 destroys a temporary with a destructor that is
  // built inside a co_await expression once too often (for a lambda holding shared_ptrs: the
  // count drops early and the object is freed while still in use). The initiation is therefore
  // built here in plain code and only a named awaitable is awaited. Callers must do the same:
  // put the callable in a named local, then `co_await h.spawn_blocking(std::move(work))`.
  template <class F>
  auto spawn_blocking(F work) const -> asio::awaitable<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto state = std::make_shared<BlockingState<T>>();
    asio::awaitable<void> started = asio::async_initiate<decltype(asio::use_awaitable), void()>(
        BlockingStart<F, T>{pool_, state, std::move(work)}, asio::use_awaitable);
    return finish_blocking<T>(std::move(started), std::move(state));
  }

  // True when the calling thread is one of the runtime's workers.
  bool on_worker_thread() const;

 private:
  friend class Runtime;

  template <class T>
  struct BlockingState {
    using Slot = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Slot> result;
    std::exception_ptr error;
  };

  // Hands the work to the pool; the pool thread posts the completion back to the awaiting
  // task's executor.
  template <class F, class T>
  struct BlockingStart {
    std::shared_ptr<asio::thread_pool> pool;
    std::shared_ptr<BlockingState<T>> state;
    F work;

    template <class Handler>
    void operator()(Handler handler) {
      asio::post(*pool, [handler = std::move(handler), state = std::move(state), w = std::move(work)]() mutable {
        try {
          if constexpr (std::is_void_v<T>) {
            w();
            state->result.emplace();
          } else {
            state->result.emplace(w());
          }
        } catch (...) {
          state->error = std::current_exception();
        }
        auto ex = asio::get_associated_executor(handler);
        asio::post(ex, std::move(handler));
      });
    }
  };

  template <class T>
  static asio::awaitable<T> finish_blocking(asio::awaitable<void> started, std::shared_ptr<BlockingState<T>> state) {
    co_await std::move(started);
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*state->result);
  }

  std::shared_ptr<asio::io_context> io_;
  std::shared_ptr<asio::thread_pool> pool_;
};

// Runs one task to its end on a private io_context on the calling thread: for programs and
// threads that have no runtime of their own (developer tools, tests, a lone sender thread).
template <class T>
T block_on(asio::awaitable<T> task) {
  asio::io_context io(1);
  auto result = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return result.get();
}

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
  std::vector<std::jthread> blocking_;  // attached to the blocking pool
};

// Gives a pool made with no threads of its own (asio::thread_pool(0)) `count` threads of the
// program's (platform::start_thread), named "<name>-1", "<name>-2", ...; they leave when the
// pool is stopped. On failure the pool is stopped.
Result<std::vector<std::jthread>> attach_pool_threads(asio::thread_pool& pool, int count, std::string_view name);

}  // namespace kestrom::runtime
