#pragma once
// The Sound packs tab: its state kept across frames, the background jobs it starts (behind a
// small interface so tests can record them), the catalogue's filter and sort, and the pieces
// of the page the studio view shares (status banner, clan tags of the publish dialog).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "common/clock.h"
#include "gui/window/gui_event.h"
#include "gui/toolkit/repaint.h"
#include "gui/theme/theme.h"
#include "i18n/language.h"
#include "runtime/runtime.h"
#include "settings/config_store.h"
#include "soundpack_studio/job_status.h"
#include "soundpack_studio/project.h"
#include "soundpacks/catalog.h"
#include "soundpacks/discovery.h"
#include "soundpacks/preview.h"
#include "soundpacks/requests.h"
#include "soundpacks/status.h"
#include "soundpacks/storage.h"

namespace kestrom::gui {

class SettingsWindowApp;

// A message of the tab (its banner, the publish status): text and colour.
struct TabMessage {
  std::string text;
  theme::Rgba colour;
  bool operator==(const TabMessage&) const = default;
};

namespace soundpack_colours {
inline constexpr theme::Rgba success{108, 168, 132, 255};
inline constexpr theme::Rgba error{218, 114, 114, 255};
inline constexpr theme::Rgba notice{230, 168, 145, 255};
}  // namespace soundpack_colours

// The job markers besides a pack id.
inline constexpr std::string_view kJobCustom = "__custom__";
inline constexpr std::string_view kJobRestore = "__restore__";
inline constexpr std::string_view kJobReapply = "__reapply__";

struct SoundPackTabState {
  SoundPackTabState();

  std::vector<soundpacks::GameClientInstall> clients;
  std::string selected_client_id;
  std::vector<soundpacks::SoundPackItem> packs;
  std::vector<std::string> my_clans;
  studio::StudioProject studio_project;
  std::string studio_event = "ingame_voice_notifications_VO_start_battle";
  std::string search_text;
  std::string sort_key = "rating";
  std::string access_code_text;
  // The publish dialog.
  std::string publish_description;
  std::string publish_lang = "RU";
  std::string publish_visibility = "public";
  bool publish_is_nsfw = false;
  std::vector<std::string> publish_allowed_clans;
  std::string publish_access_code;
  std::optional<std::string> publish_cover_path;
  std::optional<ImTextureID> publish_cover_texture;
  std::string publish_clan_query;
  std::vector<ClanSearchEntry> publish_clan_suggestions;
  std::optional<std::string> publish_clan_error;
  bool publish_clan_searching = false;
  std::optional<Clock::steady_time> publish_clan_deadline;
  std::uint64_t publish_clan_seq = 0;
  bool publish_busy = false;
  std::optional<TabMessage> publish_status;

