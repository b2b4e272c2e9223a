/*
 * Drives the battle session from one endless coroutine. At each tick the loop hands finished
 * statistics answers and current inputs to the session, then carries out the step it returns,
 * feeding each result back until the session asks to sleep. Memory reads run as blocking jobs that
 * the loop awaits one at a time, while statistics lookups and quest reads run beside it and leave
 * their results in shared holders. The rest supplies the reader behind those jobs and several ways
 * to locate the game.
 */
#include "app/battle/battle_task.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/overlay/overlay_adapter.h"
#include "app/overlay/quest_overlay.h"
#include "common/build_text.h"
#include "common/log.h"
#include "common/region.h"
#include "kestrom/build_settings.h"
#include "memory_reader/interface/interface_tree.h"
#include "memory_reader/process.h"
#include "memory_reader/battle/quests_panel.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/interface/tracked_control.h"

// Asio's coroutine frames come from its recycling allocator and go back through the frame's
// own operator delete; once both are inlined g++ 12 takes that pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrom::app {

namespace {

using Steady = std::chrono::steady_clock;

// Turns a job's exception into an empty optional, so a failed read reaches the session as a
// missing result and the loop goes on. An awaitable starts only when awaited, so the runtime
// handle passed by reference must still be alive then; the loop keeps its own copy in its frame.
template <class T, class F>
asio::awaitable<std::optional<T>> run_blocking(const runtime::RuntimeHandle& rt, F work) {
  try {
    // Queuing sits inside the try block as well, so a failure to start the job is handled like a
    // failure of the job itself.
    auto started = rt.spawn_blocking(std::move(work));
    T value = co_await std::move(started);
    co_return std::optional<T>(std::move(value));
  } catch (const std::exception& e) {
    log::warn(std::string("a battle-loop task failed: ") + e.what());
  }
  co_return std::nullopt;
}

wg_api::WgApiClient battle_client(const job::FetchStats& request) {
  const wg_api::WgBuiltinIds builtin{unmask_build_text(build::wg_application_id),
                                     unmask_build_text(build::wg_fallback_application_id)};
  return wg_api::WgApiClient(request.application_id, request.region, builtin);
}

// One attempt each: the loop itself asks a failed batch again, split, on its own schedule.
asio::awaitable<wg_api::StatsLookup> battle_lookup(wg_api::WgApiClient client, job::FetchStats request) {
  // The client is a by-value parameter, so this coroutine's frame keeps it alive while the lookup
  // is suspended.
  auto fetch = client.lookup_account_stats(std::move(request.players), wg_api::WgAttempts::once);
  wg_api::StatsLookup stats = co_await std::move(fetch);
  co_return stats;
}

// Fills in the region first and strips slashes last, so slashes left at the end by either source
// go. With a region code of "eu", "host/{region}//" becomes "host/eu".
std::string stats_base_url(std::string base_url, std::string_view region) {
  static constexpr std::string_view kRegion = "{region}";
  for (std::size_t at = base_url.find(kRegion); at != std::string::npos; at = base_url.find(kRegion, at)) {
    base_url.replace(at, kRegion.size(), region_code(region));
    // Resumes behind the inserted code, so inserted text is never searched again and the loop must
    // end. A placeholder at 5 replaced by a two-letter code continues at 7.
    at += region_code(region).size();
  }
  while (base_url.ends_with('/')) base_url.pop_back();
  return base_url;
}

}  // namespace

asio::awaitable<wg_api::StatsLookup> fetch_stats_from_api(job::FetchStats request) {
  // The client has to be built before the request is moved into the lookup, because it takes its
  // application id and region from it.
  wg_api::WgApiClient client = battle_client(request);
  auto lookup = battle_lookup(std::move(client), std::move(request));
  wg_api::StatsLookup stats = co_await std::move(lookup);
  co_return stats;
}

asio::awaitable<wg_api::StatsLookup> fetch_stats_at(std::string base_url, job::FetchStats request) {
  wg_api::WgApiClient client = battle_client(request);
  // Set after construction to replace the address the client came with. The region is read here,
  // before the next line moves the request away.
  client.base_url = stats_base_url(std::move(base_url), request.region);
  auto lookup = battle_lookup(std::move(client), std::move(request));
  wg_api::StatsLookup stats = co_await std::move(lookup);
  co_return stats;
}

