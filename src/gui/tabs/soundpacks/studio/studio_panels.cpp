// The studio's panels: the events list, the clip editor body with its waveform, the
// text-to-speech panel, the pack and action rows, and the video slicer's content. They edit
// the studio state and raise one-frame flags; the studio window acts on the flags.
#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/text/text.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/tabs/soundpacks/studio/studio_logic.h"
#include "gui/tabs/soundpacks/studio/studio_window.h"
#include "gui/theme/widgets.h"
#include "i18n/texts.h"
#include "platform/desktop/clipboard.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/events.h"
#include "soundpack_studio/audio/recorder.h"
#include "soundpack_studio/audio/render.h"

namespace kestrom::gui {

namespace {

using theme::FontFamily;
using theme::Rgba;
using theme::rgb;

constexpr Rgba kText = theme::palette::text;
constexpr Rgba kMuted = theme::palette::muted_text;
constexpr Rgba kCopper = theme::palette::accent;
constexpr Rgba kCopperLight = theme::palette::accent_light;
constexpr Rgba kHover = rgb(63, 72, 92);
constexpr Rgba kTrack = rgb(10, 14, 21);
constexpr Rgba kBlue = theme::palette::soft_blue;
constexpr Rgba kError = rgb(218, 114, 114);

// Draws the button and returns its click in one call, so callers must call it on each frame and
// put any extra condition after it with `&&`, not before, or the button vanishes.
bool button(std::string_view text, theme::ButtonKind kind, float min_width, float height, float font,
            bool enabled = true) {
  return theme::show(theme::styled_button(text, kind, min_width, height, font, enabled)).clicked;
}

// Two 1 px lines across the width, the second in another colour.
void divider(float width) {
  // Draw-list lines take no part in layout. The Dummy at the end reserves the same 2 px, so the
  // next item starts below the divider and not on it.
  ImDrawList* p = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  p->AddLine(at, ImVec2(at.x + width, at.y), theme::to_u32(rgb(7, 9, 13)), 1.0f);
  p->AddLine(ImVec2(at.x, at.y + 1), ImVec2(at.x + width, at.y + 1), theme::to_u32(rgb(42, 48, 61)), 1.0f);
  ImGui::Dummy(ImVec2(width, 2));
}

// A single-line field of a given height.
bool text_field(const char* id, std::string_view hint, std::string& value, float width, float height,
                ImGuiInputTextFlags flags = 0) {
  // ImGui makes a field as tall as its font plus twice the vertical padding, so the height asked
  // for is turned into padding: 26 px with a 16 px font gives 5 px above and below. A font taller
  // than the field still gets 1 px, and the field then grows past the height asked for.
  const float pad_y = std::max(1.0f, (height - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, pad_y));
  ImGui::SetNextItemWidth(width);
  // ImGui wants a null-terminated hint and a string_view does not promise one, hence the copy.
  const std::string h(hint);
  const bool r = ImGui::InputTextWithHint(id, h.c_str(), &value, flags);
  ImGui::PopStyleVar();
  return r;
}

ImU32 col(Rgba c) { return theme::to_u32(c); }

// Returns null when the event has no entry in the project or an empty list. A stale index is
// pulled back to the last clip and stored: with 3 clips an index of 5 becomes 2. The pointer goes
// into the event's clip vector, so it is good only until clips are added to or removed from that
// list.
studio::StudioClip* selected_clip(StudioWindowState& s) {
  auto it = s.project.events.find(s.selected_event);
  if (it == s.project.events.end() || it->second.empty()) return nullptr;
  if (s.selected_clip >= it->second.size()) s.selected_clip = it->second.size() - 1;
  return &it->second[s.selected_clip];
}

// An event without an entry counts as zero clips. The lookup uses find, so asking about an event
// does not create an entry for it.
std::size_t clip_count(const StudioWindowState& s, std::string_view event) {
  auto it = s.project.events.find(std::string(event));
  return it == s.project.events.end() ? 0 : it->second.size();
}

// The overview's peaks as bars between `x0` and `x1`.
void paint_wave(ImDrawList* p, const std::vector<studio::WaveBucket>& overview, float x0, float x1, float y0, float y1,
                Rgba colour) {
  // The empty check must come first, since the bucket index below is held to `size() - 1`, which
  // would wrap round for an empty overview.
  if (overview.empty() || x1 <= x0) return;
  const float mid = (y0 + y1) * 0.5f, half = (y1 - y0) * 0.5f - 2.0f;
  const int columns = std::max(1, static_cast<int>(x1 - x0));
  for (int c = 0; c < columns; ++c) {
    // Maps a pixel column to a bucket, multiplying before dividing so the integer division keeps
    // its precision: column 200 of 400 over 1000 buckets reads bucket 500. With more buckets than
    // columns some are skipped, with fewer they repeat.
    const std::size_t b = std::min(overview.size() - 1, static_cast<std::size_t>(c) * overview.size() / columns);
    const float a = std::clamp(overview[b].peak, 0.0f, 1.0f) * half;
    // The half pixel centres the line on its column. The extra 1 px at the bottom keeps a silent
    // column visible as a thin centre line, because its amplitude is 0.
    p->AddLine(ImVec2(x0 + c + 0.5f, mid - a), ImVec2(x0 + c + 0.5f, mid + a + 1), col(colour), 1.0f);
  }
}

// The handle is 14 px wide and centred on `x`, so at either end of the clip it reaches 7 px past
// the waveform. The 22 px side margins in the editor leave room for that.
void paint_handle(ImDrawList* p, float x, float y0, float y1, std::string_view glyph) {
  p->AddRectFilled(ImVec2(x - 7, y0), ImVec2(x + 7, y1), col(kCopper), 2.0f);
  p->AddLine(ImVec2(x, y0), ImVec2(x, y1), col(kCopperLight), 2.0f);
  const ImVec2 ts = theme::text_size(glyph, FontFamily::proportional, 8.5f);
  theme::paint_text(p, ImVec2(x - ts.x * 0.5f, (y0 + y1) * 0.5f - ts.y * 0.5f), glyph, FontFamily::proportional, 8.5f,
                    theme::palette::white);
}

}  // namespace

// ---- events list ----

void studio_events_list(StudioFrame& f, float width, float height) {
  StudioWindowState& s = f.state;
  const UiLanguage l = f.language;
  // Remembered so that the height taken by the heading, search field and category buttons can be
  // subtracted from the space left for the scrolling list.
  const float top = ImGui::GetCursorPosY();
  findable_label(i18n::texts(l).studio_crew_events, 14.0f, FontFamily::semibold, kText);
  theme::add_space(5);
  divider(width);
  theme::add_space(7);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  // The 32 px kept free hold the 26 px clear button and the 4 px spacing, with 2 px to spare.
  text_field("##studio_event_search", i18n::texts(l).studio_search_event, s.search, std::max(width - 32.0f, 80.0f),
             26.0f);
  ImGui::SameLine();
  if (button("\u00D7", theme::ButtonKind::neutral, 26, 26, 12, !s.search.empty())) s.search.clear();
  ImGui::PopStyleVar();
  theme::add_space(5);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  // The position in this array is the category number that is stored in the state and handed to
  // studio_filter_events, so the order here must stay in step with the numbers that function
  // understands.
  static constexpr std::array<std::string_view i18n::Texts::*, 5> kCategories{
      &i18n::Texts::studio_category_all, &i18n::Texts::studio_category_combat, &i18n::Texts::studio_category_fire_ammo,
      &i18n::Texts::studio_category_modules, &i18n::Texts::studio_category_crew};
  ImGui::PushID("studio_categories");
  // Width used so far on the current line of category buttons, including the 4 px gaps.
  float line = 0;
  for (std::uint8_t c = 0; c < kCategories.size(); ++c) {
    const std::string_view text = i18n::texts(l).*kCategories[c];
    const theme::StyledButton b = theme::styled_button(
        text, s.category == c ? theme::ButtonKind::primary : theme::ButtonKind::neutral, 0, 22, 10.5f, true);
    // The button is measured before it is shown, because SameLine has to be called before the item
    // it affects. The font size, height and family must match the button's own or the wrapping
    // goes wrong. In a 200 px column, buttons of 60, 70 and 80 px give 60, then 134, then 218, so
    // the third starts a new line and the count restarts at 80.
    const float bw = theme::styled_button_size(theme::text_width(text, b.family, 10.5f), 0, 0, 22).x;
    // A column too narrow for the whole row continues it on the next line.
    if (c > 0 && line + 4 + bw <= width) {
      ImGui::SameLine();
      line += 4 + bw;
    } else {
      line = bw;
    }
    // The new category is in place before the list below is filtered, so the list follows the
    // click in the same frame.
    if (theme::show(b).clicked) s.category = c;
  }
  ImGui::PopID();
  ImGui::PopStyleVar();
  theme::add_space(6);
  divider(width);
  theme::add_space(5);

  // With a height of 600 and 110 used above, the list gets 490. The floor of 20 matters because
  // ImGui reads a child height of zero or less as "fill what is left", not as "nothing".
  const float used = ImGui::GetCursorPosY() - top;
  ImGui::BeginChild("studio_events_scroll", ImVec2(width, std::max(height - used, 20.0f)), false);
  // Measured inside the child so that the rows leave room for its scrollbar when there is one.
  const float row_w = ImGui::GetContentRegionAvail().x;
  for (const studio::VoiceEventInfo* ev : studio_filter_events(s.search, s.category, l)) {
    // The id is passed as a begin and end pair because a string_view need not be null-terminated.
    // It scopes the fixed "##event_row" and "##mark" ids, which would otherwise be the same in all
    // rows.
    ImGui::PushID(ev->id.data(), ev->id.data() + ev->id.size());
    const std::string title(ev->title(l));
    const theme::Response r = theme::interact("##event_row", ImVec2(row_w, 28), title);
    const bool selected = s.selected_event == ev->id;
    // Selection wins over hover, so the selected row keeps its colour under the pointer.
    const Rgba fill = selected ? kCopper : r.hovered ? kHover : Rgba{17, 21, 27, 110};
    ImDrawList* p = ImGui::GetWindowDrawList();
    p->AddRectFilled(r.min, r.max, col(fill), 5.0f);
    p->AddRect(r.min, r.max, col(selected ? kCopperLight : rgb(42, 48, 61)), 5.0f, 0, 1.0f);
    theme::paint_text(p, ImVec2(r.min.x + 9, r.min.y + 6), title, FontFamily::semibold, 12.0f, kText);
    if (const std::size_t n = clip_count(s, ev->id); n > 0) {
      // The mark of an event with clips: its clip count at the row's right end.
      const std::string mark = "\u25CF " + std::to_string(n);
      const float tw = theme::text_width(mark, FontFamily::semibold, 11.0f);
      theme::paint_text(p, ImVec2(r.max.x - tw - 9, r.min.y + 7), mark, FontFamily::semibold, 11.0f,
                        selected ? theme::palette::white : kCopperLight);
      // The mark is only painted, so ItemAdd registers its rectangle under an id that a label can
      // be attached to. Without a matching ItemSize the layout does not move. It also replaces
      // ImGui's last item, so the row's own state has to come from the saved response `r`. An
      // event "x" with 3 clips reports "studio_event_clips:x:3".
      const ImGuiID mark_id = ImGui::GetID("##mark");
      ImGui::ItemAdd(ImRect(ImVec2(r.max.x - tw - 9, r.min.y), r.max), mark_id);
      const std::string mark_label = "studio_event_clips:" + std::string(ev->id) + ":" + std::to_string(n);
      report_item_label(mark_id, mark_label.c_str());
    }
    // Clicking the row that is already selected changes nothing, so the chosen clip stays. A real
    // switch starts at the first clip and drops the drag, whose point index belongs to the
    // previous clip's curve.
    if (r.clicked && !selected) {
      s.selected_event = std::string(ev->id);
      s.selected_clip = 0;
      s.wave_drag = {};
    }
    ImGui::PopID();
    theme::add_space(3);
  }
  ImGui::EndChild();
}

// ---- clip editor body ----

void studio_editor_body(StudioFrame& f, float width) {
  StudioWindowState& s = f.state;
  const UiLanguage l = f.language;
  // This id is popped in two places: at the early return taken when there is no clip, and at the
  // end of the effect rows. A new return in between needs its own PopID.
  ImGui::PushID("studio_body");
  // 1. The video source card.
  if (button(i18n::texts(l).studio_from_video, theme::ButtonKind::current, 0, 26, 12)) {
    s.slicer.open = !s.slicer.open;
  }
  ImGui::SameLine();
  // The wrap position is counted from the cursor, which already stands right of the button, so the
  // text wraps beside the button and not under it. It keeps at least 120 px in a narrow panel.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width - 160.0f, 120.0f));
  theme::label(i18n::texts(l).studio_video_sources, 11.0f, FontFamily::proportional, kMuted);
  ImGui::PopTextWrapPos();
  theme::add_space(7);

  // 2. Status line.
  if (f.busy) {
    // The job status is dereferenced unchecked, so `job_status` must be set whenever `busy` is.
    // While a job runs its progress takes the place of the status text. A progress of 0.427 with
    // the text "abc" shows as "43%  abc".
    const auto [progress, text] = studio::studio_job_status_read(*s.job_status, l);
    char pct[32];
    std::snprintf(pct, sizeof pct, "%.0f%%", std::clamp(progress, 0.0f, 1.0f) * 100.0f);
    findable_label(std::string(pct) + (text.empty() ? "" : "  " + text), 12.0f, FontFamily::proportional, kCopperLight);
  } else if (!f.status_text.empty()) {
    findable_label(f.status_text, 12.0f, FontFamily::proportional, kMuted);
  }

  // 3. Clip chooser.
  findable_label(i18n::texts(l).studio_variants, 11.0f, FontFamily::semibold, kMuted);
  auto ev_it = s.project.events.find(s.selected_event);
  if (ev_it != s.project.events.end() && !ev_it->second.empty()) {
    // The chips are captioned 1, 2, 3 and so on, and their own id scope keeps such short captions
    // apart from other widgets in the body.
    ImGui::PushID("studio_chips");
    for (std::size_t i = 0; i < ev_it->second.size(); ++i) {
      // Called before the first chip too, which puts the chips on the same line as the caption.
      ImGui::SameLine();
      // A chip of a clip bound to a stock slot is green, a free clip neutral, a clip whose
      // audio could not be loaded red.
      const auto& chip = ev_it->second[i];
      // The selected clip shows as primary even when it is broken or bound to a slot. Its problem
      // is still reported, by the red line above the waveform.
      const theme::ButtonKind kind =
          i == s.selected_clip ? theme::ButtonKind::primary
          : chip.problem       ? theme::ButtonKind::danger
                               : (chip.meta.target_slot ? theme::ButtonKind::confirm : theme::ButtonKind::neutral);
      // The button stands on the left of `&&`, so it is drawn for the selected chip as well and
      // only the effect of the click is skipped. Re-clicking therefore does not cancel a drag.
      if (button(std::to_string(i + 1), kind, 26, 26, 11.5f) && i != s.selected_clip) {
        s.selected_clip = i;
        s.wave_drag = {};
      }
    }
    ImGui::PopID();
  }

  // 4. Source buttons.
  const bool one_row = ImGui::GetContentRegionAvail().x >= 540.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
  ImGui::PushID("studio_sources");
  // One button starts and stops the recording, so it stays enabled while recording and is blocked
  // only by a running job. Both uses raise the same flag, and whoever reads it has to look at the
  // recording state to tell them apart.
  const std::string_view record = f.recording ? i18n::texts(l).sp_stop : i18n::texts(l).studio_record;
  if (button(record, f.recording ? theme::ButtonKind::danger : theme::ButtonKind::primary, 0, 26, 11.5f, !f.busy))
    s.want_record = true;
  ImGui::SameLine();
  // Loading a file is blocked during a recording as well as during a job, unlike the buttons that
  // follow.
  if (button(i18n::texts(l).studio_load_audio, theme::ButtonKind::neutral, 0, 26, 11.5f, !f.busy && !f.recording))
    s.want_load = true;
  ImGui::SameLine();
  if (button(i18n::texts(l).studio_stock, theme::ButtonKind::neutral, 0, 26, 11.5f, !f.busy)) s.want_stock = true;
  ImGui::SameLine();
  if (button(i18n::texts(l).studio_listen, theme::ButtonKind::current, 0, 26, 11.5f, !f.busy)) s.want_listen = true;
  ImGui::SameLine();
  if (button(i18n::texts(l).studio_ai_text, s.tts_open ? theme::ButtonKind::current : theme::ButtonKind::neutral, 0, 26,
             11.5f, !f.busy))
    s.tts_open = !s.tts_open;
  if (one_row) {
    ImGui::SameLine();
  } else {
    theme::add_space(4);
  }
  // The switch writes straight to the studio state. It does not mark the project as changed,
  // unlike the per-clip denoise row further down, which edits the clip's own data.
  theme::toggle_switch(s.record_denoise);
  ImGui::SameLine();
  findable_label(i18n::texts(l).studio_denoise, 11.0f, FontFamily::proportional, kMuted);
  if (f.recording) {
    // The seconds so far against the cap, and the input level of the last block.
    const auto [level, seconds] = s.ports.record_meter ? s.ports.record_meter() : std::pair<float, double>{0.0f, 0.0};
    char elapsed[48];
    // The clamp bounds the length of the number as well as its value, so the text fits the buffer.
    std::snprintf(elapsed, sizeof elapsed, "%.1f / %u s", std::clamp(seconds, 0.0, 999.0), studio::kMaxRecordSeconds);
    ImGui::SameLine();
    findable_label("\u25CF REC  " + std::string(elapsed), 11.5f, FontFamily::semibold, rgb(218, 114, 114));
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(70.0f, 8.0f);
    // The level runs from 0 to 1 over a 70 px bar: 0.5 lights 35 px, and anything above 0.9 turns
    // the bar red.
    const float lit = std::clamp(level, 0.0f, 1.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float y = at.y + 6.0f;
    dl->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + size.x, y + size.y), col(kTrack), 3.0f);
    dl->AddRectFilled(ImVec2(at.x, y), ImVec2(at.x + size.x * lit, y + size.y),
                      col(lit > 0.9f ? rgb(218, 114, 114) : rgb(108, 168, 132)), 3.0f);
    const ImGuiID id = ImGui::GetID("##rec_level");
    const ImRect r(ImVec2(at.x, y), ImVec2(at.x + size.x, y + size.y));
    // ItemSize reserves a 20 px high slot in the row, while ItemAdd registers only the 8 px bar
    // painted 6 px down in it. The reported label carries the level in whole percent,
    // "studio_rec_level:50" for 0.5.
    ImGui::ItemSize(ImVec2(size.x, 20.0f));
    ImGui::ItemAdd(r, id);
    report_item_label(id, ("studio_rec_level:" + std::to_string(static_cast<int>(std::lround(lit * 100.0f)))).c_str());
  }
  ImGui::PopID();
  ImGui::PopStyleVar();
  // Tests read which form the row took.
  {
    // An item of zero size at the cursor, there only to carry the label. With no ItemSize call it
    // leaves the layout as it was.
    const ImGuiID id = ImGui::GetID("##source_rows");
    ImGui::ItemAdd(ImRect(ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos()), id);
    report_item_label(id, one_row ? "studio_sources:one_row" : "studio_sources:two_rows");
  }

