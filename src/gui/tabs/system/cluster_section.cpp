// The game cluster selector: its workers, the handling of their results and its card.
#include "gui/tabs/system/cluster_section.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/theme/pages.h"
#include "gui/theme/widgets.h"
#include "i18n/texts.h"
#include "platform/process/threads.h"

namespace kestrom::gui {

namespace {

using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

constexpr Rgba kBlue = theme::palette::soft_blue;
constexpr Rgba kMuted = theme::palette::muted_text;
constexpr Rgba kGreen = theme::palette::soft_green;
constexpr Rgba kAmber = rgb(230, 168, 145);
constexpr Rgba kRed = theme::palette::soft_red;
constexpr Rgba kCopper = theme::palette::accent;
constexpr Rgba kRowText = rgb(241, 245, 249);
constexpr Rgba kSelectedText = rgb(255, 255, 255);
constexpr Rgba kAppliedGreen = rgb(52, 211, 153);
constexpr Rgba kFailedRed = rgb(248, 113, 113);

std::string str(std::string_view s) { return std::string(s); }

// A worker thread of the selector; one that cannot be started ends the program. It runs
// detached, as the selector's workers are meant to: the firewall tool and the pings may take
// long, each worker holds only its own copies, and its result is dropped by generation.
void start_worker(std::string name, std::function<void()> body) {
  auto thread = platform::start_thread(std::move(name), std::move(body));
  if (!thread) throw std::runtime_error(platform::fault_text("failed to spawn thread", std::source_location::current()));
  thread->detach();
}

// A badge tests can find by its text.
void findable_badge(std::string_view text, Rgba text_colour, Rgba fill, Rgba stroke, float size) {
  theme::badge(text, text_colour, fill, stroke, size);
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  ImGui::ItemAdd(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), id);
  const std::string shown(text);
  report_item_label(id, shown.c_str());
}

// The toolkit's busy indicator: an arc turning with the window's clock.
void spinner(SettingsWindowApp& app, float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(app.now().time_since_epoch()).count();
  const float start = static_cast<float>(ms % 1000) / 1000.0f * 6.2831853f;
  ImDrawList* painter = ImGui::GetWindowDrawList();
  const ImVec2 centre(at.x + size / 2, at.y + size / 2);
  painter->PathArcTo(centre, size / 2 - 1.5f, start, start + 4.2f, 20);
  painter->PathStroke(theme::to_u32(kBlue), 0, 2.0f);
  app.request_repaint_after(std::chrono::milliseconds(33));
}

// Starts the next item on this line when it fits, else on the next one.
class FlowRow {
 public:
  FlowRow(float spacing_x, float spacing_y) : sx_(spacing_x), sy_(spacing_y) {
    right_ = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  }
  void next(float width) {
    if (!first_) {
      if (ImGui::GetItemRectMax().x + sx_ + width <= right_ + 0.5f) {
        ImGui::SameLine(0.0f, sx_);
      } else {
        theme::space_after_item(sy_);
      }
    }
    first_ = false;
  }
  float right() const { return right_; }

