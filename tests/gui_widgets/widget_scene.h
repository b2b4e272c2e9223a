#pragma once
// Shared set-up of the widget tests: the harness with the theme installed and its fonts
// wired to the theme's font lookup, and a full-size window around each scene.
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "gui/support/gui_harness.h"
#include "gui/theme/theme.h"

namespace kestrom::gui {

class ThemedHarness {
 public:
  ThemedHarness() {
    theme::set_font_lookup([this](theme::FontFamily family, float size) { return gui.fonts().find(family, size); });
    theme::apply_style(gui.context());
  }
  ~ThemedHarness() {
    theme::forget_style(gui.context());
    theme::set_font_lookup(nullptr);
  }
  ThemedHarness(const ThemedHarness&) = delete;
  ThemedHarness& operator=(const ThemedHarness&) = delete;

  // The scene inside a window that covers the display.
  test::GuiHarness::Ui scene(std::function<void()> body) const {
    return [body = std::move(body)] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("scene", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoBringToFrontOnFocus);
      body();
      ImGui::End();
    };
  }

  // Whether a tooltip was shown in the last frame.
  static bool tooltip_shown() {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w != nullptr && w->Active && w->LastFrameActive == ImGui::GetFrameCount();
  }

  // Whether the last frame drew any vertex in exactly this colour.
  bool drew(ImU32 colour) const {
    const ImDrawData* data = gui.draw_data();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
        if (v.col == colour) return true;
      }
    }
    return false;
  }

  test::GuiHarness gui;
};

}  // namespace kestrom::gui
