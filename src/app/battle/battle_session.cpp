/*
 * Decides what the battle loop does next: the on_ methods take the time and what just arrived,
 * update the state and, but for the statistics answer, return the next job or a sleep. A tick
 * starts a window search when one is due; with the game in front it goes on to a scan while no
 * battle is saved, and otherwise to end checks, statistics lookups and refreshes. Reader sessions
 * and the quest state move into a request and return with its result. The saved battle is shared
 * with the action loop, so finding it gone ends the battle.
 */
#include "app/battle/battle_session.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "common/log.h"
#include "common/region.h"
#include "common/text/text.h"
#include "i18n/language.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/interface/tracked_control.h"

namespace kestrom::app {

namespace {

using namespace std::chrono_literals;
using steady_time = Clock::steady_time;

constexpr auto kSearchSpacing = 100ms;
constexpr auto kEndCheckSpacing = 250ms;
constexpr auto kScanSpacing = 200ms;
constexpr auto kDriftScanSpacing = 2s;
// Drifted scans needed before the search slows from 200 ms to 2 s; a scan that finds a roster or
// reads its panels starts the count anew.
constexpr std::uint32_t kDriftScans = 5;
constexpr auto kRefreshSpacing = 180ms;
constexpr auto kInterfaceSpacing = 200ms;
constexpr auto kZOrderSpacing = 2s;
constexpr auto kWatchdogSpacing = 2s;
// Counted in window searches, which run at least 100 ms apart, so the 15th miss in a row comes no
// sooner than about 1.4 s after the first.
constexpr std::uint32_t kGoneAfter = 15;
// Both teams together: 7 against 7 is shown, 7 against 6 is not.
constexpr std::size_t kMinBattlePlayers = 14;
constexpr std::size_t kMinQuestTeam = 5;

const char* const kWaitingText =
    "Автоматизация боя активна: ожидание старта матча (чтение оперативной памяти)...";
const char* const kHangarText = "Автоматизация (память): обнаружен выход в ангар. Оверлей скрыт.";
const char* const kDriftText =
    "Автоматизация (память): панели боя найдены, но не читаются — эта версия игры пока не поддерживается. "
    "Поиск боя замедлен до одного раза в 2 с.";
const char* const kDriftEndText = "Автоматизация (память): панели боя снова читаются.";

// A clock that went backwards counts as not elapsed.
bool elapsed(steady_time now, steady_time last, std::chrono::nanoseconds spacing) {
  return now >= last && now - last >= spacing;
}

template <class T>
T saturating_inc(T v) {
  // Holding at the maximum keeps a long-running counter from wrapping to zero, where it would read
  // as a fresh start and meet its threshold a second time.
  return v == std::numeric_limits<T>::max() ? v : static_cast<T>(v + 1);
}

std::optional<EarsView> ears_view_of(const ears::BattleRoster& r) {
  if (r.row_layout_flag == 0) return std::nullopt;
  return EarsView{r.first_row_top, r.row_pitch, r.row_height};
}

std::size_t destroyed_count(const Players& players) {
  return static_cast<std::size_t>(
      std::count_if(players.begin(), players.end(), [](const ears::RosterPlayer& p) { return p.destroyed != 0; }));
}

bool names_match(const ears::RosterPlayer& player, const ears::RosterPlayerRecord& row) {
  for (const std::string* name : {&row.nickname, &row.display_name}) {
    // Empty names are skipped, or two unnamed rows would count as the same player.
    if (name->empty()) continue;
    if (text::ascii_iequals(player.nickname, *name) || text::ascii_iequals(player.display_name, *name)) return true;
  }
  return false;
}

}  // namespace

std::chrono::milliseconds stats_retry_delay(std::uint32_t failures, bool rate_limited) {
  // The steps grow to spare the service, but while a battle lasts its players are asked
  // again at least every kMaxStatsAttemptGap.
  static constexpr std::chrono::milliseconds kOther[] = {2s, 5s, kMaxStatsAttemptGap};
  static constexpr std::chrono::milliseconds kRate[] = {5s, kMaxStatsAttemptGap, kMaxStatsAttemptGap};
  // Zero failures are treated as one. Ordinary failures wait 2 s, 5 s and then kMaxStatsAttemptGap
  // for the third and later; a rate refusal starts at 5 s and takes the longest step from the
  // second on.
  const std::size_t i = std::min<std::size_t>(failures == 0 ? 0 : failures - 1, 2);
  return rate_limited ? kRate[i] : kOther[i];
}

std::string_view lookup_region(std::uint32_t account_id, std::string_view server) {
  // The account id decides; the configured server is used only when no region can be derived from
  // the id.
  return region_of_account_id(account_id).value_or(region_code(server));
}

// Brings differently written names to one form: "[TAG] Some Name" and "somename" both give
// "somename". A bracket that is never closed is kept as part of the name, and letters outside
// ASCII keep their case.
std::string comparable_nickname(std::string_view nickname) {
  std::string_view rest = text::trim(nickname);
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close != std::string_view::npos) rest.remove_prefix(close + 1);
  }
  std::string out;
  out.reserve(rest.size());
  for (char c : rest) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    out.push_back(text::ascii_lower(c));
  }
  return out;
}

