#pragma once
// The Wargaming public API client: the client value, the one GET every lookup shares, the
// attempt sequence with its switch to the built-in fallback application id, and the lookups.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/clock.h"
#include "net/http_client.h"
#include "wg_api/records.h"

namespace kestrom::wg_api {

enum class WgApiErrorClass { Ok, KeyError, OtherError };

template <class T>
struct WgRequestResult {
  WgApiErrorClass error_class = WgApiErrorClass::OtherError;
  std::optional<T> data;  // Ok only; may hold no value
  std::string message;    // failures: the text users see
  std::string detail;     // failures: the request URL and cause, for the log
  bool rate_limited = false;  // the API refused the request for the rate of requests

  bool ok() const { return error_class == WgApiErrorClass::Ok; }
};

// The application ids built into the program (from the build settings; the caller unmasks
// them). An empty fallback means the build has none.
struct WgBuiltinIds {
  std::string primary;
  std::string fallback;
};

struct PlayerStats {
  std::string nickname;
  double win_rate = 0.0;  // percent, two decimals
  std::uint32_t battles = 0;
  std::uint32_t avg_damage = 0;

  bool operator==(const PlayerStats&) const = default;
};

using PlayerList = std::vector<std::pair<std::string, std::uint32_t>>;  // name, account id
using PlayerStatsMap = std::unordered_map<std::string, std::optional<PlayerStats>>;
// One statistics lookup as the battle loop sees it: which players the service answered for
// (with statistics or as unknown) and which are still to be asked because a request failed.
struct StatsLookup {
  PlayerStatsMap stats;                 // every name of the input; no value where none
  std::vector<std::string> unanswered;  // names whose request failed, in input order
  bool rate_limited = false;            // a failed request was refused for the request rate
};

// How a request's failed attempts are met: the full attempt sequence (a failed attempt is
// made once more, after a short wait), or one attempt per identifier, for a caller that asks
// again on its own schedule (the battle loop, which splits a failing batch); a refusal for
// the request rate is met by the sequence either way.
enum class WgAttempts { sequence, once };

using ClanSearchOutcome = std::expected<WgClanList, std::string>;  // failure: the message text

// What a failed request's message (as this client words it for the log) says, so that a
// window can word it in its own language: the request got no answer; the server answered
// HTTP `value` with a body that is no JSON; the API answered status `value` (with its
// error). Any other text is `other`, with the message itself as `value`.
enum class WgFailureKind : std::uint8_t { request_failed, http_error, api_status, other };
struct WgFailure {
  WgFailureKind kind = WgFailureKind::other;
  std::string value;
  bool operator==(const WgFailure&) const = default;
};
WgFailure wg_failure_of(std::string_view message);

// Regional host for a region text ("asia"; "com" or "na"; anything else: Europe), blanks
// around it trimmed and ASCII letters folded.
std::string wg_region_host(std::string_view region);

// The process-wide HTTP client of the API (3 s connect, 8 s whole request, 16 idle per host).
std::shared_ptr<net::HttpClient> wg_http_client();
// The process-wide fallback flag of clients that use the built-in primary id.
std::shared_ptr<std::atomic<bool>> wg_shared_fallback_flag();

class WgApiClient {
 public:
  WgApiClient(std::string_view configured_id, std::string_view region, const WgBuiltinIds& builtin);

  std::string application_id;
  std::string base_url;
  std::optional<std::string> fallback_id;
  std::shared_ptr<net::HttpClient> http;
  std::shared_ptr<std::atomic<bool>> fallback_active;

  // "<base_url>/<method without leading slashes>"
  std::string request_url(std::string_view method) const;

  // Ranked clans (at most 15) for a tag or name, or the failure's message.
  asio::awaitable<ClanSearchOutcome> search_clans(std::string query) const;
  // An account by nickname (exact, ASCII letters folded) or by id; none on any failure.
  asio::awaitable<std::optional<std::pair<std::uint32_t, std::string>>> find_account(std::string text) const;
  // Statistics for every name of the input (no value where none are to be had).
  asio::awaitable<PlayerStatsMap> fetch_account_stats(PlayerList players) const;
  // The same lookup, telling answered players from those whose request failed. A player
  // with account id 0 is never asked and counts as answered (there is nothing to ask).
  asio::awaitable<StatsLookup> lookup_account_stats(PlayerList players,
                                                    WgAttempts attempts = WgAttempts::sequence) const;
};

asio::awaitable<WgRequestResult<WgClanList>> wg_get_envelope_clans(const WgApiClient& client, std::string url,
                                                                   std::string app_id, net::QueryPairs pairs);
asio::awaitable<WgRequestResult<WgAccountList>> wg_get_envelope_accounts(const WgApiClient& client, std::string url,
                                                                         std::string app_id, net::QueryPairs pairs);
asio::awaitable<WgRequestResult<WgAccountInfoMap>> wg_get_envelope_account_info(const WgApiClient& client,
                                                                                std::string url, std::string app_id,
                                                                                net::QueryPairs pairs);

asio::awaitable<WgRequestResult<WgClanList>> wg_request_clans(const WgApiClient& client, net::QueryPairs pairs);
asio::awaitable<WgRequestResult<WgAccountList>> wg_request_accounts(const WgApiClient& client, net::QueryPairs pairs);
asio::awaitable<WgRequestResult<WgAccountInfoMap>> wg_request_account_info(
    const WgApiClient& client, net::QueryPairs pairs, WgAttempts attempts = WgAttempts::sequence);

// Clan search text without surrounding blanks and brackets.
std::string normalize_clan_query(std::string_view text);
// Stable sort by match class, members (descending), tag length, clan id; keeps 15.
WgClanList wg_rank_clan_results(WgClanList clans, std::string_view query);
// Statistics from one account record of "account/info/".
PlayerStats player_stats_from(const WgPlayerInfoData& info);
// "+123" and "0123" read as 123; anything else but digits, or more than 32 bits, is none.
std::optional<std::uint32_t> parse_account_id(std::string_view text);

struct ClanSearchResult {
  ClanSearchOutcome result;
  std::string query;
  std::uint64_t request_id = 0;
};

// The Clans tab's background search: one ClanSearchResult goes to `deliver` (which drops it
// when the window no longer listens).
asio::awaitable<void> clans_search_task(std::function<void(ClanSearchResult)> deliver, std::string application_id,
                                        std::string region, std::string query, std::uint64_t request_id,
                                        WgBuiltinIds builtin);

// Statistics cache (process-wide).
std::optional<PlayerStats> player_stats_cache_lookup(std::uint32_t account_id);
void player_stats_cache_insert(std::uint32_t account_id, PlayerStats stats);
// Removes every entry (the "Reset Battle Cache" action); the fallback flag stays as it is.
void player_stats_cache_clear();

#ifdef KESTROM_TEST_SEAMS
// Tests only.
void wg_set_clock_for_test(std::shared_ptr<const Clock> clock);  // the cache's time
void wg_set_wait_for_test(std::function<void(std::chrono::milliseconds)> wait);  // replaces timer waits
void wg_reset_for_test();  // empties the cache, clears the shared fallback flag
#endif

}  // namespace kestrom::wg_api