  // 5. Text-to-speech.
  if (s.tts_open) {
    studio_tts_panel(f, width);
    theme::add_space(8);
  }

  // 6. Waveform.
  studio::StudioClip* clip = selected_clip(s);
  if (clip && clip->problem)
    findable_label("\u2717 " + studio::studio_clip_problem_text(*clip, l), 11.5f, FontFamily::proportional, kError);
  const float area_w = std::max(ImGui::GetContentRegionAvail().x, 180.0f);
  // The IsItem… checks further down ask about the last submitted item, which must still be this
  // one. Only draw-list painting may stand between them; another widget here would take over the
  // mouse handling.
  const theme::Response wave = theme::interact("studio_wave", ImVec2(area_w, 118), "studio_wave");
  ImDrawList* p = ImGui::GetWindowDrawList();
  p->AddRectFilled(wave.min, wave.max, col(rgb(10, 14, 21)), 6.0f);
  p->AddRect(wave.min, wave.max, col(rgb(42, 48, 61)), 6.0f, 0, 1.0f);
  // Trim and curve positions are fractions of `inner`, measured from `left`. An area 500 px wide
  // gives 456 px of waveform, so a fraction of 0.25 lies 114 px right of `left`.
  const float left = wave.min.x + 22.0f;
  const float inner = std::max(area_w - 44.0f, 20.0f);
  const float top = wave.min.y + 6.0f, bottom = wave.max.y - 6.0f;
  if (clip) {
    auto& m = clip->meta;
    studio_clamp_trim(m.trim_start, m.trim_end);  // kept on every frame
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (ImGui::IsItemActivated()) {
      // The press decides what the whole drag edits: with the radio effect on it goes to the
      // intensity curve, with it off to the trim range.
      if (m.radio_fx) {
        const float t = std::clamp((mouse.x - left) / inner, 0.0f, 1.0f);
        // Screen y grows downwards and the curve's value upwards, hence the subtraction from 1.
        // The plot is 106 px high, so a press 53 px below its top gives 0.5.
        const float v = std::clamp(1.0f - (mouse.y - top) / (bottom - top), 0.0f, 1.0f);
        s.wave_drag = {WaveDrag::curve_point, 0, 0};
        bool found = false;
        // A press within 7 px of a point on both axes picks it up. When points overlap, the
        // earliest in the curve wins.
        for (std::size_t i = 0; i < m.radio_curve.size(); ++i) {
          const float px = left + m.radio_curve[i].time * inner, py = bottom - m.radio_curve[i].value * (bottom - top);
          if (std::fabs(px - mouse.x) <= 7 && std::fabs(py - mouse.y) <= 7) {
            s.wave_drag.point = i;
            found = true;
            break;
          }
        }
        if (!found) {
          // A press on empty space adds a point there, and the drag continues with it straight
          // away. The curve is kept sorted by time, so the new point may end up anywhere in the
          // list.
          m.radio_curve.push_back({t, v});
          std::stable_sort(m.radio_curve.begin(), m.radio_curve.end(),
                           [](const auto& a, const auto& b) { return a.time < b.time; });
          // Finds the new point again after the sort. The loop does not stop at the first match:
          // the stable sort puts the point just added behind an identical older one, so the last
          // match is the new one.
          for (std::size_t i = 0; i < m.radio_curve.size(); ++i)
            if (m.radio_curve[i].time == t && m.radio_curve[i].value == v) s.wave_drag.point = i;
          f.project_dirty = true;
        }
      } else {
        s.wave_drag = studio_wave_press(mouse.x, left, inner, m.trim_start, m.trim_end);
      }
    }
    if (ImGui::IsItemActive() && s.wave_drag.mode != WaveDrag::none) {
      if (s.wave_drag.mode == WaveDrag::curve_point) {
        // The index is checked on each frame because a right click further down can shorten the
        // curve during a drag. Only the value follows the mouse. The time stays fixed, which keeps
        // the curve sorted without another sort.
        if (s.wave_drag.point < m.radio_curve.size())
          m.radio_curve[s.wave_drag.point].value = std::clamp(1.0f - (mouse.y - top) / (bottom - top), 0.0f, 1.0f);
      } else {
        studio_wave_drag(s.wave_drag, mouse.x, left, inner, m.trim_start, m.trim_end);
      }
    }
    // The project is marked as changed once, on release, not on each frame of the drag. A press
    // that took hold of nothing leaves the mode at none and does not mark it.
    if (ImGui::IsItemDeactivated()) {
      if (s.wave_drag.mode != WaveDrag::none) f.project_dirty = true;
      s.wave_drag = {};
    }
    // A right click removes the first point within the same 7 px reach. The loop has to stop after
    // the erase, since the list has shifted under the index.
    if (m.radio_fx && wave.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
      for (std::size_t i = 0; i < m.radio_curve.size(); ++i) {
        const float px = left + m.radio_curve[i].time * inner, py = bottom - m.radio_curve[i].value * (bottom - top);
        if (std::fabs(px - mouse.x) <= 7 && std::fabs(py - mouse.y) <= 7) {
          m.radio_curve.erase(m.radio_curve.begin() + static_cast<std::ptrdiff_t>(i));
          f.project_dirty = true;
          break;
        }
      }
    }
    // Computed after the drag has been applied, so the range and handles are painted where the
    // mouse has just put them.
    const float sx = left + m.trim_start * inner, ex = left + m.trim_end * inner;
    p->AddRectFilled(ImVec2(sx, top), ImVec2(ex, bottom), col(Rgba{179, 98, 67, 40}));
    // The bars cover the whole clip, including the parts outside the trim range, and are painted
    // over the tint so that it does not dull them.
    paint_wave(p, clip->overview, left, left + inner, top, bottom, rgb(200, 208, 222));
    if (wave.hovered && (std::fabs(mouse.x - sx) <= kEdgeGrab || std::fabs(mouse.x - ex) <= kEdgeGrab))
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (m.radio_fx) {
      // The flat grit setting is passed along as the value for a curve that does not supply its
      // own.
      const float fallback = std::clamp(m.radio_grit, 0.0f, 1.0f);
      ImVec2 prev{};
      // 65 samples joined by 64 straight segments. The first sample only sets `prev`, as there is
      // nothing yet to join it to.
      for (int c = 0; c <= 64; ++c) {
        const float t = static_cast<float>(c) / 64.0f;
        const ImVec2 at(left + t * inner, bottom - studio::studio_curve_value(m.radio_curve, t, fallback) * (bottom - top));
        if (c > 0) p->AddLine(prev, at, col(kBlue), 2.0f);
        prev = at;
      }
      for (const auto& pt : m.radio_curve)
        p->AddCircleFilled(ImVec2(left + pt.time * inner, bottom - pt.value * (bottom - top)), 4.0f, col(kBlue));
    }
    paint_handle(p, sx, top, bottom, "\u25C0");
    paint_handle(p, ex, top, bottom, "\u25B6");
  } else {
    const std::string_view hint = i18n::texts(l).studio_record_from_mic_load;
    theme::paint_text(p, ImVec2(left, (top + bottom) * 0.5f - 8), hint, FontFamily::proportional, 12.0f, kMuted, inner);
  }
  // The effect rows below all edit a clip, so without one the body ends here, after undoing the id
  // pushed at its start.
  if (!clip) {
    ImGui::PopID();
    return;
  }
  // This reference and `clip` are used down to the end of the rows. Nothing before that may change
  // the clip list, which is why removal and the return to stock are only noted by flags and
  // carried out last.
  auto& m = clip->meta;

