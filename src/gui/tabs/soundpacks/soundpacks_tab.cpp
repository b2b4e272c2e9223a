// The Sound packs tab's logic: refresh and catalogue requests, the catalogue's filter and
// sort, the clan tags of the publish dialog, and the events of the tab's jobs.
#include "gui/tabs/soundpacks/soundpacks_tab.h"

#include <algorithm>
#include <cstdio>
#include <cmath>

#include "common/text/text.h"
#include "gui/window/cover_download.h"
#include "gui/window/edit_cycle.h"
#include "gui/window/links.h"
#include "gui/window/settings_window.h"
#include "gui/theme/language_picker.h"
#include "i18n/texts.h"
#include "soundpack_studio/jobs.h"
#include "telemetry/sender.h"

namespace kestrom::gui {

namespace sp = soundpacks;
using namespace std::chrono_literals;
using i18n::UiLanguage;

// The player and the studio's job status are made once with the state. The preview handler uses
// `preview_player` without a null check, so it must stay set.
SoundPackTabState::SoundPackTabState()
    : preview_player(sp::make_preview_playback()), studio_job_status(std::make_shared<studio::StudioJobStatus>()) {}

// ---- Pure pieces ----

namespace {

// Returns a reference to one of its arguments, so all of them, `fallback` included, must outlive
// the result. Never pass a temporary here.
const std::string& first_non_blank(const std::string& preferred, const std::string& a, const std::string& b,
                                   const std::string& c, const std::string& fallback) {
  for (const std::string* s : {&preferred, &a, &b, &c}) {
    if (!text::trim(*s).empty()) return *s;
  }
  return fallback;
}

// Only the field is lowered; `query` must come from `catalogue_query`, or capitals in it would
// never match.
bool contains_lowered(const std::string& field, std::string_view query) {
  return text::to_lower(field).find(query) != std::string::npos;
}

}  // namespace

const std::string& soundpack_localized_description(const sp::SoundPackItem& pack, UiLanguage language) {
  // Static because the function returns a reference, and a local string would be gone by then.
  static const std::string empty;
  const std::string& preferred = i18n::field_in_language(language, pack.desc_uk, pack.desc_en, pack.desc_ru);
  // The preferred text appears again among the three that follow; that second look is harmless,
  // since a blank one is just skipped again.
  return first_non_blank(preferred, pack.desc_en, pack.desc_ru, pack.desc_uk, empty);
}

std::string catalogue_query(std::string_view search_text) { return text::to_lower(text::trim(search_text)); }

bool catalogue_pack_matches(const sp::SoundPackItem& pack, bool hide_nsfw, std::string_view query,
                            UiLanguage language) {
  // The 18+ filter comes before the empty-query shortcut, so hidden packs stay hidden when nothing
  // is typed.
  if (hide_nsfw && pack.is_nsfw) return false;
  if (query.empty()) return true;
  // Title and description are searched in the text chosen for this language, so a match in another
  // translation does not count. The query is one piece of text: "ab cd" must occur as a whole, not
  // word by word.
  return contains_lowered(sp::soundpack_localized_text(pack, language), query) ||
         contains_lowered(soundpack_localized_description(pack, language), query) ||
         contains_lowered(pack.author, query) || contains_lowered(pack.allowed_clans, query);
}

std::vector<sp::SoundPackItem> catalogue_visible_packs(const std::vector<sp::SoundPackItem>& packs,
                                                       std::string_view search_text, bool hide_nsfw,
                                                       UiLanguage language, std::string_view sort_key) {
  // Prepared once for the whole list, as the match expects it already trimmed and lowered.
  const std::string query = catalogue_query(search_text);
  std::vector<sp::SoundPackItem> out;
  for (const auto& p : packs) {
    if (catalogue_pack_matches(p, hide_nsfw, query, language)) out.push_back(p);
  }
  // The sorts are stable, so packs with equal keys keep the catalogue's order. The work is done on
  // copies and `packs` itself is not reordered.
  if (sort_key == "new") {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.updated_at > b.updated_at; });
  } else if (sort_key == "pop") {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.downloads > b.downloads; });
  } else {
    // Any key other than "new" and "pop" lands here, including the default "rating". With equal
    // averages the number of ratings decides: 4.5 from 20 ratings comes before 4.5 from 3. After
    // that the smaller `order` goes first.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      const bool comparable = !std::isnan(a.avg_rating) && !std::isnan(b.avg_rating);
      if (comparable && a.avg_rating != b.avg_rating) return a.avg_rating > b.avg_rating;
      if (a.rating_count != b.rating_count) return a.rating_count > b.rating_count;
      return a.order < b.order;
    });
  }
  return out;
}

