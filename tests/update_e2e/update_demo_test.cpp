// The demo against the plain-HTTP stand-in on 127.0.0.1 (the Windows build runs this under
// Wine, where the running executable is renamed while it runs).
#include <gtest/gtest.h>

#include "http_standin.h"
#include "platform/process/process.h"
#include "update_e2e/demo_cases.h"

namespace kestrom::test {
namespace {

class UpdateDemoHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.set_script([this](const StandInRequest& req) {
      const Route r = cases_.route(req.path, "http://127.0.0.1:" + std::to_string(server_.port()), server_.port());
      if (!r.location.empty()) return StandInReply::redirect(r.status, r.location);
      return StandInReply{r.status, r.body, {}};
    });
    view_ = {"http", server_.port(), ""};
  }
  std::string instance() const { return "_upd_" + std::to_string(platform::current_process_id()); }

  UpdateCases cases_;
  HttpStandIn server_{[](const StandInRequest&) { return StandInReply::json(404, "{}"); }};
  ServerView view_;
};

TEST_F(UpdateDemoHttp, SignedImageIsSwappedInAndTheNewCopyStarts) {
  expect_update_applied(cases_, view_, "good", instance());
  expect_update_applied(cases_, view_, "two-redirects", instance());
}

TEST_F(UpdateDemoHttp, RefusedImagesLeaveTheFolderAsItWas) { run_refusals(cases_, view_, instance()); }

TEST_F(UpdateDemoHttp, ANewBuildThatEndsAtOnceLeavesTheOldOneRunningAndInstalled) {
  expect_dud_update_keeps_the_program(cases_, view_, instance());
}

TEST_F(UpdateDemoHttp, AFailedRestartKeepsTheGuard) {
  expect_failed_restart_keeps_the_program(cases_, view_, instance());
}

}  // namespace
}  // namespace kestrom::test
