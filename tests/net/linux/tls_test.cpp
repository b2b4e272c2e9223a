// TLS against a stand-in with a CA made for this test run only (generated in a temporary folder).
#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

#include "net/http_client.h"
#include "platform/child_process.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace kestrom::net {
namespace {

namespace fs = std::filesystem;

// Serves one fixed page over TLS from a background thread for as long as the object lives. The
// constructor returns only once the server reports that it is running, so a request may follow at
// once. The thread captures this, so the object has to stay where it was built.
struct TlsStandIn {
  httplib::SSLServer server;
  int port = 0;
  std::thread thread;
  TlsStandIn(const test::TempDir& dir)
      : server((dir / "srv.pem").string().c_str(), (dir / "srv.key").string().c_str()) {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~TlsStandIn() {
    // stop() makes the blocking listen call return, and only then can join() finish; a std::thread
    // destroyed while still joinable would end the process.
    server.stop();
    thread.join();
  }
};

TEST(HttpClientTls, VerifiesAgainstTheInjectedCaOnly) {
  test::TempDir dir;
  test::make_test_certs(dir, "IP:127.0.0.1");
  TlsStandIn standin(dir);
  ASSERT_GT(standin.port, 0);
  auto client = HttpClient::build({});
  ASSERT_TRUE(client);
  HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(standin.port) + "/ok";
  req.timeout = std::chrono::seconds(10);

  // The system's trust does not know the test CA.
  set_test_ca_bundle_for_test({});
  // Both requests go through one client, so the bundle set in between has to take effect on a
  // client that is already built.
  auto untrusted = (*client)->perform(req);
  EXPECT_FALSE(untrusted);

  set_test_ca_bundle_for_test(dir / "ca.pem");
  auto trusted = (*client)->perform(req);
  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_EQ(trusted->body, "secure");
  set_test_ca_bundle_for_test({});
}

TEST(HttpClientTls, RefusesACertificateForAnotherName) {
  test::TempDir dir;
  test::make_test_certs(dir, "DNS:other.example");
  TlsStandIn standin(dir);
  set_test_ca_bundle_for_test(dir / "ca.pem");
  auto client = HttpClient::build({});
  ASSERT_TRUE(client);
  HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(standin.port) + "/ok";
  req.timeout = std::chrono::seconds(10);
  EXPECT_FALSE((*client)->perform(req));
  set_test_ca_bundle_for_test({});
}

}  // namespace
}  // namespace kestrom::net
