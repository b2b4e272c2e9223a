#include "platform/network/network_control.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/process/child_process.h"

namespace kestrom::platform {

namespace fs = std::filesystem;

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::uint16_t icmp_checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::atomic<std::uint16_t> g_sequence{1};

class SocketIcmp final : public IcmpSession {
 public:
  SocketIcmp(int fd, bool raw) : fd_(fd), raw_(raw) {}

  std::optional<std::uint32_t> echo(Ipv4 address, std::span<const std::uint8_t> payload,
                                    std::uint32_t timeout_ms) override {
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid() & 0xFFFF);
    const std::uint16_t seq = g_sequence.fetch_add(1);
    std::vector<std::uint8_t> packet(8 + payload.size(), 0);
    packet[0] = ICMP_ECHO;
    packet[4] = static_cast<std::uint8_t>(id >> 8);
    packet[5] = static_cast<std::uint8_t>(id);
    packet[6] = static_cast<std::uint8_t>(seq >> 8);
    packet[7] = static_cast<std::uint8_t>(seq);
    std::memcpy(packet.data() + 8, payload.data(), payload.size());
    const std::uint16_t sum = icmp_checksum(packet.data(), packet.size());
    packet[2] = static_cast<std::uint8_t>(sum >> 8);
    packet[3] = static_cast<std::uint8_t>(sum);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    const auto start = std::chrono::steady_clock::now();
    if (::sendto(fd_.fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
      return std::nullopt;
    }
    const auto deadline = start + std::chrono::milliseconds(timeout_ms);
    std::array<std::uint8_t, 1024> buffer{};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_.fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      sockaddr_in from{};
      socklen_t from_len = sizeof from;
      const ssize_t n = ::recvfrom(fd_.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                   &from_len);
      if (n <= 0) continue;
      std::size_t offset = 0;
      if (raw_) {
        if (n < 20) continue;
        offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
      }
      if (static_cast<std::size_t>(n) < offset + 8 || ntohl(from.sin_addr.s_addr) != address) continue;
      const std::uint8_t* icmp = buffer.data() + offset;
      if (icmp[0] != ICMP_ECHOREPLY) continue;
      // A ping socket's kernel picks the id; a raw socket sees every reply, so it checks its own.
      if (raw_ && (icmp[4] != packet[4] || icmp[5] != packet[5])) continue;
      if (icmp[6] != packet[6] || icmp[7] != packet[7]) continue;
      const auto took = std::chrono::steady_clock::now() - start;
      return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    }
  }

 private:
  Fd fd_;
  bool raw_;
};

// One netlink request of the route family; calls `row` for each answer message.
template <class OnMessage>
bool netlink_route_request(std::uint16_t type, std::uint16_t flags, std::optional<Ipv4> destination,
                           OnMessage&& on_message) {
  Fd sock(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (sock.fd < 0) return false;
  struct {
    nlmsghdr header;
    rtmsg message;
    std::array<char, 16> attributes;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
  request.header.nlmsg_seq = 1;
  request.message.rtm_family = AF_INET;
  if (destination) {
    auto* attr = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attr->rta_type = RTA_DST;
    attr->rta_len = RTA_LENGTH(4);
    const std::uint32_t net = htonl(*destination);
    std::memcpy(RTA_DATA(attr), &net, 4);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attr->rta_len);
    request.message.rtm_dst_len = 32;
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
      0) {
    return false;
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    pollfd p{sock.fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
    const ssize_t n = ::recv(sock.fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return false;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        return err->error == 0;
      }
      if (h->nlmsg_type == RTM_NEWROUTE) {
        on_message(h);
        if (!(flags & NLM_F_DUMP)) return true;
      }
    }
  }
}

struct RouteAttributes {
  std::uint32_t table = 0;
  Ipv4 destination = 0;
  std::optional<std::uint32_t> oif;
  std::uint8_t dst_len = 0;
  std::uint8_t type = 0;
};

RouteAttributes route_attributes(nlmsghdr* h) {
  RouteAttributes out;
  auto* rt = static_cast<rtmsg*>(NLMSG_DATA(h));
  out.table = rt->rtm_table;
  out.dst_len = rt->rtm_dst_len;
  out.type = rt->rtm_type;
  int len = static_cast<int>(RTM_PAYLOAD(h));
  for (auto* a = RTM_RTA(rt); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
    if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= 4) {
      std::memcpy(&out.table, RTA_DATA(a), 4);
    } else if (a->rta_type == RTA_DST && RTA_PAYLOAD(a) >= 4) {
      std::uint32_t net = 0;
      std::memcpy(&net, RTA_DATA(a), 4);
      out.destination = ntohl(net);
    } else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= 4) {
      std::uint32_t oif = 0;
      std::memcpy(&oif, RTA_DATA(a), 4);
      out.oif = oif;
    }
  }
  return out;
}

