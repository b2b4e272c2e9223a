#pragma once
// The System tab's game cluster selector: the region's clusters with their ping and block
// state, the lock to one of them and the reset to Auto. The check, the lock and the reset
// run on worker threads and report through GuiEvent; the state below belongs to the
// window's thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "gui/window/gui_event.h"
#include "gui/theme/theme.h"
#include "i18n/language.h"

namespace kestrom::gui {

class SettingsWindowApp;

struct ClusterStatusLine {
  std::string text;
  theme::Rgba colour;
};

// Fields of the settings window's application object.
struct ClusterSelectorState {
  std::string cluster_selected;
  std::optional<ClusterSnapshot> cluster_snapshot;
  std::optional<ClusterStatusLine> cluster_status;
  std::uint64_t cluster_check_generation = 0;
  bool cluster_check_running = false;
  bool cluster_apply_running = false;
};

// What the selector runs on its worker threads (empty members: the cluster block itself).
struct ClusterServices {
  std::function<ClusterSnapshot(const std::string& server)> check;
  std::function<Status(const std::string& id, const std::vector<GameCluster>& clusters, i18n::UiLanguage language)>
      lock;
  std::function<Status(i18n::UiLanguage language)> reset;
};

// The cluster chosen when a check's result arrives: the locked one; else the selection when
// it is still listed; else the open cluster with the smallest ping (an unmeasured one
// counts as the largest, the earlier wins ties); else the first; empty for an empty list.
std::string cluster_selection_after(const ClusterSnapshot& snapshot, std::string_view selected);
// The listed cluster with the smallest ping (earlier wins ties); none without a ping.
std::optional<std::size_t> cluster_best_index(const std::vector<GameCluster>& clusters);
// The ping cell's colour: green to 60 ms, amber to 110 ms, red above.
theme::Rgba cluster_ping_colour(std::uint32_t ping_ms);
// "EU_C0 · Amsterdam" (the id alone without a name).
std::string cluster_row_label(std::string_view id, i18n::UiLanguage language);
// "EU_C0 (Amsterdam)" (the id alone without a name).
std::string cluster_id_with_name(std::string_view id, i18n::UiLanguage language);

// The automatic check: starts one when none runs and no result for the server's region
// has been accepted yet.
void tab_system_cluster_autocheck(SettingsWindowApp& app, std::string_view server);
// The results of the workers, applied by the window's event drain.
void handle_cluster_check_result(SettingsWindowApp& app, events::ClusterCheckResult result);
void handle_cluster_apply_result(SettingsWindowApp& app, events::ClusterApplyResult result);

// The automatic check and the "Game Cluster Selector" card, `content_width` wide.
void show_cluster_section(SettingsWindowApp& app, float content_width);

}  // namespace kestrom::gui
