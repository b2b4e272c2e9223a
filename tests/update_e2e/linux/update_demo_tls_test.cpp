// The demo against a TLS stand-in on 127.0.0.1 with a CA made for this run: the road of the
// product (https only, port and host from the rules, the certificate verified).
#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/process/process.h"
#include "support/test_certs.h"
#include "update_e2e/demo_cases.h"

namespace kestrom::test {
namespace {

class UpdateDemoHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate also covers localhost, the name used by the foreign-host cases. Their
    // refusal therefore cannot come from a certificate that does not match the name.
    make_test_certs(certs_, "IP:127.0.0.1,DNS:localhost");
    server_ = std::make_unique<httplib::SSLServer>((certs_ / "srv.pem").string().c_str(),
                                                   (certs_ / "srv.key").string().c_str());
    // One pattern catches all paths and leaves the choice to the shared routing. port_ is read
    // when a request arrives, so it must be set before the listening thread starts.
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const Route r = cases_.route(req.path, "https://127.0.0.1:" + std::to_string(port_), port_);
      res.status = r.status;
      if (!r.location.empty()) {
        res.set_header("Location", r.location);
      } else if (r.chunked) {
        // No length announced: the body comes in pieces of 64 KiB.
        auto body = std::make_shared<std::string>(r.body);
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset >= body->size()) {
                                             sink.done();
                                             return true;
                                           }
                                           // A body of 150000 bytes goes out as 65536, 65536 and
                                           // 18928 bytes; the next call finds the offset at the
                                           // end and finishes.
                                           const std::size_t n = std::min<std::size_t>(65536, body->size() - offset);
                                           return sink.write(body->data() + offset, n);
                                         });
      } else {
        res.set_content(r.body, "application/octet-stream");
      }
    });
    // Binding is separate from listening so that the free port picked by the system is known
    // before any request can come in.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    view_ = {"https", port_, (certs_ / "ca.pem").string()};
  }
  void TearDown() override {
    // stop() makes the listening call return, which lets the join finish. Destroying a thread that
    // was not joined would end the whole test program.
    server_->stop();
    thread_.join();
  }
  // The process id keeps test processes running at the same time from sharing a guard.
  std::string instance() const { return "_upds_" + std::to_string(platform::current_process_id()); }

  TempDir certs_;
  UpdateCases cases_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  ServerView view_;
};

TEST_F(UpdateDemoHttps, SignedImageIsSwappedInAndTheNewCopyStarts) {
  expect_update_applied(cases_, view_, "good", instance());
}

TEST_F(UpdateDemoHttps, WithoutAnnouncedLengthProgressIsHalfUntilTheEnd) {
  Installation at(cases_.demo_bytes());
  DemoRun run = start_demo(at, view_.base() + "/v/chunked.json", cases_, "https", port_, view_.ca, instance());
  ASSERT_TRUE(run.child);
  (void)run.until("NO SUCH LINE");
  EXPECT_EQ(run.child->wait(30s), 0) << joined(run.lines);
  std::size_t progress = 0;
  for (const auto& line : run.lines) {
    if (!line.starts_with("PROGRESS ")) continue;
    ++progress;
    // With no announced length the total is reported as 0 and the fraction stays at 0.500.
    EXPECT_TRUE(line.ends_with(" 0 0.500")) << line;
  }
  // Without this check, output with no progress lines at all would pass the loop above.
  EXPECT_GT(progress, 1u);
  // The new copy is a separate process that may still be starting when the old one has exited, so
  // its marker is polled for.
  EXPECT_NE(wait_for_marker(at.marker(), "guard ").find("guard acquired"), std::string::npos);
}

TEST_F(UpdateDemoHttps, RefusedImagesLeaveTheFolderAsItWas) { run_refusals(cases_, view_, instance()); }

TEST_F(UpdateDemoHttps, AFailedRestartKeepsTheGuard) {
  expect_failed_restart_keeps_the_program(cases_, view_, instance());
}

}  // namespace
}  // namespace kestrom::test
