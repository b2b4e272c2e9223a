/*
 * Looks up clans, accounts and battle statistics through the `wg_request_*` calls, with a
 * process-wide statistics cache behind one mutex. `lookup_account_stats` reads the cache, fetches
 * what is missing in batches, stores the replies and reads the rest of its result from the cache;
 * `find_account` takes the same path for an id. Clan searches are cleaned, requested and ranked,
 * and `clans_search_task` hands the outcome to a callback. Functions ending in `_locked` expect
 * the caller to hold the mutex, which is not recursive.
 */
#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "common/text/text.h"
#include "telemetry/sender.h"
#include "wg_api/client.h"

namespace kestrom::wg_api {

namespace {

constexpr std::size_t kCacheCapacity = 4096;
constexpr auto kFresh = std::chrono::seconds(300);
constexpr std::size_t kBatch = 100;
constexpr std::size_t kClanResults = 15;

// `entries` and `order` hold the same ids, each once in `order`; a change must touch both under
// the mutex.
struct StatsCache {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, std::pair<PlayerStats, Clock::steady_time>> entries;
  std::deque<std::uint32_t> order;  // oldest first
  std::shared_ptr<const Clock> clock = Clock::real();
};

StatsCache& cache() {
  static StatsCache c;
  return c;
}

// The age is cut to whole seconds, so an entry 299.9 s old is fresh and one of 300 s is not. A
// stale entry gives no value but stays stored until it is replaced, pushed out or cleared.
std::optional<PlayerStats> lookup_locked(StatsCache& c, std::uint32_t id) {
  const auto it = c.entries.find(id);
  if (it == c.entries.end()) return std::nullopt;
  const auto now = c.clock->now();
  const auto stored = it->second.second;
  // A time point after the present one counts as fresh.
  if (stored > now || std::chrono::duration_cast<std::chrono::seconds>(now - stored) < kFresh) {
    return it->second.first;
  }
  return std::nullopt;
}

void insert_locked(StatsCache& c, std::uint32_t id, PlayerStats stats) {
  // Taking a known id out of the queue first keeps it there once and frees its place: a refresh at
  // 4096 entries leaves 4095 here and pushes nothing out. `find` succeeds because both containers
  // hold the same ids.
  if (c.entries.contains(id)) c.order.erase(std::find(c.order.begin(), c.order.end(), id));
  if (c.order.size() >= kCacheCapacity) {
    c.entries.erase(c.order.front());
    c.order.pop_front();
  }
  c.order.push_back(id);
  c.entries.insert_or_assign(id, std::make_pair(std::move(stats), c.clock->now()));
}

std::size_t code_points(std::string_view s) { return text::decode_utf8(s).size(); }

bool ascii_fold_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
  }
  return true;
}

// `s` must already be lower case, and a lower number is better. For "red", the tag "REDX" gets 1,
// the tag "XRED" 2, and the name "Red Foxes" under an unrelated tag 4, so a tag match beats a name
// match.
int match_class(const WgClanSearchItem& clan, const std::string& s) {
  const std::string tag = text::to_lower(clan.tag);
  const std::string name = text::to_lower(clan.name);
  if (tag == s) return 0;
  if (tag.starts_with(s)) return 1;
  if (tag.find(s) != std::string::npos) return 2;
  if (name == s) return 3;
  if (name.starts_with(s)) return 4;
  if (name.find(s) != std::string::npos) return 5;
  return 6;
}

}  // namespace

std::optional<PlayerStats> player_stats_cache_lookup(std::uint32_t account_id) {
  StatsCache& c = cache();
  std::lock_guard lock(c.mutex);
  return lookup_locked(c, account_id);
}

void player_stats_cache_insert(std::uint32_t account_id, PlayerStats stats) {
  StatsCache& c = cache();
  std::lock_guard lock(c.mutex);
  insert_locked(c, account_id, std::move(stats));
}

#ifdef KESTROM_TEST_SEAMS
// Null brings the real clock back. Stored entries keep their times and are judged against the new
// clock.
void wg_set_clock_for_test(std::shared_ptr<const Clock> clock) {
  StatsCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.clock = clock ? std::move(clock) : Clock::real();
}
#endif

void player_stats_cache_clear() {
  StatsCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.clear();
  c.order.clear();
}

