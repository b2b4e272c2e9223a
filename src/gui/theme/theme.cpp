#include "gui/theme/theme.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include <imgui_internal.h>

namespace kestrom::gui::theme {

Rgba to_straight(Rgba c) {
  if (c.a == 255) return c;
  if (c.a == 0) return {0, 0, 0, 0};
  auto un = [&](std::uint8_t v) {
    const long x = std::lround(static_cast<double>(v) * 255.0 / c.a);
    return static_cast<std::uint8_t>(std::clamp<long>(x, 0, 255));
  };
  return {un(c.r), un(c.g), un(c.b), c.a};
}

ImU32 to_u32(Rgba c) {
  const Rgba s = to_straight(c);
  // Painted colours fade with the toolkit's global alpha, as its own widgets do (disabled
  // widgets draw at the disabled opacity).
  const float alpha = GImGui != nullptr ? GImGui->Style.Alpha : 1.0f;
  const int a = static_cast<int>(std::lround(s.a * std::clamp(alpha, 0.0f, 1.0f)));
  return IM_COL32(s.r, s.g, s.b, a);
}

ImVec4 to_vec4(Rgba c) {
  const Rgba s = to_straight(c);
  return ImVec4(s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f);
}

Style dark_base_style() {
  Style s;
  Visuals& v = s.visuals;
  v.noninteractive = {rgb(27, 27, 27), rgb(27, 27, 27), {1.0f, rgb(60, 60, 60)}, {1.0f, rgb(140, 140, 140)}, 2, 0};
  v.inactive = {rgb(60, 60, 60), rgb(60, 60, 60), {0.0f, {0, 0, 0, 0}}, {1.0f, rgb(180, 180, 180)}, 2, 0};
  v.hovered = {rgb(70, 70, 70), rgb(64, 64, 64), {1.0f, rgb(150, 150, 150)}, {1.5f, rgb(240, 240, 240)}, 3, 1};
  v.active = {rgb(55, 55, 55), rgb(40, 40, 40), {1.0f, rgb(255, 255, 255)}, {2.0f, rgb(255, 255, 255)}, 2, 1};
  v.open = {rgb(27, 27, 27), rgb(45, 45, 45), {1.0f, rgb(60, 60, 60)}, {1.0f, rgb(210, 210, 210)}, 2, 0};
  v.panel_fill = rgb(27, 27, 27);
  v.window_fill = rgb(27, 27, 27);
  v.faint_bg = premul(5, 5, 5, 0);
  v.extreme_bg = rgb(10, 10, 10);
  v.code_bg = rgb(64, 64, 64);
  v.window_stroke = {1.0f, rgb(60, 60, 60)};
  v.window_corner_radius = 6;
  v.menu_corner_radius = 6;
  v.window_shadow = {{10, 20}, 15, 0, premul(0, 0, 0, 96)};
  v.popup_shadow = {{6, 10}, 8, 0, premul(0, 0, 0, 96)};
  v.selection_fill = rgb(0, 92, 128);
  v.selection_stroke = {1.0f, rgb(192, 222, 255)};
  v.slider_trailing_fill = false;
  v.hyperlink = rgb(90, 170, 255);
  v.warn_text = rgb(255, 143, 0);
  v.error_text = rgb(255, 0, 0);
  v.text_cursor = {2.0f, rgb(192, 222, 255)};
  s.text_styles = {{"Small", {9.0f, FontFamily::proportional}},
                   {"Body", {12.5f, FontFamily::proportional}},
                   {"Button", {12.5f, FontFamily::proportional}},
                   {"Heading", {18.0f, FontFamily::proportional}},
                   {"Monospace", {12.0f, FontFamily::monospace}}};
  return s;
}

Visuals themed_visuals() {
  Visuals v = dark_base_style().visuals;
  const Rgba text = palette::text;
  v.noninteractive.bg_fill = rgb(20, 24, 32);
  v.noninteractive.bg_stroke = {1.0f, rgb(42, 48, 61)};
  v.noninteractive.fg_stroke = {1.0f, text};
  v.noninteractive.corner_radius = 4;
  v.noninteractive.expansion = 0;
  v.inactive.bg_fill = rgb(31, 36, 48);
  v.inactive.weak_bg_fill = rgb(26, 31, 42);
  v.inactive.bg_stroke = {1.0f, rgb(66, 76, 98)};
  v.inactive.fg_stroke = {1.0f, text};
  v.inactive.corner_radius = 4;
  v.inactive.expansion = 0;
  v.hovered.bg_fill = rgb(41, 48, 63);
  v.hovered.bg_stroke = {1.2f, palette::accent};
  v.hovered.fg_stroke = {1.0f, palette::white};
  v.hovered.corner_radius = 4;
  v.hovered.expansion = 0;
  v.active.bg_fill = palette::accent_strong;
  v.active.bg_stroke = {1.5f, palette::accent_light};
  v.active.fg_stroke = {1.0f, palette::white};
  v.active.corner_radius = 4;
  v.active.expansion = 0;
  v.open.bg_fill = rgb(28, 34, 46);
  v.open.bg_stroke = {1.0f, palette::accent};
  v.open.fg_stroke = {1.0f, text};
  v.open.corner_radius = 4;
  v.open.expansion = 0;
  v.panel_fill = palette::panel_fill;
  v.window_fill = palette::window_fill;
  v.window_stroke = {1.0f, rgb(63, 72, 92)};
  v.window_corner_radius = 6;
  v.window_shadow = {{0, 14}, 32, 0, premul(0, 0, 0, 225)};
  v.popup_shadow = {{0, 10}, 24, 0, premul(0, 0, 0, 210)};
  v.faint_bg = palette::faint_bg;
  v.extreme_bg = palette::extreme_bg;
  v.code_bg = palette::code_bg;
  v.selection_fill = palette::accent;
  v.selection_stroke = {1.0f, palette::accent_light};
  v.slider_trailing_fill = true;
  return v;
}

namespace {

std::unordered_map<const ImGuiContext*, Style>& styles() {
  static std::unordered_map<const ImGuiContext*, Style> map;
  return map;
}

// Contexts with a value still animating (GUI thread only, as the styles).
std::unordered_map<const ImGuiContext*, bool>& animating() {
  static std::unordered_map<const ImGuiContext*, bool> map;
  return map;
}

void mark_animation_pending() { animating()[ImGui::GetCurrentContext()] = true; }

FontLookup& font_lookup() {
  static FontLookup lookup;
  return lookup;
}

ImVec4 v4(Rgba c) { return to_vec4(c); }

// The toolkit's own style, from the extended one: its widgets (combo boxes, text fields,
// scroll bars) then follow the theme as closely as its single border colour allows.
void install_toolkit_style(ImGuiStyle& st, const Style& s) {
  const Visuals& v = s.visuals;
  st.Alpha = 1.0f;
  st.DisabledAlpha = v.disabled_opacity;
  st.WindowPadding = ImVec2(s.spacing.window_margin, s.spacing.window_margin);
  st.WindowRounding = v.window_corner_radius;
  st.WindowBorderSize = v.window_stroke.width;
  st.ChildRounding = v.window_corner_radius;
  st.ChildBorderSize = 1.0f;
  st.PopupRounding = v.menu_corner_radius;
  st.PopupBorderSize = v.window_stroke.width;
  st.FramePadding = s.spacing.button_padding.im();
  st.FrameRounding = v.inactive.corner_radius;
  st.FrameBorderSize = v.inactive.bg_stroke.width;
  st.ItemSpacing = s.spacing.item_spacing.im();
  st.ItemInnerSpacing = ImVec2(s.spacing.icon_spacing, s.spacing.icon_spacing);
  st.IndentSpacing = s.spacing.indent;
  st.ScrollbarSize = s.spacing.scroll_bar_width;
  st.ScrollbarRounding = v.inactive.corner_radius;
  st.GrabMinSize = 10.0f;
  st.GrabRounding = v.inactive.corner_radius;
  st.TabRounding = v.inactive.corner_radius;

  ImVec4* c = st.Colors;
  c[ImGuiCol_Text] = v4(v.noninteractive.fg_stroke.colour);
  c[ImGuiCol_TextDisabled] = v4(palette::disabled_text);
  c[ImGuiCol_WindowBg] = v4(v.panel_fill);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = v4(v.window_fill);
  c[ImGuiCol_Border] = v4(v.window_stroke.colour);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = v4(v.extreme_bg);
  c[ImGuiCol_FrameBgHovered] = v4(v.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = v4(v.open.bg_fill);
  c[ImGuiCol_TitleBg] = v4(v.window_fill);
  c[ImGuiCol_TitleBgActive] = v4(v.window_fill);
  c[ImGuiCol_TitleBgCollapsed] = v4(v.window_fill);
  c[ImGuiCol_MenuBarBg] = v4(v.window_fill);
  c[ImGuiCol_ScrollbarBg] = v4(v.extreme_bg);
  c[ImGuiCol_ScrollbarGrab] = v4(v.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = v4(v.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = v4(v.active.bg_fill);
  c[ImGuiCol_CheckMark] = v4(v.inactive.fg_stroke.colour);
  c[ImGuiCol_SliderGrab] = v4(v.inactive.fg_stroke.colour);
  c[ImGuiCol_SliderGrabActive] = v4(v.active.fg_stroke.colour);
  c[ImGuiCol_Button] = v4(v.inactive.bg_fill);
  c[ImGuiCol_ButtonHovered] = v4(v.hovered.bg_fill);
  c[ImGuiCol_ButtonActive] = v4(v.active.bg_fill);
  c[ImGuiCol_Header] = v4(v.open.bg_fill);
  c[ImGuiCol_HeaderHovered] = v4(v.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = v4(v.active.bg_fill);
  c[ImGuiCol_Separator] = v4(v.noninteractive.bg_stroke.colour);
  c[ImGuiCol_SeparatorHovered] = v4(v.hovered.bg_stroke.colour);
  c[ImGuiCol_SeparatorActive] = v4(v.active.bg_stroke.colour);
  c[ImGuiCol_ResizeGrip] = v4(v.inactive.bg_fill);
  c[ImGuiCol_ResizeGripHovered] = v4(v.hovered.bg_stroke.colour);
  c[ImGuiCol_ResizeGripActive] = v4(v.active.bg_stroke.colour);
  c[ImGuiCol_Tab] = v4(v.inactive.bg_fill);
  c[ImGuiCol_TabHovered] = v4(v.hovered.bg_fill);
  c[ImGuiCol_TabActive] = v4(v.active.bg_fill);
  c[ImGuiCol_TabUnfocused] = v4(v.inactive.bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = v4(v.open.bg_fill);
  c[ImGuiCol_PlotLines] = v4(v.inactive.fg_stroke.colour);
  c[ImGuiCol_PlotLinesHovered] = v4(v.hovered.bg_stroke.colour);
  c[ImGuiCol_PlotHistogram] = v4(v.active.bg_fill);
  c[ImGuiCol_PlotHistogramHovered] = v4(v.hovered.bg_stroke.colour);
  c[ImGuiCol_TableHeaderBg] = v4(v.faint_bg);
  c[ImGuiCol_TableBorderStrong] = v4(v.window_stroke.colour);
  c[ImGuiCol_TableBorderLight] = v4(v.noninteractive.bg_stroke.colour);
  c[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = v4(v.faint_bg);
  c[ImGuiCol_TextSelectedBg] = v4(v.selection_fill);
  c[ImGuiCol_DragDropTarget] = v4(v.active.bg_stroke.colour);
  c[ImGuiCol_NavHighlight] = v4(v.hovered.bg_stroke.colour);
  c[ImGuiCol_NavWindowingHighlight] = v4(v.hovered.bg_stroke.colour);
  c[ImGuiCol_NavWindowingDimBg] = v4(premul(0, 0, 0, 128));
  c[ImGuiCol_ModalWindowDimBg] = v4(premul(0, 0, 0, 128));
}

}  // namespace

const Style& current_style() {
  auto& map = styles();
  auto it = map.find(ImGui::GetCurrentContext());
  if (it != map.end()) return it->second;
  static const Style base = dark_base_style();
  return base;
}

void apply_style(ImGuiContext* context) {
  if (context == nullptr) context = ImGui::GetCurrentContext();
  auto& map = styles();
  // The copy starts from whatever style is current, so text styles of others survive.
  Style s = current_style();
  if (auto it = map.find(context); it != map.end()) s = it->second;
  s.visuals = themed_visuals();
  s.spacing.item_spacing = {10, 8};
  s.spacing.button_padding = {12, 7.5f};
  s.spacing.slider_width = 125;
  s.spacing.combo_width = 210;
  s.text_styles["Small"] = {11.5f, FontFamily::proportional};
  s.text_styles["Body"] = {13.5f, FontFamily::proportional};
  s.text_styles["Button"] = {13.5f, FontFamily::proportional};
  s.text_styles["Heading"] = {18.5f, FontFamily::proportional};
  s.text_styles["Monospace"] = {12.5f, FontFamily::monospace};
  s.tooltip_delay = 0.05f;
  s.labels_selectable = false;
  map[context] = s;

  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImGuiStyle st;
  ImGui::StyleColorsDark(&st);
  install_toolkit_style(st, s);
  ImGui::GetStyle() = st;
  ImGui::SetCurrentContext(previous);
}

void set_text_style(const std::string& name, TextStyle style) {
  auto& map = styles();
  ImGuiContext* context = ImGui::GetCurrentContext();
  auto it = map.find(context);
  if (it == map.end()) it = map.emplace(context, dark_base_style()).first;
  it->second.text_styles[name] = style;
}

void forget_style(ImGuiContext* context) {
  styles().erase(context);
  animating().erase(context);
}

bool take_animation_pending() {
  auto& map = animating();
  const auto it = map.find(ImGui::GetCurrentContext());
  if (it == map.end()) return false;
  const bool pending = it->second;
  map.erase(it);
  return pending;
}

void set_font_lookup(FontLookup lookup) { font_lookup() = std::move(lookup); }

ImFont* font_for(FontFamily family, float size) {
  if (font_lookup()) {
    if (ImFont* f = font_lookup()(family, size)) return f;
  }
  ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault != nullptr) return io.FontDefault;
  return io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0] : nullptr;
}

FontScope::FontScope(FontFamily family, float size) {
  ImGuiContext& g = *GImGui;
  saved_size_ = g.FontSize;
  saved_base_ = g.FontBaseSize;
  ImGui::PushFont(font_for(family, size));
  g.FontSize = size;
  g.FontBaseSize = size;
  g.DrawListSharedData.FontSize = size;
}

FontScope::~FontScope() {
  ImGuiContext& g = *GImGui;
  ImGui::PopFont();
  g.FontSize = saved_size_;
  g.FontBaseSize = saved_base_;
  g.DrawListSharedData.FontSize = saved_size_;
}

ImVec2 text_size(std::string_view text, FontFamily family, float size, float wrap_width) {
  ImFont* font = font_for(family, size);
  if (font == nullptr || text.empty()) return ImVec2(0, text.empty() ? size : 0);
  ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  s.x = std::floor(s.x + 0.99999f);  // whole points, as the toolkit's own measuring does
  return s;
}

float text_width(std::string_view text, FontFamily family, float size) {
  return text.empty() ? 0.0f : text_size(text, family, size).x;
}

void label(std::string_view text, float size, FontFamily family, Rgba colour, bool wrap) {
  FontScope font(family, size);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void tooltip_body_on_hover(ImGuiID key, bool hovered, const std::function<void()>& body) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID slot = key ^ 0x7a11b00du;
  if (!hovered || !body) {
    storage->SetFloat(slot, -1.0f);
    return;
  }
  const float now = static_cast<float>(ImGui::GetTime());
  float since = storage->GetFloat(slot, -1.0f);
  if (since < 0.0f) {
    since = now;
    storage->SetFloat(slot, since);
  }
  if (now - since + 1e-6f >= current_style().tooltip_delay) {
    ImGui::BeginTooltip();
    body();
    ImGui::EndTooltip();
  } else {
    // The delay runs out without input: one frame is owed when it does.
    mark_animation_pending();
  }
}

void tooltip_on_hover_rect(ImGuiID key, bool hovered, std::string_view text) {
  if (text.empty()) hovered = false;
  tooltip_body_on_hover(key, hovered, [&] {
    ImGui::PushTextWrapPos(current_style().spacing.tooltip_width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
  });
}

void tooltip_on_hover(std::string_view text) {
  ImGuiContext& g = *GImGui;
  ImGuiID key = g.LastItemData.ID;
  if (key == 0) {  // labels have no id of their own: key them by where they are
    const ImRect r = g.LastItemData.Rect;
    key = ImHashData(&r, sizeof(r), ImGui::GetID("##tooltip"));
  }
  tooltip_on_hover_rect(key, ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled), text);
}

void with_width(float width, const std::function<void()>& body, bool fixed) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float saved_work = window->WorkRect.Max.x;
  const float saved_content = window->ContentRegionRect.Max.x;
  const float x = window->DC.CursorPos.x;
  ImGui::BeginGroup();
  window->WorkRect.Max.x = x + width;
  window->ContentRegionRect.Max.x = x + width;
  body();
  if (fixed) window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, x + width);
  window->WorkRect.Max.x = saved_work;
  window->ContentRegionRect.Max.x = saved_content;
  ImGui::EndGroup();
}

void with_width(float width, const std::function<void()>& body) { with_width(width, body, false); }

void add_space(float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos.y += height;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

void space_after_item(float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float bottom = window->DC.CursorPosPrevLine.y + window->DC.PrevLineSize.y;
  window->DC.CursorPos.y = bottom + height;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

void request_keyboard_focus(ImGuiID id) {
  ImGuiContext& g = *GImGui;
  if (id == 0 || g.ActiveId == id) return;
  // Activation that prefers text input: the field takes the keyboard as a click would.
  g.NavNextActivateId = id;
  g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
}

void paint_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float corner_radius, const Shadow& shadow) {
  if (shadow.colour.a == 0) return;
  const Rgba straight = to_straight(shadow.colour);
  constexpr int layers = 6;
  const float layer_alpha = straight.a / 255.0f / layers;
  for (int i = 0; i < layers; ++i) {
    const float grow = shadow.spread + shadow.blur * (static_cast<float>(i) / (layers - 1) - 0.5f);
    const ImVec2 a(min.x + shadow.offset.x - grow, min.y + shadow.offset.y - grow);
    const ImVec2 b(max.x + shadow.offset.x + grow, max.y + shadow.offset.y + grow);
    if (b.x <= a.x || b.y <= a.y) continue;
    painter->AddRectFilled(a, b, IM_COL32(straight.r, straight.g, straight.b, static_cast<int>(layer_alpha * 255.0f + 0.5f)),
                           std::max(0.0f, corner_radius + grow));
  }
}

Rect frame(const FrameStyle& style, const std::function<void()>& body) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* painter = window->DrawList;
  ImDrawListSplitter splitter;
  splitter.Split(painter, 2);
  splitter.SetCurrentChannel(painter, 1);

  const ImVec2 p0 = window->DC.CursorPos;
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(p0.x + style.margin_left, p0.y + style.margin_top));
  with_width(std::max(0.0f, avail - style.margin_left - style.margin_right), body, false);
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, inner_max.x + style.margin_right);
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, inner_max.y + style.margin_bottom);
  ImGui::EndGroup();
  const Rect outer{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};