  // 7. Effect rows.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 5));
  if (button(i18n::texts(l).studio_auto_trim, theme::ButtonKind::neutral, 0, 26, 11.5f, !f.busy)) {
    // Only the trim fractions change. The samples are read to find them and stay whole, so the cut
    // can be undone with the reset button.
    std::tie(m.trim_start, m.trim_end) = studio::studio_auto_trim(clip->samples);
    f.project_dirty = true;
  }
  ImGui::SameLine();
  // Resets the trim range and gain only. The radio effect with its grit and curve, loudness
  // levelling and denoise keep their settings.
  if (button(i18n::texts(l).studio_reset, theme::ButtonKind::neutral, 0, 26, 11.5f, !f.busy)) {
    m.trim_start = 0.0f;
    m.trim_end = 1.0f;
    m.gain_db = 0.0f;
    f.project_dirty = true;
  }
  ImGui::SameLine();
  if (button(i18n::texts(l).studio_apply_all, theme::ButtonKind::neutral, 0, 26, 11.5f, !f.busy)) {
    // The selected clip was found under this key, so indexing the map cannot create an entry here.
    for (auto& other : s.project.events[s.selected_event]) {
      if (&other == clip) continue;
      const auto keep = other.meta;
      // The whole settings block is copied first, then what belongs to the individual clip is put
      // back: its identity, file, slot and trim range. Gain, radio effect, curve and the switches
      // therefore carry over. A new field is shared between clips by default; one that must stay
      // with its clip needs its own line here.
      other.meta = m;
      other.meta.id = keep.id;
      other.meta.label = keep.label;
      other.meta.wav_file = keep.wav_file;
      other.meta.target_slot = keep.target_slot;
      other.meta.trim_start = keep.trim_start;
      other.meta.trim_end = keep.trim_end;
    }
    f.project_dirty = true;
  }
  ImGui::SameLine();
  bool remove_clip = false;
  if (button(i18n::texts(l).studio_remove_clip, theme::ButtonKind::neutral, 0, 26, 11.5f, !f.busy)) remove_clip = true;
  ImGui::SameLine();
  // Giving the whole event back to the stock bank drops all its clips: the first click arms.
  bool back_to_stock = false;
  // The armed state is held as an event id, not a yes or no, so arming one event does not arm
  // another that is selected afterwards. It is read before the button is drawn, so the first click
  // can only arm and it takes a second one to act.
  const bool stock_armed = s.stock_armed_event == s.selected_event;
  if (button(stock_armed ? i18n::texts(l).studio_confirm_stock : i18n::texts(l).studio_back_to_stock,
             theme::ButtonKind::danger, 0, 26, 11.5f, !f.busy)) {
    if (stock_armed) {
      back_to_stock = true;
    } else {
      s.stock_armed_event = s.selected_event;
    }
  }
  ImGui::PopStyleVar();

