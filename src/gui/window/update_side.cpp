/*
 * Runs the window's half of a self-update. The starters set the status line and hand a coroutine
 * to the runtime, or call an injected starter in its place. The coroutines never touch the window:
 * they send events and ask for a repaint, and the handlers turn those events into fields of
 * SettingsWindowApp such as latest_update, update_status, mandatory_lock and mandatory_pending.
 * The two views are redrawn from these fields, and their buttons lead back to the starters. A
 * mandatory build that arrives during a battle waits in mandatory_pending until
 * apply_deferred_mandatory_lock finds the battle over.
 */
#include "gui/window/update_side.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "common/text/fill_text.h"
#include "common/text/text.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/theme/icons.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/pages.h"
#include "gui/theme/widgets.h"
#include "telemetry/sender.h"
#include "updater/update_check.h"
#include "updater/update_download.h"

namespace kestrom::gui {

namespace {

using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

// kInfo marks work under way or an offer, kSuccess an up-to-date answer, kError a failure and
// kIdle the status label before there is any status. The rest belong to the drawing of the two
// views.
constexpr Rgba kInfo{56, 189, 248, 255};
constexpr Rgba kSuccess{52, 211, 153, 255};
constexpr Rgba kError{248, 113, 113, 255};
constexpr Rgba kIdle{108, 168, 132, 255};
constexpr Rgba kTeal{92, 168, 196, 255};
constexpr Rgba kMuted{139, 150, 170, 255};
constexpr Rgba kCardStroke{42, 48, 61, 255};
constexpr Rgba kInset = theme::premul(8, 10, 14, 246);

// Events carry their own colour type instead of the theme's, so the channels are copied one by
// one.
EventColour event_colour(Rgba c) { return {c.r, c.g, c.b, c.a}; }
std::string str(std::string_view s) { return std::string(s); }

// The lambda returns the address by value, so what the tasks receive is their own copy and not a
// reference into the settings.
std::string settings_update_url(const SettingsWindowApp& app) {
  return app.deps().settings->with([](const settings::AppConfig& c) { return c.update_url; });
}

// Without a battle flag the answer is "no battle", so a mandatory build then locks at once.
bool battle_running(const SettingsWindowApp& app) {
  return app.deps().battle_active && app.deps().battle_active->load();
}

// The window is woken only when the event was accepted; after a failed send there would be nothing
// for the extra frame to handle.
void send_and_wake(const GuiEventSender& sender, const RepaintHandle& repaint, GuiEvent event) {
  if (send_gui_event(sender, std::move(event))) request_gui_repaint(repaint);
}

// The lock is no use in a hidden window: it shows the window, whether it comes at once or
// after the battle.
void apply_lock(SettingsWindowApp& app) {
  // Both callers make sure first that no battle runs. The flag is set before the window is shown,
  // so the first frame that appears can already draw the mandatory screen. Repeated calls are
  // harmless to the flag but bring the window forward again.
  app.mandatory_lock = true;
  if (app.deps().overlay) app.deps().overlay->set_roster_active(false);
  if (app.host() && !app.host()->visible()) app.host()->show();
  app.bring_window_to_front(false);
}

// A framed label on the current row.
void framed_label(std::string_view text, float size, FontFamily family, Rgba colour, Rgba fill, Rgba stroke,
                  float radius, ImVec2 margin) {
  theme::FrameStyle style;
  style.fill = fill;
  style.stroke = {1.0f, stroke};
  style.corner_radius = radius;
  style.margin_left = style.margin_right = margin.x;
  style.margin_top = style.margin_bottom = margin.y;
  theme::frame(style, [&] { findable_label(text, size, family, colour); });
}

// The dark inset boxes of the mandatory screen (the version badge, the changelog).
theme::FrameStyle inset_frame(float margin_x, float margin_y) {
  theme::FrameStyle style;
  style.fill = kInset;
  style.stroke = {1.0f, kCardStroke};
  style.corner_radius = 2.0f;
  style.margin_left = style.margin_right = margin_x;
  style.margin_top = style.margin_bottom = margin_y;
  return style;
}

// A painted button that tests find by its text.
bool painted_button(std::string_view id, std::string_view text, float size, Rgba colour, Rgba fill, Rgba stroke,
                    ImVec2 min_size) {
  // min_size.x is a lower bound: a caption wider than it less 24 widens the button, which keeps 12
  // free on either side of the text. The height is fixed.
  const float w = std::max(min_size.x, theme::text_width(text, FontFamily::semibold, size) + 24.0f);
  const theme::Response r = theme::interact(id, ImVec2(w, min_size.y), text);
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const bool hot = r.hovered;
  // Hovering lightens each channel by 12 and leaves alpha alone: (42, 86, 65) becomes (54, 98,
  // 77). The sum is an int and is capped at 255 before the cast, because 250 + 12 would otherwise
  // wrap round to 6.
  painter->AddRectFilled(r.min, r.max, theme::to_u32(hot ? Rgba{static_cast<std::uint8_t>(std::min(255, fill.r + 12)),
                                                                static_cast<std::uint8_t>(std::min(255, fill.g + 12)),
                                                                static_cast<std::uint8_t>(std::min(255, fill.b + 12)),
                                                                fill.a}
                                                         : fill),
                         3.0f);
  painter->AddRect(r.min, r.max, theme::to_u32(stroke), 3.0f, 0, 1.0f);
  const ImVec2 ts = theme::text_size(text, FontFamily::semibold, size);
  // The centred position is floored to whole pixels so that the glyphs do not start between two of
  // them.
  theme::paint_text(painter,
                    ImVec2(std::floor((r.min.x + r.max.x - ts.x) * 0.5f), std::floor((r.min.y + r.max.y - ts.y) * 0.5f)),
                    text, FontFamily::semibold, size, colour);
  return r.clicked;
}

// Makes the last drawn thing an item that tests can find by `label`.
void findable_last(std::string_view label) {
  // Reads the rectangle of the toolkit's last item, so it has to be called right after the thing
  // it names, before any other item is submitted.
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // The id is hashed from the label and the current id stack. A label that changes, such as the
  // progress text, therefore gets a new id with each new text.
  const ImGuiID id = ImGui::GetID(label.data(), label.data() + label.size());
  ImGui::ItemAdd(rect, id);
  // A string_view need not end in a zero byte, hence the copy before c_str() is handed on.
  const std::string shown(label);
  report_item_label(id, shown.c_str());
}

}  // namespace

// ---- texts ----

std::string update_progress_text(std::uint64_t downloaded, std::uint64_t total) {
  // One MB is 1048576 bytes here: 1572864 of 12582912 gives "1.5 MB / 12.0 MB". Even two largest
  // 64-bit values need 41 characters, so the buffer does not cut the text.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f MB / %.1f MB", static_cast<double>(downloaded) / 1048576.0,
                static_cast<double>(total) / 1048576.0);
  return buffer;
}