// Edits config in place and returns whether anything changed, so that the caller can skip storing.
// An identity without a name or with account id 0 is refused before anything is touched.
bool apply_own_identity(settings::AppConfig& config, const OwnIdentity& own) {
  if (own.nickname.empty() || own.account_id == 0) return false;
  const std::string_view primary = text::trim(config.player_nickname);
  const auto listed = [&](std::string_view name) {
    return std::any_of(config.extra_nicknames.begin(), config.extra_nicknames.end(),
                       [&](const std::string& e) { return text::ascii_iequals(text::trim(e), name); });
  };
  // One of the user's further accounts: the primary one stays as it is.
  if (!text::ascii_iequals(primary, own.nickname) && listed(own.nickname)) return false;
  bool changed = false;
  // The exact comparison lets a change of letter case or stray spaces be corrected here, while the
  // case-blind tests below keep such a variant out of the extra names.
  if (config.player_nickname != own.nickname) {
    // The name the user typed before still counts as theirs.
    if (!primary.empty() && !text::ascii_iequals(primary, own.nickname) && !listed(primary)) {
      config.extra_nicknames.emplace_back(primary);
    }
    // primary is a view into this string, so it has to be copied into the extra names before this
    // assignment.
    config.player_nickname = own.nickname;
    changed = true;
  }
  if (config.player_account_id != own.account_id) {
    config.player_account_id = own.account_id;
    changed = true;
  }
  // An id with no known region leaves the server as it is. The server is compared through
  // region_code, so another spelling of the same region is not rewritten.
  if (const std::optional<std::string_view> region = region_of_account_id(own.account_id);
      region && region_code(config.server) != *region) {
    config.server = std::string(*region);
    changed = true;
  }
  return changed;
}

std::string stats_shown_text(std::size_t with_stats, std::size_t players) {
  return "Статистика получена мгновенно из памяти и отображена в оверлее (игроков: " + std::to_string(with_stats) +
         " из " + std::to_string(players) + ").";
}

std::string battle_found_text(std::size_t allies, std::size_t enemies) {
  return "Автоматизация (память): обнаружен бой! Союзников: " + std::to_string(allies) +
         ", противников: " + std::to_string(enemies) + ". Запрос к WG API...";
}

std::string kills_synced_text(std::size_t allies_dead, std::size_t enemies_dead) {
  return "Уши боя: синхронизация слотов и уничтожений (убито: " + std::to_string(allies_dead) + " союзн. / " +
         std::to_string(enemies_dead) + " враг.).";
}

SideListValues side_list_values(const std::vector<ears::RosterPlayerRecord>& records) {
  SideListValues v;
  if (records.empty()) return v;
  ears::BattleRoster estimates;
  // The estimates are made in a throwaway roster, from which just the two side-list values are
  // taken; a flag of 0 means no estimate and leaves the value unset, so that on_refresh keeps what
  // the overlay shows.
  ears::apply_roster_estimates(estimates, records);
  if (estimates.fraction_flag != 0) v.fraction = estimates.fraction;
  v.view = ears_view_of(estimates);
  return v;
}

std::vector<quests::QuestRow> dedupe_quest_rows(std::vector<quests::QuestRow> rows) {
  std::set<std::tuple<std::string, std::string, std::uint32_t>> seen;
  std::vector<quests::QuestRow> kept;
  kept.reserve(rows.size());
  for (quests::QuestRow& row : rows) {
    if (seen.emplace(row.path, row.name, row.target).second) kept.push_back(std::move(row));
  }
  return kept;
}

BattleSession::BattleSession(BattleSessionPorts ports, steady_time start) : p_(std::move(ports)) {
  // Ten seconds is longer than the spacings in use, so the first tick finds search, scan and
  // refresh due at once, while the z-order request and the watchdog wait their full 2 s.
  const steady_time long_ago = start - 10s;
  last_search_ = last_end_check_ = last_scan_result_ = last_refresh_ = last_interface_ = long_ago;
  last_zorder_ = last_watchdog_ = start;
}

void BattleSession::log(std::string text) { send_log(p_.gui, std::move(text)); }

// Every battle end and reset also tells the voice client the battle is over.
void BattleSession::battle_end_signal() {
  if (p_.active_flag && p_.active_flag->exchange(false) && p_.gui) send_wake(p_.gui);
  voice_tell_battle_end(p_.voice);
  reset_stats();
}

// Lookups still under way belong to the battle that ended: their answers are dropped.
void BattleSession::reset_stats() {
  // An answer still to come finds no batch with its serial in on_stats and is ignored; next_serial
  // is not set back, so a new batch does not take over an old serial.
  stats_.batches.clear();
  stats_.logged = 0;
  if (stats_.warning) p_.overlay->set_network_warning(false);
  stats_.warning = false;
  own_.reset();
  own_settled_ = false;
}

std::string BattleSession::region_for(std::uint32_t account_id) const {
  const std::string server = p_.settings ? p_.settings->with([](const settings::AppConfig& c) { return c.server; })
                                         : std::string();
  return std::string(lookup_region(account_id, server));
}