  // Both slider widths leave room on the right for ImGui's value and spacing, with a floor of 80
  // px for narrow panels.
  const float slider_db = std::max(ImGui::GetContentRegionAvail().x - 74.0f, 80.0f);
  const float slider_pct = std::max(ImGui::GetContentRegionAvail().x - 60.0f, 80.0f);
  ImGui::PushID("toggles");
  // The numbered scopes keep the two rows' controls distinct whatever ids toggle_row uses inside.
  ImGui::PushID(1);
  if (theme::toggle_row(i18n::texts(l).studio_tank_radio_fx, std::nullopt, i18n::texts(l).studio_radio_fx_hint,
                        m.radio_fx)
          .changed)
    f.project_dirty = true;
  ImGui::PopID();
  ImGui::PushID(2);
  if (theme::toggle_row(i18n::texts(l).studio_auto_loudness, std::nullopt,
                        i18n::texts(l).studio_normalizes_speech_combat_loudness, m.auto_normalize)
          .changed)
    f.project_dirty = true;
  ImGui::PopID();
  ImGui::PopID();
  findable_label(i18n::texts(l).studio_gain, 12.0f, FontFamily::proportional, kText);
  ImGui::SetNextItemWidth(slider_db);
  // A value typed in (Ctrl+click) is held to the range like a dragged one.
  if (ImGui::SliderFloat("##studio_gain", &m.gain_db, -24.0f, 12.0f, "%.1f dB", ImGuiSliderFlags_AlwaysClamp)) {
    // The live gain port takes a linear factor, so decibels are converted: -6 dB gives about 0.5,
    // 0 dB gives 1 and 12 dB about 4. It is called only during playback, which lets the change be
    // heard while dragging.
    const float d = std::clamp(m.gain_db, -24.0f, 12.0f);
    if (f.playing && s.ports.set_live_gain) s.ports.set_live_gain(std::pow(10.0f, d / 20.0f));
  }
  // The gain changes on each frame of the drag, but the project is marked once, when the slider is
  // let go after a real change.
  if (ImGui::IsItemDeactivatedAfterEdit()) f.project_dirty = true;
  if (m.radio_fx) {
    findable_label(i18n::texts(l).studio_radio_grit, 12.0f, FontFamily::proportional, kText);
    // The slider works on a percentage copy while the clip stores a fraction: 0.35 shows as 35%
    // and is divided by 100 on the way back.
    float pct = std::clamp(m.radio_grit, 0.0f, 1.0f) * 100.0f;
    ImGui::SetNextItemWidth(slider_pct);
    if (ImGui::SliderFloat("##studio_grit", &pct, 0.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp)) m.radio_grit = std::clamp(pct / 100.0f, 0.0f, 1.0f);
    if (ImGui::IsItemDeactivatedAfterEdit()) f.project_dirty = true;
    theme::label(i18n::texts(l).studio_radio_grit_hint, 11.0f, FontFamily::proportional, kMuted, true);
    if (button(i18n::texts(l).studio_point, theme::ButtonKind::neutral, 0, 22, 10.5f)) {
      // A new point halfway along, at the flat intensity.
      m.radio_curve.push_back({0.5f, studio::studio_curve_value(m.radio_curve, 0.5f, std::clamp(m.radio_grit, 0.0f, 1.0f))});
      // The curve must stay ordered by time, as after a point is added with the mouse. A stable
      // sort keeps points with equal times in the order they were added.
      std::stable_sort(m.radio_curve.begin(), m.radio_curve.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
      f.project_dirty = true;
    }
    ImGui::SameLine();
    if (button(i18n::texts(l).studio_reset_curve, theme::ButtonKind::neutral, 0, 22, 10.5f)) {
      // An empty curve hands control back to the grit slider, whose value is passed as the
      // fallback.
      m.radio_curve.clear();
      f.project_dirty = true;
    }
    theme::label(i18n::texts(l).studio_curve_hint, 11.0f, FontFamily::proportional, kMuted, true);
  }
  ImGui::PushID("denoise");
  if (theme::toggle_row(i18n::texts(l).studio_speech_denoise, std::nullopt,
                        i18n::texts(l).studio_neural_rnnoise_filter_removes, m.speech_denoise)
          .changed)
    f.project_dirty = true;
  ImGui::PopID();
  ImGui::PopID();

  // From here on `clip` and `m` must not be used, because the erase below moves or destroys what
  // they refer to.
  if (remove_clip) {
    auto& list = s.project.events[s.selected_event];
    if (s.selected_clip < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(s.selected_clip));
    // An event whose last clip goes loses its entry as well, so the project holds no empty list
    // for it. `list` is dead after this line.
    if (list.empty()) s.project.events.erase(s.selected_event);
    // Selection moves to the clip before the removed one: removing index 2 selects index 1.
    // Removing index 0 leaves 0, which is now the clip that followed.
    if (s.selected_clip > 0) --s.selected_clip;
    s.wave_drag = {};
    f.project_dirty = true;
  }
  if (back_to_stock) {
    s.project.events.erase(s.selected_event);
    s.selected_clip = 0;
    s.wave_drag = {};
    // Disarmed so that clips added to this event later need two clicks again.
    s.stock_armed_event.clear();
    f.project_dirty = true;
  }
}

// ---- text-to-speech panel ----

namespace {

// The id is what the settings store. The label points to a member of the text table, so one
// constant row serves all interface languages.
struct VoiceRow {
  std::string_view id;
  std::string_view i18n::Texts::*label;
};
// The order is the order in the combo. The first row is also the voice the panel shows while none
// is configured, and that id is spelled out again where the combo is built, so change both
// together.
constexpr std::array<VoiceRow, 8> kVoices{{
    {"Fenrir", &i18n::Texts::studio_voice_fenrir},
    {"Charon", &i18n::Texts::studio_voice_charon},
    {"Orus", &i18n::Texts::studio_voice_orus},
    {"Puck", &i18n::Texts::studio_voice_puck},
    {"Enceladus", &i18n::Texts::studio_voice_enceladus},
    {"Kore", &i18n::Texts::studio_voice_kore},
    {"Aoede", &i18n::Texts::studio_voice_aoede},
    {"Zephyr", &i18n::Texts::studio_voice_zephyr},
}};
// The first entry is the one shown when no model is configured. The entries are string literals
// and so null-terminated, which the combo relies on when it passes `data()` on as a C string.
constexpr std::array<std::string_view, 3> kModels{"gemini-3.8-flash-tts", "gemini-3.8-flash-lite-tts",
                                                  "gemini-3.1-flash-tts-preview"};
struct Preset {
  std::string_view i18n::Texts::*label;
  std::string_view i18n::Texts::*prompt;  // the style prompt it fills in
};
constexpr std::array<Preset, 4> kPresets{{
    {&i18n::Texts::studio_preset_commander, &i18n::Texts::studio_preset_commander_prompt},
    {&i18n::Texts::studio_preset_humor, &i18n::Texts::studio_preset_humor_prompt},
    {&i18n::Texts::studio_preset_gritty, &i18n::Texts::studio_preset_gritty_prompt},
    {&i18n::Texts::studio_preset_calm, &i18n::Texts::studio_preset_calm_prompt},
}};

}  // namespace

// Turns a stored voice id into its name in the given language. The result may be a view of `id`
// itself, so it must not outlive the string that was passed in.
std::string_view gemini_voice_label(std::string_view id, UiLanguage l) {
  for (const auto& v : kVoices)
    if (v.id == id) return i18n::texts(l).*v.label;
  return id;  // an id outside the table shows (and is sent) as it is
}

void studio_tts_panel(StudioFrame& f, float width) {
  StudioWindowState& s = f.state;
  settings::AppConfig& c = f.config;
  const UiLanguage l = f.language;
  const float w = std::max(width - 20.0f, 200.0f);
  ImGui::PushID("studio_tts");
  // 1. Engine.
  if (ImGui::Selectable("Gemini AI", s.tts_engine == "gemini", 0, ImVec2(theme::text_width("Gemini AI", FontFamily::proportional, 13.5f) + 8, 0)))
    s.tts_engine = "gemini";
  // Both engine names are given their text width plus 8 px. A Selectable of width 0 takes the rest
  // of the row and would leave no space for the second one.
  ImGui::SameLine();
  if (ImGui::Selectable("Windows TTS", s.tts_engine == "win", 0, ImVec2(theme::text_width("Windows TTS", FontFamily::proportional, 13.5f) + 8, 0)))
    s.tts_engine = "win";
  if (s.tts_engine == "gemini") {
    // 2. Key, pricing, voice, model, style.
    findable_label(i18n::texts(l).studio_gemini_api_key, 12.0f, FontFamily::proportional, kText);
    ImGui::SameLine();
    if (button(i18n::texts(l).studio_get_key, theme::ButtonKind::neutral, 0, 20, 10.5f)) {
      s.want_open_key_page = true;
    }
    // The flag changes only how the key is displayed. The field edits the configured key directly
    // in both modes.
    const ImGuiInputTextFlags mask = s.show_key ? 0 : ImGuiInputTextFlags_Password;
    if (text_field("##studio_gemini_key", "AIza...", c.gemini_api_key, std::max(w - 34.0f, 90.0f), 26.0f, mask))
      f.config_changed = true;
    ImGui::SameLine();
    if (button(s.show_key ? "\U0001F648" : "\U0001F441", theme::ButtonKind::neutral, 26, 26, 11))
      s.show_key = !s.show_key;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    const Rgba note = kMuted;
    theme::label(i18n::texts(l).studio_voice_synthesis_pricing_google, 11.0f, FontFamily::semibold, note);
    theme::label(i18n::texts(l).studio_no_free_api_tier, 10.5f, FontFamily::proportional, note, true);
    theme::label(i18n::texts(l).studio_price_flash, 10.5f, FontFamily::proportional, note, true);
    theme::label(i18n::texts(l).studio_price_flash_lite, 10.5f, FontFamily::proportional, note, true);
    theme::label(i18n::texts(l).studio_windows_tts_tab_above, 10.5f, FontFamily::proportional, note, true);
    ImGui::PopTextWrapPos();
    findable_label(i18n::texts(l).studio_voice, 12.0f, FontFamily::proportional, kText);
    ImGui::SameLine();
    // An empty setting is shown as the default voice without writing it back, so merely opening
    // the panel does not change the configuration.
    const std::string voice_id = c.gemini_tts_voice.empty() ? "Fenrir" : c.gemini_tts_voice;
    const std::string voice_shown(gemini_voice_label(voice_id, l));
    ImGui::SetNextItemWidth(std::min(w - 60.0f, 260.0f));
    if (ImGui::BeginCombo("##studio_gemini_voice", voice_shown.c_str())) {
      for (const auto& v : kVoices) {
        const std::string label(i18n::texts(l).*v.label);
        if (ImGui::Selectable(label.c_str(), voice_id == v.id)) {
          c.gemini_tts_voice = std::string(v.id);
          f.config_changed = true;
        }
      }
      ImGui::EndCombo();
    }
    findable_label(i18n::texts(l).studio_model, 12.0f, FontFamily::proportional, kText);
    ImGui::SameLine();
    // A copy, because the loop below may assign the setting while it still compares rows with the
    // value the combo was opened with.
    const std::string model = c.gemini_tts_model;
    ImGui::SetNextItemWidth(std::min(w - 60.0f, 260.0f));
    if (ImGui::BeginCombo("##studio_gemini_model", model.empty() ? kModels[0].data() : model.c_str())) {
      for (const auto m : kModels) {
        const std::string label(m);
        if (ImGui::Selectable(label.c_str(), model == m)) {
          c.gemini_tts_model = label;
          f.config_changed = true;
        }
      }
      ImGui::EndCombo();
    }
    findable_label(i18n::texts(l).studio_style_prompt, 12.0f, FontFamily::proportional, kText);
    if (text_field("##studio_gemini_prompt", i18n::texts(l).studio_style_prompt_hint, c.gemini_tts_prompt, w, 26.0f))
      f.config_changed = true;
    ImGui::PushID("presets");
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      const auto& pr = kPresets[i];
      if (button(i18n::texts(l).*pr.label, theme::ButtonKind::neutral, 0, 21, 10.5f)) {
        // A preset replaces the whole style prompt, including anything typed by hand, with the
        // text in the current interface language. After that it is an ordinary editable prompt and
        // does not follow a later change of language.
        c.gemini_tts_prompt = std::string(i18n::texts(l).*pr.prompt);
        f.config_changed = true;
      }
    }
    ImGui::PopID();
  } else {
    findable_label(i18n::texts(l).studio_free_local_windows_tts, 11.5f, FontFamily::proportional, kMuted);
  }
  // 4. Phrase.
  findable_label(i18n::texts(l).studio_phrase_text, 12.0f, FontFamily::proportional, kText);
  // The phrase belongs to the studio state and not to the settings, so editing it does not raise
  // `config_changed`.
  text_field("##studio_phrase", "", s.phrase, w, 26.0f);
  // 5. Generate.
  if (!f.generating) {
    const studio::StudioClip* clip = selected_clip(s);
    // The caption names the slot the clip is bound to, or the clip's position when it is unbound
    // or there is no clip yet. Slots count from 0 and are shown from 1: a clip bound to slot 4
    // reads "#5", and an empty event with index 0 reads "#1".
    const std::uint64_t slot = clip && clip->meta.target_slot ? *clip->meta.target_slot : s.selected_clip;
    const std::string one = std::string(i18n::texts(l).studio_generate_slot) + " #" + std::to_string(slot + 1);
    if (button(one, theme::ButtonKind::primary, 0, 26, 11.5f, !f.generation_unavailable)) s.want_generate_slot = true;
    // With a single slot this button would do the same as the one before it, so it appears from
    // two slots up.
    if (f.event_slots > 1) {
      ImGui::SameLine();
      const std::string all = std::string(i18n::texts(l).studio_all_slots) + " (" + std::to_string(f.event_slots) + ")";
      if (button(all, theme::ButtonKind::neutral, 0, 26, 11.5f, !f.generation_unavailable)) s.want_generate_all = true;
    }
  } else {
    // Drawn disabled as a caption for the running generation, so its result is ignored.
    button(i18n::texts(l).studio_generating, theme::ButtonKind::neutral, 0, 26, 11.5f, false);
    ImGui::SameLine();
    static constexpr std::array<std::string_view, 4> kSpin{"\u25D0", "\u25D3", "\u25D1", "\u25D2"};
    // The glyph changes eight times a second, a full turn every half second. At 1.3 s the product
    // is 10.4, cut to 10, and the remainder by 4 picks the third glyph.
    const auto phase = static_cast<std::size_t>(ImGui::GetTime() * 8.0) % kSpin.size();
    theme::label(kSpin[phase], 14.0f, FontFamily::proportional, kCopperLight);
  }
  ImGui::PopID();
}

