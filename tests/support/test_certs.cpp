#include "support/test_certs.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/process/child_process.h"

namespace kestrom::test {

namespace {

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

}  // namespace

void make_test_certs(const TempDir& dir, const std::string& san) {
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
  write_text(dir / "ext.cnf", "subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n");
  openssl({"x509", "-req", "-in", d + "srv.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key", "-CAcreateserial",
           "-out", d + "srv.pem", "-days", "2", "-extfile", d + "ext.cnf"});
}

}  // namespace kestrom::test