// The result is a view into `info`, which must outlive it. Trimming serves the blank test alone;
// the chosen text comes back with its outer spaces. Languages without a case of their own get the
// general changelog.
std::string_view changelog_for(const updater::RemoteVersionInfo& info, i18n::UiLanguage language) {
  switch (language) {
    case i18n::UiLanguage::ukrainian:
      return text::trim(info.changelog_uk).empty() ? std::string_view(info.changelog) : info.changelog_uk;
    case i18n::UiLanguage::english:
      return text::trim(info.changelog_en).empty() ? std::string_view(info.changelog) : info.changelog_en;
    default:
      return info.changelog;
  }
}

// The header with the shown version is tried first. Failing that, whatever precedes the first ": "
// is cut if it contains the product name, which covers a header with another version: "Kestrom
// Overlay 1.2: A; B" gives "A; B" when 1.3 is shown. "Fixed: a crash" has no product name before
// the colon and stays whole.
std::string changelog_body(std::string_view text, std::string_view shown_version) {
  const std::string prefix = "Kestrom Overlay " + str(shown_version) + ": ";
  if (text.starts_with(prefix)) return str(text.substr(prefix.size()));
  const std::size_t colon = text.find(": ");
  if (colon != std::string_view::npos && text.substr(0, colon).find("Kestrom Overlay") != std::string_view::npos) {
    return str(text.substr(colon + 2));
  }
  return str(text);
}

