#pragma once
// A CA made for one test run and a server certificate it signed (openssl in a child
// process): ca.pem, srv.pem and srv.key in the folder.
#include <string>

#include "support/temp_dir.h"

namespace kestrom::test {

// `san` is the subjectAltName, e.g. "IP:127.0.0.1" or "DNS:kestrom.invalid".
void make_test_certs(const TempDir& dir, const std::string& san);

}  // namespace kestrom::test