// The returned function only queues the read and comes back at once. It holds its own copy of the
// runtime handle and a share of the result holder, so neither depends on the caller's variables.
std::function<void(std::uint32_t, std::string)> detached_quest_read(const runtime::RuntimeHandle& rt,
                                                                    std::shared_ptr<QuestReadShare> share,
                                                                    std::function<std::vector<quests::QuestRow>(std::uint32_t)> read) {
  if (!read) read = [](std::uint32_t pid) { return quests_hud::read_quests_hud(pid); };
  return [rt, share = std::move(share), read = std::move(read)](std::uint32_t pid, std::string arena_key) {
    asio::post(rt.blocking_pool(), [share, read, pid, arena_key = std::move(arena_key)] {
      // Starts with the arena key and no rows, so a read that throws still publishes an empty
      // result for that arena.
      QuestReadResult found{arena_key, {}};
      try {
        found.rows = read(pid);
      } catch (const std::exception& e) {
        log::warn(std::string("the quest read failed: ") + e.what());
      }
      // The result is stored before the flag drops, so whoever sees in_flight as false can already
      // pick up the rows. In the reverse order a new read could start before this one had
      // delivered.
      share->result.set(std::move(found));
      share->in_flight.store(false);
    });
  };
}

asio::awaitable<void> battle_session_task(BattleTaskContext ctx) {
  const runtime::RuntimeHandle rt = ctx.runtime;
  // On the real overlay the quests go straight to its handle.
  if (!ctx.ports.show_quests) {
    // A different kind of overlay, or none, leaves the port empty, and then no quest share is
    // created here either.
    if (const auto* adapter = dynamic_cast<const OverlayHandleAdapter*>(ctx.overlay.get())) {
      ctx.ports.show_quests = show_quests_on(adapter->handle());
    }
  }
  // These defaults must be in place before the session is built from the ports. The reader
  // function below gets this same share, so its rows arrive where the session looks for them.
  if (ctx.ports.show_quests && !ctx.ports.quest_share) ctx.ports.quest_share = std::make_shared<QuestReadShare>();
  if (ctx.ports.quest_share && !ctx.ports.start_quest_read) {
    ctx.ports.start_quest_read = detached_quest_read(rt, ctx.ports.quest_share, {});
  }
  BattleSession session(ctx.ports, Steady::now());
  // A plain pointer is enough for the jobs: ctx lives in this coroutine's frame and owns the
  // reader while the loop awaits them. The reader must be set, as every job dereferences it.
  BattleReader* reader = ctx.reader.get();
  // Answers of the statistics lookups, which run beside the loop; taken at each tick.
  auto answers = std::make_shared<Locked<std::vector<StatsAnswer>>>();
  asio::steady_timer timer(rt.io());
  auto next_tick = Steady::now();
  for (;;) {
    // Missed ticks are skipped, not replayed.
    const auto now_before = Steady::now();
    if (next_tick < now_before) next_tick = now_before;
    timer.expires_at(next_tick);
    auto tick = timer.async_wait(asio::use_awaitable);
    co_await std::move(tick);
    // Counts from the due time and not from the present, so short work does not shift the rhythm.
    // A tick due at 100 ms but reached at 350 ms runs once, and the next is due one kBattleTick
    // after 350.
    next_tick += kBattleTick;

    // Swaps the whole list for an empty one in a single step, so the session works on its own
    // batch while network tasks add to the new list. Those later answers wait for the next tick.
    for (StatsAnswer& answer : answers->with([](std::vector<StatsAnswer>& a) { return std::exchange(a, {}); })) {
      session.on_stats(Steady::now(), std::move(answer));
    }
    const CycleInputs inputs = ctx.inputs ? ctx.inputs() : CycleInputs{};
    BattleStep step = session.on_tick(Steady::now(), inputs);
    // One tick may chain several jobs, since each result yields the next step. Only a Sleep leaves
    // this loop.
    for (;;) {
      if (auto* sleep = std::get_if<job::Sleep>(&step)) {
        // The tick's own wait is already over, so the timer is free for reuse. A sleep that runs
        // past the next due time is absorbed by the catch-up at the top of the loop.
        if (sleep->duration.count() > 0) {
          timer.expires_after(sleep->duration);
          auto wait = timer.async_wait(asio::use_awaitable);
          co_await std::move(wait);
        }
        break;
      }
      if (std::holds_alternative<job::WindowSearch>(step)) {
        auto work = [reader] { return reader->window_search(); };
        auto run = run_blocking<WindowSearchResult>(rt, std::move(work));
        std::optional<WindowSearchResult> result = co_await std::move(run);
        step = session.on_window_search(Steady::now(), result);
      } else if (auto* scan = std::get_if<job::ScanPass>(&step)) {
        // The scan pointer refers into step, so the request is moved out before step is
        // overwritten. Behind a shared_ptr, copying the closure copies only a pointer; the job
        // moves the request out and so can run only once.
        auto work = [reader, request = std::make_shared<memreader::ScanPassRequest>(std::move(scan->request))] {
          return reader->scan_pass(std::move(*request));
        };
        auto run = run_blocking<memreader::ScanPassResult>(rt, std::move(work));
        std::optional<memreader::ScanPassResult> result = co_await std::move(run);
        step = session.on_scan_pass(Steady::now(), std::move(result));
      } else if (auto* end = std::get_if<job::EndCheck>(&step)) {
        auto work = [reader, pid = end->pid] { return reader->end_check(pid); };
        auto run = run_blocking<bool>(rt, std::move(work));
        std::optional<bool> seen = co_await std::move(run);
        // A check that threw counts as false, so the session cannot tell it from one that saw
        // nothing.
        step = session.on_end_check(Steady::now(), seen.value_or(false));
      } else if (auto* refresh = std::get_if<job::RefreshPass>(&step)) {
        struct Refreshed {
          memreader::RefreshPassResult result;
          std::optional<ears::RosterName> own;
        };
        auto work = [reader, find_own = refresh->find_own_marker,
                     request = std::make_shared<memreader::RefreshPassRequest>(std::move(refresh->request))] {
          Refreshed r{reader->refresh_pass(std::move(*request)), std::nullopt};
          // The marker is looked up in the same job, off the loop's thread and only when the pass
          // produced a session. Because both share one job, an exception here also drops the
          // refresh result.
          if (find_own && r.result.session) r.own = reader->own_marked_player(*r.result.session);
          return r;
        };
        auto run = run_blocking<Refreshed>(rt, std::move(work));
        std::optional<Refreshed> done = co_await std::move(run);
        std::optional<memreader::RefreshPassResult> result;
        std::optional<ears::RosterName> own;
        if (done) {
          result = std::move(done->result);
          own = std::move(done->own);
        }
        SideListValues side;
        // Must be computed before the result is moved into on_refresh. Without a session the side
        // values keep their defaults.
        if (result && result->session) side = side_list_values(result->session->records);
        step = session.on_refresh(Steady::now(), std::move(result), side, std::move(own));
      } else if (auto* fetch = std::get_if<job::FetchStats>(&step)) {
        // Started beside the loop: nothing here waits for the service.
        auto request = std::make_shared<job::FetchStats>(std::move(*fetch));
        // The shared request outlives this step and is copied for the call, so the player names
        // are still there if the lookup throws.
        rt.spawn([fetch_stats = ctx.fetch_stats, request, answers]() -> asio::awaitable<void> {
          StatsAnswer answer{request->serial, {}};
          try {
            auto call = fetch_stats ? fetch_stats(*request) : fetch_stats_from_api(*request);
            answer.lookup = co_await std::move(call);
          } catch (const std::exception& e) {
            log::warn(std::string("statistics request failed: ") + e.what());
            // Reports the whole batch as unanswered: a failed request for three players returns
            // three names, so the session still gets an answer under that serial.
            answer.lookup = {};
            for (const auto& [name, id] : request->players) answer.lookup.unanswered.push_back(name);
          }
          answers->with([&](std::vector<StatsAnswer>& a) { a.push_back(std::move(answer)); });
        });
        // Ends this tick's chain; the answer comes in through on_stats at a later tick.
        step = job::Sleep{};
      }
    }
  }
}