std::optional<fs::path> find_tool(std::initializer_list<const char*> candidates) {
  for (const char* c : candidates) {
    std::error_code ec;
    if (fs::exists(c, ec)) return fs::path(c);
  }
  return std::nullopt;
}

std::string dotted(Ipv4 a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::optional<Ipv4> parse_dotted(std::string_view s) {
  Ipv4 value = 0;
  int parts = 0;
  while (parts < 4) {
    unsigned octet = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), octet);
    if (ec != std::errc() || end == s.data() || octet > 255 || end - s.data() > 3) return std::nullopt;
    value = value << 8 | octet;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    ++parts;
    if (parts < 4) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
  }
  if (!s.empty()) return std::nullopt;
  return value;
}

// "key=value" of a netsh line; empty when absent.
std::string_view field(std::string_view line, std::string_view key) {
  const std::string needle = " " + std::string(key) + "=";
  const auto at = line.find(needle);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + needle.size());
  return rest.substr(0, rest.find(' '));
}

bool plain_name(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

std::optional<std::string> interface_name(std::string_view index_text) {
  unsigned index = 0;
  const auto [end, ec] = std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
  if (ec != std::errc() || end != index_text.data() + index_text.size()) return std::nullopt;
  char name[IF_NAMESIZE] = {};
  if (!::if_indextoname(index, name)) return std::nullopt;
  const std::string out(name);
  return plain_name(out) ? std::optional(out) : std::nullopt;
}

std::optional<Ipv4> route_prefix(std::string_view line) {
  std::string_view prefix = field(line, "prefix");
  if (!prefix.ends_with("/32")) return std::nullopt;
  return parse_dotted(prefix.substr(0, prefix.size() - 3));
}

// The netsh lines as shell commands for ip and nft; none when a line is not one of the
// block's own forms (nothing then runs).
std::optional<std::string> shell_commands(std::span<const std::string> lines, const fs::path& ip, const fs::path& nft) {
  std::string out;
  for (const std::string& line : lines) {
    std::string_view l = line;
    if (l.starts_with("interface ipv4 add route ") || l.starts_with("interface ipv4 delete route ")) {
      const bool add = l.starts_with("interface ipv4 add");
      const auto address = route_prefix(l);
      const auto dev = interface_name(field(l, "interface"));
      if (!address || !dev) return std::nullopt;
      out += "'" + ip.string() + "' route " + (add ? "replace " : "del ") + dotted(*address) + "/32 dev " + *dev +
             (add ? " metric 1" : "") + "\n";
    } else if (l.starts_with("advfirewall firewall delete rule name=\"")) {
      std::string_view name = l.substr(std::strlen("advfirewall firewall delete rule name=\""));
      if (!name.ends_with("\"")) return std::nullopt;
      name.remove_suffix(1);
      if (!plain_name(name)) return std::nullopt;
      out += "'" + nft.string() + "' delete table ip " + std::string(name) + "\n";
    } else if (l.starts_with("advfirewall firewall add rule name=\"")) {
      std::string_view rest = l.substr(std::strlen("advfirewall firewall add rule name=\""));
      const auto quote = rest.find('"');
      if (quote == std::string_view::npos) return std::nullopt;
      const std::string_view name = rest.substr(0, quote);
      if (!plain_name(name)) return std::nullopt;
      std::string_view list = field(l, "remoteip");
      std::string set;
      while (!list.empty()) {
        const auto comma = list.find(',');
        const auto a = parse_dotted(list.substr(0, comma));
        if (!a) return std::nullopt;
        set += (set.empty() ? "" : ", ") + dotted(*a);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
      if (set.empty()) return std::nullopt;
      const std::string n(name);
      out += "'" + nft.string() + "' add table ip " + n + "\n";
      out += "'" + nft.string() + "' 'add chain ip " + n + " out { type filter hook output priority 0 ; policy accept ; }'\n";
      out += "'" + nft.string() + "' 'add rule ip " + n + " out ip daddr { " + set + " } drop'\n";
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

namespace {
class HeldFd final : public HeldFile {
 public:
  explicit HeldFd(int fd) : fd_(fd) {}

 private:
  Fd fd_;
};
}  // namespace

std::unique_ptr<HeldFile> write_held_file(const fs::path& path, std::string_view text) {
  {
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return nullptr;
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(out.fd, text.data() + done, text.size() - done);
      if (n <= 0) return nullptr;
      done += static_cast<std::size_t>(n);
    }
  }
  const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return nullptr;
  auto held = std::make_unique<HeldFd>(in);
  std::string back(text.size() + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(in, back.data() + got, back.size() - got);
    if (n < 0) return nullptr;
    if (n == 0 || (got += static_cast<std::size_t>(n)) == back.size()) break;
  }
  back.resize(got);
  if (back != text) return nullptr;
  return held;
}

std::vector<Ipv4> resolve_ipv4(const std::string& host, std::uint16_t port) {
  std::vector<Ipv4> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0) return out;
  for (addrinfo* a = result; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
  }
  ::freeaddrinfo(result);
  return out;
}

std::unique_ptr<IcmpSession> open_icmp() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) return std::make_unique<SocketIcmp>(fd, false);
  fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) return std::make_unique<SocketIcmp>(fd, true);
  return nullptr;
}