// New players go into one batch per region, asked for at once (a batch of their region that
// was not asked yet takes them); players already being asked for are not asked twice.
void BattleSession::ask_for(const std::vector<ears::RosterName>& names, steady_time now) {
  for (const ears::RosterName& n : names) {
    const auto same = [&](const ears::RosterName& p) { return p.nickname == n.nickname; };
    if (std::any_of(stats_.batches.begin(), stats_.batches.end(), [&](const StatsBatch& b) {
          return std::any_of(b.players.begin(), b.players.end(), same);
        }))
      continue;
    const std::string region = region_for(n.account_id);
    // A batch takes more players only while it waits for its first try: one in flight (serial not
    // 0) has its list sent already, and a failed one is in the middle of being split or backed
    // off.
    auto open = std::find_if(stats_.batches.begin(), stats_.batches.end(), [&](const StatsBatch& b) {
      return b.region == region && b.serial == 0 && !b.failed;
    });
    if (open == stats_.batches.end()) {
      stats_.batches.push_back(StatsBatch{region, {}, 0, 0, false, 0, now, now});
      open = std::prev(stats_.batches.end());
    }
    open->players.push_back(n);
    open->next_at = now;
  }
}

// Hands out one batch per call and marks it in flight by giving it a serial, so the next call
// yields the next due batch. Several lookups can thus be in flight together, each matched to its
// batch by serial.
std::optional<job::FetchStats> BattleSession::due_lookup(steady_time now) {
  const auto due = std::find_if(stats_.batches.begin(), stats_.batches.end(), [&](const StatsBatch& b) {
    return b.serial == 0 && !b.players.empty() && now >= b.next_at;
  });
  if (due == stats_.batches.end()) return std::nullopt;
  job::FetchStats fetch;
  if (p_.settings) {
    p_.settings->with([&](const settings::AppConfig& c) { fetch.application_id = c.wg_application_id; });
  }
  fetch.region = due->region;
  for (const ears::RosterName& n : due->players) fetch.players.emplace_back(n.nickname, n.account_id);
  due->serial = fetch.serial = stats_.next_serial++;
  due->started = now;
  return fetch;
}

bool BattleSession::stats_lookup_in_flight() const {
  return std::any_of(stats_.batches.begin(), stats_.batches.end(), [](const StatsBatch& b) { return b.serial != 0; });
}

// The players of a failed lookup: a batch is asked again in halves, a half one by one, at
// once, so that one account the service fails on holds back nobody else; a player that
// fails alone (or a batch refused for the request rate) waits for its back-off, counted
// from the start of the failed attempt.
void BattleSession::retry_failed(StatsBatch batch, bool rate_limited, steady_time now) {
  if (!rate_limited && batch.players.size() > 1 && batch.level < 2) {
    // Rounded up: 14 players become 7 and 7, then single players; 5 become 3 and 2. At level 2,
    // with one player left or after a rate refusal, the batch goes to the back-off below instead.
    const std::size_t part = batch.level == 0 ? (batch.players.size() + 1) / 2 : 1;
    for (std::size_t at = 0; at < batch.players.size(); at += part) {
      const auto first = batch.players.begin() + static_cast<std::ptrdiff_t>(at);
      const auto last = batch.players.begin() + static_cast<std::ptrdiff_t>(std::min(batch.players.size(), at + part));
      // The parts start with failed set, so the network warning stays up until they are answered,
      // and ask_for adds nobody to them.
      stats_.batches.push_back(StatsBatch{batch.region, {first, last}, batch.level + 1, 0, true, 0, now, now});
    }
    return;
  }
  batch.failed = true;
  batch.failures = saturating_inc(batch.failures);
  batch.serial = 0;
  // The wait overlaps the time the attempt itself took: started at 10 s with a 2 s delay, a
  // failure at 11 s is retried at 12 s, one at 15 s at once.
  batch.next_at = std::max(now, batch.started + stats_retry_delay(batch.failures, rate_limited));
  stats_.batches.push_back(std::move(batch));
}