WindowSearchResult process_list_window_search(memreader::PidDiscovery& games) {
  WindowSearchResult r;
  r.game_pids = games.find();
  if (r.game_pids.empty()) return r;
  r.running = true;
  r.in_front = true;
  r.pid = memreader::choose_game_pid(r.game_pids, 0).value_or(0);
  return r;
}

WindowSearchResult tracker_window_search(overlay::GameWindowTracker& tracker) {
  WindowSearchResult r;
  if (!tracker.is_game_running_quick()) {
    memreader::set_game_window_pid(0);
    return r;
  }
  // From here on the game counts as running even if no window is found. In that case the pid is 0,
  // yet the foreground question is still asked; only a minimised window skips it.
  r.running = true;
  const auto [found, window] = tracker.find_game_window();
  if (found && tracker.window_system().is_minimized(window)) {
    r.minimised = true;
  } else {
    r.in_front = tracker.is_game_or_own_window_foreground();
  }
  r.pid = found ? tracker.game_pid() : 0;
  r.game_pids = tracker.listed_game_pids();
  memreader::set_game_window_pid(r.pid);
  return r;
}

std::function<WindowSearchResult()> known_game_window_search(std::uint32_t pid) {
  return [pid] {
    WindowSearchResult r;
    r.running = r.in_front = true;
    r.pid = pid;
    r.game_pids = {pid};
    memreader::set_game_window_pid(pid);
    return r;
  };
}

