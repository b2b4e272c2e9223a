#pragma once
// The settings window's one dark theme with a copper accent: the palette, the style the
// toolkit draws its own widgets with, fonts by family and size, and the small layout
// helpers (frames, fixed-width groups, hover tooltips) the styled widgets are built from.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <imgui.h>

#include "gui/toolkit/fonts.h"

namespace kestrom::gui::theme {

// RGBA bytes. A translucent colour is written premultiplied, (16,16,16,16) being white at
// alpha 16; the toolkit blends straight alpha, so `to_straight` is the one place that
// converts and every drawing call goes through `to_u32` / `to_vec4`.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  constexpr bool operator==(const Rgba&) const = default;
};
constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
constexpr Rgba premul(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }

// Premultiplied -> straight alpha, rounded; a fully transparent colour becomes all zero.
Rgba to_straight(Rgba premultiplied);
ImU32 to_u32(Rgba premultiplied);
ImVec4 to_vec4(Rgba premultiplied);

namespace palette {
inline constexpr Rgba accent = rgb(179, 98, 67);
inline constexpr Rgba accent_strong = rgb(152, 79, 53);
inline constexpr Rgba accent_light = rgb(230, 168, 145);
inline constexpr Rgba accent_border = rgb(209, 124, 92);
inline constexpr Rgba text = rgb(241, 245, 249);
inline constexpr Rgba muted_text = rgb(139, 150, 170);
inline constexpr Rgba disabled_text = rgb(108, 122, 144);
inline constexpr Rgba info = rgb(56, 189, 248);
inline constexpr Rgba success = rgb(52, 211, 153);
inline constexpr Rgba error = rgb(248, 113, 113);
inline constexpr Rgba panel_fill = rgb(7, 8, 11);
inline constexpr Rgba window_fill = rgb(20, 24, 32);
inline constexpr Rgba faint_bg = rgb(24, 29, 39);
inline constexpr Rgba extreme_bg = rgb(7, 9, 13);
inline constexpr Rgba code_bg = rgb(7, 9, 13);
inline constexpr Rgba white = rgb(255, 255, 255);
// The tab pages' shared colours: softer status tones, the inner boxes' fill and the cards' stroke.
inline constexpr Rgba soft_blue = rgb(92, 168, 196);
inline constexpr Rgba soft_green = rgb(108, 168, 132);
inline constexpr Rgba soft_red = rgb(218, 114, 114);
inline constexpr Rgba inner_fill{8, 10, 14, 246};
inline constexpr Rgba card_stroke = rgb(42, 48, 61);
}  // namespace palette

// A comparable pair of points (the toolkit's own vector has no equality).
struct Vec2 {
  float x = 0, y = 0;
  constexpr bool operator==(const Vec2&) const = default;
  ImVec2 im() const { return ImVec2(x, y); }
};

struct Stroke {
  float width = 0;
  Rgba colour;
  constexpr bool operator==(const Stroke&) const = default;
};

struct Shadow {
  Vec2 offset{0, 0};
  float blur = 0;
  float spread = 0;
  Rgba colour{0, 0, 0, 0};
  constexpr bool operator==(const Shadow&) const = default;
};

// One widget state: fills, strokes and corner radius.
struct WidgetVisuals {
  Rgba bg_fill;
  Rgba weak_bg_fill;
  Stroke bg_stroke;  // border
  Stroke fg_stroke;  // text, marks, handles
  float corner_radius = 4;
  float expansion = 0;
  constexpr bool operator==(const WidgetVisuals&) const = default;
};

struct Visuals {
  bool dark_mode = true;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Rgba panel_fill, window_fill, faint_bg, extreme_bg, code_bg;
  Stroke window_stroke;
  float window_corner_radius = 6;
  float menu_corner_radius = 6;
  Shadow window_shadow, popup_shadow;
  Rgba selection_fill;
  Stroke selection_stroke;
  bool slider_trailing_fill = false;
  Rgba hyperlink, warn_text, error_text;
  Stroke text_cursor;
  float cursor_blink_on = 0.5f, cursor_blink_off = 0.5f;
  float resize_grip = 12;
  float disabled_opacity = 0.5f;
  bool button_frame = true;
  constexpr bool operator==(const Visuals&) const = default;
};

using FontFamily = kestrom::gui::FontFamily;

struct TextStyle {
  float size = 13.5f;
  FontFamily family = FontFamily::proportional;
  constexpr bool operator==(const TextStyle&) const = default;
};