// Settles the batch the answer belongs to: answered players go into the saved record and to the
// overlay, the others back into the queue. It returns no step; retries are picked up by a later
// due_lookup.
void BattleSession::on_stats(steady_time now, StatsAnswer answer) {
  const auto found = std::find_if(stats_.batches.begin(), stats_.batches.end(),
                                  [&](const StatsBatch& b) { return b.serial != 0 && b.serial == answer.serial; });
  if (found == stats_.batches.end()) return;
  StatsBatch batch = std::move(*found);
  stats_.batches.erase(found);
  const wg_api::StatsLookup& lookup = answer.lookup;
  const auto unanswered = [&](const std::string& name) {
    return std::find(lookup.unanswered.begin(), lookup.unanswered.end(), name) != lookup.unanswered.end();
  };
  std::vector<std::string> answered;
  for (const ears::RosterName& n : batch.players) {
    if (!unanswered(n.nickname)) answered.push_back(n.nickname);
  }
  std::erase_if(batch.players, [&](const ears::RosterName& n) { return !unanswered(n.nickname); });

  struct Shown {
    StatsMap stats;
    std::size_t players = 0;
  };
  // The record is changed and copied under one lock, and the overlay is called afterwards with the
  // copy. Without a record there is no battle to fill in, and shown stays empty.
  std::optional<Shown> shown = p_.saved->with([&](std::optional<SavedBattleRecord>& record) -> std::optional<Shown> {
    if (!record) return std::nullopt;
    for (const std::string& name : answered) {
      // Stays empty for a player the service answered without data. The empty entry is stored all
      // the same, as it marks the player as answered and keeps show_late_players from asking
      // again.
      std::optional<wg_api::PlayerStats> stats;
      if (const auto it = lookup.stats.find(name); it != lookup.stats.end()) stats = it->second;
      // Another account's numbers under this player's name (the account id was misread).
      if (stats && !stats->nickname.empty() && comparable_nickname(stats->nickname) != comparable_nickname(name)) {
        ++nickname_mismatches_;
        log::warn("statistics dropped: the service names the account of " + name + " \"" + stats->nickname + "\"");
        stats.reset();
      }
      record->stats.insert_or_assign(name, std::move(stats));
    }
    return Shown{record->stats, record->allies.size() + record->enemies.size()};
  });
  if (shown && !answered.empty()) {
    p_.overlay->set_player_stats(shown->stats);
    const std::size_t with_stats = static_cast<std::size_t>(std::count_if(
        shown->stats.begin(), shown->stats.end(), [](const auto& entry) { return entry.second.has_value(); }));
    if (with_stats > stats_.logged) {
      stats_.logged = with_stats;
      log(stats_shown_text(with_stats, shown->players));
    }
  }

  if (!batch.players.empty()) retry_failed(std::move(batch), lookup.rate_limited, now);
  // Taken after retry_failed has put the batch back, so that one failed batch anywhere holds the
  // warning and it falls with the last of them.
  const bool failing = std::any_of(stats_.batches.begin(), stats_.batches.end(), [](const StatsBatch& b) { return b.failed; });
  if (failing != stats_.warning) p_.overlay->set_network_warning(failing);
  stats_.warning = failing;
  store_own_when_confirmed();
}

void BattleSession::consider_own(const ears::RosterName& own) {
  // The first usable candidate of a battle is kept, whether it came from the roster or from the
  // game's own mark; reset_stats makes room for the next.
  if (own_ || own_settled_ || own.account_id == 0 || own.nickname.empty()) return;
  own_ = own;
  store_own_when_confirmed();
}

// The own player's account is taken only once the service's nickname for it agrees with the
// roster's, so that a misread account id never becomes the user's (nor moves the region).
void BattleSession::store_own_when_confirmed() {
  if (!own_ || own_settled_ || !(p_.store_identity || p_.own_confirmed) || !p_.settings) return;
  const std::string& name = own_->nickname;
  const std::optional<std::optional<wg_api::PlayerStats>> answer =
      p_.saved->with([&](const std::optional<SavedBattleRecord>& record) -> std::optional<std::optional<wg_api::PlayerStats>> {
        if (!record) return std::nullopt;
        const auto it = record->stats.find(name);
        if (it == record->stats.end()) return std::nullopt;
        return it->second;
      });
  if (!answer) return;  // not answered yet
  // Settled by any answer, good or bad, so each battle yields at most one verdict. An answer under
  // another account's name was stored empty by on_stats and ends here without naming an owner.
  own_settled_ = true;
  if (!*answer || (*answer)->nickname.empty()) return;
  const OwnIdentity identity{name, own_->account_id};
  settings::AppConfig config = p_.settings->copy();
  if (p_.own_confirmed) p_.own_confirmed(identity, lookup_region(identity.account_id, config.server));
  if (p_.store_identity && apply_own_identity(config, identity)) p_.store_identity(identity);
}

void BattleSession::tell_voice(const ears::BattleRoster& roster) {
  if (!p_.settings) return;
  const auto config = p_.settings->with([](const settings::AppConfig& c) { return c; });
  voice_tell_battle(p_.voice, roster, config);
}

BattleStep BattleSession::on_tick(steady_time now, const CycleInputs& inputs) {
  inputs_ = inputs;
  search_ran_ = false;
  // Between searches the tick goes on with the flags of the last one; search_ran_ keeps those
  // ticks out of the miss count and the window updates in after_search.
  if (elapsed(now, last_search_, kSearchSpacing)) {
    last_search_ = now;
    search_ran_ = true;
    return job::WindowSearch{};
  }
  return after_search(now);
}

BattleStep BattleSession::on_window_search(steady_time now, std::optional<WindowSearchResult> result) {
  if (!result) {
    game_running_ = false;
    game_minimised_ = false;
    not_in_front_ = saturating_inc(not_in_front_);
    backgrounded_ = not_in_front_ >= 3;
    return after_search(now);
  }
  game_running_ = result->running;
  game_minimised_ = result->minimised;
  if (result->minimised) {
    // Minimising is believed at once. The high count also keeps the game in the background after
    // it is restored, until a search finds it in front; ordinary loss of focus needs three
    // searches.
    not_in_front_ = kGoneAfter;
    backgrounded_ = true;
  } else if (result->in_front) {
    not_in_front_ = 0;
    backgrounded_ = false;
  } else {
    not_in_front_ = saturating_inc(not_in_front_);
    backgrounded_ = not_in_front_ >= 3;
  }
  if (result->pid != 0) {
    if (game_pid_ == 0) {
      game_pid_ = result->pid;
    } else if (result->pid != game_pid_) {
      // Another of the game's processes holds the window while the known one (or the one
      // whose battle is shown) still runs: several clients side by side, not a new game.
      const auto listed = [&](std::uint32_t pid) {
        return pid != 0 && std::find(result->game_pids.begin(), result->game_pids.end(), pid) != result->game_pids.end();
      };
      // With 100 known and 200 now holding the window, a list of 100 and 200 is no restart, and
      // neither is one that still has the process of the battle shown; a list of 200 alone is, and
      // resets everything.
      const bool restarted = !listed(game_pid_) && !(battle_active_ && listed(battle_pid_));
      game_pid_ = result->pid;
      if (restarted) process_reset();
    }
  }
  return after_search(now);
}

