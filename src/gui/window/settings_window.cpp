/*
 * Holds the settings window's state and the work it does each frame besides drawing its pages.
 * logic() drives it: it sets up the native window, answers tray and close requests, makes
 * textures, drains the channel that background work fills, and then handles notifications,
 * searches and timers. Settings are read in short locked calls and acted on after the lock is
 * released. The host and the texture maker arrive through attach(), and steps that need one return
 * early while it is missing.
 */
#include "gui/window/settings_window.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <type_traits>
#include <utility>

#include "assets/assets.h"
#include "common/log.h"
#include "common/text/text.h"
#include "gui/window/cover_download.h"
#include "gui/toolkit/image_decode.h"
#include "gui/window/links.h"
#include "gui/window/messenger_icon.h"
#include "gui/tabs/tab_pages.h"
#include "gui/window/update_side.h"
#include "installer/installer.h"
#include "platform/files/paths.h"
#include "platform/process/threads.h"

namespace kestrom::gui {

namespace {

using namespace std::chrono_literals;
using theme::Rgba;

constexpr Rgba kGreen{52, 211, 153, 255};
constexpr Rgba kRed{248, 113, 113, 255};
constexpr Rgba kSoftGreen{108, 168, 132, 255};
constexpr Rgba kSoftRed{218, 114, 114, 255};

std::string failed(std::string_view text) { return "\u2717 " + std::string(text); }

std::string str(std::string_view s) { return std::string(s); }

// What a finished cluster check could not do, for the log ("" when nothing failed): no
// cluster at all, or hosts whose names did not resolve.
std::string cluster_check_failure_line(const ClusterSnapshot& snapshot) {
  if (snapshot.clusters.empty()) return "Cluster check (" + snapshot.region + "): no game host could be resolved";
  std::string unresolved;
  for (const GameCluster& c : snapshot.clusters) {
    // A blocked cluster without addresses is not a failure, so only open clusters that did not
    // resolve are listed.
    if (!c.addresses.empty() || c.blocked) continue;
    unresolved += unresolved.empty() ? "" : ", ";
    unresolved += c.host;
  }
  return unresolved.empty() ? std::string() : "Cluster check (" + snapshot.region + "): not resolved: " + unresolved;
}

// Premultiplied pictures (the flags, the messenger icon) to the straight alpha the painter
// blends with.
std::vector<std::uint8_t> unpremultiply(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> out(rgba.begin(), rgba.end());
  // The i + 3 bound keeps the loop to whole pixels; stray bytes at the end would be copied
  // unchanged.
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const theme::Rgba s = theme::to_straight({out[i], out[i + 1], out[i + 2], out[i + 3]});
    out[i] = s.r;
    out[i + 1] = s.g;
    out[i + 2] = s.b;
    out[i + 3] = s.a;
  }
  return out;
}

}  // namespace

// Numbers outside 1 to 4 fall back to the overlay tab, so 0 and 9 both give kTabOverlay.
ActiveTab shown_tab(ActiveTab tab) { return (tab >= 1 && tab <= 4) ? tab : kTabOverlay; }

bool has_just_updated_flag(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return text::ascii_iequals(a, "--just-updated"); });
}

// The selected cluster wins even when it is blocked or has no ping. An empty or unknown id falls
// through to the open cluster with the lowest ping, and null means there is none. The pointer
// leads into `clusters`, so it must not be kept past a change of that vector.
const GameCluster* sidebar_cluster(const std::vector<GameCluster>& clusters, std::string_view selected) {
  if (!selected.empty()) {
    for (const auto& c : clusters) {
      if (c.id == selected) return &c;
    }
  }
  const GameCluster* best = nullptr;
  std::uint64_t best_ping = 0;
  for (const auto& c : clusters) {
    if (c.blocked) continue;
    // An unmeasured ping counts as the largest number, so such a cluster is picked only when no
    // open one has a measurement. The strict comparison keeps the first of equals: pings of none,
    // 40, 25, 25 pick the third cluster.
    const std::uint64_t ping = c.ping_ms ? *c.ping_ms : std::numeric_limits<std::uint64_t>::max();
    if (!best || ping < best_ping) {
      best = &c;
      best_ping = ping;
    }
  }
  return best;
}