std::string pack_size_text(std::uint64_t bytes) {
  // A megabyte is 1048576 bytes here: 5242880 bytes give "5.00 MB" and 20971520 give "20.0 MB".
  const double mb = static_cast<double>(bytes) / 1048576.0;
  char out[32];
  std::snprintf(out, sizeof out, mb < 10.0 ? "%.2f MB" : "%.1f MB", mb);
  return out;
}

std::string pack_meta_line(const sp::SoundPackItem& pack) {
  std::vector<std::string> parts;
  if (!pack.lang.empty()) parts.push_back(pack.lang);
  // The size is the one part added without a condition, so the line is never empty. Unknown
  // language or author and a zero download count leave no gap.
  parts.push_back(pack_size_text(pack.size_bytes));
  if (!pack.author.empty()) parts.push_back(pack.author);
  if (pack.downloads != 0) parts.push_back("\u2193" + std::to_string(pack.downloads));
  std::string out;
  for (const auto& p : parts) {
    // The separator goes before each part but the first, so none is left hanging at the end.
    if (!out.empty()) out += " \u00B7 ";
    out += p;
  }
  return out;
}

bool pack_star_gold(const sp::SoundPackItem& pack, int i) {
  // The user's own rating wins over the average: with a rating of 2, stars 1 and 2 are gold
  // whatever others gave.
  if (pack.my_rating != 0) return i <= pack.my_rating;
  if (std::isnan(pack.avg_rating)) return false;
  // Halves round up: an average of 3.5 becomes 4 and lights four stars, while 3.4 lights three.
  return static_cast<float>(i) <= std::round(pack.avg_rating);
}

std::string pack_rating_text(const sp::SoundPackItem& pack) {
  // Leaving early keeps the average of an unrated pack from being printed. Otherwise 4.26 from 12
  // ratings gives "4.3 (12)".
  if (pack.rating_count == 0) return "\u2014";
  char out[48];
  std::snprintf(out, sizeof out, "%.1f (%u)", static_cast<double>(pack.avg_rating), pack.rating_count);
  return out;
}

std::string_view ui_language_code(UiLanguage language) {
  switch (language) {
    case UiLanguage::english:
      return "en";
    case UiLanguage::russian:
      return "ru";
    // Ukrainian has no case of its own; it and any other value give "uk".
    default:
      return "uk";
  }
}

std::string target_language(const settings::AppConfig& config, UiLanguage language) {
  const std::string_view t = text::trim(config.soundpacks_target_lang);
  // `t` is a view into `config`, so the result is copied into a string of its own.
  return t.empty() ? std::string(ui_language_code(language)) : std::string(t);
}

std::map<std::string, sp::InstalledPackStatus> installed_status_map(const std::vector<sp::GameClientInstall>& clients,
                                                                    const sp::SoundPacksStateStore& store) {
  std::map<std::string, sp::InstalledPackStatus> out;
  for (const auto& c : clients) {
    if (!c.writable) continue;
    // The key must be built just as in `refresh_clients`, which looks up kept statuses by it.
    // Read-only installations get no entry.
    out[sp::path_trim_trailing_separators(c.folder)] = sp::installed_pack_status(c, store);
  }
  return out;
}