 private:
  float sx_, sy_;
  float right_ = 0;
  bool first_ = true;
};

void mode_row(SettingsWindowApp& app, const i18n::Texts& t, i18n::UiLanguage language, const std::string& server) {
  constexpr float kRowHeight = 24.0f;
  FlowRow row(8.0f, 6.0f);
  float top = ImGui::GetCursorScreenPos().y;
  // Each item centred on the row's height (the button's).
  auto centred = [&](float height) {
    if (ImGui::GetCursorScreenPos().y > top + kRowHeight) top = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::floor((kRowHeight - height) / 2)));
  };
  row.next(0);
  centred(theme::text_size(t.cluster_mode_label, FontFamily::proportional, 12.0f).y);
  findable_label(t.cluster_mode_label, 12.0f, FontFamily::proportional, kMuted);
  auto badge = [&](std::string_view text, Rgba colour, Rgba fill, Rgba stroke) {
    const ImVec2 size = theme::badge_size(text, 11.0f);
    row.next(size.x);
    centred(size.y);
    findable_badge(text, colour, fill, stroke, 11.0f);
  };
  if (!app.cluster_snapshot) {
    row.next(16);
    centred(16);
    spinner(app, 16);
  } else if (app.cluster_snapshot->locked_id) {
    badge(str(t.cluster_locked_label) + " " + cluster_id_with_name(*app.cluster_snapshot->locked_id, language), kGreen,
          rgb(12, 38, 32), kGreen);
  } else if (app.cluster_snapshot->active) {
    badge(t.cluster_mode_custom, kAmber, rgb(48, 32, 8), kCopper);
  } else {
    badge(t.cluster_mode_auto, kBlue, rgb(12, 34, 48), kBlue);
  }
  const bool idle = !app.cluster_check_running && !app.cluster_apply_running;
  const theme::StyledButton refresh =
      theme::styled_button(t.cluster_refresh_ping, theme::ButtonKind::neutral, 0, kRowHeight, 11.0f, idle);
  const float w = theme::styled_button_width(refresh);
  row.next(w);
  centred(kRowHeight);
  // At the row's right end.
  const float x = std::max(ImGui::GetCursorScreenPos().x, row.right() - w);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  if (theme::show(refresh).clicked && idle) {
    app.cluster_status.reset();
    app.start_cluster_check(server);
  }
}

void cluster_list(SettingsWindowApp& app, const i18n::Texts& t, i18n::UiLanguage language) {
  const std::vector<GameCluster>& clusters = app.cluster_snapshot->clusters;
  const std::optional<std::size_t> best = cluster_best_index(clusters);
  const float inner = std::max(ImGui::GetContentRegionAvail().x - 20.0f, 60.0f);
  theme::FrameStyle fs;
  fs.fill = Rgba{8, 10, 14, 246};
  fs.stroke = {1.0f, rgb(42, 48, 61)};
  fs.corner_radius = 7;
  fs.margin_left = fs.margin_right = 10;
  fs.margin_top = fs.margin_bottom = 7;
  theme::frame(fs, [&] {
    theme::with_width(inner, [&] {
      for (std::size_t i = 0; i < clusters.size(); ++i) {
        const GameCluster& c = clusters[i];
        ImGui::PushID(static_cast<int>(i));
        const float left = ImGui::GetCursorScreenPos().x;
        const std::string label = cluster_row_label(c.id, language);
        const bool selected = c.id == app.cluster_selected;
        {
          theme::FontScope font(FontFamily::proportional, 12.0f);
          ImGui::PushStyleColor(ImGuiCol_Text, theme::to_vec4(selected ? kSelectedText : kRowText));
          const float w = theme::text_width(label, FontFamily::proportional, 12.0f);
          if (ImGui::Selectable(label.c_str(), selected, 0, ImVec2(w, 0))) {
            app.cluster_selected = c.id;
            app.cluster_status.reset();
          }
          ImGui::PopStyleColor();
        }
        if (best == i) {
          ImGui::SameLine(0, 8);
          findable_badge(t.cluster_best, kAmber, rgb(48, 32, 8), kCopper, 9.5f);
        }
        std::string cell;
        Rgba colour = kMuted;
        float size = 11.5f;
        if (c.blocked) {
          cell = str(t.cluster_disabled);
          size = 11.0f;
        } else if (c.ping_ms) {
          cell = std::to_string(*c.ping_ms) + " " + str(t.cluster_ms);
          colour = cluster_ping_colour(*c.ping_ms);
        } else {
          cell = "\u2014";
        }
        const float cw = theme::text_width(cell, FontFamily::proportional, size);
        ImGui::SameLine(0, 0);
        ImGui::SetCursorScreenPos(
            ImVec2(std::max(ImGui::GetCursorScreenPos().x + 8, left + inner - cw), ImGui::GetCursorScreenPos().y));
        findable_label(cell, size, FontFamily::proportional, colour);
        ImGui::PopID();
      }
    }, true);
  });
}