std::optional<std::string> cluster_ping_text(const std::vector<GameCluster>& clusters, std::string_view selected) {
  const GameCluster* c = sidebar_cluster(clusters, selected);
  if (!c || !c->ping_ms) return std::nullopt;
  return std::to_string(*c->ping_ms) + "ms";
}

// log_ is built from deps_, and members are initialised in the order of their declaration, so
// deps_ has to stay declared ahead of log_. The steps in the body depend on each other too: the
// jobs need sender_ and soundpack_context_, and the update check is handed a window that already
// has its channel.
SettingsWindowApp::SettingsWindowApp(SettingsWindowDeps deps)
    : deps_(std::move(deps)), log_(WindowLog::kCapacity, deps_.clock_text) {
  clock_ = deps_.clock ? deps_.clock : Clock::real();
  // With no record from the caller the window makes its own from the defaults, so the rest of the
  // class can use deps_.settings without a null check.
  if (!deps_.settings) deps_.settings = settings::make_shared_settings(settings::AppConfig::defaults());
  // 1. The channel; the window keeps both ends.
  auto [sender, receiver] = make_gui_event_channel();
  sender_ = std::move(sender);
  receiver_ = std::move(receiver);
  // 2. The language.
  const i18n::UiLanguage language =
      deps_.settings->with([&](const settings::AppConfig& c) { return i18n::parse_language(c.language); });
  // 3. The window's own update check (after 400 ms); the program's ticker checks again later.
  start_delayed_update_check(*this);
  const i18n::Texts& texts = i18n::texts(language);
  // 4.-6. The first lines and, after an update, the banner.
  const bool just_updated = has_just_updated_flag(deps_.args);
  log_.push("Kestrom Overlay " + str(kWindowVersion) + " ready.");
  if (just_updated) {
    const std::string line = str(texts.upd_updated_to) + " " + str(kWindowVersion);
    log_.push(line);
    banner_ = NotificationBanner{str(texts.upd_installed), line, kGreen, clock_->now()};
  }
  // 7.
  autostart_enabled = deps_.autostart_enabled ? *deps_.autostart_enabled : installer::autostart_is_enabled();
  // A value in the dependencies overrides the installer's answer, as with autostart above.
  installed_ = deps_.running_from_install_dir ? *deps_.running_from_install_dir
                                              : installer::installer_is_running_from_install_dir();
  // The sound packs' files lie beside config.json.
  if (deps_.soundpacks.context) {
    soundpack_context_ = *deps_.soundpacks.context;
  } else {
    soundpack_context_ = soundpacks::Context::standard();
    // Derived from the path settings are really saved to, so a config_path given by the caller
    // moves the sound pack folder with it.
    soundpack_context_.data_dir = soundpacks::soundpacks_data_dir_for(settings_target().path());
  }
  soundpack_jobs = deps_.soundpack_jobs;
  if (!soundpack_jobs) {
    soundpack_jobs = make_soundpack_jobs(SoundPackJobLinks{deps_.runtime, sender_, deps_.repaint, deps_.settings,
                                                           soundpack_context_, deps_.soundpacks.catalog});
  }
  // The studio's services (tests replace ports afterwards).
  fill_studio_ports(*this);
  if (deps_.on_created) deps_.on_created(sender_);
}

// Textures are destroyed through the maker that attach() stored, so it has to outlive this object.
// flags_ holds copies of ids that are also in texture_slots_ and must not be destroyed a second
// time.
SettingsWindowApp::~SettingsWindowApp() {
  if (textures_) {
    for (const auto& [name, texture] : texture_slots_) textures_->destroy(texture);
    for (const auto& [key, texture] : soundpacks.covers) textures_->destroy(texture);
    if (soundpacks.publish_cover_texture) textures_->destroy(*soundpacks.publish_cover_texture);
    clans.emoji_textures.destroy_all(textures_);
  }
}

