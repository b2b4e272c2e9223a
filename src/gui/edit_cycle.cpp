/*
 * Writes a settings edit back as a difference between two records, so changes made elsewhere in
 * the meantime survive. The caller keeps a base copy and an edited copy; write_back_settings puts
 * the fields that differ into the shared record and hands the result to announce_settings. That
 * raises the revision, publishes the snapshot, saves the file and refreshes the overlay, in that
 * order.
 */
#include "gui/edit_cycle.h"

#include <bit>
#include <type_traits>

#include "app/settings/config_fields.h"

namespace kestrom::gui {

namespace {

// Floats compare by their bits: a stored NaN left as it was is not a change.
template <class T>
bool same_value(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, float>) {
    // Comparing bits also makes 0.0 and -0.0 count as different.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  } else {
    return a == b;
  }
}

}  // namespace

std::filesystem::path SettingsTarget::path() const {
  return config_path.empty() ? settings::config_file_path() : config_path;
}

std::vector<std::string_view> changed_fields(const settings::AppConfig& base, const settings::AppConfig& edited) {
  std::vector<std::string_view> out;
  settings::detail::for_each_field(
      [&](std::string_view name, const auto& before, const auto& after) {
        if (!same_value(before, after)) out.push_back(name);
      },
      base, edited);
  return out;
}

// A field that the edit left alone keeps the target's value. With base {1, 2}, edited {1, 5} and
// target {9, 2}, the target becomes {9, 5} and the result is 1. A differing field is replaced
// whole, with no merging inside it.
std::size_t apply_changed_fields(settings::AppConfig& target, const settings::AppConfig& base,
                                 const settings::AppConfig& edited) {
  std::size_t copied = 0;
  settings::detail::for_each_field(
      [&](std::string_view, auto& into, const auto& before, const auto& after) {
        if (!same_value(before, after)) {
          into = after;
          ++copied;
        }
      },
      target, base, edited);
  return copied;
}

void announce_settings(const SettingsTarget& target, const settings::AppConfig& written) {
  settings::SettingsRevision::raise();
  settings::publish_report_snapshot(written);
  // Saved outside the shared lock: the save lock and the shared lock are never held together.
  settings::save_app_config(written, target.path());
  if (target.overlay) target.overlay->refresh_visibility();
}

settings::AppConfig write_back_settings(const SettingsTarget& target, const settings::AppConfig& base,
                                        const settings::AppConfig& edited) {
  // Returns a copy of the whole shared record, which may hold other writers' changes besides this
  // edit.
  settings::AppConfig written = target.shared->with([&](settings::AppConfig& shared) {
    apply_changed_fields(shared, base, edited);
    return shared;
  });
  announce_settings(target, written);
  return written;
}

}  // namespace kestrom::gui