// ---- pack and action rows ----

void studio_pack_rows(StudioFrame& f, float width) {
  StudioWindowState& s = f.state;
  const UiLanguage l = f.language;
  const float row = std::max(width - 24.0f, 200.0f);
  ImGui::PushID("studio_pack");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
  // The name field takes 40% of the row up to 230 px: a 500 px row gives it 200 px. The name is
  // edited in place in the project, and the flag only tells that it changed.
  if (text_field("##studio_pack_name", i18n::texts(l).studio_voiceover_name, s.project.pack_name,
                 std::min(230.0f, row * 0.4f), 26.0f))
    s.pack_name_changed = true;
  ImGui::SameLine();
  findable_label(studio_counters_text(i18n::texts(l).studio_modified_events, s.project), 11.5f,
                 FontFamily::proportional, kMuted);
  ImGui::SameLine();
  // Caption and colour are chosen before the click is handled, so the confirm form first appears
  // on the frame after arming. The clear itself runs right here, unlike building and exporting,
  // which only raise a flag.
  const std::string_view clear = s.clear_armed ? i18n::texts(l).studio_confirm_clear : i18n::texts(l).studio_clear;
  if (button(clear, s.clear_armed ? theme::ButtonKind::danger : theme::ButtonKind::neutral, 0, 26, 11,
             !f.busy && !f.recording)) {
    if (s.clear_armed) {
      studio_clear_project(s);
    } else {
      s.clear_armed = true;
    }
  }
  ImGui::PopStyleVar();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(7, 6));
  if (button(i18n::texts(l).studio_build_install, theme::ButtonKind::neutral, 0, 28, 11.5f, !f.busy))
    s.want_build = true;
  ImGui::SameLine();
  if (button(i18n::texts(l).studio_publish, s.publish_open ? theme::ButtonKind::current : theme::ButtonKind::neutral, 0,
             28, 11.5f)) {
    s.publish_open = !s.publish_open;
    // Opening the section drops the result of an earlier attempt, so old feedback is not taken for
    // new. Closing it leaves the result alone.
    if (s.publish_open) s.publish_result.reset();
  }
  ImGui::SameLine();
  if (button(i18n::texts(l).studio_export_bnk_dvpl, theme::ButtonKind::primary, 0, 28, 11.5f, !f.busy))
    s.want_export = true;
  ImGui::PopStyleVar();
  ImGui::PopID();
}

