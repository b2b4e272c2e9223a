#pragma once
// The studio window's rules that do not need the toolkit: the voice language, the events
// filter, the clip waveform's and the slicer's pointer rules, dropped-file names, the
// proposed export name and the clan-tag list.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/tabs/soundpacks/studio/studio_state.h"
#include "settings/app_config.h"
#include "soundpack_studio/events.h"

namespace kestrom::gui {

// The interface language's code when all nations are chosen or no target is set; else the
// target, trimmed, with ASCII letters lower-cased.
std::string studio_target_language(const settings::AppConfig& config, UiLanguage language);

// The events of the catalogue that pass the category (0: all) and the search text (trimmed,
// lower-cased; matched in the title of `language` and in the id).
std::vector<const studio::VoiceEventInfo*> studio_filter_events(std::string_view search, std::uint8_t category,
                                                                UiLanguage language);

// ---- the clip waveform ----
inline constexpr float kTrimStartMax = 0.97f;
inline constexpr float kTrimMinSpan = 0.02f;
inline constexpr float kEdgeGrab = 11.0f;
// trim_start into [0, 0.97], trim_end into [start + 0.02, 1].
void studio_clamp_trim(float& trim_start, float& trim_end);
// Truncated toward zero; beyond the 32-bit range saturates; not-a-number is 0.
std::int32_t studio_anchor(double ten_thousandths);
// A press with the radio effect off: which edge or the range move it starts.
WaveDragState studio_wave_press(float x, float left, float width, float trim_start, float trim_end);
// The dragged edge or range follows the pointer.
void studio_wave_drag(const WaveDragState& drag, float x, float left, float width, float& trim_start, float& trim_end);

// ---- the video slicer ----
inline constexpr float kSlicerHeight = 126.0f;
float slicer_visible(float zoom);
float slicer_min_width(double duration_s);
double slicer_duration(const SlicerState& s);
void slicer_clamp_view(SlicerState& s);
// Sets the zoom and centres the view on the selection.
void slicer_set_zoom(SlicerState& s, float factor);
float slicer_fraction_at(const SlicerState& s, float x, float left, float width);
float slicer_screen_x(const SlicerState& s, float f, float left, float width);
void slicer_press(SlicerState& s, float x, float left, float width);
void slicer_drag(SlicerState& s, float x, float left, float width);
bool slicer_can_insert(const SlicerState& s);
// The selected samples.
std::vector<float> slicer_slice(const SlicerState& s);

// ---- files and names ----
// The lower-cased extension of an accepted audio file ("wav", "mp3", "ogg", "m4a", "opus",
// "flac"); none for any other.
std::optional<std::string> studio_audio_extension(const std::filesystem::path& path);
// The file's stem, or "Clip" when it has none.
std::string studio_clip_label(const std::filesystem::path& path);
// The pack name with characters a file name cannot hold replaced, and ".bnk.dvpl"; the
// stock bank's own name when nothing usable is left.
std::string studio_export_proposed_name(std::string_view pack_name);
// Adds the tags found in `typed` to `tags` (at most 20, each at most 16 bytes, no repeat
// with ASCII case folded).
void split_list_items(std::string_view typed, std::vector<std::string>& tags);

// Why a pack cannot go to publishing yet (the user's message), or none.
std::optional<std::string> studio_publish_refusal(std::string_view pack_name, const PublishFields& fields,
                                                  UiLanguage language);

// "Modified events: 3/36 (1.25 MB) · +7".
std::string studio_counters_text(std::string_view label, const studio::StudioProject& project);

}  // namespace kestrom::gui