void SettingsWindowApp::attach(WindowHost* host, TextureMaker* textures) {
  host_ = host;
  textures_ = textures;
}

SettingsTarget SettingsWindowApp::settings_target() const {
  // The overlay goes in as a plain pointer, so the target must not outlive the overlay held by
  // deps_.
  return SettingsTarget{deps_.settings, deps_.config_path, deps_.overlay.get()};
}

void SettingsWindowApp::request_repaint_after(std::chrono::nanoseconds delay) const {
  if (deps_.repaint) deps_.repaint->request_gui_repaint_after(delay);
}

void SettingsWindowApp::request_repaint() const { request_gui_repaint(deps_.repaint); }

// Fixed slots are searched first, then the pack covers: "sp_cover_abc" looks up the cover stored
// under "abc". No value means the texture has not been made, or could not be.
std::optional<ImTextureID> SettingsWindowApp::texture(std::string_view name) const {
  if (auto it = texture_slots_.find(name); it != texture_slots_.end()) return it->second;
  constexpr std::string_view cover_prefix = "sp_cover_";
  if (name.starts_with(cover_prefix)) {
    if (auto it = soundpacks.covers.find(std::string(name.substr(cover_prefix.size()))); it != soundpacks.covers.end())
      return it->second;
  }
  return std::nullopt;
}

// ---- Log, notifications, helpers ----

void SettingsWindowApp::show_notification(std::string_view title, std::string_view text, Rgba colour) {
  log_.push("\U0001F514 " + str(title) + ": " + str(text));
  // There is one banner, so a newer notification replaces the one on show.
  banner_ = NotificationBanner{str(title), str(text), colour, clock_->now()};
  if (deps_.tray_balloon) deps_.tray_balloon(title, text);
  request_repaint();
}

void SettingsWindowApp::notify(std::string_view title, std::string_view text, Rgba colour) {
  if (deps_.battle_active && deps_.battle_active->load()) {
    // The same title and text are held once, whatever the colour, so a message repeated during a
    // long battle does not pile up. The first one's colour is kept.
    for (const auto& held : deferred_) {
      if (held.title == title && held.text == text) return;
    }
    log_.push("\U0001F514 (deferred until hangar) " + str(title) + ": " + str(text));
    deferred_.push_back({str(title), str(text), colour});
    return;
  }
  show_notification(title, text, colour);
}

bool SettingsWindowApp::debug_log_enabled() const {
  // The flag is looked at first, so while it is off neither the check nor the settings lock costs
  // anything.
  if (!deps_.debug_log_flag || !deps_.debug_log_flag->load()) return false;
  if (deps_.debug_log_check) return deps_.debug_log_check();
  return deps_.settings->with([](const settings::AppConfig& c) { return settings::debug_log_gate_check(c); });
}

void SettingsWindowApp::bring_window_to_front(bool topmost) {
  // Set even without a host: logic() reads it later in the same frame to decide whether to raise
  // the window over a running battle.
  raise_requested_ = true;
  if (!host_) return;
  // Both values are copied out in one lock hold, and the native window is raised only after the
  // lock is released.
  const auto [always_on_top, exclude] = deps_.settings->with([](const settings::AppConfig& c) {
    return std::pair{c.window_always_on_top, c.hide_gui_from_capture};
  });
  raise_window(topmost || always_on_top, exclude);
}

void SettingsWindowApp::set_window_level(bool always_on_top) {
  if (!host_) return;
  if (always_on_top) {
    const bool exclude = deps_.settings->with([](const settings::AppConfig& c) { return c.hide_gui_from_capture; });
    raise_window(true, exclude);
  } else {
    host_->drop_topmost();
    // Cleared together with the drop, so logic() does not drop the window again after a battle.
    topmost_applied_ = false;
  }
}

CaptureExclusion SettingsWindowApp::set_capture_exclusion(bool hide) {
  if (!host_ || window_handle == 0) return CaptureExclusion::failed;  // the window is not found yet
  return host_->set_capture_excluded(hide);
}

