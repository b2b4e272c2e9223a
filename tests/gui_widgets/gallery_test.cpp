// Every styled widget in one scene, painted by the real shell and painter under a private
// X server and compared with its golden image.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/support/screenshot.h"
#include "gui/theme/icons.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/pages.h"
#include "gui/theme/setting_rows.h"
#include "gui/theme/theme.h"
#include "gui/theme/whats_new.h"
#include "gui/theme/widgets.h"
#include "gui/toolkit/window_host.h"
#if !defined(_WIN32)
#include "gui/support/x_server.h"
#endif

namespace kestrom::gui {
namespace {

using namespace theme;

// Paints a fixed set of themed widgets through the screenshot helper and compares the picture with
// a stored golden image. The test body fills in options whose callbacks capture the font registry,
// then install the font lookup, the style and the flag textures; after that a draw callback paints
// the scene in each frame. The scene owns the values the widgets edit and the host the language
// picker reads. The installed lookup refers to locals of the test, so it has to be removed before
// the test returns.
class GalleryHost : public LanguagePickerHost {
 public:
  GalleryHost() : shared_(std::make_shared<Locked<settings::AppConfig>>()) {
    shared_->with([](settings::AppConfig& c) { c.language = "en"; });
  }
  const settings::SharedSettings& shared_settings() const override { return shared_; }
  const FlagTextures& flag_textures() const override { return flags; }
  void language_changed(UiLanguage, const settings::AppConfig&, std::uint64_t) override {}
  // Empty until the setup callback fills it. The accessor returns a reference, so a picker drawn
  // later sees the uploaded textures.
  FlagTextures flags;

 private:
  settings::SharedSettings shared_;
};

// The scene: fixed values, no pointer, so every frame paints the same.
struct Gallery {
  GalleryHost host;
  std::string segment = "en";
  bool toggle_on = true, toggle_off = false;
  float size = 12.5f;
  std::uint8_t opacity = 80;
  std::uint32_t volume = 35;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("gallery", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    // The third callback repeats the left cards alone, so the right cards reach the picture only
    // if tab_page runs the second one.
    tab_page(
        two_column_min_width, [&] { left(); }, [&] { right(); }, [&] { left(); });
    ImGui::End();
  }

  void left() {
    titled_card("Buttons", palette::accent, [&] {
      // The cast relies on the button kinds being numbered from 0; a kind numbered 5 or more is
      // not painted unless this bound grows.
      for (std::uint8_t kind = 0; kind < 5; ++kind) {
        show(styled_button(std::string("Kind ") + std::to_string(kind), static_cast<ButtonKind>(kind), 0, 28, 12.5f,
                           true));
        ImGui::SameLine();
      }
      // The loop calls SameLine after its last button too. Without NewLine the disabled button
      // would continue that row.
      ImGui::NewLine();
      show(styled_button("Disabled", ButtonKind::confirm, 110, 28, 12.5f, false));
      ImGui::SameLine();
      badge("BETA", rgb(251, 191, 36), rgb(48, 32, 8), rgb(245, 158, 11), 9.5f);
      const std::vector<SegmentedItem> items = {{"uk", "UA", ""}, {"en", "EN", ""}, {"ru", "RU", ""}, {"auto", "Auto", ""}};
      segmented_row(segment, items);
      toggle_row("Streamer mode (hide names):", std::string_view("BETA"), std::nullopt, toggle_on);
      toggle_row("Bold nicknames", std::nullopt, std::string_view("hint"), toggle_off);
    });
    titled_card("Rows", rgb(92, 168, 196), [&] {
      slider_row_f32("Font size (px):", size, 8, 40, " px", 0.5);
      slider_row_u8("Opacity (%)", opacity, {20, 100}, "%");
      // 240 is below the 320 at which slider_row_layout starts to allow a single line.
      with_width(240, [&] { slider_row_u32("Voice volume", volume, 0, 100, "%", 1); });
    });
  }

  void right() {
    titled_card("Icons", rgb(218, 114, 114), [&] {
      ImDrawList* painter = ImGui::GetWindowDrawList();
      // Drawing into the draw list takes no layout space. The position is therefore read first,
      // the icons are centred at x + 17, 47, 77, 107 and 137, and the Dummy below reserves the 220
      // x 26 area they cover.
      const ImVec2 p = ImGui::GetCursorScreenPos();
      for (int item = 0; item < 5; ++item) {
        paint_nav_icon(painter, item, p.x + 17 + 30 * item, p.y + 12, 6.2f, item == 1 ? palette::accent_light : palette::text);
      }
      paint_gear(painter, p.x + 170, p.y + 12, 7.5f, palette::text);
      paint_globe(painter, p.x + 200, p.y + 12, 6, rgb(92, 168, 196));
      ImGui::Dummy(ImVec2(220, 26));
      const ImVec2 q = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(160, 60));
      paint_corner_marks(painter, q, ImVec2(q.x + 160, q.y + 60), palette::accent, 12, 1.5f);
      divider(200);
      section_title_row("Section", palette::accent);
      two_columns([&] { ImGui::TextUnformatted("Left column"); }, [&] { ImGui::TextUnformatted("Right column"); });
      language_picker("header_lang_combo", host);
    });
    titled_card("What's new", palette::accent, [&] {
      show_whats_new(1);
      // The font atlas serves as the logo picture, so no image has to be loaded. Its id is read
      // while drawing, since the renderer backend assigns it.
      show_logo_preview(ImGui::GetIO().Fonts->TexID);
    });
  }
};

TEST(Gallery, MatchesGolden) {
#if defined(_WIN32)
  GTEST_SKIP() << "the golden is painted with the Linux fonts";
#else
  auto x = test::XServer::start({76, 77, 78}, false);
  if (!x) GTEST_SKIP() << "no X server: " << x.error().message;
  Gallery gallery;
  // Null until the fonts callback runs; the lookup dereferences it, so that callback must come
  // before the first font request.
  FontRegistry* registry = nullptr;
  test::ScreenshotOptions o;
  o.width = 1000;
  o.height = 900;
  o.frames = 4;
  o.fonts = [&](FontRegistry& fonts) { registry = &fonts; };
  // Declared outside the setup lambda so that the maker outlives it and still exists while the
  // frames use its textures.
  std::unique_ptr<TextureMaker> textures;
  o.setup = [&] {
    set_font_lookup([&](FontFamily family, float size) { return registry->find(family, size); });
    apply_style();
    textures = make_gl_texture_maker();
    gallery.host.flags = make_flag_textures(*textures);
  };
  auto image = test::render_screenshot(o, [&] { gallery.draw(); });
  // Must come before the ASSERT, which returns from the test on failure and would leave a lookup
  // that refers to dead locals.
  set_font_lookup(nullptr);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_TRUE(test::matches_golden(*image, std::filesystem::path(KESTROM_GUI_WIDGETS_GOLDEN_DIR) / "gallery.png", 1));
#endif
}

}  // namespace
}  // namespace kestrom::gui
