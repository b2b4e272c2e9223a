#include "runtime/runtime.h"

#include <system_error>

#include "common/log.h"

namespace kestrom::runtime {

void RuntimeHandle::spawn(std::function<asio::awaitable<void>()> task) const {
  asio::co_spawn(*io_, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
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

Result<std::unique_ptr<Runtime>> Runtime::create() {
  std::unique_ptr<Runtime> rt(new Runtime());
  rt->handle_.io_ = std::make_shared<asio::io_context>(kWorkers);
  rt->handle_.pool_ = std::make_shared<asio::thread_pool>(kBlockingThreads);
  rt->work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
      rt->handle_.io_->get_executor());
  try {
    for (int i = 0; i < kWorkers; ++i) {
      auto io = rt->handle_.io_;
      rt->workers_.emplace_back([io] { io->run(); });
    }
  } catch (const std::system_error& e) {
    rt->shutdown();
    return fail(std::string("the runtime's worker threads cannot be started: ") + e.what());
  }
  return rt;
}

void Runtime::shutdown() {
  if (work_) work_.reset();
  if (handle_.io_) handle_.io_->stop();
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  workers_.clear();
  if (handle_.pool_) {
    handle_.pool_->stop();
    handle_.pool_->join();
  }
}

Runtime::~Runtime() { shutdown(); }

}  // namespace kestrom::runtime