void BattleSession::process_reset() {
  // Sessions, caches and arena keys belong to the old process, so they go together; clearing
  // arena_ also lets battle_start accept a battle with the same key again.
  p_.reader->reset_all_caches();
  p_.saved->set(std::nullopt);
  p_.saved_key->set(std::nullopt);
  battle_active_ = false;
  battle_pid_ = 0;
  battle_end_signal();
  scan_session_.reset();
  roster_session_.reset();
  arena_.clear();
  rejected_arena_.clear();
  end_drift(false);
  drift_balloon_shown_ = false;
  hide_battle_overlay(false);
}

// Everything the overlay shows of a battle goes, and with it the loop's quests.
void BattleSession::hide_battle_overlay(bool side_list_view) {
  drop_quests();
  p_.overlay->set_roster_active(false);
  p_.overlay->clear_crosshair_target();
  // The side-list fraction and layout are cleared only by end_battle; the other callers leave them
  // for the next battle start to replace.
  if (side_list_view) p_.overlay->set_game_ears_fraction(std::nullopt);
  p_.overlay->clear_quests();
  if (side_list_view) p_.overlay->update_ears_view(std::nullopt);
  p_.overlay->clear_target_map();
  p_.overlay->clear_marker_map();
  p_.overlay->clear_game_ui_anchors();
}

void BattleSession::drop_quests() {
  quest_state_.reset();
  quests_shown_ = false;
  if (p_.quest_share) p_.quest_share->result.set(std::nullopt);
}

// The loop's side of a battle that ended while the game stays.
void BattleSession::leave_battle() {
  end_failures_ = 0;
  battle_active_ = false;
  battle_end_signal();
  // With the pid at 0 the next search or scan adopts whatever process it names, without treating
  // it as a restart.
  game_pid_ = 0;
  battle_pid_ = 0;
  arena_.clear();
  roster_session_.reset();
  p_.reader->clear_session();
  p_.reader->reset_battle_caches();
}

void BattleSession::game_gone() {
  waiting_logged_ = false;
  game_pid_ = 0;
  battle_pid_ = 0;
  scan_session_.reset();
  roster_session_.reset();
  rejected_arena_.clear();
  end_drift(false);
  drift_balloon_shown_ = false;
  drop_quests();
  p_.reader->reset_all_caches();
  if (!battle_active_) return;
  p_.saved->set(std::nullopt);
  p_.saved_key->set(std::nullopt);
  hide_battle_overlay(false);
  end_failures_ = 0;
  battle_active_ = false;
  battle_end_signal();
}

void BattleSession::end_battle() {
  p_.saved->set(std::nullopt);
  hide_battle_overlay(true);
  leave_battle();
}

void BattleSession::end_from_outside() {
  // The record was emptied elsewhere, as by the action loop's reset. The exchange also takes one
  // that appeared since the check in after_search, and its signature then goes into saved_key.
  const std::optional<SavedBattleRecord> left =
      p_.saved->with([](std::optional<SavedBattleRecord>& r) { return std::exchange(r, std::nullopt); });
  if (left) p_.saved_key->set(left->signature);
  hide_battle_overlay(false);
  leave_battle();
}

void BattleSession::balance_and_watchdog(steady_time now) {
  if (auto moved = p_.overlay->take_balance_moved(); moved && p_.store_balance) {
    p_.store_balance(moved->first, moved->second);
  }
  if (!elapsed(now, last_watchdog_, kWatchdogSpacing)) return;
  last_watchdog_ = now;
  WatchdogInputs in;
  in.battle_active = battle_active_;
  in.game_running = game_running_;
  in.backgrounded = backgrounded_;
  in.overlay = p_.overlay->diagnostics_snapshot();
  in.reader = p_.reader->diagnostics();
  in.reader_drift = reader_drift_;
  in.drift_scans = unreadable_scans_;
  in.drift_tally = last_tally_;
  const std::optional<WatchdogFinding> finding = watchdog_check(watchdog_, now, in);
  if (!finding || !p_.send_report) return;
  const settings::AppConfig config = p_.settings ? p_.settings->copy() : settings::AppConfig{};
  DiagnosticsReport report = build_watchdog_report(arena_, *finding, config, battle_active_, in.overlay, in.reader);
  report.details += "\nStats: nickname_mismatches_dropped=" + std::to_string(nickname_mismatches_);
  p_.send_report(std::move(report));
}

