#include "platform/process/single_instance.h"
#include "platform/process/threads.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#include "common/formats/hash.h"

// The lock is a listening socket in the abstract namespace: the kernel frees its name when
// the last descriptor closes, also when the holder is killed, so a stale lock cannot stay
// behind. The same socket receives the show signal.

namespace kestrom::platform {

namespace {

std::atomic<int> g_lock_fd{-1};

struct Address {
  sockaddr_un addr{};
  socklen_t len = 0;
};

std::string hex64(std::uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 0xF];
  return s;
}

// Per user: the user id is part of the name.
Address lock_address(const std::string& lock_name) {
  std::string name = "kestrom-instance/" + std::to_string(::getuid()) + "/";
  Address a;
  const std::size_t room = sizeof(a.addr.sun_path) - 1;  // first byte is the abstract marker
  if (name.size() + lock_name.size() <= room) {
    name += lock_name;
  } else {
    name += hex64(fnv1a64(lock_name));
  }
  a.addr.sun_family = AF_UNIX;
  a.addr.sun_path[0] = '\0';
  std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
  a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// Abstract names carry no permissions: anyone can bind one. Only a peer of our own user
// counts as another copy of the program.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

enum class Holder { same_user, other_user, none };

Holder find_holder(const Address& a) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Holder::none;
  Holder holder = Holder::none;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
    holder = peer_is_same_user(fd) ? Holder::same_user : Holder::other_user;
  }
  ::close(fd);
  return holder;
}

}  // namespace

InstanceLock instance_lock_acquire(const InstanceNames& names, std::chrono::milliseconds wait) {
  if (g_lock_fd.load() >= 0) return InstanceLock::acquired;  // this process holds it already
  const Address a = lock_address(names.lock_name);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool holder_checked = false;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return InstanceLock::unavailable;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
      if (::listen(fd, 16) != 0) {
        close_quietly(fd);
        return InstanceLock::unavailable;
      }
      int expected = -1;
      if (!g_lock_fd.compare_exchange_strong(expected, fd)) {
        // Another thread of this process won the race; the lock is ours either way.
        close_quietly(fd);
      }
      return InstanceLock::acquired;
    }
    const int err = errno;
    close_quietly(fd);
    if (err != EADDRINUSE) return InstanceLock::unavailable;
    if (!holder_checked) {
      // Another user squatting on the name would keep us waiting forever: run unguarded.
      if (find_holder(a) == Holder::other_user) return InstanceLock::unavailable;
      holder_checked = true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return InstanceLock::held_elsewhere;
    const auto step = std::chrono::milliseconds(20);
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
  }
}

void instance_lock_release() {
  const int fd = g_lock_fd.exchange(-1);
  if (fd < 0) return;
  // shutdown wakes a listener polling its own duplicate, which then closes it; the name is
  // free once no descriptor is left.
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

bool instance_signal_show(const InstanceNames& names) {
  const Address a = lock_address(names.lock_name);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0 && peer_is_same_user(fd)) {
    const char byte = 1;
    ssize_t n;
    do {
      n = ::send(fd, &byte, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    sent = n == 1;
  }
  ::close(fd);
  return sent;
}

namespace {

class SocketListener final : public ShowSignalListener {
 public:
  SocketListener(int socket_fd, int wake_read, int wake_write, std::function<void()> on_show)
      : socket_fd_(socket_fd), wake_read_(wake_read), wake_write_(wake_write), on_show_(std::move(on_show)) {
    if (auto t = start_thread("show-signal", [this] { run(); })) thread_ = std::move(*t);
  }
  ~SocketListener() override { stop(); }

  void stop() override {
    if (stopped_.exchange(true)) return;
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(wake_write_, &byte, 1);
    if (thread_.joinable()) thread_.join();
    close_quietly(socket_fd_);
    socket_fd_ = -1;
    close_quietly(wake_read_);
    close_quietly(wake_write_);
  }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{wake_read_, POLLIN, 0}, {socket_fd_, POLLIN, 0}};
      const nfds_t count = socket_fd_ >= 0 ? 2 : 1;
      int r = ::poll(fds, count, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      if (count == 2 && fds[1].revents != 0) {
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
          drop_socket();  // the lock was released
          continue;
        }
        accept_one();
      }
    }
  }

  void drop_socket() {
    close_quietly(socket_fd_);
    socket_fd_ = -1;
  }

  void accept_one() {
    int client = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return;
      drop_socket();
      return;
    }
    // A sender writes its byte right after connecting; one that does not is not waited
    // for long.
    pollfd p{client, POLLIN, 0};
    char byte = 0;
    bool got = false;
    if (peer_is_same_user(client) && ::poll(&p, 1, 1000) > 0) got = ::recv(client, &byte, 1, 0) == 1;
    ::close(client);
    if (got && on_show_) on_show_();
  }

  int socket_fd_;
  int wake_read_;
  int wake_write_;
  std::function<void()> on_show_;
  std::atomic<bool> stopped_{false};
  std::jthread thread_;
};

}  // namespace

std::unique_ptr<ShowSignalListener> start_show_signal_listener(const InstanceNames& names,
                                                               std::function<void()> on_show) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return nullptr;
  // The listener owns a duplicate so that a release on another thread never leaves it
  // polling a closed (and maybe reused) descriptor number. Without the lock there is
  // nothing to listen on and the listener stays idle.
  int socket_fd = -1;
  if (const int lock_fd = g_lock_fd.load(); lock_fd >= 0) {
    socket_fd = ::fcntl(lock_fd, F_DUPFD_CLOEXEC, 0);
    // A release racing with us may have closed the number; only our own socket carries
    // the lock's name.
    const Address a = lock_address(names.lock_name);
    sockaddr_un bound{};
    socklen_t bound_len = sizeof(bound);
    if (socket_fd >= 0 &&
        (::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0 || bound_len != a.len ||
         std::memcmp(&bound, &a.addr, a.len) != 0)) {
      close_quietly(socket_fd);
      socket_fd = -1;
    }
  }
  return std::make_unique<SocketListener>(socket_fd, pipe_fds[0], pipe_fds[1], std::move(on_show));
}

}  // namespace kestrom::platform
