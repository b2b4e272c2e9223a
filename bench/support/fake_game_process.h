#pragma once
// The stand-in game for the memory benchmarks: started beside the benchmark program, and the
// bare process_vm_readv baseline over its memory.
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"

namespace kestrom::bench {

// Starts the fake_game built beside this program and waits for its READY line; null, with the
// reason on stderr, when it does not come up.
inline std::unique_ptr<platform::ChildProcess> start_fake_game(const std::vector<std::string>& args) {
  auto exe = std::filesystem::canonical("/proc/self/exe").parent_path() / "fake_game";
  platform::ChildOptions opts;
  opts.capture_stdout = true;
  opts.pipe_stdin = true;
  auto child = platform::spawn_child(exe, args, opts);
  if (!child) {
    std::fprintf(stderr, "cannot start %s: %s\n", exe.c_str(), child.error().message.c_str());
    return nullptr;
  }
  auto line = (*child)->read_stdout_line(std::chrono::seconds(60));
  if (!line || !line->starts_with("READY ")) {
    std::fprintf(stderr, "the stand-in game did not start\n");
    return nullptr;
  }
  return std::move(*child);
}

inline void stop_fake_game(platform::ChildProcess& child) {
  child.write_stdin("Q\n");
  child.wait(std::chrono::seconds(10));
}

// The baseline: plain process_vm_readv of every (base, size) region, a buffer at a time.
// Returns the bytes read.
inline std::uint64_t bare_read(std::uint32_t pid, std::span<const std::pair<std::uint64_t, std::uint64_t>> regions,
                               std::vector<std::uint8_t>& buf) {
  std::uint64_t total = 0;
  for (auto [base, size] : regions) {
    for (std::uint64_t pos = base; pos < base + size; pos += buf.size()) {
      std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), base + size - pos));
      iovec local{buf.data(), len};
      iovec remote{reinterpret_cast<void*>(pos), len};
      total += static_cast<std::uint64_t>(process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0));
    }
  }
  return total;
}

// The same baseline read by `readers` threads at once, each with a buffer of `chunk` bytes of
// its own and every `readers`-th chunk of the regions (as a scan's helper threads share them).
inline std::uint64_t bare_read_threads(std::uint32_t pid,
                                       std::span<const std::pair<std::uint64_t, std::uint64_t>> regions,
                                       std::size_t readers, std::size_t chunk) {
  readers = std::max<std::size_t>(readers, 1);
  std::vector<std::uint64_t> totals(readers, 0);
  std::vector<std::jthread> threads;
  for (std::size_t k = 0; k < readers; ++k) {
    threads.emplace_back([&, k] {
      std::vector<std::uint8_t> buf(chunk);
      std::size_t index = 0;
      for (auto [base, size] : regions) {
        for (std::uint64_t pos = base; pos < base + size; pos += chunk, ++index) {
          if (index % readers != k) continue;
          const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, base + size - pos));
          iovec local{buf.data(), len};
          iovec remote{reinterpret_cast<void*>(pos), len};
          const auto got = process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0);
          if (got > 0) totals[k] += static_cast<std::uint64_t>(got);
        }
      }
    });
  }
  threads.clear();
  std::uint64_t total = 0;
  for (const std::uint64_t t : totals) total += t;
  return total;
}

}  // namespace kestrom::bench