  std::optional<std::string> catalogue_error;
  std::optional<std::string> active_job;
  std::optional<TabMessage> banner;
  std::optional<std::pair<std::string, Clock::steady_time>> banner_shown;
  std::optional<std::string> preview_loading_id;
  std::shared_ptr<soundpacks::DownloadProgress> download_progress;  // of the pack install in flight
  soundpacks::SoundPacksStateStore state_store;
  std::map<std::string, soundpacks::InstalledPackStatus> installed_status;  // by trimmed folder
  std::shared_ptr<soundpacks::PreviewPlayback> preview_player;
  std::map<std::string, ImTextureID> covers;   // by pack id
  std::set<std::string> covers_requested;      // one request per address
  studio::StudioJobStatusHandle studio_job_status;
  bool started = false;
  std::uint8_t view = 0;  // 0 catalogue, 1 studio
  bool catalogue_in_flight = false;
  bool studio_loaded = false;
  std::future<studio::StudioProject> studio_loading;
  bool hide_nsfw = false;
  bool redeem_in_flight = false;
  // The installed status is hashed on a worker; only the latest refresh's answer counts.
  std::uint64_t status_generation = 0;
  bool status_in_flight = false;
  // Revoked packs are taken back on a worker; the tab stays busy meanwhile.
  bool revocation_in_flight = false;
  // Raised on a switch between the catalogue and the studio view.
  bool view_switched = false;
};

// What the tab reaches outside the window. Every member has a working default.
struct SoundPackEnvironment {
  std::optional<soundpacks::Context> context;           // none: the data folder beside config.json
  std::optional<soundpacks::DiscoveryEnv> discovery;    // none: the machine's places
  soundpacks::CatalogService catalog;
  std::function<std::optional<std::string>(i18n::UiLanguage)> pick_game_folder;  // empty: the folder browser
  std::function<std::optional<std::filesystem::path>(i18n::UiLanguage)> pick_bank_file;  // empty: the open dialog
  // The studio view's body and the stop of its clip player and recorder; empty: the studio
  // window's own page and its player's stop.
  std::function<void(SettingsWindowApp&, i18n::UiLanguage, const soundpacks::GameClientInstall*, bool busy)>
      studio_view;
  std::function<void()> stop_studio_playback;
  std::function<void()> studio_cleanup_temp_files;  // empty: the studio's own cleanup
  std::function<studio::StudioProject()> studio_project_load;  // empty: the studio's own load
};

// The tab's background work. Each call starts one job that ends with one event and a repaint.
class SoundPackJobs {
 public:
  virtual ~SoundPackJobs() = default;
  virtual void fetch_catalog(std::vector<std::string> access_codes, i18n::UiLanguage language) = 0;
  virtual void rate(std::string pack_id, std::uint8_t score, i18n::UiLanguage language) = 0;
  virtual void redeem_code(std::string code, i18n::UiLanguage language) = 0;
  virtual void download_install(soundpacks::DownloadInstallJob job) = 0;
  virtual void fetch_preview(soundpacks::SoundPackItem pack, i18n::UiLanguage language) = 0;
  virtual void restore(soundpacks::GameClientInstall client, i18n::UiLanguage language) = 0;
  virtual void reinstall(soundpacks::GameClientInstall client, i18n::UiLanguage language) = 0;
  virtual void custom_install(soundpacks::GameClientInstall client, std::filesystem::path file, bool all_nations,
                              std::string target_lang, i18n::UiLanguage language) = 0;
  virtual void installed_status(std::uint64_t generation, std::vector<soundpacks::GameClientInstall> clients,
                                soundpacks::SoundPacksStateStore store) = 0;
  virtual void restore_revoked(std::vector<soundpacks::GameClientInstall> clients, std::vector<std::string> revoked,
                               i18n::UiLanguage language) = 0;
  virtual void clan_lookup(std::string query, std::uint64_t seq) = 0;
  virtual void publish(soundpacks::PublishInput input, soundpacks::PublishBuildJob build) = 0;
};

// What the real jobs run with.
struct SoundPackJobLinks {
  std::optional<runtime::RuntimeHandle> runtime;  // none: the runtime's tasks are not started
  GuiEventSender sender;
  RepaintHandle repaint;
  settings::SharedSettings settings;
  soundpacks::Context context;
  soundpacks::CatalogService catalog;
};
// Tasks on the runtime and short-lived named threads, as the product runs them.
std::shared_ptr<SoundPackJobs> make_soundpack_jobs(SoundPackJobLinks links);

// The installed status of each writable installation, by trimmed folder (hashes the banks).
std::map<std::string, soundpacks::InstalledPackStatus> installed_status_map(
    const std::vector<soundpacks::GameClientInstall>& clients, const soundpacks::SoundPacksStateStore& store);

// ---- The catalogue's filter and sort (pure) ----

// The query is trimmed and lower-cased by the caller.
bool catalogue_pack_matches(const soundpacks::SoundPackItem& pack, bool hide_nsfw, std::string_view query,
                            i18n::UiLanguage language);
std::vector<soundpacks::SoundPackItem> catalogue_visible_packs(const std::vector<soundpacks::SoundPackItem>& packs,
                                                               std::string_view search_text, bool hide_nsfw,
                                                               i18n::UiLanguage language, std::string_view sort_key);
// Trimmed and lower-cased (Unicode simple case).
std::string catalogue_query(std::string_view search_text);
// The description in the interface language, then English, Russian, Ukrainian, else empty.
const std::string& soundpack_localized_description(const soundpacks::SoundPackItem& pack,
                                                   i18n::UiLanguage language);
// "{:.2} MB" below 10 MB, "{:.1} MB" from 10 on.
std::string pack_size_text(std::uint64_t bytes);
// lang · size · author · ↓downloads.
std::string pack_meta_line(const soundpacks::SoundPackItem& pack);
// Whether star `i` (1..5) is gold.
bool pack_star_gold(const soundpacks::SoundPackItem& pack, int i);
// "{:.1} ({})", or "—" without ratings.
std::string pack_rating_text(const soundpacks::SoundPackItem& pack);
// The two-letter voice language of the interface language ("uk", "en", "ru").
std::string_view ui_language_code(i18n::UiLanguage language);
// The target language setting, trimmed; the interface language's code when blank.
std::string target_language(const settings::AppConfig& config, i18n::UiLanguage language);

// ---- The tab ----

namespace tab_soundpacks {
void show(SettingsWindowApp& app);
void refresh_clients(SettingsWindowApp& app);
void request_catalog(SettingsWindowApp& app);
// The dismissable message line; `width` is the available width.
void status_banner(SettingsWindowApp& app, std::optional<TabMessage>& message,
                   std::optional<std::pair<std::string, Clock::steady_time>>& shown, float width);
// Splits at spaces, ",", ";" and white space; appends tags of 1..16 bytes while fewer than
// 20 are listed and none equal under ASCII case folding is; clears the publish status.
void add_clan_tags(SoundPackTabState& state, std::string_view text);
// The selected writable installation (the chosen one, else the first writable), or none.
const soundpacks::GameClientInstall* selected_client(const SoundPackTabState& state);
// Whether an install-type job (or the revocation) runs.
bool busy(const SoundPackTabState& state);
// The studio's Build & Install entering (`running`) or leaving the tab's job table; entering
// fails while another job runs, leaving refreshes the installed status.
bool studio_pack_job(SettingsWindowApp& app, std::string_view id, bool running);
// Stops the studio's clip player and recording (the environment's stop, else the studio's).
void stop_studio_playback(SettingsWindowApp& app);
}  // namespace tab_soundpacks

// The events of the sound-pack jobs, applied by the window's drain.
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackCatalog e);
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackOperationDone e);
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackPreviewFetched e);
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackRated e);
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackCodeRedeemed e);
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackPublished e);
void on_soundpack_event(SettingsWindowApp& app, events::PublishClanSuggestions e);
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackStatusReady e);
void on_soundpack_event(SettingsWindowApp& app, events::SoundPackRevocationDone e);
// The publish dialog's debounced clan lookup, once per frame from the window's logic.
void publish_clan_tick(SettingsWindowApp& app);

}  // namespace kestrom::gui