namespace tab_soundpacks {

// Splits the text into pieces and hands each to `flush`, which trims, checks and appends it. "ABC,
// abc;DEF" adds ABC and DEF: the space after the comma makes an empty piece, and abc equals a
// listed tag. The status is cleared even if nothing is added.
void add_clan_tags(SoundPackTabState& state, std::string_view text_in) {
  state.publish_status.reset();
  std::string piece;
  auto flush = [&] {
    const std::string tag(text::trim(piece));
    piece.clear();
    // The limit counts bytes, not letters: eight Cyrillic letters of two bytes each already fill
    // the 16. Pieces that fail are dropped without a message.
    if (tag.empty() || tag.size() > 16 || state.publish_allowed_clans.size() >= 20) return;
    for (const auto& t : state.publish_allowed_clans) {
      if (text::ascii_iequals(t, tag)) return;
    }
    state.publish_allowed_clans.push_back(tag);
  };
  // Decoding to code points first lets white space outside ASCII split tags too.
  for (const char32_t c : text::decode_utf8(text_in)) {
    if (c == U',' || c == U';' || c == U' ' || text::is_white_space(c)) {
      flush();
    } else {
      text::append_utf8(piece, c);
    }
  }
  // The last tag usually has no separator after it, so it is still waiting in `piece`.
  flush();
}

// The pointer leads into `state.clients` and is void once `refresh_clients` replaces that list.
// Copy the client if it has to outlive a refresh.
const sp::GameClientInstall* selected_client(const SoundPackTabState& state) {
  for (const auto& c : state.clients) {
    if (c.id == state.selected_client_id && c.writable) return &c;
  }
  for (const auto& c : state.clients) {
    if (c.writable) return &c;
  }
  return nullptr;
}

// Catalogue requests, previews and status hashing do not count, so they leave the tab free for an
// install.
bool busy(const SoundPackTabState& state) { return state.active_job.has_value() || state.revocation_in_flight; }

// Finds the installations again, reloads the saved store, settles the selection and starts a new
// status check. The steps build on each other: the check gets the new client list and the store
// just loaded.
void refresh_clients(SettingsWindowApp& app) {
  SoundPackTabState& s = app.soundpacks;
  const std::string custom =
      app.shared_settings()->with([](const settings::AppConfig& c) { return c.soundpacks_custom_game_dir; });
  const auto& env = app.deps().soundpacks.discovery;
  std::vector<sp::GameClientInstall> clients =
      env ? sp::discover_game_clients(custom, *env) : sp::discover_game_clients(custom);
  s.state_store = sp::state_load(app.soundpack_context());
  app.studio.stock.forget_failure();  // the studio's stock-bank lookup may try again
  // The selection survives only if the same id is still there and still writable. Otherwise the
  // first writable installation takes its place, and with none the id stays empty.
  bool keep = false;
  for (const auto& c : clients) keep = keep || (c.writable && c.id == s.selected_client_id);
  if (!keep) {
    s.selected_client_id.clear();
    for (const auto& c : clients) {
      if (c.writable) {
        s.selected_client_id = c.id;
        break;
      }
    }
  }
  s.clients = std::move(clients);
  // Hashing the installed banks (up to 250 MiB each) is a worker's job; until its answer
  // comes, the statuses of installations still listed stay as they were.
  std::map<std::string, sp::InstalledPackStatus> kept;
  for (const auto& c : s.clients) {
    if (!c.writable) continue;
    const std::string key = sp::path_trim_trailing_separators(c.folder);
    // Entries are carried over only for folders still listed and writable. A newly found folder
    // has no status until the worker answers.
    if (auto it = s.installed_status.find(key); it != s.installed_status.end()) kept.emplace(key, it->second);
  }
  s.installed_status = std::move(kept);
  // Raised before the job starts, so an answer from an earlier check no longer matches and is
  // dropped by the handler.
  ++s.status_generation;
  s.status_in_flight = true;
  if (app.soundpack_jobs) app.soundpack_jobs->installed_status(s.status_generation, s.clients, s.state_store);
}

void request_catalog(SettingsWindowApp& app) {
  SoundPackTabState& s = app.soundpacks;
  // One request at a time; the flag falls when the catalogue event arrives, with or without an
  // error.
  if (s.catalogue_in_flight) return;
  s.catalogue_in_flight = true;
  s.catalogue_error.reset();
  // Language and codes are read in one access, so they belong to the same state of the settings.
  auto [language, codes] = app.shared_settings()->with([](const settings::AppConfig& c) {
    return std::pair{i18n::parse_language(c.language), c.soundpacks_access_codes};
  });
  if (app.soundpack_jobs) app.soundpack_jobs->fetch_catalog(std::move(codes), language);
}

}  // namespace tab_soundpacks

// ---- Events ----

