/*
 * Carries a settings change to everyone who has to learn of it. The shared record is changed and
 * copied under its lock, and that copy is then announced, saved and shown with the lock released.
 */
#include "gui/window/edit_cycle.h"

#include "gui/theme/language_picker.h"

namespace kestrom::gui {

std::filesystem::path SettingsTarget::path() const {
  return config_path.empty() ? settings::config_file_path() : config_path;
}

void announce_settings(const SettingsTarget& target, const settings::AppConfig& written, std::uint64_t ticket) {
  settings::SettingsRevision::raise();
  settings::publish_report_snapshot(written);
  // Saved outside the shared lock: the save lock and the shared lock are never held together.
  if (ticket != 0)
    settings::save_app_config(written, target.path(), ticket);
  else
    settings::save_app_config(written, target.path());
  if (target.overlay) target.overlay->refresh_visibility();
}

settings::AppConfig write_back_settings(const SettingsTarget& target, const settings::AppConfig& base,
                                        const settings::AppConfig& edited) {
  std::uint64_t ticket = 0;
  settings::AppConfig written = target.shared->with([&](settings::AppConfig& shared) {
    apply_changed_fields(shared, base, edited);
    // Taken in the same lock hold as the change, so ticket order follows the order of the changes.
    ticket = settings::take_save_ticket();
    return shared;
  });
  announce_settings(target, written, ticket);
  return written;
}

std::pair<std::string, std::string> api_settings_snapshot(const settings::SharedSettings& shared) {
  // Both values come from one lock hold, so a concurrent change cannot pair an old id with a new
  // region.
  return shared->with([](const settings::AppConfig& c) {
    return std::pair{c.wg_application_id, std::string(i18n::parse_region_code(c.server))};
  });
}

}  // namespace kestrom::gui
