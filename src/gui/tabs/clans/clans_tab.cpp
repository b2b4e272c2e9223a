// The Clans tab's logic: the commit path, adding a clan, the debounced search and its
// results, and the emoji textures.
#include "gui/tabs/clans/clans_tab.h"

#include "common/build_text.h"
#include "common/text/text.h"
#include "emoji_render/emoji_render.h"
#include "gui/window/edit_cycle.h"
#include "gui/window/settings_window.h"
#include "gui/theme/language_picker.h"
#include "kestrom/build_settings.h"
#include "wg_api/client.h"

namespace kestrom::gui {

namespace {

using namespace std::chrono_literals;

constexpr theme::Rgba kAddedColour{108, 168, 132, 255};
constexpr theme::Rgba kDuplicateColour{230, 168, 145, 255};
constexpr theme::Rgba kEnterTagColour{218, 114, 114, 255};

std::string bracketed(std::string_view tag) { return "[" + std::string(tag) + "]"; }

// Leaves the status line and search_generation alone. A late answer for "anm" therefore still
// carries the current number, but handle_clan_search_result drops it because the field is empty by
// then.
void reset_search(ClansTabState& s) {
  s.search_text.clear();
  s.suggestions.clear();
  s.search_error.reset();
  s.search_deadline.reset();
  s.searching = false;
}

}  // namespace

// ---- emoji textures ----

std::optional<ImTextureID> EmojiTextureCache::get(TextureMaker* textures, std::string_view text, std::uint32_t size,
                                                  const Render& render) {
  // The key is the extracted cluster, not the text, so all texts with the same first emoji share
  // one texture per pixel size.
  std::string e = extract_emoji(text);
  if (e.empty()) return std::nullopt;
  auto key = std::pair{std::move(e), size};
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  std::optional<ImTextureID> texture;
  if (render) {
    if (auto rgba = render(key.first, size); rgba && textures) {
      texture = textures->create(static_cast<int>(size), static_cast<int>(size), *rgba, true);
    }
  }
  // The dropped textures may already be in this frame's draw lists, so they are retired here and
  // destroyed by a later release_retired. The 129th entry empties the map and then stands in it
  // alone.
  if (entries_.size() >= kCapacity) {
    for (const auto& [k, t] : entries_)
      if (t) retired_.push_back(*t);
    entries_.clear();
  }
  entries_.emplace(std::move(key), texture);
  return texture;
}

void EmojiTextureCache::release_retired(TextureMaker* textures) {
  if (textures)
    for (ImTextureID t : retired_) textures->destroy(t);
  retired_.clear();
}

// Destroys the textures at once, so no draw list still waiting to be drawn may refer to them.
void EmojiTextureCache::destroy_all(TextureMaker* textures) {
  for (const auto& [k, t] : entries_)
    if (t) retired_.push_back(*t);
  entries_.clear();
  release_retired(textures);
}

std::optional<ImTextureID> emoji_texture_for(SettingsWindowApp& app, std::string_view text, std::uint32_t size) {
  // Captures nothing, so a single static copy serves every call.
  static const EmojiTextureCache::Render render = [](std::string_view emoji,
                                                     std::uint32_t px) -> std::optional<std::vector<std::uint8_t>> {
    auto bitmap = emoji_render::emoji_cache_get_or_render(emoji, static_cast<std::int32_t>(px));
    if (!bitmap) return std::nullopt;
    // The renderer gives premultiplied B, G, R, A, while the textures take straight R, G, B, A.
    return bgra_premultiplied_to_rgba(bitmap->pixels);
  };
  return app.clans.emoji_textures.get(app.texture_maker(), text, size, render);
}

// ---- commit and add ----

void clans_tab_commit_change(const SettingsTarget& target, const settings::AppConfig& base,
                             const settings::AppConfig& edited) {
  (void)write_back_settings(target, base, edited);
}

// An empty tag or a duplicate sets the status and returns with the search text still in place, so
// the user can correct it. The search state is reset after a successful add.
void add_enemy_clan(SettingsWindowApp& app, std::string_view tag, std::string_view name, std::uint32_t clan_id,
                    std::string_view emoji) {
  ClansTabState& s = app.clans;
  const i18n::Texts& texts = i18n::texts(current_language(app.shared_settings()));
  // 1.
  const std::string t = normalize_clan_tag(tag);
  if (t.empty()) {
    s.status = ClanStatus{std::string(texts.clan_enter_tag), kEnterTagColour};
    return;
  }
  // 2.
  std::string e = extract_emoji(emoji);
  if (e.empty()) e = std::string(kDefaultClanEmoji);
  // 3.-4.
  const settings::AppConfig base = app.shared_settings()->copy();
  for (const settings::EnemyClan& listed : base.enemy_clans) {
    if (same_clan_tag(listed.tag, t)) {
      s.status = ClanStatus{std::string(texts.clan_duplicate) + " " + bracketed(t), kDuplicateColour};
      return;
    }
  }
  // 5.
  std::string clan_name(name);
  std::uint32_t id = clan_id;
  // A tag typed by hand comes without name and id, so they are taken from a suggestion with the
  // same tag. Typing "anm" while ANM is listed stores ANM's name and id, with the tag as typed.
  // This has to run before reset_search, which empties the suggestions.
  if (clan_name.empty() && id == 0) {
    for (const ClanSearchEntry& item : s.suggestions) {
      if (same_clan_tag(item.tag, t)) {
        clan_name = item.name;
        id = item.clan_id;
        break;
      }
    }
  }
  // 6.
  settings::AppConfig edited = base;
  // The clan goes into a second copy because the commit finds the change by comparing it with
  // base.
  edited.enemy_clans.push_back(settings::EnemyClan{t, clan_name, id, e});
  clans_tab_commit_change(app.settings_target(), base, edited);
  // 7.-8.
  reset_search(s);
  // Uses t and not the tag parameter, which may be a view of the search text that has just been
  // cleared.
  s.status = ClanStatus{std::string(texts.clan_added) + " " + bracketed(t), kAddedColour};
}

// ---- search ----

void clan_search_edited(SettingsWindowApp& app) {
  ClansTabState& s = app.clans;
  s.status.reset();
  s.search_error.reset();
  if (clan_text_chars(s.search_text) >= 2) {
    // Each edit moves the deadline, so a search starts once typing has paused. The repaint request
    // brings a further frame in which clan_search_tick can look at the clock.
    s.search_deadline = app.now() + kClanSearchPause;
    app.request_repaint_after(100ms);
  } else {
    s.suggestions.clear();
    s.search_deadline.reset();
    s.searching = false;
  }
}

void clan_search_tick(SettingsWindowApp& app) {
  ClansTabState& s = app.clans;
  if (!s.search_deadline) return;
  if (app.now() < *s.search_deadline) {
    app.request_repaint_after(100ms);
    return;
  }
  // Cleared before the start, so one pause begins one search.
  s.search_deadline.reset();
  start_clan_search(app);
}

void start_clan_search(SettingsWindowApp& app) {
  ClansTabState& s = app.clans;
  const std::string q(text::trim(s.search_text));
  if (text::decode_utf8(q).size() < 2) {
    s.suggestions.clear();
    s.search_error.reset();
    s.searching = false;
    return;
  }
  // The new number makes handle_clan_search_result ignore answers to earlier searches.
  ++s.search_generation;
  s.searching = true;
  s.search_error.reset();
  auto [application_id, region] = api_settings_snapshot(app.shared_settings());
  const auto& runtime = app.deps().runtime;
  if (!runtime) return;
  GuiEventSender sender = app.sender();
  const std::uint64_t generation = s.search_generation;
  // Only the sender goes to the worker; the window applies the result at its next frame.
  auto deliver = [sender](wg_api::ClanSearchResult r) {
    events::ClanSearchResult event;
    event.query = std::move(r.query);
    event.request_id = r.request_id;
    if (r.result) {
      std::vector<ClanSearchEntry> items;
      items.reserve(r.result->size());
      for (const auto& c : *r.result) items.push_back({c.clan_id, c.tag, c.name, c.members_count});
      event.result = std::move(items);
    } else {
      event.result = std::unexpected(std::move(r.result.error()));
    }
    (void)send_gui_event(sender, std::move(event));
  };
  wg_api::WgBuiltinIds builtin{unmask_build_text(build::wg_application_id),
                               unmask_build_text(build::wg_fallback_application_id)};
  // The task outlives this call, so what it needs is captured by value. The lambda is mutable
  // because it moves its captures out, which means it can run only once.
  runtime->spawn([deliver = std::move(deliver), id = std::move(application_id), region = std::move(region), q,
                  generation, builtin = std::move(builtin)]() mutable {
    return wg_api::clans_search_task(std::move(deliver), std::move(id), std::move(region), std::move(q), generation,
                                     std::move(builtin));
  });
}

void handle_clan_search_result(ClansTabState& s, events::ClanSearchResult e) {
  // 1. A newer search has started.
  if (e.request_id != s.search_generation) return;
  // 2.
  s.searching = false;
  // The field may have changed while the request ran, and either match is enough. For the query
  // "ANM", a field now reading "[ANM]" matches normalised and "anm" matches with case folded,
  // while "ANMX" matches neither and the answer is dropped.
  const bool same_normalised = normalize_clan_tag(s.search_text) == normalize_clan_tag(e.query);
  const bool same_trimmed = text::ascii_iequals(text::trim(s.search_text), text::trim(e.query));
  if (!same_normalised && !same_trimmed) return;
  if (e.result) {
    s.suggestions = std::move(*e.result);
    s.search_error.reset();
  } else {
    s.suggestions.clear();
    s.search_error = std::move(e.result.error());
  }
}

std::string clan_search_error_text(std::string_view message, const i18n::Texts& texts) {
  const wg_api::WgFailure failure = wg_api::wg_failure_of(message);
  // Replaces the first "{}" with the failure's value: "Error {}" and "503" give "Error 503". A
  // pattern without the mark is returned unchanged.
  const auto filled = [&](std::string_view pattern) {
    std::string out(pattern);
    if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, failure.value);
    return out;
  };
  switch (failure.kind) {
    case wg_api::WgFailureKind::request_failed: return std::string(texts.clan_search_request_failed);
    case wg_api::WgFailureKind::http_error: return filled(texts.clan_search_http_error);
    case wg_api::WgFailureKind::api_status: return filled(texts.clan_search_api_status);
    // Other kinds have no pattern here, so the value itself is shown.
    default: return failure.value;
  }
}

}  // namespace kestrom::gui
