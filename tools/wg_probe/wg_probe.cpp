// Developer tool: asks the Wargaming API (or a stand-in) for ranked clans and player
// statistics, or runs a saved reply body through the decoder.
//   wg_probe decode clans/list/|account/list/|account/info/ FILE
//   wg_probe [--app-id ID] [--region R] [--scheme S --host H --port P] clans TEXT
//   wg_probe [...] stats ACCOUNT_ID...
//   wg_probe [...] account TEXT
// Against the stand-in (tests/fixtures/wg_standin, which prints "READY <port>"):
//   wg_probe --app-id ID --scheme http --host 127.0.0.1 --port PORT clans alp
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <charconv>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "runtime/runtime.h"
#include "common/game_profile.h"
#include "common/formats/json_write.h"
#include "telemetry/snapshot.h"
#include "wg_api/client.h"

using namespace kestrom;
using namespace kestrom::wg_api;
using nlohmann::ordered_json;

namespace {

// Lets main stay plain sequential code by turning a client coroutine into an ordinary return
// value. The task is moved because an awaitable cannot be copied.
template <class T>
T run(asio::awaitable<T> task) {
  return runtime::block_on(std::move(task));
}

ordered_json to_json(const WgClanSearchItem& c) {
  return {{"clan_id", c.clan_id}, {"tag", c.tag}, {"name", c.name}, {"members_count", c.members_count}};
}
ordered_json to_json(const WgAccountSearchItem& a) { return {{"nickname", a.nickname}, {"account_id", a.account_id}}; }
// An empty optional becomes an explicit JSON null, so the key stays in the output and a missing
// field can be told from a zero.
template <class T>
ordered_json opt(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}
// Null appears at the level where data stops: no statistics gives "statistics": null, while
// statistics without a total gives "statistics": {"all": null}.
ordered_json to_json(const WgPlayerInfoData& p) {
  ordered_json out{{"nickname", opt(p.nickname)}, {"statistics", nullptr}};
  if (p.statistics) {
    ordered_json stats{{"all", nullptr}};
    if (p.statistics->all) {
      const auto& a = *p.statistics->all;
      stats["all"] = {{"battles", opt(a.battles)}, {"wins", opt(a.wins)}, {"damage_dealt", opt(a.damage_dealt)}};
    }
    out["statistics"] = stats;
  }
  return out;
}

// The data callback runs only when the envelope holds data. All three keys are printed either way,
// in this order, because ordered_json keeps insertion order.
template <class T, class F>
ordered_json envelope_json(const WgApiEnvelope<T>& e, F data) {
  ordered_json out{{"status", e.status}, {"data", nullptr}, {"error", nullptr}};
  if (e.data) out["data"] = data(*e.data);
  if (e.error) out["error"] = {{"code", e.error->code}, {"message", e.error->message}};
  return out;
}

// The to_json overloads must stay above this template: they live in the unnamed namespace, so
// argument-dependent lookup on the item types would not find later ones.
template <class List>
ordered_json list_json(const List& list) {
  // Starting from array() makes an empty list print as [] rather than null.
  ordered_json arr = ordered_json::array();
  for (const auto& item : list) arr.push_back(to_json(item));
  return arr;
}

// Returns 0 after printing, 1 for an unreadable file or a decode error, and 2 for an unknown
// method. The file is opened first, so a bad path with a bad method gives 1.
int decode(const std::string& method, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string body = buffer.str();
  // Shared by the three reply types. A reply that carries an API error still counts as decoded: it
  // is printed with its code and message, and the result is 0.
  auto report = [](const auto& result, auto data) {
    if (!result) {
      std::cerr << "decode error: " << result.error().message << "\n";
      return 1;
    }
    std::cout << kestrom::json::dump(envelope_json(*result, data), 2) << "\n";
    return 0;
  };
  if (method == "clans/list/") return report(wg_api_parse_clans_reply(body), [](const auto& l) { return list_json(l); });
  if (method == "account/list/") {
    return report(wg_api_parse_accounts_reply(body), [](const auto& l) { return list_json(l); });
  }
  if (method == "account/info/") {
    return report(wg_api_parse_account_info_reply(body), [](const WgAccountInfoMap& m) {
      ordered_json obj = ordered_json::object();
      // An account id without a value keeps its key and maps to null, so the output shows that the
      // reply named it.
      for (const auto& [k, v] : m) obj[k] = v ? to_json(*v) : ordered_json(nullptr);
      return obj;
    });
  }
  std::cerr << "unknown method " << method << "\n";
  return 2;
}

int usage() {
  std::cerr << "usage: wg_probe decode METHOD FILE\n"
               "       wg_probe [--app-id ID] [--region R] [--scheme S] [--host H] [--port P] clans TEXT\n"
               "       wg_probe [options] stats ACCOUNT_ID...\n"
               "       wg_probe [options] account TEXT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Decoding needs no client or profile, so it leaves before any setup. With another argument
  // count, "decode" matches no command below and ends in the usage text.
  if (args.size() == 3 && args[0] == "decode") return decode(args[1], args[2]);

  std::string app_id, region = "eu";
  GameProfile profile = GameProfile::defaults();
  std::size_t i = 0;
  // Options are read as name and value pairs, and the bound on i + 1 guards the value. With
  // "--port 8080 clans alp", i goes from 0 to 2 and stops at "clans".
  for (; i + 1 < args.size() && args[i].starts_with("--"); i += 2) {
    const std::string& v = args[i + 1];
    if (args[i] == "--app-id") {
      app_id = v;
    } else if (args[i] == "--region") {
      region = v;
    } else if (args[i] == "--scheme") {
      profile.wg_scheme = v;
    } else if (args[i] == "--host") {
      // Every regional host is replaced, so the override holds whichever region is chosen.
      profile.wg_host_eu = profile.wg_host_na = profile.wg_host_asia = v;
    } else if (args[i] == "--port") {
      int port = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
      // The end check rejects trailing text: "80x" parses as 80 but stops at the x. Overflow is
      // reported through ec.
      if (ec != std::errc() || end != v.data() + v.size() || port < 1 || port > 65535) return usage();
      profile.wg_port = port;
    } else {
      return usage();
    }
  }
  // Guarantees a command and at least one argument, which the reads of args[i + 1] below rely on.
  if (i + 1 >= args.size()) return usage();
  // Installed before the client exists, so no client call can run ahead of the overrides.
  set_game_profile_for_test(profile);
  // A developer tool never sends error reports, whatever the user's settings say.
  telemetry::telemetry_publish_settings_snapshot({"", "", true, false});
  // The user's own id only; the built-in ids stay out of a developer tool.
  const WgApiClient client(app_id, region, WgBuiltinIds{});
  const std::string command = args[i];
  if (command == "clans") {
    // Only one word is used, so a search text with spaces must be quoted. An empty result prints
    // nothing and still returns 0.
    auto r = run(client.search_clans(args[i + 1]));
    if (!r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
    for (const auto& c : *r) std::cout << "[" << c.tag << "] " << c.name << "  id " << c.clan_id << ", " << c.members_count << " members\n";
    return 0;
  }
  if (command == "account") {
    auto r = run(client.find_account(args[i + 1]));
    if (!r) {
      std::cerr << "no account\n";
      return 1;
    }
    std::cout << r->first << " " << r->second << "\n";
    return 0;
  }
  if (command == "stats") {
    PlayerList players;
    // All ids are parsed before the request, so one bad id ends the run with nothing sent. The
    // argument text doubles as the player's name, which is the lookup key below.
    for (std::size_t k = i + 1; k < args.size(); ++k) {
      auto id = parse_account_id(args[k]);
      if (!id) return usage();
      players.emplace_back(args[k], *id);
    }
    auto r = run(client.fetch_account_stats(players));
    int missing = 0;
    for (const auto& [name, id] : players) {
      // Relies on the result having an entry for each requested name, empty when there are no
      // statistics.
      const auto& s = r.at(name);
      if (!s) {
        std::cout << name << ": no statistics\n";
        ++missing;
        continue;
      }
      // A separate stream keeps the fixed two-decimal format off std::cout, where it would stick
      // and also affect later floating-point output. A rate of 53.456 prints as 53.46.
      std::ostringstream rate;
      rate.setf(std::ios::fixed);
      rate.precision(2);
      rate << s->win_rate;
      std::cout << name << ": " << s->nickname << "  " << rate.str() << "%  " << s->battles << " battles  "
                << s->avg_damage << " avg damage\n";
    }
    // One missing player is enough for exit code 1, even though the others were printed.
    return missing == 0 ? 0 : 1;
  }
  return usage();
}