namespace {

void start_cover_downloads(SettingsWindowApp& app) {
  SoundPackTabState& s = app.soundpacks;
  const std::string logo = maker_default_logo_url();
  const std::string& service_logo = app.deps().soundpacks.catalog.endpoints.logo_url;
  for (const auto& pack : s.packs) {
    // Packs with no cover, or with one of the two default logos, need no download of their own.
    if (pack.cover_url.empty() || pack.cover_url == logo || pack.cover_url == service_logo) continue;
    if (s.covers.contains(pack.id)) continue;
    // The insert tests and marks the address in one step, before the download starts.
    if (!s.covers_requested.insert(pack.cover_url).second) continue;
    // A start function given by the environment takes precedence; the runtime is used only without
    // one.
    if (app.deps().start_cover_download) {
      app.deps().start_cover_download(pack.cover_url, pack.id, app.sender());
    } else if (app.deps().runtime) {
      GuiEventSender sender = app.sender();
      // The task runs on after this function returns, so it gets its own sender and repaint
      // handle.
      RepaintHandle repaint = app.deps().repaint;
      app.deps().runtime->spawn([url = pack.cover_url, key = pack.id, sender = std::move(sender),
                                 repaint = std::move(repaint)]() { return fetch_cover_task(url, key, sender, repaint); });
    }
  }
}

void set_banner(SoundPackTabState& s, std::string text_in, theme::Rgba colour) {
  s.banner = TabMessage{std::move(text_in), colour};
}

}  // namespace

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackCatalog e) {
  SoundPackTabState& s = app.soundpacks;
  // Lowered before the result is looked at, so a failed request does not block the next one.
  s.catalogue_in_flight = false;
  if (!e.result) {
    // The error is reported and logged before it is moved into the state. The packs already listed
    // stay as they are.
    telemetry::telemetry_report_error("error", e.result.error(), "Sound pack catalogue");
    app.log().push("Sound pack catalogue error: " + e.result.error());
    s.catalogue_error = std::move(e.result.error());
    return;
  }
  sp::RemoteCatalogPayload& payload = *e.result;
  // The catalogue's hashes are one more sign by which installs know a pack from a stock bank.
  std::set<std::string> hashes;
  for (const auto& p : payload.packs) hashes.insert(p.sha256);
  if (app.soundpack_context().catalogue) app.soundpack_context().catalogue->replace(std::move(hashes));
  // Taking revoked packs back changes the game's files: a worker does it and reports.
  if (!payload.revoked_pack_ids.empty() && app.soundpack_jobs) {
    // Raised before the worker starts; `busy` stays true until `SoundPackRevocationDone` comes
    // back.
    s.revocation_in_flight = true;
    app.soundpack_jobs->restore_revoked(s.clients, payload.revoked_pack_ids, current_language(app.shared_settings()));
  }
  // The payload is emptied from here on, so hashes and revoked ids must have been read above.
  // Covers are started last because they are chosen from `s.packs`.
  s.packs = std::move(payload.packs);
  s.my_clans = std::move(payload.my_clans);
  app.log().push("Sound pack catalogue loaded: " + std::to_string(s.packs.size()) + " packs");
  start_cover_downloads(app);
}

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackRevocationDone e) {
  SoundPackTabState& s = app.soundpacks;
  s.revocation_in_flight = false;
  // Without a message there is nothing to tell, and neither list nor banner is touched.
  if (!e.message) return;
  tab_soundpacks::refresh_clients(app);
  app.log().push(*e.message);
  set_banner(s, std::move(*e.message), soundpack_colours::notice);
}

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackOperationDone e) {
  SoundPackTabState& s = app.soundpacks;
  // Takes the job's name for the error report and frees the tab in one step, whatever the outcome.
  const std::optional<std::string> job = std::exchange(s.active_job, std::nullopt);
  s.download_progress.reset();
  // A store in the outcome marks success. On failure the tab keeps its store and does not refresh.
  if (e.outcome.store) {
    s.state_store = std::move(*e.outcome.store);
    tab_soundpacks::refresh_clients(app);
    app.log().push(e.outcome.message);
    set_banner(s, "\u2713 " + e.outcome.message, soundpack_colours::success);
  } else {
    app.log().push("Soundpack error: " + e.outcome.message);
    telemetry::telemetry_report_error("error", e.outcome.message, "Sound pack job " + job.value_or(""));
    set_banner(s, "\u2717 " + e.outcome.message, soundpack_colours::error);
  }
}

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackPreviewFetched e) {
  SoundPackTabState& s = app.soundpacks;
  // Cleared only for the same pack: if pack B is loading by now, a late answer for A leaves B's
  // mark in place.
  if (s.preview_loading_id == e.pack_id) s.preview_loading_id.reset();
  if (!e.result) {
    app.log().push("Sound pack preview error: " + e.result.error());
    set_banner(s, "\u2717 " + e.result.error(), soundpack_colours::error);
    return;
  }
  // The output device is read when playback starts, so a change made during the download still
  // counts.
  const std::string device =
      app.shared_settings()->with([](const settings::AppConfig& c) { return c.voice_output_device; });
  if (auto started = s.preview_player->start(e.pack_id, *e.result, device); !started) {
    app.log().push("Sound pack preview error: " + started.error().message);
    set_banner(s, "\u2717 " + started.error().message, soundpack_colours::error);
  }
}

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackRated e) {
  SoundPackTabState& s = app.soundpacks;
  if (!e.result) {
    app.log().push("Sound pack rating error: " + e.result.error());
    set_banner(s, "\u2717 " + e.result.error(), soundpack_colours::error);
    return;
  }
  // Updates the listed pack in place, without loading the catalogue again. If the pack is no
  // longer listed, nothing changes.
  for (auto& p : s.packs) {
    if (p.id != e.result->pack_id) continue;
    p.avg_rating = e.result->avg_rating;
    p.rating_count = e.result->rating_count;
    p.my_rating = e.result->my_rating;
  }
}

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackCodeRedeemed e) {
  SoundPackTabState& s = app.soundpacks;
  s.redeem_in_flight = false;
  const UiLanguage language = current_language(app.shared_settings());
  if (!e.result) {
    app.log().push("Sound pack code error: " + e.result.error());
    set_banner(s, "\u2717 " + e.result.error(), soundpack_colours::error);
    return;
  }
  const std::string code = e.result->code;
  // A code that differs only in ASCII case counts as already held and is not added twice.
  settings_edit_cycle(app.settings_target(), [&](settings::AppConfig& c) {
    for (const auto& have : c.soundpacks_access_codes) {
      if (text::ascii_iequals(have, code)) return false;
    }
    c.soundpacks_access_codes.push_back(code);
    return true;
  });
  s.access_code_text.clear();
  set_banner(s, std::string(i18n::texts(language).sp_access_granted) + e.result->title, soundpack_colours::success);
  // Must follow the settings edit, because the request reads its access codes from the settings.
  tab_soundpacks::request_catalog(app);
}

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackPublished e) {
  SoundPackTabState& s = app.soundpacks;
  s.publish_busy = false;
  const UiLanguage language = current_language(app.shared_settings());
  if (!e.result) {
    app.log().push("Publish error: " + e.result.error());
    s.publish_status = TabMessage{"\u2717 " + e.result.error(), soundpack_colours::error};
    return;
  }
  std::string line;
  // Visibility is tested before the status, so a pack shared by code shows its code even when the
  // status is "pending".
  if (e.result->visibility == "code") {
    line = std::string(i18n::texts(language).sp_published_access_code) + e.result->access_code;
  } else if (e.result->status == "pending") {
    line = std::string(i18n::texts(language).sp_voice_pack_was_sent);
  } else {
    line = std::string(i18n::texts(language).sp_voice_pack_published_catalog);
  }
  app.log().push(line);
  s.publish_status = TabMessage{"\u2713 " + line, soundpack_colours::success};
  tab_soundpacks::request_catalog(app);
}