void button_row(SettingsWindowApp& app, const i18n::Texts& t) {
  const ClusterSnapshot& snap = *app.cluster_snapshot;
  const bool idle = !app.cluster_check_running && !app.cluster_apply_running;
  const bool listed = std::any_of(snap.clusters.begin(), snap.clusters.end(),
                                  [&](const GameCluster& c) { return c.id == app.cluster_selected; });
  const bool already_locked = snap.locked_id && *snap.locked_id == app.cluster_selected;
  const theme::StyledButton apply =
      theme::styled_button(t.cluster_apply, theme::ButtonKind::primary, 160, 30, 12.0f,
                           idle && snap.clusters.size() >= 2 && listed && !already_locked);
  const theme::StyledButton reset =
      theme::styled_button(t.cluster_reset_auto, theme::ButtonKind::neutral, 135, 30, 12.0f, idle && snap.active);
  FlowRow row(8.0f, 6.0f);
  row.next(theme::styled_button_width(apply));
  if (theme::show(apply).clicked && apply.enabled) app.start_cluster_apply(app.cluster_selected);
  row.next(theme::styled_button_width(reset));
  if (theme::show(reset).clicked && reset.enabled) app.start_cluster_apply(std::nullopt);
}

void section_body(SettingsWindowApp& app, const i18n::Texts& t, i18n::UiLanguage language, const std::string& server) {
  mode_row(app, t, language, server);
  theme::space_after_item(6);
  if (app.cluster_check_running) {
    spinner(app, 14);
    ImGui::SameLine(0, 8);
    findable_label(t.cluster_checking, 11.5f, FontFamily::proportional, kBlue);
  } else if (app.cluster_snapshot && app.cluster_snapshot->clusters.empty()) {
    findable_label(t.cluster_resolve_failed, 11.5f, FontFamily::proportional, kRed, true);
  } else if (app.cluster_snapshot) {
    cluster_list(app, t, language);
    theme::space_after_item(6);
    button_row(app, t);
  }
  if (app.cluster_status) {
    theme::space_after_item(4);
    findable_label(app.cluster_status->text, 11.5f, FontFamily::proportional, app.cluster_status->colour, true);
  }
  theme::space_after_item(4);
  findable_label(t.cluster_hint, 11.0f, FontFamily::proportional, kMuted, true);
}

}  // namespace

std::string cluster_selection_after(const ClusterSnapshot& snapshot, std::string_view selected) {
  if (snapshot.locked_id) return *snapshot.locked_id;
  const auto& list = snapshot.clusters;
  if (!selected.empty() &&
      std::any_of(list.begin(), list.end(), [&](const GameCluster& c) { return c.id == selected; })) {
    return std::string(selected);
  }
  const GameCluster* pick = nullptr;
  std::uint32_t pick_ping = 0;
  for (const GameCluster& c : list) {
    if (c.blocked) continue;
    const std::uint32_t ping = c.ping_ms.value_or(std::numeric_limits<std::uint32_t>::max());
    if (!pick || ping < pick_ping) {
      pick = &c;
      pick_ping = ping;
    }
  }
  if (pick) return pick->id;
  return list.empty() ? std::string() : list.front().id;
}

std::optional<std::size_t> cluster_best_index(const std::vector<GameCluster>& clusters) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    if (!clusters[i].ping_ms) continue;
    if (!best || *clusters[i].ping_ms < *clusters[*best].ping_ms) best = i;
  }
  return best;
}

theme::Rgba cluster_ping_colour(std::uint32_t ping_ms) {
  if (ping_ms <= 60) return kGreen;
  if (ping_ms <= 110) return kAmber;
  return kRed;
}

std::string cluster_row_label(std::string_view id, i18n::UiLanguage language) {
  const std::string_view name = cluster_block::cluster_display_name(id, language);
  return name.empty() ? std::string(id) : std::string(id) + " \u00B7 " + std::string(name);
}

std::string cluster_id_with_name(std::string_view id, i18n::UiLanguage language) {
  const std::string_view name = cluster_block::cluster_display_name(id, language);
  return name.empty() ? std::string(id) : std::string(id) + " (" + std::string(name) + ")";
}