void SettingsWindowApp::raise_window(bool topmost, bool exclude) {
  if (!host_) return;
  host_->raise(topmost, exclude);
  // A raise without topmost leaves the flag alone. It is cleared only where drop_topmost is
  // called, so it remembers that there is something to undo.
  if (topmost) topmost_applied_ = true;
}

// `copy` and `ticket` come from a caller that has already stored the new language in the shared
// record, so nothing is written to the record here. The change is announced first, and then the
// texts that the window keeps as finished strings are refreshed or dropped.
void SettingsWindowApp::language_changed(i18n::UiLanguage language, const settings::AppConfig& copy,
                                         std::uint64_t ticket) {
  announce_settings(settings_target(), copy, ticket);
  // Status lines worded in the old language: the update line is worded anew, the others go
  // (a studio line kept by key stays: each frame words it).
  const i18n::Texts& texts = i18n::texts(language);
  if (latest_update) {
    update_status.text = str(texts.upd_new_available_title) + ": " + latest_update->version;
  } else {
    update_status.text.clear();
  }
  system.diag_status.reset();
  cluster_status.reset();
  soundpacks.banner.reset();
  soundpacks.banner_shown.reset();
  if (studio.status && !studio.status->line.key) studio.status.reset();
  // A clip the studio plays stops, as on leaving its tab (the recorder and the catalogue's
  // preview go on).
  if (studio.ports.playing && studio.ports.playing() && studio.ports.stop_playback) studio.ports.stop_playback();
  if (deps_.register_display_name) deps_.register_display_name(language);
  if (host_) host_->set_title(str(i18n::texts(language).app_window_title) + " " + str(kWindowVersion));
  request_repaint();
}

// ---- Consent ----

bool SettingsWindowApp::consent_dialog_wanted() const {
  // A mandatory update comes before the question: while its lock is on, the dialog is held back
  // and the answer stays open.
  if (!installed_ || mandatory_lock) return false;
  return !deps_.settings->with([](const settings::AppConfig& c) { return c.telemetry_consent_asked; });
}

void SettingsWindowApp::answer_consent(bool allow) {
  std::uint64_t ticket = 0;
  const settings::AppConfig written = deps_.settings->with([&](settings::AppConfig& c) {
    // Marked as asked for a refusal too, otherwise the dialog would come back. Both fields change
    // in one lock hold, so no reader sees the question answered with the old choice.
    c.telemetry_consent_asked = true;
    c.telemetry_enabled = allow;
    ticket = settings::take_save_ticket();
    return c;
  });
  // The overlay has nothing to show of this choice.
  SettingsTarget target = settings_target();
  target.overlay = nullptr;
  announce_settings(target, written, ticket);
  // Called for either answer, and after the announcement, so the published snapshot already
  // carries the new choice.
  if (deps_.resend_pending_crash) deps_.resend_pending_crash();
}

// ---- Background events ----

void SettingsWindowApp::drain_gui_events() {
  while (auto event = receiver_.try_recv()) handle_event(std::move(*event));
}

