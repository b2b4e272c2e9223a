/*
 * Connects the parts of the running program from one handover record and starts them. Small
 * factories turn the settings, the GUI sink, the game window and the telemetry into callbacks that
 * the tasks take as ports. start_main_tasks then launches the start-up task, the fast threads, the
 * voice hotkeys if there is a voice client, the battle session and the action loop. The callbacks
 * hold copies or shared pointers, because the tasks outlive the function that builds them.
 */
#include "app/startup/main_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/maintenance/startup_task.h"
#include "app/voice/voice_hotkeys.h"
#include "app/battle/watchdog.h"
#include "app/startup/threads.h"
#include "common/locked.h"
#include "common/log.h"
#include "memory_reader/diagnostics.h"
#include "i18n/language.h"
#include "i18n/texts.h"
#include "memory_reader/process.h"
#include "memory_reader/interface/tracked_control.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/key_state.h"
#include "telemetry/diagnostics.h"
#include "kestrom/program_names.h"

namespace kestrom::app {

// Events for which log_text gives no text are dropped silently.
GuiEventSink log_gui_sink() {
  return [](gui::GuiEvent e) {
    if (const std::string* text = log_text(e)) log::info(*text);
  };
}

std::function<void(float, float)> balance_store(settings::SharedSettings shared) {
  return [shared](float x, float y) {
    if (!shared) return;
    // Only the two fractions: a settings edit made meanwhile must survive.
    settings::update_settings(shared, [&](settings::AppConfig& c) {
      c.balance_x_frac = x;
      c.balance_y_frac = y;
    });
  };
}

// The identity is applied to the current settings inside the update, not to an earlier copy, so
// other fields keep their latest values. With a path the result goes to that file; without one the
// default overload chooses the place.
std::function<void(const OwnIdentity&)> identity_store(settings::SharedSettings shared,
                                                        std::optional<std::filesystem::path> path) {
  return [shared, path](const OwnIdentity& own) {
    if (!shared) return;
    const auto change = [&](settings::AppConfig& c) { apply_own_identity(c, own); };
    if (path)
      settings::update_settings(shared, change, *path);
    else
      settings::update_settings(shared, change);
  };
}

// The flag and the wake happen on every call, also when the version is supported again; the
// balloon needs both arguments true. For example, (true, false) stores true and wakes the GUI but
// shows nothing.
std::function<void(bool, bool)> game_version_notice(
    std::shared_ptr<std::atomic<bool>> unsupported, GuiEventSink gui, settings::SharedSettings settings,
    std::function<void(std::string_view title, std::string_view text)> balloon) {
  return [unsupported, gui, settings, balloon](bool now_unsupported, bool show_balloon) {
    // Stored before the wake, so a GUI that reads the flag in response finds the new value.
    if (unsupported) unsupported->store(now_unsupported);
    if (gui) send_wake(gui);
    if (!now_unsupported || !show_balloon || !balloon) return;
    // Read at the time of the call, so the balloon follows a language change made after this
    // callback was built.
    const std::string language = settings ? settings->with([](const settings::AppConfig& c) { return c.language; })
                                          : std::string();
    balloon(names::kProductName, i18n::texts(i18n::parse_language(language)).app_game_version_unsupported);
  };
}

// The finder sits behind a shared pointer, so copies of the probes share one tracker, and its lock
// keeps reports on different pool threads from using it at the same time.
telemetry::DiagnosticsProbes system_diagnostics_probes() {
  // The reports' own window finder, made by the first report that looks (none without a desktop).
  auto finder = std::make_shared<Locked<std::shared_ptr<overlay::GameWindowTracker>>>();
  telemetry::DiagnosticsProbes probes;
  probes.reader = [] { return reader_health_values(memreader::read_diagnostics()); };
  probes.game_window = [finder] {
    telemetry::GameWindowValues v;
    // Filled before the window is looked up, so a report still lists the game's processes when
    // there is no tracker.
    v.pids = memreader::find_game_process_ids();
    finder->with([&](std::shared_ptr<overlay::GameWindowTracker>& tracker) {
      // A failed attempt leaves the slot empty, and the next report tries again.
      if (!tracker) tracker = overlay::make_system_game_window_tracker(&memreader::find_game_process_ids);
      if (!tracker) return;
      const overlay::GameWindowInfo info = tracker->read_game_window_info();
      v.hwnd = info.hwnd;
      v.uwp = info.has_render_child != 0;
      // Without a client rectangle `rect` keeps its default value.
      if (const auto& r = info.client_rect) v.rect = {r->x, r->y, r->width, r->height};
      v.fullscreen = info.fullscreen != 0;
      v.foreground = info.foreground != 0;
      v.minimised = info.minimised != 0;
    });
    return v;
  };
  return probes;
}

std::function<void(DiagnosticsReport)> diagnostics_sender(runtime::RuntimeHandle runtime) {
  // Made once for each sender, so all reports sent through it reuse the same window finder.
  const telemetry::DiagnosticsProbes probes = system_diagnostics_probes();
  return [runtime, probes](DiagnosticsReport report) {
    // Gathering and sending may block, so they run on the blocking pool and the caller goes on at
    // once. The job owns its report.
    asio::post(runtime.blocking_pool(), [report = std::move(report), probes] {
      telemetry::watchdog_diag_report_blocking(report.message, report.details, probes, report.key);
    });
  };
}

std::function<CycleInputs()> system_cycle_inputs(std::shared_ptr<SystemBattleReader> reader) {
  return [reader] {
    CycleInputs in;
    in.numpad6_down = platform::is_key_down(platform::kVkNumpad6);
    // The foreground is asked for only while the key is down.
    in.game_foreground = in.numpad6_down && reader && reader->game_foreground();
    return in;
  };
}

// Called once on the main worker thread. The overlay-dependent parts are optional, but h.overlay,
// h.reader and h.actions are used by the action loop for as long as it runs.
void start_main_tasks(const runtime::RuntimeHandle& rt, const MainWorkerHandover& h) {
  rt.spawn([ports = startup_ports(h.gui, h.settings, h.active, h.tray)]() { return startup_task(ports); });
  if (h.overlay_handle) {
    try {
      // The lambda copies the handle, the settings and the timer out of `h`, so the detached
      // thread does not depend on the handover record.
      spawn_thread("fast-ears", [handle = *h.overlay_handle, settings = h.settings, timer = h.timer_resolution] {
        fast_ears_thread(handle, settings, [] { return ears::poll_tracked_control(); }, timer);
      }).detach();
    } catch (const Fault&) {
      log::warn("the thread fast-ears could not be started");  // the rest still starts
    }
  }
  // "fast-target" and "fast-markers"; a thread that cannot be started is left out.
  if (h.start_overlay_workers) h.start_overlay_workers();
  BattleTaskContext ctx;
  ctx.runtime = rt;
  ctx.overlay = h.overlay;
  ctx.reader = h.reader;
  ctx.inputs = h.inputs;
  ctx.fetch_stats = h.fetch_stats;
  // ctx.ports holds raw pointers; ctx.overlay and ctx.reader, set above, own the same objects and
  // travel with them into the task. Dropping those two would leave the ports dangling once the
  // other owners are gone.
  ctx.ports.overlay = h.overlay.get();
  ctx.ports.reader = h.reader.get();
  ctx.ports.gui = h.gui;
  ctx.ports.saved = h.saved;
  ctx.ports.saved_key = h.saved_key;
  ctx.ports.active_flag = h.active;
  ctx.ports.actions = h.actions;
  ctx.ports.settings = h.settings;
  ctx.ports.store_balance = balance_store(h.settings);
  // The fallback passes no path, so it writes through the default settings overload.
  ctx.ports.store_identity = h.store_identity ? h.store_identity : identity_store(h.settings);
  ctx.ports.send_report = diagnostics_sender(rt);
  ctx.ports.game_version_notice =
      game_version_notice(h.game_version_unsupported, h.gui, h.settings, [tray = h.tray](std::string_view t, std::string_view x) {
        if (tray) tray_show_balloon(*tray, t, x);
      });
  if (h.voice) {
    const voice::VoiceClient client = *h.voice;
    // The battle session and the hotkey task must share this one record to see the same active
    // account, so a new one is made here if the handover brings none.
    auto account = h.voice_account ? h.voice_account
                                   : std::make_shared<Locked<std::optional<VoiceActiveAccountRecord>>>();
    ctx.ports.voice.send = [client](voice::VoiceCommand c) { client.send(std::move(c)); };
    ctx.ports.voice.in_private_room = [client] { return client.is_active(); };
    ctx.ports.voice.active_account = account;
    // Without a probe the hotkey task is told that the game is not in front.
    auto foreground = h.game_foreground ? h.game_foreground : std::function<bool()>([] { return false; });
    rt.spawn([client, overlay = h.overlay_handle, settings = h.settings, account, foreground]() {
      return voice_hotkey_task(client, overlay, settings, account, foreground);
    });
  }
  // `mutable` lets the lambda move its context into the task; it is therefore good for a single
  // run.
  rt.spawn([ctx]() mutable { return battle_session_task(std::move(ctx)); });

  ActionPorts ports;
  ports.gui = h.gui;
  // Raw pointers again: the job posted below captures h.overlay and h.reader to keep both objects
  // alive while the loop runs.
  ports.overlay = h.overlay.get();
  ports.reader = h.reader.get();
  ports.saved = h.saved;
  ports.saved_key = h.saved_key;
  ports.set_clipboard = [](const std::string& t) { return platform::clipboard_set_text(t); };
  ports.beep = [] { platform::message_beep_simple(); };
  ports.reset_stats_cache = [] { reset_battle_cache(); };
  // The loop waits on its channel, so it lives on a blocking thread of its own.
  asio::post(rt.blocking_pool(), [ports, actions = h.actions, keep = h.overlay, reader = h.reader] {
    // `actions` is dereferenced without a check, so the handover must supply a channel.
    run_action_loop(ports, *actions);
  });
}

// The record moves into a shared pointer held by the thread, so the caller may return at once.
// handover.runtime must be set, since the thread dereferences it first.
void start_main_worker(MainWorkerHandover handover) {
  auto h = std::make_shared<MainWorkerHandover>(std::move(handover));
  spawn_thread("main-worker", [h] {
    start_main_tasks(h->runtime->handle(), *h);
    // The block stays pending for good; the runtime lives as long as the process.
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    // Nothing notifies this condition variable; the loop sends the thread back to sleep after a
    // spurious wake-up, so `h` and the runtime it holds are not released.
    for (;;) never.wait(lock);
  }).detach();
}

}  // namespace kestrom::app
