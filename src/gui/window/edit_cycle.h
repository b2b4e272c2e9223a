#pragma once
// The settings edit cycle: a page edits a private copy of the settings; only a changed copy
// is written back, announced (revision, reporter's snapshot), saved and shown by the overlay.
//
// The write-back takes over only the fields the edit changed (the edited copy against the
// copy taken before it), applied to the shared record under its lock, so a write another
// thread made meanwhile (the overlay storing a dragged panel's position) is kept.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/window/window_ports.h"
#include "settings/config_store.h"

namespace kestrom::gui {

// Where a write-back goes.
struct SettingsTarget {
  settings::SharedSettings shared;
  std::filesystem::path config_path;  // empty: settings::config_file_path()
  OverlayPort* overlay = nullptr;     // refreshed after a write-back when set

  std::filesystem::path path() const;
};

using settings::apply_changed_fields;
using settings::changed_fields;

// The write-back of a changed copy: the changed fields into the shared record under its
// lock, the revision raised by one, the reporter's snapshot published, the file saved and
// the overlay refreshed. Returns the shared record as written.
settings::AppConfig write_back_settings(const SettingsTarget& target, const settings::AppConfig& base,
                                        const settings::AppConfig& edited);

// Publishes, saves and refreshes after a writer changed the shared record itself under the
// lock (`written` is the copy it took there); raises the revision. `ticket`: taken with
// settings::take_save_ticket under that lock, so an older copy never overwrites a newer
// file (0: always written).
void announce_settings(const SettingsTarget& target, const settings::AppConfig& written, std::uint64_t ticket = 0);

// One whole cycle: copy under the lock, `edit(copy)` outside it (returns whether it changed
// anything), write back only when it did. Returns whether anything was written.
template <class Edit>
bool settings_edit_cycle(const SettingsTarget& target, Edit&& edit) {
  const settings::AppConfig base = target.shared->copy();
  settings::AppConfig working = base;
  const bool changed = std::forward<Edit>(edit)(working);
  if (!changed) return false;
  (void)write_back_settings(target, base, working);
  return true;
}

// The (application id, region code) a search uses, copied under the settings lock (the Clans
// tab's search and the publish dialog's clan lookup).
std::pair<std::string, std::string> api_settings_snapshot(const settings::SharedSettings& shared);

}  // namespace kestrom::gui
