// Connections the server ends, however it ends them, leave nothing behind in the client: the
// voice client as the program holds it reconnects ten times against the stand-in voice
// server, and its UDP sockets and QUIC connections are back where they were each time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#else
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#endif

#include "common/clock.h"
#include "runtime/runtime.h"
#include "voice_client/voice_client.h"
#include "eventually.h"
#include "voice_standin.h"

namespace kestrom::voice {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
// The UDP endpoints the system lists for this process.
std::size_t udp_sockets() {
  std::size_t count = 0;
  const DWORD self = GetCurrentProcessId();
  for (const ULONG family : {AF_INET, AF_INET6}) {
    ULONG size = 0;
    std::vector<unsigned char> table;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    while (rc == ERROR_INSUFFICIENT_BUFFER) {
      table.resize(size + 256);
      size = static_cast<ULONG>(table.size());
      rc = GetExtendedUdpTable(table.data(), &size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
    }
    if (rc != NO_ERROR) continue;
    if (family == AF_INET) {
      const auto* t = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(table.data());
      for (DWORD i = 0; i < t->dwNumEntries; ++i) count += t->table[i].dwOwningPid == self;
    } else {
      const auto* t = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(table.data());
      for (DWORD i = 0; i < t->dwNumEntries; ++i) count += t->table[i].dwOwningPid == self;
    }
  }
  return count;
}
#else
// The process's descriptors that are UDP sockets (their inodes in /proc/net/udp and udp6).
std::size_t udp_sockets() {
  std::set<std::string> udp_inodes;
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::vector<std::string> cols;
      std::string col;
      for (char ch : line + " ") {
        if (ch == ' ') {
          if (!col.empty()) cols.push_back(col);
          col.clear();
        } else {
          col.push_back(ch);
        }
      }
      if (cols.size() > 9) udp_inodes.insert(cols[9]);
    }
  }
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* e = readdir(dir)) {
      char target[256];
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      const auto n = readlink(path.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string t(target, static_cast<std::size_t>(n));
      if (t.starts_with("socket:[") && udp_inodes.count(t.substr(8, t.size() - 9))) ++count;
    }
    closedir(dir);
  }
  return count;
}
#endif

enum class Ending { close, protocol_refusal, end_of_stream, certificate_refused, idle };

struct EndingCase {
  const char* name;
  Ending ending;
};

TEST(VoiceConnectionEnd, EveryEndedConnectionReleasesItsSocketAndState) {
  const EndingCase cases[] = {
      {"server closes", Ending::close},
      {"server refuses the protocol", Ending::protocol_refusal},
      {"server ends the control stream", Ending::end_of_stream},
      {"client refuses the certificate", Ending::certificate_refused},
      {"idle time-out", Ending::idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::Options opt;
    opt.auto_reply = true;
    if (c.ending == Ending::protocol_refusal) opt.mode = standin::Mode::wrong_alpn;
    if (c.ending == Ending::certificate_refused) opt.mode = standin::Mode::cn_only_cert;
    if (c.ending == Ending::idle) opt.idle_timeout = 1500ms;
    auto server = standin::VoiceStandin::start(opt);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    auto rt = std::move(*runtime::Runtime::create());
    auto [engine, engine_rx] = AudioEngine::make_queue();
    // The reconnect back-off runs on this clock; the connections themselves on real time.
    auto clock = std::make_shared<ManualClock>();
    VoiceEndpoint ep;
    ep.server = {"localhost", (*server)->port()};
    ep.extra_root_pem = standin::test_ca_pem();
    const std::size_t sockets_before = udp_sockets();
    // (Tests before this one in the process may have left theirs.)
    const std::size_t connections_before = quic::Connection::live_client_connections();
    ASSERT_GE(sockets_before, 1u) << "the stand-in's own socket is counted";
    const bool signs_in = c.ending != Ending::protocol_refusal && c.ending != Ending::certificate_refused;
    std::vector<std::size_t> sockets_after;
    {
      auto client = VoiceClient::start(rt->handle(), engine, ep, clock);
      client.send(command::Configure{"hw-1", "Tester", "eu", "v1.4.5", 4242, true, "", ""});
      for (std::size_t round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE((*server)->wait_connections(round, 8000ms));
        if (signs_in) {
          ASSERT_TRUE(eventually([&] { return client.snapshot().status == VoiceConnStatus{status::Connected{}}; }));
          EXPECT_EQ(udp_sockets(), sockets_before + 1) << "one socket while connected";
          if (c.ending == Ending::close) (*server)->close(3, "maintenance");
          if (c.ending == Ending::end_of_stream) (*server)->finish_stream();
        }
        ASSERT_TRUE(eventually([&] {
          const auto st = client.snapshot().status;
          return std::holds_alternative<status::Failed>(st) || std::holds_alternative<status::Reconnecting>(st);
        }));
        // Released at once, not when some later datagram would have woken the receive.
        EXPECT_TRUE(eventually([&] { return udp_sockets() == sockets_before; }, 3000ms))
            << udp_sockets() << " UDP sockets, " << sockets_before << " before the first connection";
        EXPECT_TRUE(eventually([&] { return quic::Connection::live_client_connections() == connections_before; }, 3000ms))
            << quic::Connection::live_client_connections() << " client connections, " << connections_before
            << " before the first connection";
        sockets_after.push_back(udp_sockets());
        // Past the longest back-off with its jitter: the next attempt.
        clock->advance(32s);
      }
    }
    ASSERT_EQ(sockets_after.size(), 10u);
    EXPECT_EQ(sockets_after.back(), sockets_after.front());
    rt->shutdown();
  }
}

}  // namespace
}  // namespace kestrom::voice