void tab_system_cluster_autocheck(SettingsWindowApp& app, std::string_view server) {
  const std::string region = cluster_block::cluster_parse_region(server);
  if (app.cluster_check_running) return;
  if (app.cluster_snapshot && app.cluster_snapshot->region == region) return;
  app.start_cluster_check(std::string(server));
}

void handle_cluster_check_result(SettingsWindowApp& app, events::ClusterCheckResult result) {
  if (result.generation != app.cluster_check_generation) return;
  app.cluster_check_running = false;
  app.cluster_selected = cluster_selection_after(result.snapshot, app.cluster_selected);
  app.cluster_snapshot = std::move(result.snapshot);
}

void handle_cluster_apply_result(SettingsWindowApp& app, events::ClusterApplyResult result) {
  app.cluster_apply_running = false;
  if (result.result) {
    const i18n::UiLanguage language = current_language(app.shared_settings());
    const i18n::Texts& t = i18n::texts(language);
    const std::string message = result.cluster_id
                                    ? str(t.cluster_locked_ok) + " " + cluster_id_with_name(*result.cluster_id, language)
                                    : str(t.cluster_reset_ok);
    app.log().push(message);
    app.cluster_status = ClusterStatusLine{message, kAppliedGreen};
  } else {
    app.log().push("Cluster selector error: " + result.result.error());
    app.cluster_status = ClusterStatusLine{"\u2717 " + result.result.error(), kFailedRed};
  }
  // A failed or partly applied script may still have left a rule or route: the card shows
  // what the system now holds, whatever the outcome.
  const std::string server = app.shared_settings()->with([](const settings::AppConfig& c) { return c.server; });
  app.start_cluster_check(server);
}

void SettingsWindowApp::start_cluster_check(std::string server) {
  ++cluster_check_generation;
  cluster_check_running = true;
  const std::uint64_t generation = cluster_check_generation;
  auto check = deps_.cluster.check;
  if (!check) check = [](const std::string& s) { return cluster_block::cluster_check_region(s); };
  start_worker("cluster-check", [server = std::move(server), generation, sender = sender_, repaint = deps_.repaint,
                                 check = std::move(check)] {
    ClusterSnapshot snapshot = check(server);
    if (send_gui_event(sender, events::ClusterCheckResult{std::move(snapshot), generation})) {
      request_gui_repaint(repaint);
    }
  });
}

void SettingsWindowApp::start_cluster_apply(std::optional<std::string> cluster_id) {
  const i18n::UiLanguage language = current_language(deps_.settings);
  cluster_apply_running = true;
  cluster_status = ClusterStatusLine{str(i18n::texts(language).cluster_applying), kBlue};
  std::vector<GameCluster> clusters = cluster_snapshot ? cluster_snapshot->clusters : std::vector<GameCluster>{};
  auto lock = deps_.cluster.lock;
  if (!lock) {
    lock = [](const std::string& id, const std::vector<GameCluster>& list, i18n::UiLanguage l) {
      return cluster_block::cluster_block_update_rules(id, list, l);
    };
  }
  auto reset = deps_.cluster.reset;
  if (!reset) reset = [](i18n::UiLanguage l) { return cluster_block::cluster_block_refresh(l); };
  start_worker("cluster-apply", [id = std::move(cluster_id), clusters = std::move(clusters), language, sender = sender_,
                                 repaint = deps_.repaint, lock = std::move(lock), reset = std::move(reset)] {
    const Status done = id ? lock(*id, clusters, language) : reset(language);
    events::ClusterApplyResult result;
    result.cluster_id = id;
    if (!done) result.result = std::unexpected(done.error().message);
    if (send_gui_event(sender, std::move(result))) request_gui_repaint(repaint);
  });
}

void show_cluster_section(SettingsWindowApp& app, float content_width) {
  (void)content_width;
  const std::string server = app.shared_settings()->with([](const settings::AppConfig& c) { return c.server; });
  tab_system_cluster_autocheck(app, server);
  const i18n::UiLanguage language = current_language(app.shared_settings());
  const i18n::Texts& t = i18n::texts(language);
  titled_card(t.cluster_section, kBlue, [&] { section_body(app, t, language, server); });
}

}  // namespace kestrom::gui
