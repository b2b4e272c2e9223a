#pragma once
// What the server-cluster block needs of the system: name resolution, ICMP echo, the IPv4
// route table, the block's firewall rule and one elevated run of the network tool.
// Addresses are IPv4 as numbers whose order is the network order (a.b.c.d = a<<24 | ...).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrom::platform {

using Ipv4 = std::uint32_t;

// The IPv4 answers of the system resolver for host and port, in the order given; IPv6
// answers are skipped. Empty when the name does not resolve.
std::vector<Ipv4> resolve_ipv4(const std::string& host, std::uint16_t port);

// One ICMP handle (IcmpCreateFile; a ping socket, else a raw socket, on Linux).
class IcmpSession {
 public:
  virtual ~IcmpSession() = default;
  // One echo request with `payload`: the reply's round-trip time in milliseconds, or none
  // when no successful reply came within the time-out.
  virtual std::optional<std::uint32_t> echo(Ipv4 address, std::span<const std::uint8_t> payload,
                                            std::uint32_t timeout_ms) = 0;
};
// None when the system gives no ICMP handle.
std::unique_ptr<IcmpSession> open_icmp();

struct Ipv4RouteRow {
  Ipv4 destination = 0;
  Ipv4 mask = 0;
  std::uint32_t interface_index = 0;
};
// The interface the system would send to `address` through (GetBestInterface; a netlink
// route query on Linux); none when the call fails.
std::optional<std::uint32_t> best_interface(Ipv4 address);
// The IPv4 routes of the main table; none when it cannot be read.
std::optional<std::vector<Ipv4RouteRow>> ipv4_route_table();

// The script's text: the lines joined by CR LF, no trailing separator.
std::string network_script_text(std::span<const std::string> lines);

// The output (and error output) of a tool that ended with status 0 within its time; none
// when it could not start, failed or hung.
std::optional<std::string> tool_output(const std::filesystem::path& tool, const std::vector<std::string>& args);

// A file made new for one run of a tool and held until dropped: the text is written, read
// back and compared, and the file stays open for reading only. On Windows no other process
// can then write, rename or delete it; Linux cannot refuse other writers (its scripts go
// through a pipe instead). None when the name exists already (nothing there is touched),
// the file cannot be written, or what reads back differs.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
};
std::unique_ptr<HeldFile> write_held_file(const std::filesystem::path& path, std::string_view text);

// The network tool (netsh.exe in the system folder; Linux: the nft program).
std::filesystem::path netsh_path();

// The text the system shows for the firewall rule `name` (netsh's "show rule", nft's table
// listing), or none when the tool cannot run or reports failure (the rule does not exist).
std::optional<std::string> firewall_rule_show(std::string_view name);

enum class ElevatedRunFailure : std::uint8_t {
  cancelled,  // the user declined the elevation prompt
  failed,     // anything else: no start, a time-out, a script that could not be kept safe
};
// Runs the network script (netsh's command lines) with elevation and waits at most 30 s;
// the tool's exit code. Windows: a script file in the temporary folder, held open against
// writers until netsh has ended, its content checked before the run, deleted afterwards.
// Linux: the lines as ip and nft commands, through pkexec unless already root.
std::expected<int, ElevatedRunFailure> run_network_script_elevated(std::span<const std::string> lines);

}  // namespace kestrom::platform