BattleStep BattleSession::after_search(steady_time now) {
  balance_and_watchdog(now);
  if (p_.overlay->preview_mode()) p_.overlay->set_preview_mode(false);

  if (!game_running_) {
    if (search_ran_) {
      game_misses_ = saturating_inc(game_misses_);
      // Equality makes game_gone run once per absence, and counting searches instead of ticks
      // keeps the time to get there tied to the search spacing.
      if (game_misses_ == kGoneAfter) game_gone();
    }
    return job::Sleep{100ms};
  }
  game_misses_ = 0;
  if (search_ran_) {
    bool hide = false;
    // In the background the overlay window hides, unless parts are wanted that stay shown there;
    // then only a minimised game hides it.
    if (backgrounded_) hide = p_.overlay->background_parts_wanted() ? game_minimised_ : true;
    p_.overlay->update_game_window(true, hide);
  }
  if (backgrounded_) return job::Sleep{100ms};

  const bool have_battle = p_.saved->with([](const std::optional<SavedBattleRecord>& r) { return r.has_value(); });
  if (!have_battle) {
    if (battle_active_) end_from_outside();
    if (!waiting_logged_) {
      log(kWaitingText);
      waiting_logged_ = true;
    }
    if (!elapsed(now, last_scan_result_, reader_drift_ ? kDriftScanSpacing : kScanSpacing)) return job::Sleep{50ms};
    job::ScanPass scan;
    // The session is lent to the scan and returns in on_scan_pass; if that pass fails it is lost,
    // and the next scan starts without one.
    if (scan_session_) scan.request.session = std::move(*scan_session_);
    scan_session_.reset();
    if (p_.settings) scan.request.own_nicknames = p_.settings->with([](const settings::AppConfig& c) {
      return c.own_nicknames();
    });
    scan.request.pass_counter = pass_counter_++;
    return scan;
  }

  battle_active_ = true;
  if (p_.active_flag) p_.active_flag->store(true);
  waiting_logged_ = false;
  // Reacts to the press, not to the held key: last_numpad6_ is updated on each pass here, so a key
  // held over many ticks sends one code.
  const bool down = inputs_.numpad6_down;
  if (down && !last_numpad6_ && inputs_.game_foreground && p_.actions) {
    (void)p_.actions->try_send(kActionCopyEnemies);
  }
  last_numpad6_ = down;
  if (elapsed(now, last_end_check_, kEndCheckSpacing)) {
    last_end_check_ = now;
    return job::EndCheck{battle_pid_};
  }
  return in_battle_jobs(now);
}

BattleStep BattleSession::on_end_check(steady_time now, bool seen) {
  if (seen) {
    end_failures_ = 0;
  } else {
    end_failures_ = saturating_inc(end_failures_);
    // The third miss in a row ends the battle; with checks at least 250 ms apart that is no sooner
    // than 500 ms after the first, and one success starts the count anew.
    if (end_failures_ > 2) {
      end_failures_ = 0;
      log(kHangarText);
      end_battle();
      return job::Sleep{};
    }
  }
  return in_battle_jobs(now);
}

BattleStep BattleSession::in_battle_jobs(steady_time now) {
  if (!battle_active_) return job::Sleep{};
  // Lookups come first so that the refresh spacing does not delay them; last_refresh_ is
  // untouched, and the refresh runs on a later step.
  if (std::optional<job::FetchStats> fetch = due_lookup(now)) return std::move(*fetch);
  if (elapsed(now, last_zorder_, kZOrderSpacing)) {
    last_zorder_ = now;
    p_.overlay->request_zorder_check();
  }
  if (!elapsed(now, last_refresh_, kRefreshSpacing)) return job::Sleep{};
  last_refresh_ = now;
  const bool wanted = quests_wanted();
  if (wanted && !quest_state_ && p_.quest_share) {
    // The exchange empties the slot, so a read is taken once and one from another battle does not
    // block the next.
    std::optional<QuestReadResult> read =
        p_.quest_share->result.with([](std::optional<QuestReadResult>& r) { return std::exchange(r, std::nullopt); });
    // A read of another battle is dropped.
    if (read && read->arena_key == arena_) {
      quest_state_ = quests::QuestTracker::fresh(dedupe_quest_rows(std::move(read->rows)));
    }
  }
  if (wanted && !quest_state_) maybe_start_quest_read();
  job::RefreshPass refresh;
  refresh.request.session = std::move(roster_session_);
  // A moved-from optional still holds a value, so it is reset by hand; otherwise the spent session
  // would pass for a live one. quest_state_ is treated alike below.
  roster_session_.reset();
  refresh.request.pid = battle_pid_;
  refresh.request.read_players = true;
  if (quest_state_ && elapsed(now, last_interface_, kInterfaceSpacing)) {
    last_interface_ = now;
    refresh.request.read_interface = true;
  }
  refresh.request.quest_state = std::move(quest_state_);
  quest_state_.reset();
  refresh.find_own_marker = !own_ && !own_settled_ && (p_.store_identity || p_.own_confirmed);
  if (p_.settings) {
    p_.settings->with([&](const settings::AppConfig& c) {
      refresh.request.ui_language = static_cast<std::uint8_t>(i18n::parse_language(c.language));
      refresh.request.account_ids = c.own_account_ids();
      refresh.request.nicknames = c.own_nicknames();
    });
  }
  return refresh;
}