struct Spacing {
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  float slider_width = 100;
  float combo_width = 100;
  Vec2 interact_size{40, 20};
  float indent = 18;
  float window_margin = 6, menu_margin = 6;
  float slider_rail_height = 8;
  float text_edit_width = 280;
  float icon_width = 14, icon_width_inner = 8, icon_spacing = 4;
  float tooltip_width = 500, menu_width = 400, combo_height = 200;
  float scroll_bar_width = 10;
  constexpr bool operator==(const Spacing&) const = default;
};

// Everything the window's style holds beyond what the toolkit's own style can say.
struct Style {
  Visuals visuals;
  Spacing spacing;
  std::map<std::string, TextStyle> text_styles;
  float tooltip_delay = 0.5f;
  bool labels_selectable = true;
  float animation_time = 0.2f;
  bool operator==(const Style&) const = default;
};

// The dark base the theme starts from, and the theme built on it.
Style dark_base_style();
Visuals themed_visuals();

// Installs the theme into the current toolkit context: the toolkit's own style (colours,
// spacing, radii) and the extended style read by the styled widgets. Idempotent.
void apply_style(ImGuiContext* context = nullptr);

// The extended style of the current context (the dark base until `apply_style` ran).
const Style& current_style();
// Adds or replaces a named text style of the current context.
void set_text_style(const std::string& name, TextStyle style);
// Drops the extended style kept for a context that is going away.
void forget_style(ImGuiContext* context);

// Fonts. The font registry of the window shell plugs in a lookup; without one, every
// family uses the atlas's first font scaled to the size asked for.
using FontLookup = std::function<ImFont*(FontFamily family, float size)>;
void set_font_lookup(FontLookup lookup);
ImFont* font_for(FontFamily family, float size);

// Makes (family, size) the current font until destroyed; nests.
class FontScope {
 public:
  FontScope(FontFamily family, float size);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  float saved_size_;
  float saved_base_;
};

// Width of `text` laid out on one line in that font.
float text_width(std::string_view text, FontFamily family, float size);
ImVec2 text_size(std::string_view text, FontFamily family, float size, float wrap_width = -1.0f);

struct Rect {
  ImVec2 min{0, 0}, max{0, 0};
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};

// What an interactive widget reports for the frame.
struct Response {
  bool clicked = false;
  bool hovered = false;
  bool changed = false;
  ImVec2 min{0, 0}, max{0, 0};
  ImGuiID id = 0;
};

// A non-selectable label at a size, family and colour; wraps at the content edge when
// `wrap` is set.
void label(std::string_view text, float size, FontFamily family, Rgba colour, bool wrap = false);

// Shows `text` as a tooltip once the last item has been hovered for the style's delay.
void tooltip_on_hover(std::string_view text);
void tooltip_on_hover_rect(ImGuiID key, bool hovered, std::string_view text);
// The same timing for a tooltip with content of its own: `body` runs inside the toolkit's
// tooltip window (a window of its own, so no panel clips it).
void tooltip_body_on_hover(ImGuiID key, bool hovered, const std::function<void()>& body);

// Runs `body` in a group whose available width is exactly `width`, starting at the cursor;
// with `fixed` the group is that wide even when its content is narrower.
void with_width(float width, const std::function<void()>& body, bool fixed);
void with_width(float width, const std::function<void()>& body);

// Moves the layout down by exactly `height` points (no item spacing added).
void add_space(float height);
// Places the next item exactly `height` points below the bottom of the last one (the item
// spacing the toolkit adds after every item is taken back).
void space_after_item(float height);

// Asks the toolkit to give the keyboard focus to the text field `id` (a field of any window);
// nothing when it has it already.
void request_keyboard_focus(ImGuiID id);

// A frame around content: fill, border, corner radius, margins and a shadow. Returns the
// frame's outer rectangle.
struct FrameStyle {
  Rgba fill{0, 0, 0, 0};
  Stroke stroke;
  float corner_radius = 0;
  float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  Shadow shadow;
};
Rect frame(const FrameStyle& style, const std::function<void()>& body);

// A soft shadow behind a rounded rectangle.
void paint_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float corner_radius, const Shadow& shadow);

// Animated value for `id` heading to 1 (on) or 0 (off) over the style's animation time,
// eased out with f(x) = (x - 1)^3 + 1.
float animate_bool(ImGuiID id, bool on);
float ease_out_cubic(float x);
// Whether a value animated in this context since the last call has not settled yet; the
// window then asks for another frame (frames otherwise run only on input).
bool take_animation_pending();

}  // namespace kestrom::gui::theme
