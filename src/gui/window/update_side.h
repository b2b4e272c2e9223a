#pragma once
// The settings window's side of self-update: the starters of the check and the download,
// what the window does with the update events, the deferred mandatory lock, and the two
// views drawn from that state (the update box and the mandatory-update screen).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "gui/window/gui_event.h"
#include "gui/toolkit/repaint.h"
#include "i18n/language.h"
#include "updater/version.h"

namespace kestrom::gui {

class SettingsWindowApp;

// The buttons' actions.
void start_update_check(SettingsWindowApp& app);
void start_update_download(SettingsWindowApp& app);
// The check shortly after the window is built (from its constructor).
void start_delayed_update_check(SettingsWindowApp& app);

// The events of the update tasks.
void handle_update_info(SettingsWindowApp& app, const updater::RemoteVersionInfo& info);
void handle_update_failed(SettingsWindowApp& app, const events::UpdateFailed& failed);
void handle_update_progress(SettingsWindowApp& app, const events::UpdateProgress& progress);
// Each frame while no battle runs: a mandatory update held back during the battle locks now.
void apply_deferred_mandatory_lock(SettingsWindowApp& app);

// The update box, a card of the given available width.
void draw_update_box(SettingsWindowApp& app, float available_width);
// Drawn instead of the tab title and page while the mandatory lock holds.
void draw_mandatory_update_screen(SettingsWindowApp& app);

// "1.5 MB / 12.0 MB"
std::string update_progress_text(std::uint64_t downloaded, std::uint64_t total);
// The changelog of the language (Ukrainian and English fall back to the Russian one when blank).
std::string_view changelog_for(const updater::RemoteVersionInfo& info, i18n::UiLanguage language);
// The changelog's rows: its header ("Kestrom Overlay v…: ") cut off, split at ";", each row
// trimmed and without its trailing dots; empty rows dropped.
std::vector<std::string> changelog_rows(std::string_view text, std::string_view shown_version);
// The body the rows come from (header cut off), shown as one label when there is one row or none.
std::string changelog_body(std::string_view text, std::string_view shown_version);

// The tasks. The manual check reports its outcome as a log line and a status; the delayed
// one hands an offered build to the window and drops the rest.
asio::awaitable<void> updater_check_on_start_task(std::string url, i18n::UiLanguage language, GuiEventSender sender,
                                                  RepaintHandle repaint);
// The window itself raises a mandatory offer that it locks on (outside a battle).
asio::awaitable<void> updater_delayed_check_task(std::string url, i18n::UiLanguage language, GuiEventSender sender,
                                                 RepaintHandle repaint);

}  // namespace kestrom::gui