// ---- video slicer ----

void show_video_slicer_content(StudioFrame& f, float width) {
  SlicerState& v = f.state.slicer;
  const UiLanguage l = f.language;
  const float w = std::max(width, 300.0f);
  ImGui::PushID("studio_slicer");
  // Asked on each frame the slicer is drawn, so the port should answer quickly. A port that is not
  // set counts as not installed, which shows the download offer in place of the tools.
  const bool installed = f.state.ports.yt_dlp_installed && f.state.ports.yt_dlp_installed();
  if (!installed) {
    findable_label(i18n::texts(l).studio_module_required, 13.0f, FontFamily::semibold, kText);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(w - 24.0f, 200.0f));
    theme::label(i18n::texts(l).studio_extract_audio_from_youtube, 11.5f, FontFamily::proportional, kMuted, true);
    ImGui::PopTextWrapPos();
    const std::string_view text =
        v.module_busy ? i18n::texts(l).studio_downloading_module : i18n::texts(l).studio_download_module;
    if (button(text, theme::ButtonKind::primary, 0, 28, 11.5f, !v.module_busy)) v.want_download = true;
  } else {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    // The fixed 78 and 128 are the widths of the paste and fetch buttons, and 16 covers the gaps.
    // At a width of 600 the field gets 378 px. The flag makes the field return true on Enter, not
    // on each edit.
    const bool enter = text_field("##video_url", "YouTube, Shorts, TikTok, Reels, Twitch, VK, Coub, SoundCloud...",
                                  v.video_url, std::max(w - 78 - 128 - 16, 150.0f), 28.0f,
                                  ImGuiInputTextFlags_EnterReturnsTrue);
    if (enter && !v.video_busy) v.want_fetch = true;
    ImGui::SameLine();
    if (button(i18n::texts(l).studio_paste, theme::ButtonKind::neutral, 78, 28, 11, !v.video_busy)) {
      // An absent or blank clipboard text leaves the address already entered in place. The trimmed
      // view points into `clip`, so it is copied into the state before `clip` goes out of scope.
      if (auto clip = platform::clipboard_get_text()) {
        const std::string_view t = text::trim(*clip);
        if (!t.empty()) {
          v.video_url = std::string(t);
          f.state.status.reset();
        }
      }
    }
    ImGui::SameLine();
    // Read after the paste button, so a pasted address enables fetching in the same frame.
    const bool url_ok = !text::trim(v.video_url).empty();
    const std::string_view fetch =
        v.video_busy ? i18n::texts(l).studio_extracting_audio : i18n::texts(l).studio_fetch_audio;
    if (button(fetch, theme::ButtonKind::primary, 128, 28, 11, !v.video_busy && url_ok)) v.want_fetch = true;
    ImGui::PopStyleVar();
  }
  // Progress.
  if (v.video_busy || v.module_busy) {
    // Fetching and the module download share one job status, which must be set while either flag
    // is up. The bar's colour tells the two apart.
    const float progress = std::clamp(v.video_job_status->read_kept().first, 0.0f, 1.0f);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const ImVec2 b(a.x + w, a.y + 18);
    ImDrawList* p = ImGui::GetWindowDrawList();
    p->AddRectFilled(a, b, col(kTrack), 4.0f);
    p->AddRect(a, b, col(kHover), 4.0f, 0, 1.0f);
    // At least 4 px are filled, so a job still at 0% already shows as running.
    p->AddRectFilled(a, ImVec2(a.x + std::max(w * progress, 4.0f), b.y), col(v.module_busy ? kCopper : kBlue), 4.0f);
    char pct[16];
    std::snprintf(pct, sizeof pct, "%.0f%%", progress * 100.0f);
    const float tw = theme::text_width(pct, FontFamily::semibold, 11.0f);
    theme::paint_text(p, ImVec2(a.x + (w - tw) * 0.5f, a.y + 2), pct, FontFamily::semibold, 11.0f, kText);
    // The bar is painted straight to the draw list, and this reserves its space in the layout.
    ImGui::Dummy(ImVec2(w, 18));
  }
  if (installed && !v.audio.empty()) {
    // 5.1 Zoom.
    findable_label(i18n::texts(l).studio_zoom, 11.5f, FontFamily::proportional, kText);
    ImGui::PushID("zoom");
    for (const float z : {8.0f, 4.0f, 2.0f, 1.0f}) {
      ImGui::SameLine();
      const std::string label = std::to_string(static_cast<int>(z)) + "\u00D7";
      // The zoom is a float, so the active step is recognised within a small tolerance and not by
      // equality.
      if (button(label, std::fabs(v.zoom - z) <= 0.01f ? theme::ButtonKind::current : theme::ButtonKind::neutral, 28,
                 22, 10.5f))
        slicer_set_zoom(v, z);
    }
    ImGui::PopID();
    // 5.2 View.
    slicer_clamp_view(v);
    const float visible = slicer_visible(v.zoom);
    // At 1x the whole recording is in view and there is nothing to scroll. The offset is the left
    // edge as a fraction of the recording, so its upper limit is 1 minus the visible part: with
    // 0.25 visible it stops at 0.75.
    if (v.zoom > 1.01f) {
      ImGui::SetNextItemWidth(std::max(w - 8.0f, 160.0f));
      ImGui::SliderFloat("##slicer_view", &v.view_offset, 0.0f, 1.0f - visible, "");
      slicer_clamp_view(v);
    }
    // 5.3 Waveform.
    const theme::Response r = theme::interact("slicer_wave", ImVec2(w, kSlicerHeight), "slicer_wave");
    ImDrawList* p = ImGui::GetWindowDrawList();
    p->AddRectFilled(r.min, r.max, col(theme::current_style().visuals.extreme_bg), 4.0f);
    p->AddRect(r.min, r.max, col(rgb(42, 48, 61)), 4.0f, 0, 1.0f);
    const float left = r.min.x, ww = r.max.x - r.min.x;
    const float mid = (r.min.y + r.max.y) * 0.5f, half = kSlicerHeight * 0.5f - 4.0f;
    const std::size_t n = v.audio.size();
    const int columns = std::max(1, static_cast<int>(ww));
    for (int c = 0; c < columns; ++c) {
      // Each column takes the peak of its own stretch of samples. With a million samples, 0.25
      // visible from offset 0.5 and 500 columns, the first column covers samples 500000 to 500500.
      // This scans all samples in view on each frame, so the cost is highest when zoomed out on a
      // long recording.
      const double f0 = v.view_offset + static_cast<double>(c) / columns * visible;
      const double f1 = v.view_offset + static_cast<double>(c + 1) / columns * visible;
      const auto i0 = std::min(n, static_cast<std::size_t>(f0 * n));
      // At high zoom a column can be narrower than one sample, so the range is widened to one. The
      // outer limit stops it at the end of the recording, where it may be empty and the peak stays
      // 0.
      const auto i1 = std::min(n, std::max(i0 + 1, static_cast<std::size_t>(f1 * n)));
      float peak = 0;
      for (std::size_t i = i0; i < i1; ++i) peak = std::max(peak, std::fabs(v.audio[i]));
      const float a = std::min(peak, 1.0f) * half;
      p->AddLine(ImVec2(left + c + 0.5f, mid - a), ImVec2(left + c + 0.5f, mid + a + 1), col(rgb(200, 208, 222)), 1.0f);
    }
    const float sx = slicer_screen_x(v, v.sel_start, left, ww), ex = slicer_screen_x(v, v.sel_end, left, ww);
    // When zoomed in, either edge of the selection can lie outside the view, so painting is
    // clipped to the waveform's frame.
    p->PushClipRect(r.min, r.max, true);
    p->AddRectFilled(ImVec2(sx, r.min.y), ImVec2(ex, r.max.y), col(Rgba{179, 98, 67, 60}));
    p->AddLine(ImVec2(sx, r.min.y), ImVec2(sx, r.max.y), col(kCopperLight), 2.0f);
    p->AddLine(ImVec2(ex, r.min.y), ImVec2(ex, r.max.y), col(kCopperLight), 2.0f);
    theme::paint_text(p, ImVec2(sx + 3, r.min.y + 3), "\u25C0", FontFamily::proportional, 8.5f, kCopperLight);
    theme::paint_text(p, ImVec2(ex - 11, r.min.y + 3), "\u25B6", FontFamily::proportional, 8.5f, kCopperLight);
    p->PopClipRect();
    // 5.4 Pointer.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (r.hovered && (std::fabs(mouse.x - sx) <= 10.0f || std::fabs(mouse.x - ex) <= 10.0f))
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The checks refer to the waveform's interact call, the last item submitted, so no widget may
    // be put between them. Painting has already happened by now, so a moved edge shows in its new
    // place on the next frame. A `drag_mode` of -1 means nothing is being dragged.
    if (ImGui::IsItemActivated()) slicer_press(v, mouse.x, left, ww);
    if (ImGui::IsItemActive() && v.drag_mode >= 0) slicer_drag(v, mouse.x, left, ww);
    if (ImGui::IsItemDeactivated()) v.drag_mode = -1;
    // 5.5 Selection line.
    const double dur = slicer_duration(v);
    char line[160];
    std::snprintf(line, sizeof line, "%.2f s \u2013 %.2f s  (%.2f s / %.1f s)", v.sel_start * dur, v.sel_end * dur,
                  (v.sel_end - v.sel_start) * dur, dur);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(w - 20.0f, 200.0f));
    findable_label(line, 11.5f, FontFamily::proportional, kMuted);
    ImGui::PopTextWrapPos();
    // 5.6 Denoise.
    theme::toggle_switch(v.slice_denoise);
    ImGui::SameLine();
    findable_label(i18n::texts(l).studio_speech_denoise_rnnoise, 12.0f, FontFamily::proportional, kText);
    theme::label(i18n::texts(l).studio_removes_background_noise_hum, 11.0f, FontFamily::proportional, kMuted, true);
    // 5.7 Actions.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 5));
    const std::string_view play = v.slice_playing ? i18n::texts(l).sp_stop : i18n::texts(l).studio_play_slice;
    if (button(play, v.slice_playing ? theme::ButtonKind::neutral : theme::ButtonKind::current, 0, 28, 11.5f))
      v.want_play = true;
    ImGui::SameLine();
    findable_label(i18n::texts(l).studio_event, 11.0f, FontFamily::proportional, kText);
    ImGui::SameLine();
    const studio::VoiceEventInfo* target = studio::find_voice_event(v.target_event);
    // An event id that is not in the table is shown as it stands, so the combo is not left blank.
    const std::string shown = target ? std::string(target->title(l)) : v.target_event;
    ImGui::SetNextItemWidth(175);
    if (ImGui::BeginCombo("##video_slicer_target_ev", shown.c_str())) {
      for (const auto& ev : studio::voice_events()) {
        ImGui::PushID(ev.id.data(), ev.id.data() + ev.id.size());
        const std::string title(ev.title(l));
        // A slot number has meaning only within its event, so changing the event goes back to slot
        // 0. Picking the current event again keeps the slot.
        if (ImGui::Selectable(title.c_str(), ev.id == v.target_event) && ev.id != v.target_event) {
          v.target_event = std::string(ev.id);
          v.target_slot = 0;
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    const bool can = slicer_can_insert(v);
    const theme::Response ins = theme::show(
        theme::styled_button(i18n::texts(l).studio_insert_into_slot, theme::ButtonKind::primary, 0, 28, 11.5f, can));
    if (ins.clicked) v.want_insert = true;
    if (!can)
      theme::tooltip_on_hover_rect(ins.id, ImGui::IsMouseHoveringRect(ins.min, ins.max),
                                   i18n::texts(l).studio_selected_slice_exceeds_30s);
    // Takes off both the spacing and the frame padding pushed for the action row.
    ImGui::PopStyleVar(2);
  }
  if (installed) {
    // 6. The tool row.
    const std::string tool(i18n::texts(l).studio_yt_dlp_module_installed);
    ImGui::SetNextItemWidth(std::min(w, 260.0f));
    // This combo serves as a menu. Its caption is fixed, neither entry is marked as chosen, and
    // picking one only raises a flag.
    if (ImGui::BeginCombo("##slicer_tool", tool.c_str())) {
      // The temporary string lives until the Selectable call has finished, which is as long as the
      // pointer is needed.
      if (ImGui::Selectable(std::string(i18n::texts(l).studio_update).c_str())) v.want_update = true;
      if (ImGui::Selectable(std::string(i18n::texts(l).studio_delete_module).c_str())) v.want_delete = true;
      ImGui::EndCombo();
    }
  }
  ImGui::PopID();
}

}  // namespace kestrom::gui