#ifdef KESTROM_TEST_SEAMS
void wg_reset_for_test() {
  player_stats_cache_clear();
  wg_shared_fallback_flag()->store(false);
}
#endif

std::optional<std::uint32_t> parse_account_id(std::string_view t) {
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow: "4294967295" passes and
    // "4294967296" does not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

PlayerStats player_stats_from(const WgPlayerInfoData& info) {
  PlayerStats s;
  s.nickname = info.nickname.value_or("");
  // Without battles there is nothing to divide by: the nickname is kept and the numbers stay 0.
  if (!info.statistics || !info.statistics->all || !info.statistics->all->battles ||
      *info.statistics->all->battles == 0) {
    return s;
  }
  const WgAllStats& all = *info.statistics->all;
  s.battles = *all.battles;
  const std::uint64_t wins = all.wins.value_or(0);
  const std::uint64_t damage = all.damage_dealt.value_or(0);
  s.avg_damage = static_cast<std::uint32_t>(damage / s.battles);
  // Scaled by a further 100 so that rounding keeps two decimals: 1 win in 3 battles gives 3333.33,
  // rounded to 3333, then 33.33.
  const double ratio = static_cast<double>(wins) / static_cast<double>(s.battles) * 100.0 * 100.0;
  s.win_rate = std::round(ratio) / 100.0;
  return s;
}

std::string normalize_clan_query(std::string_view t) {
  t = text::trim(t);
  while (!t.empty() && (t.front() == '[' || t.front() == ']')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '[' || t.back() == ']')) t.remove_suffix(1);
  // " [ RED ] " loses its outer blanks, then the brackets, which exposes blanks again for this
  // second trim; the result is "RED".
  return std::string(text::trim(t));
}

WgClanList wg_rank_clan_results(WgClanList clans, std::string_view query) {
  const std::string s = text::to_lower(normalize_clan_query(query));
  struct Keyed {
    int rank;
    WgClanSearchItem clan;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(clans.size());
  for (auto& c : clans) {
    // The rank is read before the clan is moved from, and once per clan, so the sort need not
    // lower-case texts at each comparison.
    const int rank = match_class(c, s);
    keyed.push_back({rank, std::move(c)});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.clan.members_count != b.clan.members_count) return a.clan.members_count > b.clan.members_count;
    if (a.clan.tag.size() != b.clan.tag.size()) return a.clan.tag.size() < b.clan.tag.size();
    return a.clan.clan_id < b.clan.clan_id;
  });
  WgClanList out;
  for (std::size_t i = 0; i < keyed.size() && i < kClanResults; ++i) out.push_back(std::move(keyed[i].clan));
  return out;
}

asio::awaitable<ClanSearchOutcome> WgApiClient::search_clans(std::string query) const {
  const std::string q = normalize_clan_query(query);
  // Counts characters, not bytes: a single Cyrillic letter takes two bytes and is still too short.
  // The answer is an empty success, without a request.
  if (code_points(q) < 2) co_return WgClanList{};
  net::QueryPairs pairs{{"search", q}, {"limit", "100"}, {"fields", "clan_id,tag,name,members_count"}};
  auto result = co_await wg_request_clans(*this, std::move(pairs));
  if (!result.ok()) co_return std::unexpected(std::move(result.message));
  co_return wg_rank_clan_results(result.data ? std::move(*result.data) : WgClanList{}, q);
}

asio::awaitable<std::optional<std::pair<std::uint32_t, std::string>>> WgApiClient::find_account(
    std::string input) const {
  const std::string t(text::trim(input));
  if (t.size() < 3) co_return std::nullopt;
  // Text that reads as a number is taken as an id, so a nickname of digits that fit 32 bits is not
  // searched by name.
  if (const auto id = parse_account_id(t)) {
    PlayerList one{{std::string(), *id}};
    PlayerStatsMap stats = co_await fetch_account_stats(std::move(one));
    const auto it = stats.find("");
    if (it == stats.end() || !it->second) co_return std::nullopt;
    const std::string& nick = it->second->nickname;
    std::string name = text::trim(nick).empty() ? "ID: " + std::to_string(*id) : nick;
    co_return std::make_pair(*id, std::move(name));
  }
  net::QueryPairs pairs{{"search", t}, {"type", "exact"}};
  auto result = co_await wg_request_accounts(*this, std::move(pairs));
  if (!result.ok() || !result.data) co_return std::nullopt;
  for (const WgAccountSearchItem& a : *result.data) {
    if (ascii_fold_equal(a.nickname, t)) co_return std::make_pair(a.account_id, a.nickname);
  }
  co_return std::nullopt;
}