// Runs on the window's thread, so the window's own state is changed here without a lock. The event
// is taken by value, which lets the branches move large payloads such as samples out of it.
void SettingsWindowApp::handle_event(GuiEvent event) {
  const i18n::UiLanguage language = current_language(deps_.settings);
  // The branch is chosen at compile time for each event type. A type added to the variant without
  // a branch here still compiles, and its events are then dropped without a word.
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, events::Log>) {
          log_.push(e.text, e.in_file);
        } else if constexpr (std::is_same_v<E, events::UpdateStatus>) {
          update_status = StatusLine{std::move(e.text), Rgba{e.colour[0], e.colour[1], e.colour[2], e.colour[3]}};
        } else if constexpr (std::is_same_v<E, events::Refresh>) {
          // The frame it caused redraws the window.
        } else if constexpr (std::is_same_v<E, events::UpdateInfo>) {
          handle_update_info(*this, e.info);
        } else if constexpr (std::is_same_v<E, events::UpdateFailed>) {
          handle_update_failed(*this, e);
        } else if constexpr (std::is_same_v<E, events::UpdateProgress>) {
          handle_update_progress(*this, e);
        } else if constexpr (std::is_same_v<E, events::DiagnosticsSent>) {
          // Cleared before the outcome is looked at, so a failed report ends the sending state as
          // well.
          system.diag_sending = false;
          if (!e.error) {
            system.diag_status = StatusLine{str(i18n::texts(language).sys_diag_sent), kGreen};
          } else {
            log_.push("Diagnostic report not sent: " + *e.error);
            system.diag_status = StatusLine{failed(*e.error), kRed};
          }
        } else if constexpr (std::is_same_v<E, events::ClanSearchResult>) {
          // Only the latest search may log its failure; the reply to an older one is passed on
          // without a log line. This has to come before the move below, which gives the event
          // away.
          if (!e.result && e.request_id == clans.search_generation) {
            log_.push("Clan search for \"" + e.query + "\" failed: " + e.result.error());
          }
          handle_clan_search_result(clans, std::move(e));
        } else if constexpr (std::is_same_v<E, events::ClusterCheckResult>) {
          // The same rule as for searches: a check from an older generation logs nothing, and the
          // line is built before the snapshot is moved.
          if (e.generation == cluster_check_generation) {
            if (const std::string line = cluster_check_failure_line(e.snapshot); !line.empty()) log_.push(line);
          }
          handle_cluster_check_result(*this, std::move(e));
        } else if constexpr (std::is_same_v<E, events::ClusterApplyResult>) {
          handle_cluster_apply_result(*this, std::move(e));
        } else if constexpr (std::is_same_v<E, events::UninstallNetworkDone>) {
          finish_uninstall(*this, e);
        } else if constexpr (std::is_same_v<E, events::SoundPackCatalog> ||
                             std::is_same_v<E, events::SoundPackOperationDone> ||
                             std::is_same_v<E, events::SoundPackPreviewFetched> ||
                             std::is_same_v<E, events::SoundPackRated> ||
                             std::is_same_v<E, events::SoundPackCodeRedeemed> ||
                             std::is_same_v<E, events::SoundPackPublished> ||
                             std::is_same_v<E, events::PublishClanSuggestions> ||
                             std::is_same_v<E, events::SoundPackStatusReady> ||
                             std::is_same_v<E, events::SoundPackRevocationDone>) {
          on_soundpack_event(*this, std::move(e));
        } else if constexpr (std::is_same_v<E, events::StudioExportDone>) {
          if (e.result) {
            log_.push(*e.result);
            studio::StudioStatusText line =
                e.line.empty() ? studio::StudioStatusText::worded(*e.result) : std::move(e.line);
            // The mark goes into the lead and not into the wording, so a line kept by key can
            // still be worded in another language and keep its tick.
            line.lead = "\u2713 " + line.lead;
            studio.status = StudioStatusLine{std::move(line), kSoftGreen};
          } else {
            log_.push("Studio export error: " + e.result.error());
            studio.status = StudioStatusLine{studio::StudioStatusText::worded(failed(e.result.error())), kSoftRed};
          }
        } else if constexpr (std::is_same_v<E, events::VoiceClipReady>) {
          studio.generating = false;
          if (e.result) {
            // A clip that was made can still fail to be stored, so the two failures are logged
            // with different words.
            if (auto saved = studio_speech_clip(studio, std::move(*e.result), e.event_id, e.slot, e.fill, language); !saved) {
              log_.push("Studio voice clip not kept: " + saved.error().message);
              studio.status = StudioStatusLine{studio::StudioStatusText::worded(failed(saved.error().message)), kSoftRed};
            } else {
              studio.status =
                  StudioStatusLine{studio::StudioStatusText::keyed(&i18n::Texts::studio_voice_clip_made), kSoftGreen};
            }
          } else {
            log_.push("Studio voice clip error: " + e.result.error());
            studio.status = StudioStatusLine{studio::StudioStatusText::worded(failed(e.result.error())), kSoftRed};
          }
        } else if constexpr (std::is_same_v<E, events::CoverLoaded>) {
          // Without a texture maker the cover is dropped. The return leaves only this visitor, and
          // the draining of further events goes on.
          if (!textures_) return;
          const auto made = textures_->create(static_cast<int>(e.width), static_cast<int>(e.height), e.rgba, true);
          if (!made) return;
          // The new texture already exists at this point, so a failed creation leaves the old
          // cover in place. The old one is destroyed before its id is overwritten, or it would
          // leak.
          if (auto it = soundpacks.covers.find(e.pack_key); it != soundpacks.covers.end()) {
            textures_->destroy(it->second);
            it->second = *made;
          } else {
            soundpacks.covers.emplace(e.pack_key, *made);
          }
        } else if constexpr (std::is_same_v<E, events::YtDlpReady>) {
          // Both busy marks end here whatever the result, since the studio and its slicer each
          // keep their own.
          studio.yt_dlp_downloading = false;
          studio.slicer.module_busy = false;
          if (e.result) {
            // The download's own message carries the size and the checked digest.
            studio.status = StudioStatusLine{
                !e.result->empty() ? studio::StudioStatusText::worded(*e.result)
                                   : studio::StudioStatusText::keyed(&i18n::Texts::studio_yt_dlp_installed),
                kSoftGreen};
          } else {
            log_.push("yt-dlp download error: " + e.result.error());
            studio.status = StudioStatusLine{studio::StudioStatusText::worded(failed(e.result.error())), kSoftRed};
          }
        } else if constexpr (std::is_same_v<E, events::VideoAudioLoaded>) {
          studio.video_job_running = false;
          studio.slicer.video_busy = false;
          if (e.result) {
            // Rounded to the nearest second: 12.6 shows as 13 s and 12.4 as 12 s.
            const long seconds = static_cast<long>(e.result->duration_seconds + 0.5);
            studio_slicer_audio(studio.slicer, std::move(e.result->samples), e.result->sample_rate);
            studio.status = StudioStatusLine{
                studio::StudioStatusText::keyed(&i18n::Texts::studio_audio_loaded, {}, std::to_string(seconds) + " s"),
                kSoftGreen};
          } else {
            log_.push("Video audio error: " + e.result.error());
            studio.status = StudioStatusLine{studio::StudioStatusText::worded(failed(e.result.error())), kSoftRed};
          }
        }
      },
      event);
}

