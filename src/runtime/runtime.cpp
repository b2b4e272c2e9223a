/*
 * Builds the asynchronous runtime, runs work on it and takes it down. Runtime::create makes the
 * io_context and the pool, then starts named platform threads that run the one or attach to the
 * other. Copies of the handle share both through shared_ptr, so tasks reach the same context as
 * the workers. shutdown stops each side before joining its threads, and serves a failed start and
 * the destructor alike.
 */
#include "runtime/runtime.h"

#include <system_error>

#include "common/log.h"
#include "platform/process/threads.h"

namespace kestrom::runtime {

void RuntimeHandle::spawn(std::function<asio::awaitable<void>()> task) const {
  asio::co_spawn(*io_, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
      // Left uncaught, the exception would pass out of io->run() and end the program from a worker
      // thread.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      log::error(std::string("background task failed: ") + ex.what());
    } catch (...) {
      log::error("background task failed");
    }
  });
}

bool RuntimeHandle::on_worker_thread() const { return io_ && io_->get_executor().running_in_this_thread(); }

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

Result<std::vector<std::jthread>> attach_pool_threads(asio::thread_pool& pool, int count, std::string_view name) {
  std::vector<std::jthread> threads;
  for (int i = 0; i < count; ++i) {
    auto thread = platform::start_thread(std::string(name) + "-" + std::to_string(i + 1), [&pool] { pool.attach(); });
    if (!thread) {
      // Threads already attached leave attach() only once the pool stops, and the jthreads
      // destroyed on return join them.
      pool.stop();
      return std::unexpected(thread.error());
    }
    threads.push_back(std::move(*thread));
  }
  return threads;
}

Result<std::unique_ptr<Runtime>> Runtime::create() {
  std::unique_ptr<Runtime> rt(new Runtime());
  rt->handle_.io_ = std::make_shared<asio::io_context>(kWorkers);
  // No threads of its own: ours are attached below, so they carry names and fault stacks.
  rt->handle_.pool_ = std::make_shared<asio::thread_pool>(0);
  // Without this guard run() would return at once, as no task exists yet, and the workers would
  // end.
  rt->work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
      rt->handle_.io_->get_executor());
  for (int i = 0; i < kWorkers; ++i) {
    auto io = rt->handle_.io_;
    auto worker = platform::start_thread("runtime-worker-" + std::to_string(i + 1), [io] { io->run(); });
    if (!worker) {
      rt->shutdown();
      return fail("the runtime's worker threads cannot be started: " + worker.error().message);
    }
    rt->workers_.push_back(std::move(*worker));
  }
  auto blocking = attach_pool_threads(*rt->handle_.pool_, kBlockingThreads, "runtime-blocking");
  if (!blocking) {
    rt->shutdown();
    return fail("the runtime's worker threads cannot be started: " + blocking.error().message);
  }
  rt->blocking_ = std::move(*blocking);
  return rt;
}

void Runtime::shutdown() {
  if (work_) work_.reset();
  // Ends run() even with tasks pending; a join before it could wait on a long timer.
  if (handle_.io_) handle_.io_->stop();
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  workers_.clear();
  if (handle_.pool_) {
    handle_.pool_->stop();
    for (auto& t : blocking_) {
      if (t.joinable()) t.join();
    }
    blocking_.clear();
    handle_.pool_->join();
  }
}

Runtime::~Runtime() { shutdown(); }

}  // namespace kestrom::runtime