  splitter.SetCurrentChannel(painter, 0);
  paint_shadow(painter, outer.min, outer.max, style.corner_radius, style.shadow);
  if (style.fill.a != 0) painter->AddRectFilled(outer.min, outer.max, to_u32(style.fill), style.corner_radius);
  if (style.stroke.width > 0 && style.stroke.colour.a != 0) {
    // The stroke sits inside the outer rectangle, as the frame's size already counts it.
    const float h = style.stroke.width * 0.5f;
    painter->AddRect(ImVec2(outer.min.x + h, outer.min.y + h), ImVec2(outer.max.x - h, outer.max.y - h),
                     to_u32(style.stroke.colour), std::max(0.0f, style.corner_radius - h), 0, style.stroke.width);
  }
  splitter.Merge(painter);
  splitter.ClearFreeMemory();
  return outer;
}

float ease_out_cubic(float x) {
  const float y = x - 1.0f;
  return y * y * y + 1.0f;
}

float animate_bool(ImGuiID id, bool on) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID slot = id ^ 0x5eed0a11u;
  const float target = on ? 1.0f : 0.0f;
  // Stored as progress + 2 so that "never seen" (0) can be told apart: a widget that
  // appears starts at rest rather than animating in.
  float stored = storage->GetFloat(slot, 0.0f);
  float x = stored >= 1.0f ? stored - 2.0f : target;
  const float time = current_style().animation_time;
  const float dt = ImGui::GetIO().DeltaTime;
  if (time <= 0.0f) {
    x = target;
  } else if (x < target) {
    x = std::min(target, x + dt / time);
  } else if (x > target) {
    x = std::max(target, x - dt / time);
  }
  storage->SetFloat(slot, x + 2.0f);
  if (x != target) mark_animation_pending();
  return on ? ease_out_cubic(x) : 1.0f - ease_out_cubic(1.0f - x);
}

}  // namespace kestrom::gui::theme