asio::awaitable<PlayerStatsMap> WgApiClient::fetch_account_stats(PlayerList players) const {
  StatsLookup lookup = co_await lookup_account_stats(std::move(players));
  co_return std::move(lookup.stats);
}

asio::awaitable<StatsLookup> WgApiClient::lookup_account_stats(PlayerList players, WgAttempts attempts) const {
  StatsLookup out;
  PlayerStatsMap& result = out.stats;
  if (players.empty()) co_return out;
  std::vector<std::uint32_t> to_fetch;
  {
    StatsCache& c = cache();
    std::unordered_set<std::uint32_t> queued;
    // The lock ends with this block, before the first `co_await`: held across a suspension it
    // would keep other users of the cache waiting for the network.
    std::lock_guard lock(c.mutex);
    for (const auto& [name, id] : players) {
      if (auto hit = lookup_locked(c, id)) {
        result.insert_or_assign(name, std::move(hit));
      } else if (id != 0 && queued.insert(id).second) {
        to_fetch.push_back(id);
      }
    }
  }
  std::unordered_set<std::uint32_t> failed;
  // 250 ids go out as 100, 100 and 50. A failed batch does not stop the later ones.
  for (std::size_t start = 0; start < to_fetch.size(); start += kBatch) {
    const std::size_t end = std::min(to_fetch.size(), start + kBatch);
    std::string joined;
    for (std::size_t i = start; i < end; ++i) {
      if (!joined.empty()) joined += ',';
      joined += std::to_string(to_fetch[i]);
    }
    net::QueryPairs pairs{{"account_id", joined},
                          {"fields", "statistics.all.battles,statistics.all.wins,statistics.all.damage_dealt,nickname"}};
    auto request = wg_request_account_info(*this, std::move(pairs), attempts);
    auto reply = co_await std::move(request);
    if (!reply.ok()) {
      telemetry::telemetry_report_error("error", reply.message,
                                        reply.detail + ", IDs count: " + std::to_string(end - start));
      failed.insert(to_fetch.begin() + static_cast<std::ptrdiff_t>(start),
                    to_fetch.begin() + static_cast<std::ptrdiff_t>(end));
      out.rate_limited = out.rate_limited || reply.rate_limited;
      continue;
    }
    // Success without data is no failure: the ids stay out of `failed`, so their names count as
    // answered.
    if (!reply.data) continue;
    StatsCache& c = cache();
    std::lock_guard lock(c.mutex);
    for (const auto& [key, value] : *reply.data) {
      const auto id = parse_account_id(key);
      // An id that comes back without a record is not cached, so the next lookup asks for it
      // again.
      if (!id || !value) continue;
      insert_locked(c, *id, player_stats_from(*value));
    }
  }
  {
    StatsCache& c = cache();
    std::lock_guard lock(c.mutex);
    for (const auto& [name, id] : players) {
      if (result.contains(name)) continue;
      // Fetched statistics reach the result only through the cache. An id of a failed batch that
      // is found here, stored meanwhile by another lookup, counts as answered; otherwise its name
      // goes to `unanswered` and still gets an entry without a value in `stats`.
      std::optional<PlayerStats> found = lookup_locked(c, id);
      if (!found && failed.contains(id)) out.unanswered.push_back(name);
      result.emplace(name, std::move(found));
    }
  }
  co_return out;
}

asio::awaitable<void> clans_search_task(std::function<void(ClanSearchResult)> deliver, std::string application_id,
                                        std::string region, std::string query, std::uint64_t request_id,
                                        WgBuiltinIds builtin) {
  ClanSearchOutcome outcome;
  {
    const WgApiClient client(application_id, region, builtin);
    // `query` is passed as a copy because the delivered result carries it too.
    outcome = co_await client.search_clans(query);
  }
  if (deliver) deliver(ClanSearchResult{std::move(outcome), std::move(query), request_id});
}

}  // namespace kestrom::wg_api
