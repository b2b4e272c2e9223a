// TLS against a stand-in with a CA made for this test run only (generated in a temporary folder).
#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

#include "net/http_client.h"
#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace kestrom::net {
namespace {

namespace fs = std::filesystem;

void openssl(const std::vector<std::string>& args) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto child = platform::spawn_child("/usr/bin/openssl", args, options);
  ASSERT_TRUE(child) << child.error().message;
  while ((*child)->read_stdout_line(std::chrono::seconds(20))) {
  }
  ASSERT_EQ((*child)->wait(std::chrono::seconds(20)), 0);
}

// A CA and a server certificate signed by it for the given subjectAltName.
void make_certs(const test::TempDir& dir, const std::string& san) {
  const std::string d = dir.path().string() + "/";
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  std::vector<std::string> ca = {"req", "-x509"};
  ca.insert(ca.end(), ec.begin(), ec.end());
  ca.insert(ca.end(), {"-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj", "/CN=Kestrom Test CA",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
  openssl(ca);
  std::vector<std::string> csr = {"req"};
  csr.insert(csr.end(), ec.begin(), ec.end());
  csr.insert(csr.end(), {"-keyout", d + "srv.key", "-out", d + "srv.csr", "-subj", "/CN=stand-in"});
  openssl(csr);
  test::write_text(dir / "ext.cnf", "subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n");
  openssl({"x509", "-req", "-in", d + "srv.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
           "-out", d + "srv.pem", "-days", "2", "-extfile", d + "ext.cnf"});
}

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
    server.stop();
    thread.join();
  }
};

TEST(HttpClientTls, VerifiesAgainstTheInjectedCaOnly) {
  test::TempDir dir;
  make_certs(dir, "IP:127.0.0.1");
  TlsStandIn standin(dir);
  ASSERT_GT(standin.port, 0);
  auto client = HttpClient::build({});
  ASSERT_TRUE(client);
  HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(standin.port) + "/ok";
  req.timeout = std::chrono::seconds(10);

  // The system's trust does not know the test CA.
  set_test_ca_bundle_for_test({});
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
  make_certs(dir, "DNS:other.example");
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
