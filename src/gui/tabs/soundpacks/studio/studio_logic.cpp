/*
 * Turns pointer positions, typed text and file paths into values and state changes for the studio
 * window, drawing nothing itself. The clip waveform and the slicer both hold their range as
 * fractions from 0 to 1 of the sound, and convert pixels with the left and width passed to each
 * call. A press chooses a drag mode and, for a range move, stores the grab distance in
 * ten-thousandths; the drag calls read both back, so a press has to come first. The waveform
 * functions change trim values passed by reference, while the slicer keeps selection, zoom and
 * view offset together in SlicerState.
 */
#include "gui/tabs/soundpacks/studio/studio_logic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/text/text.h"
#include "gui/tabs/soundpacks/soundpacks_tab.h"
#include "i18n/texts.h"
#include "platform/files/paths.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/job_status.h"
#include "soundpack_studio/jobs.h"

namespace kestrom::gui {

std::string studio_target_language(const settings::AppConfig& config, UiLanguage language) {
  const std::string_view target = text::trim(config.soundpacks_target_lang);
  if (config.soundpacks_all_nations || target.empty()) return std::string(ui_language_code(language));
  return text::ascii_lower(target);
}

std::vector<const studio::VoiceEventInfo*> studio_filter_events(std::string_view search, std::uint8_t category,
                                                                UiLanguage language) {
  const std::string needle = text::to_lower(text::trim(search));
  // These are addresses of the loop's elements, not copies, so the result lasts only as long as
  // the storage behind voice_events().
  std::vector<const studio::VoiceEventInfo*> out;
  for (const auto& ev : studio::voice_events()) {
    if (category != 0 && ev.category != category) continue;
    if (!needle.empty()) {
      const bool in_title = text::to_lower(ev.title(language)).find(needle) != std::string::npos;
      const bool in_id = text::to_lower(ev.id).find(needle) != std::string::npos;
      if (!in_title && !in_id) continue;
    }
    out.push_back(&ev);
  }
  return out;
}

// ---- the clip waveform ----

void studio_clamp_trim(float& trim_start, float& trim_end) {
  // The negated comparison is also true for not-a-number, which a plain `< 0` test would let
  // through.
  if (!(trim_start >= 0.0f)) trim_start = 0.0f;
  trim_start = std::min(trim_start, kTrimStartMax);
  if (!(trim_end <= 1.0f)) trim_end = 1.0f;
  // Start is capped first, so there is room for the minimum span: 0.99 and 0.5 become 0.97 and
  // 0.99.
  trim_end = std::max(trim_end, trim_start + kTrimMinSpan);
  trim_end = std::min(trim_end, 1.0f);
}

std::int32_t studio_anchor(double v) {
  if (std::isnan(v)) return 0;
  // Converting an out-of-range double to an integer is undefined behaviour, so both limits are
  // tested before the cast.
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

WaveDragState studio_wave_press(float x, float left, float width, float trim_start, float trim_end) {
  const float start_x = left + trim_start * width;
  const float end_x = left + trim_end * width;
  WaveDragState d;
  // The start edge is tested first and wins when both handles are within reach of the pointer.
  if (std::fabs(x - start_x) <= kEdgeGrab) {
    d.mode = WaveDrag::trim_start;
  } else if (std::fabs(x - end_x) <= kEdgeGrab) {
    d.mode = WaveDrag::trim_end;
  } else if (x < start_x || x > end_x) {
    const float f = std::clamp((x - left) / width, 0.0f, 1.0f);
    // The nearer handle; on a tie the end handle.
    d.mode = std::fabs(f - trim_start) < std::fabs(f - trim_end) ? WaveDrag::trim_start : WaveDrag::trim_end;
  } else {
    d.mode = WaveDrag::move_range;
    // The anchor is how far into the range the press landed, as a share of the full width. With
    // width 400, start at pixel 100 and a press at 180, it is 80 / 400 * 10000 = 2000.
    d.anchor = studio_anchor(static_cast<double>(x - start_x) / static_cast<double>(width) * 10000.0);
  }
  return d;
}

void studio_wave_drag(const WaveDragState& drag, float x, float left, float width, float& trim_start,
                      float& trim_end) {
  const float f = std::clamp((x - left) / width, 0.0f, 1.0f);
  switch (drag.mode) {
    case WaveDrag::trim_start:
      // Nothing stops start from passing end here; the clamp after the switch then pushes end
      // ahead, so start 0.8 with end 0.6 gives end 0.82.
      trim_start = f;
      break;
    case WaveDrag::trim_end:
      trim_end = f;
      break;
    case WaveDrag::move_range: {
      const float span = trim_end - trim_start;
      // Taking the anchor off keeps the grabbed point under the pointer: at f 0.6 with anchor
      // 2000, start becomes 0.4.
      float start = f - static_cast<float>(drag.anchor) / 10000.0f;
      start = std::clamp(start, 0.0f, std::max(0.0f, 1.0f - span));
      trim_start = start;
      trim_end = start + span;
      break;
    }
    default:
      // Without a drag in progress the trims stay exactly as they were, not even clamped.
      return;
  }
  studio_clamp_trim(trim_start, trim_end);
}

// ---- the video slicer ----

float slicer_visible(float zoom) { return std::clamp(1.0f / std::max(zoom, 1.0f), 0.05f, 1.0f); }

// Expresses 0.15 seconds as a fraction of the sound, held between 0.001 and 0.05: 10 s gives
// 0.015, 1 s gives 0.05. The 0.5 floor prevents a division by zero for empty audio.
float slicer_min_width(double duration_s) {
  return static_cast<float>(std::clamp(0.15 / std::max(duration_s, 0.5), 0.001, 0.05));
}

double slicer_duration(const SlicerState& s) { return static_cast<double>(s.audio.size()) / studio::kStudioRate; }

void slicer_clamp_view(SlicerState& s) {
  if (!(s.zoom >= 1.0f)) s.zoom = 1.0f;
  const float visible = slicer_visible(s.zoom);
  // The view must not run past the end of the sound: at zoom 4 a quarter is visible, so the offset
  // stops at 0.75.
  s.view_offset = std::clamp(s.view_offset, 0.0f, std::max(1.0f - visible, 0.0f));
}

void slicer_set_zoom(SlicerState& s, float factor) {
  s.zoom = factor;
  const float visible = slicer_visible(factor);
  // At zoom 4 a selection of 0.4 to 0.6 puts the offset at 0.5 - 0.125 = 0.375; near either end
  // the clamp wins over centring.
  s.view_offset = std::clamp((s.sel_start + s.sel_end) / 2.0f - visible / 2.0f, 0.0f, std::max(1.0f - visible, 0.0f));
}

float slicer_fraction_at(const SlicerState& s, float x, float left, float width) {
  // Inverse of slicer_screen_x, apart from the clamp. With offset 0.5 and zoom 4, the middle of
  // the strip is 0.5 + 0.5 * 0.25 = 0.625.
  return std::clamp(s.view_offset + (x - left) / width * slicer_visible(s.zoom), 0.0f, 1.0f);
}

float slicer_screen_x(const SlicerState& s, float f, float left, float width) {
  // Left unclamped, so a handle scrolled out of view gets a position outside the strip.
  return left + (f - s.view_offset) / slicer_visible(s.zoom) * width;
}

void slicer_press(SlicerState& s, float x, float left, float width) {
  const float sx = slicer_screen_x(s, s.sel_start, left, width);
  const float ex = slicer_screen_x(s, s.sel_end, left, width);
  if (std::fabs(x - sx) <= 12.0f) {
    // Drag modes as slicer_drag reads them: 0 moves the start, 1 the end, 2 the whole selection.
    s.drag_mode = 0;
    return;
  }
  if (std::fabs(x - ex) <= 12.0f) {
    s.drag_mode = 1;
    return;
  }
  const float f = slicer_fraction_at(s, x, left, width);
  if (f >= s.sel_start && f <= s.sel_end) {
    s.drag_mode = 2;
    s.drag_grab = static_cast<std::int32_t>(std::lround((f - s.sel_start) * 10000.0f));
  } else {
    // A press outside the selection starts a new one there, and mode 1 lets the same drag stretch
    // its end.
    s.sel_start = f;
    s.sel_end = std::min(f + 0.01f, 1.0f);
    s.drag_mode = 1;
  }
}

void slicer_drag(SlicerState& s, float x, float left, float width) {
  const float f = slicer_fraction_at(s, x, left, width);
  const float m = slicer_min_width(slicer_duration(s));
  if (s.drag_mode == 0) {
    // Here the dragged handle stops at the minimum width instead of pushing the other one: with
    // end 0.5 and minimum 0.015, start goes no further than 0.485.
    s.sel_start = std::max(std::min(f, s.sel_end - m), 0.0f);
  } else if (s.drag_mode == 1) {
    s.sel_end = std::min(std::max(f, s.sel_start + m), 1.0f);
  } else if (s.drag_mode == 2) {
    // A fresh selection is at most 0.01 wide, which can be below the minimum, so moving it may
    // also widen it.
    const float d = std::max(s.sel_end - s.sel_start, m);
    s.sel_start = std::clamp(f - static_cast<float>(s.drag_grab) / 10000.0f, 0.0f, std::max(1.0f - d, 0.0f));
    s.sel_end = s.sel_start + d;
  }
}

bool slicer_can_insert(const SlicerState& s) {
  const double seconds = static_cast<double>(s.sel_end - s.sel_start) * slicer_duration(s);
  // The small allowance keeps a 30-second selection from being refused over float rounding in the
  // fractions.
  return seconds <= 30.0 + 1e-4;
}

std::vector<float> slicer_slice(const SlicerState& s) {
  const std::size_t n = s.audio.size();
  const auto at = [n](float f) {
    // Rounds to the nearest sample in double precision, and never beyond n, so the iterators below
    // stay within the audio.
    return std::min(n, static_cast<std::size_t>(std::llround(std::clamp(static_cast<double>(f), 0.0, 1.0) * static_cast<double>(n))));
  };
  const std::size_t first = at(s.sel_start), end = at(s.sel_end);
  if (end <= first) return {};
  return std::vector<float>(s.audio.begin() + static_cast<std::ptrdiff_t>(first),
                            s.audio.begin() + static_cast<std::ptrdiff_t>(end));
}

// ---- files and names ----

namespace {

// The name's stem and extension by the usual rule, except that a name ending in "." or the
// name ".." has no stem, and a leading dot does not start an extension.
std::pair<std::string, std::string> split_name(const std::filesystem::path& path) {
  const std::string name = platform::path_to_utf8(path.filename());
  // Two empty parts make studio_audio_extension return none and studio_clip_label fall back to its
  // default.
  if (name.empty() || name == ".." || name == "." || name.back() == '.') return {"", ""};
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  // Only the last dot splits: "a.b.mp3" gives "a.b" and "mp3".
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string> studio_audio_extension(const std::filesystem::path& path) {
  const std::string ext = text::ascii_lower(split_name(path).second);
  for (std::string_view ok : {"wav", "mp3", "ogg", "m4a", "opus", "flac"})
    if (ext == ok) return ext;
  return std::nullopt;
}

std::string studio_clip_label(const std::filesystem::path& path) {
  std::string stem = split_name(path).first;
  return stem.empty() ? std::string("Clip") : text::to_valid_utf8(stem);
}

std::string studio_export_proposed_name(std::string_view pack_name) {
  std::string out;
  bool usable = false;
  for (const char c : text::trim(pack_name)) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || u == 0x7F || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    out.push_back(bad ? '_' : c);
    if (!bad && c != '.' && c != ' ') usable = true;
  }
  // A name of dots and blanks alone is no name on Windows either.
  if (!usable) return "voiceover_crew.bnk.dvpl";
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out + ".bnk.dvpl";
}

void split_list_items(std::string_view typed, std::vector<std::string>& tags) {
  // Decoded to code points so that separators are recognised as whole characters, not single
  // bytes.
  const std::u32string chars = text::decode_utf8(typed);
  std::u32string item;
  auto take = [&] {
    if (item.empty()) return;
    std::string tag = text::encode_utf8(item);
    // Cleared before the checks, so a rejected tag does not run into the next one.
    item.clear();
    if (tag.size() > 16 || tags.size() >= 20) return;
    for (const auto& have : tags)
      if (text::ascii_iequals(have, tag)) return;
    tags.push_back(std::move(tag));
  };
  for (const char32_t c : chars) {
    if (c == U',' || c == U';' || text::is_white_space(c)) {
      take();
    } else {
      item.push_back(c);
    }
  }
  // The last item has no separator after it and would be lost without this call.
  take();
}

std::optional<std::string> studio_publish_refusal(std::string_view pack_name, const PublishFields& fields,
                                                  UiLanguage language) {
  // Counts code points rather than bytes, so accented or Cyrillic names get the same limits as
  // ASCII ones.
  const std::size_t chars = text::decode_utf8(text::trim(pack_name)).size();
  if (chars < 2 || chars > 60)
    return std::string(i18n::texts(language).studio_pub_name_length);
  // Text still in the input field counts as well as tags already in the list.
  if (fields.visibility == 2 && fields.clan_tags.empty() && text::trim(fields.clan_input).empty())
    return std::string(i18n::texts(language).studio_select_enter_least_one);
  return std::nullopt;
}

std::string studio_counters_text(std::string_view label, const studio::StudioProject& project) {
  std::size_t clips = 0;
  // Adds up clips, not events: two events with three and four clips end the text with +7.
  for (const auto& [id, list] : project.events) clips += list.size();
  return std::string(label) + " " + std::to_string(studio::studio_count_modified_events(project)) + "/36 (" +
         studio::studio_size_text(studio::studio_estimate_bank_bytes(project)) + ") \u00B7 +" + std::to_string(clips);
}

}  // namespace kestrom::gui