std::vector<std::string> changelog_rows(std::string_view text, std::string_view shown_version) {
  // The pieces below are views into this string, so it has to live until the loop ends; `rows`
  // receives copies.
  const std::string body = changelog_body(text, shown_version);
  std::vector<std::string> rows;
  std::size_t start = 0;
  // For "A.; B...; ;" the pieces trim to "A", "B", an empty one and another empty one, so two rows
  // come out.
  for (;;) {
    const std::size_t end = body.find(';', start);
    // The last piece has no ";" after it, and passing npos as the length takes the rest. When the
    // text ends in ";", start equals the size, which substr accepts and answers with an empty
    // view.
    std::string_view piece = text::trim(std::string_view(body).substr(start, end == std::string::npos ? end : end - start));
    while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
    // Tested after trimming and after the dots are gone, so a piece made of dots alone is dropped
    // too.
    if (!piece.empty()) rows.emplace_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rows;
}

// ---- tasks ----

asio::awaitable<void> updater_check_on_start_task(std::string url, i18n::UiLanguage language, GuiEventSender sender,
                                                  RepaintHandle repaint) {
  // The parameters are taken by value because the coroutine can outlive the call that started it;
  // they live in its frame across each suspension.
  asio::awaitable<updater::CheckResult> check = updater::updater_fetch_version_info(std::move(url), language);
  const updater::CheckResult result = co_await std::move(check);
  // An offer is reported by its event alone. handle_update_info writes the status and the log line
  // for it, so sending them here as well would double them.
  if (const auto* offered = std::get_if<updater::UpdateAvailable>(&result)) {
    send_and_wake(sender, repaint, events::UpdateInfo{offered->info});
    co_return;
  }
  std::string line;
  Rgba colour = kSuccess;
  if (const auto* failed = std::get_if<updater::Failed>(&result)) {
    line = "\u2717 " + failed->text;
    colour = kError;
  } else {
    // Whatever is neither an offer nor a failure counts as "latest", shown with the running
    // version in brackets.
    line = str(i18n::texts(language).upd_latest) + " (" + str(kWindowVersion) + ")";
  }
  // Sent without a wake-up, since the status that follows asks for the repaint and one frame can
  // take in both.
  send_gui_event(sender, events::Log{line});
  send_and_wake(sender, repaint, events::UpdateStatus{line, event_colour(colour)});
}

asio::awaitable<void> updater_delayed_check_task(std::string url, i18n::UiLanguage language, GuiEventSender sender,
                                                 RepaintHandle repaint) {
  {
    // The inner block ends the timer's life before the check begins. If the wait fails,
    // use_awaitable throws out of the coroutine and no check is made.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::milliseconds(400));
    asio::awaitable<void> wait = timer.async_wait(asio::use_awaitable);
    co_await std::move(wait);
  }
  asio::awaitable<updater::CheckResult> check = updater::updater_fetch_version_info(std::move(url), language);
  const updater::CheckResult result = co_await std::move(check);
  const auto* offered = std::get_if<updater::UpdateAvailable>(&result);
  if (!offered) co_return;  // nothing new, or a failure: dropped
  send_and_wake(sender, repaint, events::UpdateInfo{offered->info});
}

// ---- starters ----

void start_update_check(SettingsWindowApp& app) {
  // The status changes to "connecting" on the calling thread before any task starts, so the click
  // shows an effect at once. The task's event replaces that line later.
  const i18n::UiLanguage language = current_language(app.deps().settings);
  const std::string url = settings_update_url(app);
  app.update_status = StatusLine{str(i18n::texts(language).upd_connecting), kInfo};
  app.log().push("Checking for updates...");
  const GuiEventSender sender = app.sender();
  // An injected starter takes precedence over the runtime. It is given the sender but no repaint
  // handle.
  if (app.deps().start_update_check_task) {
    app.deps().start_update_check_task(url, language, sender);
  } else if (app.deps().runtime) {
    RepaintHandle repaint = app.deps().repaint;
    // The lambda is not a coroutine itself. It passes its captures by value into the task, whose
    // frame keeps its own copies, so the task does not depend on how long the lambda lives.
    app.deps().runtime->spawn([url, language, sender, repaint]() {
      return updater_check_on_start_task(url, language, sender, repaint);
    });
  }
}

// There is no test here for a download already under way. The callers keep a second one out: the
// update box through can_install, the mandatory screen by drawing progress in place of its
// buttons.
void start_update_download(SettingsWindowApp& app) {
  const i18n::UiLanguage language = current_language(app.deps().settings);
  updater::DownloadRequest request;
  request.description_url = settings_update_url(app);
  request.language = language;
  // With a build held, its address and checksum travel together in the request. With none, the
  // request carries just the description address and the language.
  if (app.latest_update) {
    request.download_url = app.latest_update->download_url;
    request.checksum = app.latest_update->checksum_sha256;
  }
  // Set before the task is started, so the next frame already shows the progress part and an event
  // from the task cannot be overwritten by these first values.
  app.update_in_progress = true;
  app.update_progress = 0.0f;
  app.update_status = StatusLine{str(i18n::texts(language).upd_installing), kInfo};
  app.log().push("Downloading update...");
  const GuiEventSender sender = app.sender();
  if (app.deps().start_update_download_task) {
    app.deps().start_update_download_task(request, sender);
    return;
  }
  if (!app.deps().runtime) return;
  const RepaintHandle repaint = app.deps().repaint;
  updater::DownloadReport report;
  // The three callbacks hold copies of the sender and the repaint handle and no reference to
  // `app`. They may thus run on a runtime thread, while the window's state changes in the event
  // handlers.
  report.info = [sender, repaint](const updater::RemoteVersionInfo& info) {
    send_and_wake(sender, repaint, events::UpdateInfo{info});
  };
  report.progress = [sender, repaint](std::uint64_t received, std::uint64_t total, float fraction) {
    send_and_wake(sender, repaint, events::UpdateProgress{received, total, fraction});
  };
  report.failed = [sender, repaint](const std::string& text) {
    // The false is the quiet flag, so handle_update_failed shows this failure and does not merely
    // end the progress.
    send_and_wake(sender, repaint, events::UpdateFailed{text, false});
  };
  // The ports are fetched here, on the calling thread, and copied into the lambda. Without a
  // provider the task gets default ones.
  updater::RestartPorts ports = app.deps().update_restart_ports ? app.deps().update_restart_ports() : updater::RestartPorts{};
  app.deps().runtime->spawn([request, report, ports]() {
    return updater::update_download_apply_task(request, report, ports);
  });
}

// Unlike start_update_check this touches neither status nor log, so a start-up check that finds
// nothing leaves no trace in the window.
void start_delayed_update_check(SettingsWindowApp& app) {
  if (!app.deps().runtime) return;
  const i18n::UiLanguage language = current_language(app.deps().settings);
  std::string url = settings_update_url(app);
  const GuiEventSender sender = app.sender();
  const RepaintHandle repaint = app.deps().repaint;
  app.deps().runtime->spawn(
      [url, language, sender, repaint]() { return updater_delayed_check_task(url, language, sender, repaint); });
}

// ---- events ----

void handle_update_info(SettingsWindowApp& app, const updater::RemoteVersionInfo& info) {
  // A build is known when both version and build_ts equal the held one, so a rebuilt patch under
  // the same version still counts as news. That comparison must come before latest_update is
  // overwritten in the last step, or each build would look known.
  const i18n::UiLanguage language = current_language(app.deps().settings);
  const i18n::Texts& texts = i18n::texts(language);
  // 1. The same build again (a periodic check repeating itself) is not news.
  const bool known = app.latest_update && app.latest_update->version == info.version &&
                     app.latest_update->build_ts == info.build_ts;
  // 2.-3.
  const std::string title = updater::update_info_is_current_version(info)
                                ? str(texts.upd_patch_status_title)
                                : str(texts.upd_new_available_title);
  // Written for a known build as well: a manual check has just put "connecting" here, and this
  // line has to replace it.
  app.update_status = StatusLine{title + ": " + info.version, kInfo};
  // 4.-6. Each line only for a build not held yet.
  if (!info.is_mandatory) {
    if (!known) app.log().push("New version available: " + info.version + "!");
  } else if (battle_running(app)) {
    if (!known) app.log().push("MANDATORY UPDATE AVAILABLE: " + info.version + " (deferred until battle ends)");
    // Nothing needs deferring if the lock already holds. Otherwise the flag waits for
    // apply_deferred_mandatory_lock.
    if (!app.mandatory_lock) app.mandatory_pending = true;
  } else {
    // Not tied to `known`: a mandatory build reported again outside a battle brings the lock and
    // the window back, without a second log line or banner.
    apply_lock(app);
    if (!known) app.log().push("MANDATORY UPDATE AVAILABLE: " + info.version + "!");
  }
  // 7.
  if (!known) app.notify(title, str(texts.upd_available) + ": " + info.version, kInfo);
  // 8.
  app.latest_update = info;
}

void handle_update_failed(SettingsWindowApp& app, const events::UpdateFailed& failed) {
  // Cleared ahead of the quiet test, so even a silent failure ends the progress display and makes
  // the buttons usable again.
  app.update_in_progress = false;
  if (failed.quiet) return;
  const std::string line = "\u2717 " + failed.message;
  app.update_status = StatusLine{line, kError};
  app.log().push(line);
  // Telemetry receives the bare message, without the cross put before it for the window.
  telemetry::telemetry_report_error("error", "Ошибка установки обновления", failed.message);
}

void handle_update_progress(SettingsWindowApp& app, const events::UpdateProgress& progress) {
  // Stored as received. Both views clamp it to 0..1 when they draw, so an out-of-range fraction
  // cannot overrun a bar.
  app.update_progress = progress.fraction;
  app.update_progress_text = update_progress_text(progress.downloaded, progress.total);
}

void apply_deferred_mandatory_lock(SettingsWindowApp& app) {
  // While the battle lasts the pending flag stays set and the next frame asks again.
  if (!app.mandatory_pending || battle_running(app)) return;
  // Cleared before locking, so the lock and its log line come once per deferral and not on each
  // frame.
  app.mandatory_pending = false;
  apply_lock(app);
  app.log().push("Applying deferred mandatory update lock in Hangar.");
}

// ---- the update box ----

void draw_update_box(SettingsWindowApp& app, float available_width) {
  const i18n::UiLanguage language = current_language(app.deps().settings);
  const i18n::Texts& texts = i18n::texts(language);
  const float width = card_content_width(available_width);
  theme::with_width(width, [&] {
    titled_card(texts.upd_center_section, kTeal, [&] {
      // The card's own title row carries the separator.
      theme::add_space(7.0f);
      findable_label(texts.upd_current_version, 12.5f, FontFamily::proportional, theme::palette::text);
      ImGui::SameLine();
      (void)theme::badge(kWindowVersion, rgb(230, 168, 145), rgb(38, 22, 10), rgb(179, 98, 67), 11.5f);
      theme::add_space(4.0f);
      findable_label(texts.upd_status_label, 12.5f, FontFamily::proportional, theme::palette::text);
      ImGui::SameLine();
      // An empty text means that no check or download has set a status yet; the idle label then
      // stands in.
      if (!app.update_status.text.empty()) {
        findable_label(app.update_status.text, 12.5f, FontFamily::proportional, app.update_status.colour, true);
      } else {
        findable_label(texts.upd_status_idle, 12.5f, FontFamily::proportional, kIdle);
      }
      theme::add_space(8.0f);
      if (theme::show(
              theme::styled_button(texts.upd_check_button, theme::ButtonKind::primary, 155.0f, 32.0f, 12.5f, true))
              .clicked) {
        start_update_check(app);
      }
      ImGui::SameLine();
      // Installing needs a held build and no download in progress. The flag greys the button and
      // is tested again beside the click, so a click reported for a disabled button starts
      // nothing.
      const bool can_install = app.latest_update.has_value() && !app.update_in_progress;
      if (theme::show(theme::styled_button(texts.upd_install_button, theme::ButtonKind::confirm, 190.0f, 32.0f, 12.5f,
                                           can_install))
              .clicked &&
          can_install) {
        start_update_download(app);
      }
      if (app.update_in_progress) {
        theme::add_space(6.0f);
        const float fraction = std::clamp(app.update_progress, 0.0f, 1.0f);
        ImGui::ProgressBar(fraction, ImVec2(ImGui::GetContentRegionAvail().x, 18.0f), app.update_progress_text.c_str());
        // Has to follow the progress bar directly, because it takes over the rectangle of the last
        // item.
        findable_last("update_progress " + app.update_progress_text);
      }
    });
  });
}

// ---- the mandatory-update screen ----

void draw_mandatory_update_screen(SettingsWindowApp& app) {
  const i18n::UiLanguage language = current_language(app.deps().settings);
  const i18n::Texts& texts = i18n::texts(language);
  // The screen can be drawn with no build held. is_patch is then false, the running version stands
  // in for the new one and the changelog is left out.
  const std::optional<updater::RemoteVersionInfo>& held = app.latest_update;
  // A patch is a build carrying the version that already runs. This choice decides colours, texts,
  // the height estimate and whether a changelog appears.
  const bool is_patch = held && updater::update_info_is_current_version(*held);
  const std::string shown_version = held ? held->version : str(kWindowVersion);
  const Rgba accent = is_patch ? kTeal : rgb(179, 98, 67);
  const Rgba badge_text = is_patch ? rgb(125, 211, 252) : rgb(230, 168, 145);
  const Rgba badge_fill = is_patch ? theme::premul(3, 20, 22, 24) : theme::premul(28, 16, 3, 28);
  const float estimated_height = is_patch ? 310.0f : 420.0f;

  // 1. The language picker is in the screen's top bar, drawn by the frame above.
  // 2.-3.
  const float below = ImGui::GetContentRegionAvail().y;
  // The card's real height is known only once it is drawn, so the gap rests on an estimate. With
  // 660 below, an update gets 0.35 * (660 - 420) = 84, while a patch would get 122.5 and is held
  // to 110.
  const float top_gap = std::clamp(0.35f * (below - estimated_height), 18.0f, 110.0f);
  // Rounds the gap to a 32nd of a unit: 77.35 becomes 2475 / 32 = 77.34375.
  theme::add_space(std::round(top_gap * 32.0f) / 32.0f);
  const float card_width = std::min(ImGui::GetContentRegionAvail().x, 600.0f);
  // Centres the card: with 780 available and a card of 600 the left offset is 90. In a narrow
  // window it is 0.
  const float left = std::max(0.0f, (ImGui::GetContentRegionAvail().x - card_width) * 0.5f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left);

  // 4.
  theme::FrameStyle card;
  card.fill = rgb(22, 26, 33);
  card.fill.a = 244;
  card.stroke = {1.0f, kCardStroke};
  card.corner_radius = 3.0f;
  card.margin_left = card.margin_right = 28.0f;
  card.margin_top = card.margin_bottom = 24.0f;
  // The 56 are the two side margins of 28, so a card of 600 leaves 544 for its content. The lower
  // bound of 320 holds even if the card is narrower.
  const float content_width = std::max(card_width - 56.0f, 320.0f);
  // The frame returns its outer rectangle, which the accent strip and corner marks below need;
  // they cannot be painted before the content has settled the height.
  const theme::Rect rect = theme::frame(card, [&] {
    theme::with_width(content_width, [&] {
      // 4.1 Header row.
      framed_label(is_patch ? texts.upd_badge_patch : texts.upd_badge_update,
                   10.0f, FontFamily::semibold, badge_text, badge_fill, accent, 2.0f, ImVec2(8, 3));
      ImGui::SameLine(0.0f, 8.0f);
      theme::frame(inset_frame(8.0f, 3.0f), [&] {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
        // A patch shows the running version and a caption, since old and new number are the same.
        // Otherwise the row reads "running version, arrow, new version".
        if (is_patch) {
          findable_label(kWindowVersion, 11.5f, FontFamily::monospace, kTeal);
          ImGui::SameLine();
          theme::label("\u2022", 11.0f, FontFamily::proportional, kMuted);
          ImGui::SameLine();
          findable_label(texts.upd_patch_caption, 10.0f,
                         FontFamily::semibold, kMuted);
        } else {
          theme::label(kWindowVersion, 11.0f, FontFamily::monospace, kMuted);
          ImGui::SameLine();
          theme::label("\u2192", 11.5f, FontFamily::semibold, rgb(179, 98, 67));
          ImGui::SameLine();
          findable_label(shown_version, 11.5f, FontFamily::monospace, kIdle);
        }
        ImGui::PopStyleVar();
      });
      // 4.2 Title.
      theme::add_space(12.0f);
      findable_label(is_patch ? texts.upd_patch_title : texts.upd_mandatory_title,
                     19.0f, FontFamily::semibold, theme::palette::text);
      // 4.3 Message.
      theme::add_space(6.0f);
      // The patch text is filled with one value, the running version; the other text takes the
      // running and the new one, in that order.
      const std::string message =
          is_patch
              ? fill_text(texts.upd_patch_message, kWindowVersion)
              : fill_text(texts.upd_mandatory_message, kWindowVersion, shown_version);
      theme::label(message, 12.5f, FontFamily::proportional, kMuted, true);
      findable_last(message);
      // 4.4 Changelog.
      const std::string_view log_text = (!is_patch && held) ? changelog_for(*held, language) : std::string_view{};
      if (!log_text.empty()) {
        theme::add_space(16.0f);
        findable_label(texts.upd_changelog_label, 10.5f, FontFamily::semibold, kTeal);
        theme::add_space(6.0f);
        const std::vector<std::string> rows = changelog_rows(log_text, shown_version);
        const theme::Rect r = theme::frame(inset_frame(14.0f, 11.0f), [&] {
          theme::with_width(content_width - 28.0f, [&] {
            // Bullets need at least two rows. Otherwise the uncut body is shown, so a single
            // "Fixes." keeps the dot that changelog_rows would remove.
            if (rows.size() >= 2) {
              ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 5.0f));
              for (const std::string& row : rows) {
                theme::label("\u25AA", 11.5f, FontFamily::proportional, kTeal);
                ImGui::SameLine();
                findable_label(row, 12.0f, FontFamily::proportional, theme::palette::text);
              }
              ImGui::PopStyleVar();
            } else {
              findable_label(changelog_body(log_text, shown_version), 12.0f, FontFamily::proportional,
                             theme::palette::text);
            }
          }, true);
        });
        // Painted after the frame because its height comes from the rows; the strip covers the
        // left 3 units of the box.
        ImGui::GetWindowDrawList()->AddRectFilled(r.min, ImVec2(r.min.x + 3.0f, r.max.y), theme::to_u32(kTeal));
      }
      // 4.5 Progress or buttons.
      theme::add_space(20.0f);
      // Progress and buttons exclude each other, so this screen cannot start a second download
      // while one runs.
      if (app.update_in_progress) {
        const float fraction = std::clamp(app.update_progress, 0.0f, 1.0f);
        findable_label(texts.upd_installing, 12.5f, FontFamily::semibold, kTeal);
        char percent[16];
        // The cast cuts the decimals: 0.999 shows 99%, and 100% appears only at the full value.
        std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(std::clamp(app.update_progress * 100.0f, 0.0f, 100.0f)));
        const float pw = theme::text_width(percent, FontFamily::semibold, 12.0f);
        ImGui::SameLine(std::max(0.0f, content_width - pw));
        findable_label(percent, 12.0f, FontFamily::semibold, rgb(230, 168, 145));
        theme::add_space(6.0f);
        // The position is taken before Dummy moves the cursor. Dummy reserves the bar's space in
        // the layout, as draw-list calls reserve none.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(content_width, 10.0f));
        ImDrawList* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled(at, ImVec2(at.x + content_width, at.y + 10.0f), theme::to_u32(kInset), 2.0f);
        painter->AddRect(at, ImVec2(at.x + content_width, at.y + 10.0f), theme::to_u32(kCardStroke), 2.0f, 0, 1.0f);
        const float filled = fraction * content_width;
        // A fill of 1 unit or less is skipped: at a width of 544 a fraction of 0.001 would be
        // 0.544 wide.
        if (filled > 1.0f) painter->AddRectFilled(at, ImVec2(at.x + filled, at.y + 10.0f), theme::to_u32(kTeal), 2.0f);
        theme::add_space(6.0f);
        // Until the first progress event a single space stands in, which keeps the line's height
        // so the card does not jump.
        findable_label(app.update_progress_text.empty() ? std::string_view(" ") : std::string_view(app.update_progress_text),
                       11.0f, FontFamily::monospace, kMuted);
      } else {
        // The 160 are the exit button's 150 and the gap of 10: of 544 this button gets 384, and
        // 384 + 10 + 150 fills the row exactly.
        if (painted_button("##upd_update_restart", texts.upd_update_restart, 13.5f, theme::palette::white, rgb(42, 86, 65),
                           kIdle, ImVec2(std::max(content_width - 160.0f, 200.0f), 40.0f))) {
          start_update_download(app);
        }
        ImGui::SameLine(0.0f, 10.0f);
        if (painted_button("##upd_exit_app", texts.upd_exit_app, 13.0f, rgb(218, 114, 114), rgb(66, 26, 30),
                           rgb(184, 72, 74), ImVec2(150.0f, 40.0f))) {
          if (app.deps().exit_program) app.deps().exit_program();
        }
        // After a failed download the buttons are back and the error line appears here, beneath
        // them.
        if (!app.update_status.text.empty()) {
          theme::add_space(10.0f);
          findable_label(app.update_status.text, 12.0f, FontFamily::proportional, app.update_status.colour, true);
        }
      }
    }, true);
  });
  // 5.
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddRectFilled(rect.min, ImVec2(rect.max.x, rect.min.y + 2.0f), theme::to_u32(accent));
  theme::paint_corner_marks(painter, rect.min, rect.max, accent, 12.0f, 1.5f);
}

}  // namespace kestrom::gui