SystemBattleReader::SystemBattleReader(std::function<WindowSearchResult()> window_finder,
                                       std::function<bool()> foreground,
                                       std::shared_ptr<memreader::PidDiscovery> games)
    : window_finder_(std::move(window_finder)), foreground_(std::move(foreground)), games_(std::move(games)) {}

memreader::PidDiscovery& SystemBattleReader::games() {
  return games_ ? *games_ : memreader::system_game_processes();
}

bool SystemBattleReader::game_foreground() {
  return foreground_ ? foreground_() : !games().find().empty();
}

WindowSearchResult SystemBattleReader::window_search() {
  return window_finder_ ? window_finder_() : process_list_window_search(games());
}
memreader::ScanPassResult SystemBattleReader::scan_pass(memreader::ScanPassRequest request) {
  return memreader::run_roster_scan_pass(std::move(request), games());
}
bool SystemBattleReader::end_check(std::uint32_t pid) {
  // A pid of 0 means none is known, so one is picked from the listed processes. If that yields
  // none, the check returns false.
  const std::optional<std::uint32_t> read = pid != 0 ? std::optional(pid) : memreader::pick_game_pid(games());
  return read && ears::scan_pid(*read);
}
memreader::RefreshPassResult SystemBattleReader::refresh_pass(memreader::RefreshPassRequest request) {
  return memreader::run_refresh_pass(std::move(request), games());
}
void SystemBattleReader::reset_all_caches() {
  memreader::reset_all_caches();
  if (games_) games_->reset();
}
void SystemBattleReader::reset_battle_caches() { memreader::reset_battle_caches(); }
void SystemBattleReader::clear_session() { ears::clear_session(); }
bool SystemBattleReader::has_tracked_control() { return ears::has_tracked_control(); }
std::optional<float> SystemBattleReader::poll_tracked_control() { return ears::poll_tracked_control(); }
memreader::ReaderDiagnostics SystemBattleReader::diagnostics() { return memreader::read_diagnostics(); }
std::optional<ears::RosterName> SystemBattleReader::own_marked_player(const ears::RosterReaderSession& session) {
  // The mark is read on 64-bit games only; a 32-bit game has none to read.
  if (!session.handle || memreader::bitness_of(*session.handle) != memreader::TargetBitness::Bits64) return std::nullopt;
  const std::optional<ears::RosterPlayerRecord> own =
      quests_hud::find_own_record_fallback(*session.handle, session.records, memreader::TargetBitness::Bits64);
  // An account id of 0 is treated as no player found.
  if (!own || own->account_id == 0) return std::nullopt;
  return ears::RosterName{own->nickname, own->account_id};
}

}  // namespace kestrom::app
