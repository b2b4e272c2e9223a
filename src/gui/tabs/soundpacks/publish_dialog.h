#pragma once
// The publish dialog of a studio pack: cover, description, language, who may see it (after
// moderation, by code, for clans with a clan search), the 18+ mark and the Publish button.
// Its inputs live in the Sound packs tab's state, so they survive closing and reopening.
//
// The studio opens it with `show_publish_dialog`, which draws the dialog in its card and
// carries out its requests: the cover picker, adding clans and starting the upload.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "common/result.h"
#include "gui/tabs/soundpacks/soundpacks_tab.h"
#include "i18n/language.h"
#include "soundpacks/requests.h"

namespace kestrom::gui {

class SettingsWindowApp;

// What the studio gives the dialog each frame.
struct PublishDialogInputs {
  std::optional<ImTextureID> cover;  // the chosen cover's picture, else the default cover, else none
  std::vector<std::string> my_clans;
  bool ready = false;  // the pack can be published
  i18n::UiLanguage language = i18n::UiLanguage::english;
};

// What the dialog asks for in a frame.
struct PublishDialogRequests {
  bool pick_cover = false;
  bool cover_cleared = false;  // "×" beside the cover: its path is gone, its picture is to be released
  std::optional<std::string> add_clan;
  bool publish = false;
};

namespace tab_soundpacks {
// Draws the dialog on the state's publish fields; the clan query's debounce uses `now`.
PublishDialogRequests publish_dialog(SoundPackTabState& state, const PublishDialogInputs& inputs,
                                     Clock::steady_time now, const std::function<void()>& repaint_soon);
}  // namespace tab_soundpacks

// The pack the studio offers for publishing.
struct PublishOffer {
  std::string title;  // the studio pack's name
  bool ready = false;
  // The studio's build of the pack with the chosen cover (none: no cover); runs on the
  // runtime's blocking pool once Publish is clicked. Empty: the caller takes the click.
  std::function<Result<soundpacks::PublishBuild>(std::optional<std::filesystem::path> cover)> build;
  // The cover picker (empty: the studio's Open dialog for images).
  std::function<std::optional<std::filesystem::path>(i18n::UiLanguage)> pick_cover;
};

// The entry for the studio: the dialog in its titled card, then its requests carried out.
// True when Publish was clicked on a ready pack and the offer has no build to start.
bool show_publish_dialog(SettingsWindowApp& app, const PublishOffer& offer);

// The publish fields as the upload takes them.
soundpacks::PublishInput publish_input(const SoundPackTabState& state, std::string_view title,
                                       i18n::UiLanguage language);

}  // namespace kestrom::gui