std::optional<std::uint32_t> best_interface(Ipv4 address) {
  std::optional<std::uint32_t> oif;
  const bool ok = netlink_route_request(RTM_GETROUTE, 0, address, [&](nlmsghdr* h) { oif = route_attributes(h).oif; });
  if (!ok) return std::nullopt;
  return oif;
}

std::optional<std::vector<Ipv4RouteRow>> ipv4_route_table() {
  std::vector<Ipv4RouteRow> rows;
  const bool ok = netlink_route_request(RTM_GETROUTE, NLM_F_DUMP, std::nullopt, [&](nlmsghdr* h) {
    const RouteAttributes r = route_attributes(h);
    if (r.table != RT_TABLE_MAIN || !r.oif || r.dst_len > 32) return;
    const Ipv4 mask = r.dst_len == 0 ? 0 : ~Ipv4{0} << (32 - r.dst_len);
    rows.push_back({r.destination, mask, *r.oif});
  });
  if (!ok) return std::nullopt;
  return rows;
}

fs::path netsh_path() { return find_tool({"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft"}).value_or("/usr/sbin/nft"); }

std::optional<std::string> firewall_rule_show(std::string_view name) {
  if (!plain_name(name)) return std::nullopt;
  return tool_output(netsh_path(), {"list", "table", "ip", std::string(name)});
}

std::expected<int, ElevatedRunFailure> run_network_script_elevated(std::span<const std::string> lines) {
  const auto ip = find_tool({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
  if (!ip) return std::unexpected(ElevatedRunFailure::failed);
  const auto commands = shell_commands(lines, *ip, netsh_path());
  if (!commands) return std::unexpected(ElevatedRunFailure::failed);
  // The commands go to the shell's input, never through a file another process could change.
  const bool root = ::geteuid() == 0;
  const auto pkexec = find_tool({"/usr/bin/pkexec", "/bin/pkexec"});
  if (!root && !pkexec) return std::unexpected(ElevatedRunFailure::failed);
  ChildOptions options;
  options.pipe_stdin = true;
  auto child = root ? spawn_child("/bin/sh", {"-s"}, options) : spawn_child(*pkexec, {"/bin/sh", "-s"}, options);
  if (!child) return std::unexpected(ElevatedRunFailure::failed);
  (void)(*child)->write_stdin(*commands);
  (*child)->close_stdin();
  const auto code = (*child)->wait(std::chrono::seconds(30));
  if (!code) {
    (*child)->kill();
    return std::unexpected(ElevatedRunFailure::failed);
  }
  // pkexec: 126 the user dismissed the prompt, 127 not authorised.
  if (!root && (*code == 126 || *code == 127)) return std::unexpected(ElevatedRunFailure::cancelled);
  return *code;
}

}  // namespace kestrom::platform