bool BattleSession::quests_wanted() {
  if (!p_.show_quests || !p_.settings) return false;
  if (!p_.settings->with([](const settings::AppConfig& c) { return c.show_quests_widget; })) return false;
  // Quests need equal teams of at least kMinQuestTeam: 7 against 7 passes, 7 against 6 and 4
  // against 4 do not.
  return p_.saved->with([](const std::optional<SavedBattleRecord>& r) {
    return r && r->allies.size() == r->enemies.size() && r->allies.size() >= kMinQuestTeam;
  });
}

void BattleSession::maybe_start_quest_read() {
  if (!p_.quest_share || !p_.start_quest_read || battle_pid_ == 0) return;
  if (p_.quest_share->in_flight.exchange(true)) return;
  p_.start_quest_read(battle_pid_, arena_);
}

void BattleSession::show_refreshed_quests(bool wanted, std::optional<quests::QuestsSnapshot> parsed) {
  if (!p_.show_quests) return;
  if (parsed) {
    p_.show_quests(*parsed);
    quests_shown_ = true;
  } else if (!wanted && quests_shown_) {
    p_.overlay->clear_quests();
    quests_shown_ = false;
  }
}

BattleStep BattleSession::on_scan_pass(steady_time now, std::optional<memreader::ScanPassResult> result) {
  last_scan_result_ = now;
  if (!result) return job::Sleep{};
  note_scan_tally(result->roster.has_value(), result->session.last_tally);
  scan_session_ = std::move(result->session);
  // The scans take the game's processes in turn; the game's own pid stays the window's.
  if (result->pid != 0 && game_pid_ == 0) game_pid_ = result->pid;
  if (!result->roster) return job::Sleep{};
  return battle_start(now, std::move(*result->roster), result->pid);
}

void BattleSession::note_scan_tally(bool roster, const ears::PanelTally& tally) {
  last_tally_ = tally;
  if (roster || (tally.readable > 0 && !tally.drifted())) {
    end_drift(true);
    return;
  }
  // A scan that met no panel at all says nothing either way (the garage).
  if (!tally.drifted()) return;
  unreadable_scans_ = saturating_inc(unreadable_scans_);
  if (reader_drift_ || unreadable_scans_ < kDriftScans) return;
  reader_drift_ = true;
  log(kDriftText);
  // One balloon per game process: end_drift leaves the flag set, so a later drift in the same game
  // gives a notice without it.
  const bool balloon = !drift_balloon_shown_;
  drift_balloon_shown_ = true;
  if (p_.game_version_notice) p_.game_version_notice(true, balloon);
}

void BattleSession::end_drift(bool read_again) {
  unreadable_scans_ = 0;
  if (!reader_drift_) return;
  reader_drift_ = false;
  if (read_again) log(kDriftEndText);
  if (p_.game_version_notice) p_.game_version_notice(false, false);
}

BattleStep BattleSession::battle_start(steady_time now, ears::BattleRoster roster, std::uint32_t pid) {
  const std::uint64_t signature = ears::join_roster_rows(roster.allies, roster.enemies);
  // A roster without a key cannot be compared, so it is taken only while no battle is active; one
  // with a key is dropped when it is the battle already shown.
  if (roster.arena_key.empty() ? battle_active_ : roster.arena_key == arena_) return job::Sleep{};
  const std::size_t players = roster.allies.size() + roster.enemies.size();
  if (players < kMinBattlePlayers) {
    // Not a battle that is shown. The reader keeps its session of it, so the next pass
    // re-reads those panels instead of scanning the whole address space again; the same
    // key coming back is dropped without touching the overlay again.
    if (!roster.arena_key.empty() && roster.arena_key == rejected_arena_) return job::Sleep{};
    rejected_arena_ = roster.arena_key;
    p_.overlay->set_roster_active(false);
    p_.overlay->clear_crosshair_target();
    p_.overlay->clear_target_map();
    p_.overlay->clear_marker_map();
    return job::Sleep{};
  }
  rejected_arena_.clear();
  end_failures_ = 0;
  arena_ = roster.arena_key;
  battle_active_ = true;
  battle_pid_ = pid != 0 ? pid : game_pid_;
  if (p_.active_flag) p_.active_flag->store(true);
  scan_session_.reset();
  roster_session_.reset();
  log(battle_found_text(roster.allies.size(), roster.enemies.size()));
  // Has to come before ask_for: it calls reset_stats, which would clear the batches just made.
  show_battle_start(roster, signature);
  // The rosters are on the overlay already; the statistics fill in when they arrive.
  ask_for(roster.names, now);
  if (std::optional<job::FetchStats> fetch = due_lookup(now)) return std::move(*fetch);
  return job::Sleep{};
}

void BattleSession::show_battle_start(const ears::BattleRoster& r, std::uint64_t signature) {
  reset_stats();
  p_.saved->set(SavedBattleRecord{r.allies, r.enemies, {}, signature});
  // The tracked control's value wins over the roster's estimate; with neither, the overlay gets an
  // empty fraction, so the previous battle's is not kept.
  if (std::optional<float> tracked = p_.reader->poll_tracked_control()) {
    p_.overlay->set_game_ears_fraction(tracked);
  } else {
    p_.overlay->set_game_ears_fraction(r.fraction_flag != 0 ? std::optional<float>(r.fraction) : std::nullopt);
  }
  p_.overlay->update_ears_view(ears_view_of(r));
  p_.overlay->begin_battle(r.allies, r.enemies, {});
  tell_voice(r);
  drop_quests();
  p_.overlay->clear_quests();
  p_.overlay->clear_target_map();
  p_.reader->reset_battle_caches();
  if (p_.settings && p_.settings->with([](const settings::AppConfig& c) { return c.show_quests_widget; })) {
    maybe_start_quest_read();
  }
  if (p_.settings) {
    const settings::AppConfig config = p_.settings->copy();
    const auto own = voice_own_player(r, config.own_account_ids(), config.own_nicknames());
    if (own && own->nickname) consider_own({*own->nickname, own->account_id});
  }
}

