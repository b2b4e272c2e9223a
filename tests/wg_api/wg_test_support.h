#pragma once
// Shared set-up of the API tests: a stand-in API on 127.0.0.1, the game profile pointed at
// it, a virtual clock for the waits and the cache, and a record of reports.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <mutex>

#include "runtime/runtime.h"
#include "common/game_profile.h"
#include "http_standin.h"
#include "telemetry/sender.h"
#include "wg_api/client.h"

namespace kestrom::wg_api::testing {

inline const std::string kPrimary(32, 'p');
inline const std::string kFallback(32, 'f');
inline const std::string kOther(32, 'o');
inline const WgBuiltinIds kBuiltin{kPrimary, kFallback};

template <class T>
T run(asio::awaitable<T> task) {
  return runtime::block_on(std::move(task));
}

struct Report {
  std::string type, message, details;
};

struct Call {
  std::string app_id;
  std::string method;  // "clans/list/" ...
  test::StandInRequest request;
  std::chrono::milliseconds at;  // virtual time of the request
};

class ApiFixture {
 public:
  using Script = std::function<test::StandInReply(const Call&)>;

  explicit ApiFixture(Script script = nullptr)
      : clock_(std::make_shared<ManualClock>()), server_([this](const test::StandInRequest& r) { return on(r); }) {
    script_ = std::move(script);
    // The profile needs the port of server_, which the initialiser list has already built by now.
    GameProfile p = GameProfile::defaults();
    p.wg_host_eu = p.wg_host_na = p.wg_host_asia = "127.0.0.1";
    p.wg_scheme = "http";
    p.wg_port = server_.port();
    set_game_profile_for_test(p);
    wg_reset_for_test();
    wg_set_clock_for_test(clock_);
    wg_set_wait_for_test([this](std::chrono::milliseconds d) {
      std::lock_guard lock(mutex_);
      waits_.push_back(d);
      clock_->advance(d);
    });
    telemetry::telemetry_set_report_observer_for_test(
        [this](const std::string& t, const std::string& m, const std::string& d) {
          std::lock_guard lock(mutex_);
          reports_.push_back({t, m, d});
        });
  }
  ~ApiFixture() {
    // The hooks hold this, so they are cleared before the members they use are destroyed.
    wg_set_wait_for_test(nullptr);
    wg_set_clock_for_test(nullptr);
    telemetry::telemetry_set_report_observer_for_test(nullptr);
    set_game_profile_for_test(GameProfile::defaults());
  }

  void script(Script s) {
    std::lock_guard lock(mutex_);
    script_ = std::move(s);
  }
  // Returns a copy, so a test can walk the list while further requests are being added.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  ManualClock& clock() { return *clock_; }
  std::string base() const { return server_.url("/wotb/"); }

 private:
  test::StandInReply on(const test::StandInRequest& r) {
    Call call;
    call.app_id = r.query_value("application_id");
    // The prefix is six characters long, so "/wotb/clans/list/" becomes "clans/list/"; other paths
    // are kept whole.
    call.method = r.path.starts_with("/wotb/") ? r.path.substr(6) : r.path;
    call.request = r;
    call.at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch());
    // The script is copied under the lock but run outside it, so it may itself call calls(),
    // waits() or script() without deadlocking. It finds its own request already recorded.
    Script s;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      s = script_;
    }
    return s ? s(call) : test::StandInReply::json(200, R"({"status":"ok","data":null})");
  }

  std::shared_ptr<ManualClock> clock_;
  mutable std::mutex mutex_;
  Script script_;
  std::vector<Call> calls_;
  std::vector<std::chrono::milliseconds> waits_;
  std::vector<Report> reports_;
  // Declared last, so it is built after and destroyed before the mutex, script and records its
  // handler uses.
  test::HttpStandIn server_;
};

// The message is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
inline test::StandInReply key_error(const std::string& message = "INVALID_APPLICATION_ID") {
  return test::StandInReply::json(
      407, R"({"status":"error","error":{"code":407,"message":")" + message + R"(","field":"application_id"}})");
}
inline test::StandInReply ok_empty() { return test::StandInReply::json(200, R"({"status":"ok","data":[]})"); }
inline test::StandInReply html_404() {
  test::StandInReply r;
  r.status = 404;
  r.body = "<html><body>Not Found</body></html>";
  return r;
}

}  // namespace kestrom::wg_api::testing