// ---- Per-frame logic ----

void SettingsWindowApp::style_native_window() {
  // Takes effect once. While the host has no handle yet, window_handle stays 0 and the next frame
  // tries again.
  if (window_handle != 0 || !host_) return;
  // The shell's own handle: enumerating the thread's windows could find its input-method
  // window first.
  const std::uintptr_t handle = host_->native_handle();
  if (handle == 0) return;
  host_->style_frame();
  window_handle = handle;
  if (deps_.window_found) deps_.window_found(handle);
}

void SettingsWindowApp::keep_alive() {
  // A window whose handle is not known yet counts as awake, so frames keep coming until
  // style_native_window finds it. Once it is known, a hidden or minimised window asks for no
  // frames here.
  const bool awake = window_handle == 0 || (host_ && host_->visible() && !host_->minimised());
  if (!awake) return;
  const bool game = deps_.overlay && deps_.overlay->is_game_foreground();
  // With the game in front the window redraws every 2.5 seconds instead of twice a second, which
  // leaves more time to the game.
  request_repaint_after(game ? std::chrono::milliseconds(2500) : std::chrono::milliseconds(500));
}

void SettingsWindowApp::apply_streamer_mode() {
  const bool wanted = deps_.settings->with([](const settings::AppConfig& c) { return c.hide_gui_from_capture; });
  // Waits for the handle as well as for a change of the setting, so a hidden state saved earlier
  // is applied as soon as the window is found.
  if (wanted == applied_streamer_mode || window_handle == 0 || !host_) return;
  const CaptureExclusion outcome = host_->set_capture_excluded(wanted);
  // An unsupported outcome counts as settled. Only a failed call leaves the old value, and the
  // mismatch brings the next frame back here.
  if (outcome != CaptureExclusion::failed) applied_streamer_mode = wanted;
  // A saved hidden state that could not be applied is shown on the System tab.
  const i18n::UiLanguage language = current_language(deps_.settings);
  if (outcome == CaptureExclusion::applied) {
    system.capture_status.reset();
  } else if (wanted) {
    const KeyedStatus shown{.key = capture_failure_key(outcome == CaptureExclusion::unsupported, true),
                            .lead = "\u2717 ",
                            .colour = kSoftRed};
    // Tried again every frame until it works: one log line per change of what is shown.
    if (!system.capture_status || system.capture_status->key != shown.key) log_.push("Streamer mode: " + str(i18n::texts(language).*shown.key));
    system.capture_status = shown;
  }
}