BattleStep BattleSession::on_refresh(steady_time now, std::optional<memreader::RefreshPassResult> result,
                                     SideListValues side, std::optional<ears::RosterName> own_marked) {
  // A failed task lost the lent quest state; the next refresh reads the quests again.
  if (!result) return job::Sleep{};
  // The lent session and quest state are put back first, because merge_refreshed below can end the
  // battle and must find them here to clear them.
  roster_session_ = std::move(result->session);
  quest_state_ = std::move(result->quest_state);
  show_refreshed_quests(quests_wanted(), std::move(result->quests));
  // The estimate is used only when no tracked control answers; an absent estimate leaves what the
  // overlay shows.
  if (side.fraction && !(p_.reader->has_tracked_control() && p_.reader->poll_tracked_control())) {
    p_.overlay->set_game_ears_fraction(side.fraction);
  }
  if (side.view) p_.overlay->update_ears_view(side.view);
  if (result->opened_here) {
    log("Уши боя: обнаружены живые панели игроков (слотов: " + std::to_string(result->panels_when_opened) + ").");
  }
  if (own_marked) consider_own(*own_marked);
  if (result->players && !arena_.empty() && result->players->arena_key == arena_) {
    show_late_players(*result->players, now);
  }
  if (result->refreshed) merge_refreshed(now, *result->refreshed);
  if (std::optional<job::FetchStats> fetch = due_lookup(now)) return std::move(*fetch);
  return job::Sleep{};
}

// The grown rosters are shown at once with the statistics known so far; only the players
// without an answer yet are asked for.
void BattleSession::show_late_players(const ears::BattleRoster& r, steady_time now) {
  // The statistics are copied out first because the set below replaces the whole record.
  StatsMap stats = p_.saved->with([](const std::optional<SavedBattleRecord>& record) {
    return record ? record->stats : StatsMap{};
  });
  p_.saved->set(SavedBattleRecord{r.allies, r.enemies, stats, ears::join_roster_rows(r.allies, r.enemies)});
  p_.overlay->update_ears_view(ears_view_of(r));
  log("Уши боя: дозагружены недостающие игроки (" + std::to_string(r.allies.size()) + " / " +
      std::to_string(r.enemies.size()) + ").");
  tell_voice(r);
  p_.overlay->begin_battle(r.allies, r.enemies, stats);
  std::vector<ears::RosterName> fresh;
  for (const ears::RosterName& n : r.names) {
    if (!stats.contains(n.nickname)) fresh.push_back(n);
  }
  ask_for(fresh, now);
}

// Carries refreshed rows over into the saved record, matching by name and searching allies before
// enemies. Copies of both teams leave the lock, and the overlay is told only if something changed.
void BattleSession::merge_refreshed(steady_time now, const std::vector<ears::RosterPlayerRecord>& rows) {
  std::size_t matched = 0;
  bool changed = false;
  Players allies, enemies;
  const bool present = p_.saved->with([&](std::optional<SavedBattleRecord>& record) {
    if (!record) return false;
    for (const ears::RosterPlayerRecord& row : rows) {
      ears::RosterPlayer* player = nullptr;
      for (Players* side : {&record->allies, &record->enemies}) {
        for (ears::RosterPlayer& candidate : *side) {
          if (names_match(candidate, row)) {
            player = &candidate;
            break;
          }
        }
        if (player) break;
      }
      if (!player) continue;
      ++matched;
      if (player->destroyed != row.destroyed || player->row_index != row.row_index) {
        player->destroyed = row.destroyed;
        player->row_index = row.row_index;
        changed = true;
      }
      // A vehicle name is filled in once and not replaced, and a gun status of 0 does not
      // overwrite a known one, so a poorer read loses nothing already known.
      if (!player->vehicle_name && row.vehicle_name) {
        player->vehicle_name = row.vehicle_name;
        changed = true;
      }
      if (row.gun_status != 0 && row.gun_status != player->gun_status) {
        player->gun_status = row.gun_status;
        changed = true;
      }
    }
    allies = record->allies;
    enemies = record->enemies;
    return true;
  });
  if (!present) return;
  // Fewer than half of the rows matching means another roster: 6 of 14 ends the battle, 7 of 14
  // does not. A single row is too little to judge by.
  if (rows.size() >= 2 && matched * 2 < rows.size()) {
    end_battle();
    // Ten seconds back makes the scan due on the next pass that looks for a battle, even at the
    // slower 2 s spacing.
    last_scan_result_ = now - 10s;
    return;
  }
  if (!changed) return;
  p_.overlay->update_rosters(allies, enemies);
  log(kills_synced_text(destroyed_count(allies), destroyed_count(enemies)));
}

}  // namespace kestrom::app