void on_soundpack_event(SettingsWindowApp& app, events::PublishClanSuggestions e) {
  SoundPackTabState& s = app.soundpacks;
  // An outdated answer leaves the state alone, including the searching mark, which belongs to the
  // newer lookup.
  if (e.seq != s.publish_clan_seq) return;
  s.publish_clan_searching = false;
  if (e.result) {
    s.publish_clan_suggestions = std::move(*e.result);
    s.publish_clan_error.reset();
  } else {
    app.log().push("Publish clan search error: " + e.result.error());
    // A failed search keeps the earlier suggestions beside the error.
    s.publish_clan_error = std::move(e.result.error());
  }
}

void on_soundpack_event(SettingsWindowApp& app, events::SoundPackStatusReady e) {
  SoundPackTabState& s = app.soundpacks;
  // Several checks may overlap; with generation 3 current, the answer of 2 is dropped and the
  // check still counts as running.
  if (e.generation != s.status_generation) return;
  s.status_in_flight = false;
  s.installed_status = std::move(e.statuses);
}

void publish_clan_tick(SettingsWindowApp& app) {
  SoundPackTabState& s = app.soundpacks;
  if (!s.publish_clan_deadline) return;
  if (app.now() < *s.publish_clan_deadline) {
    // Asks for another frame, so the deadline is noticed even if the user does nothing more.
    app.request_repaint_after(100ms);
    return;
  }
  // Cleared before the lookup, so one deadline starts at most one search.
  s.publish_clan_deadline.reset();
  const std::string query(text::trim(s.publish_clan_query));
  // Counts characters, not bytes: a single Cyrillic letter takes two bytes but is still too short
  // to search for.
  if (text::decode_utf8(query).size() < 2) {
    s.publish_clan_suggestions.clear();
    return;
  }
  // The new number goes with the lookup and returns in its event, which makes answers to earlier
  // queries outdated from this point.
  ++s.publish_clan_seq;
  s.publish_clan_searching = true;
  s.publish_clan_error.reset();
  if (app.soundpack_jobs) app.soundpack_jobs->clan_lookup(query, s.publish_clan_seq);
}

}  // namespace kestrom::gui