void SettingsWindowApp::take_show_requests() {
  if (!deps_.take_tray_signal) return;
  // Empties the waiting signals in one frame. 0 shows the window, and any other value ends the
  // program.
  while (auto signal = deps_.take_tray_signal()) {
    if (*signal == 0) {
      bring_window_to_front(false);
    } else {
      if (deps_.exit_program) deps_.exit_program();
      // Reached only where the exit path returns (no process to end): the window closes.
      exiting_ = true;
      // exiting_ is set before this request, so handle_close_request lets it through instead of
      // sending the window to the tray.
      if (host_) host_->request_close();
    }
  }
}

void SettingsWindowApp::handle_close_request() {
  if (!host_ || !host_->close_requested() || exiting_) return;
  // The mandatory-update lock keeps the window: its close button does nothing.
  if (mandatory_lock) {
    host_->cancel_close();
    return;
  }
  const bool to_tray = deps_.settings->with([](const settings::AppConfig& c) { return c.minimize_to_tray_on_close; });
  if (to_tray) {
    host_->cancel_close();
    // Hiding needs a tray icon to bring the window back. With no port to ask, the icon is taken to
    // be there.
    if (!deps_.tray_icon_shown || deps_.tray_icon_shown()) {
      host_->hide();
    } else {
      host_->minimise();  // a hidden window could not be brought back
    }
    return;
  }
  // The request stays: the run loop ends after this frame unless the exit path ends the
  // process first.
  if (deps_.exit_program) deps_.exit_program();
}

// Runs every frame, but each name is settled once: a success is kept in texture_slots_ and a
// refused creation in texture_failed_, and both stop further attempts.
void SettingsWindowApp::make_textures() {
  if (!textures_) return;
  auto make = [&](const std::string& name, int w, int h, std::span<const std::uint8_t> rgba, bool linear) {
    if (texture_slots_.contains(name) || texture_failed_.contains(name)) return;
    if (auto t = textures_->create(w, h, rgba, linear)) {
      texture_slots_.emplace(name, *t);
    } else {
      texture_failed_.insert(name);
    }
  };
  // The program's own pictures; one that does not decode leaves its slot empty and is
  // tried again on the next frame.
  auto make_png = [&](const std::string& name, std::span<const std::uint8_t> png) {
    if (texture_slots_.contains(name) || texture_failed_.contains(name)) return;
    auto image = decode_image(png);
    // Nothing is recorded here, unlike a creation that fails inside make, which is not tried
    // again.
    if (!image) return;
    make(name, image->width, image->height, image->rgba, true);
  };
  make_png("app_logo", assets::logo_png());
  make_png("bg_watermark", assets::watermark_png());
  // One flag stands for the three: they are made in one call, and each name then lands in one of
  // the two sets.
  if (!texture_slots_.contains("flag_uk") && !texture_failed_.contains("flag_uk")) {
    const FlagTextures made = make_flag_textures(*textures_);
    const std::pair<const char*, std::optional<ImTextureID>> flags[] = {
        {"flag_uk", made.uk}, {"flag_en", made.en}, {"flag_ru", made.ru}};
    for (const auto& [name, t] : flags) {
      if (t) {
        texture_slots_.emplace(name, *t);
      } else {
        texture_failed_.insert(name);
      }
    }
  }
  if (!texture_slots_.contains("telegram_icon")) {
    const i18n::RoundIcon icon = i18n::render_round_icon();
    make("telegram_icon", i18n::RoundIcon::size, i18n::RoundIcon::size, unpremultiply(icon.rgba), true);
  }
  // Copied anew each frame, and a flag that could not be made stays without a value, so whoever
  // draws it has to check.
  flags_.uk = texture("flag_uk");
  flags_.en = texture("flag_en");
  flags_.ru = texture("flag_ru");
}

void SettingsWindowApp::deliver_deferred() {
  std::vector<DeferredNotification> held;
  // The list is emptied before anything is shown. Each call replaces the banner, so with several
  // held messages the last one stays in it, while the log and the tray balloon get them all.
  held.swap(deferred_);
  for (const auto& n : held) show_notification(n.title, n.text, n.colour);
}

void SettingsWindowApp::run_timers() {
  const auto now_time = clock_->now();
  // Due actions are moved out and erased first and run after the loop, because an action may add
  // or remove timers and would otherwise upset the iteration.
  std::vector<std::function<void(SettingsWindowApp&)>> due;
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->second.first <= now_time) {
      due.push_back(std::move(it->second.second));
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
  // Remaining timers are polled and not waited for exactly, so one may fire about 100 ms after its
  // time.
  if (!timers.empty()) request_repaint_after(100ms);
  for (auto& action : due) {
    if (action) action(*this);
  }
}

// The order matters. The native handle is looked for first because the capture step needs it, and
// tray signals come before the close request because an exit from the tray ends in one. Textures
// are made before events are drained, and notifications held during a battle come after the events
// of the same frame.
void SettingsWindowApp::logic() {
  // Cleared at the start, so further down it tells whether this frame asked for the window,
  // through the tray, the first raise or an event.
  raise_requested_ = false;
  style_native_window();
  keep_alive();
  apply_streamer_mode();
  take_show_requests();
  handle_close_request();
  if (!first_frame_done) {
    theme::apply_style();
    const i18n::UiLanguage language = current_language(deps_.settings);
    if (host_) host_->set_title(str(i18n::texts(language).app_window_title) + " " + str(kWindowVersion));
    first_frame_done = true;
  }
  make_textures();
  if (!first_raise_done) {
    // Used up even when the window is hidden, so one that starts in the tray does not jump forward
    // when it is shown later.
    first_raise_done = true;
    if (host_ && host_->visible()) bring_window_to_front(false);
  }
  drain_gui_events();
  if (host_) {
    // Files dropped onto the window go to the studio while its page shows; elsewhere they are ignored.
    const auto files = host_->take_dropped_files();
    if (shown_tab(active_tab) == kTabSoundPacks)
      for (const auto& f : files) studio.dropped.push_back(platform::path_from_utf8(f));
  }
  if (deps_.battle_active && deps_.battle_active->load()) {
    if (raise_requested_ && host_) {
      const bool exclude = deps_.settings->with([](const settings::AppConfig& c) { return c.hide_gui_from_capture; });
      // During a battle the window is raised as topmost whatever the setting says, since it has to
      // come up over the game.
      raise_window(true, exclude);
    }
  } else {
    // In front of the game only while the battle ran.
    if (topmost_applied_ && host_) {
      const bool keep = deps_.settings->with([](const settings::AppConfig& c) { return c.window_always_on_top; });
      // A user who wants the window always on top keeps it there, and the flag stays set, so
      // switching the setting off later still leads to the drop.
      if (!keep) {
        host_->drop_topmost();
        topmost_applied_ = false;
      }
    }
    // Reached in every frame without a battle, where the held list is usually empty and nothing
    // happens. The first frame after a battle shows what notify held back.
    deliver_deferred();
    apply_deferred_mandatory_lock(*this);
  }
  clan_search_tick(*this);
  publish_clan_tick(*this);
  run_timers();
}

}  // namespace kestrom::gui
