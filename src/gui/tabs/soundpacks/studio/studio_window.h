#pragma once
// The sound-pack studio as the user sees it: the status section, the events list, the clip
// editor with its text-to-speech panel, the pack and action rows, and the video slicer. Drawn
// by the Sound packs tab once per frame; buttons set one-frame flags that the window carries
// out after drawing.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/window/gui_event.h"
#include "gui/tabs/soundpacks/studio/studio_state.h"
#include "settings/app_config.h"

namespace kestrom::gui {

class SettingsWindowApp;

// One frame of the studio inside the current page, `width` wide.
void show_soundpack_studio(SettingsWindowApp& app, float width);

// The files dropped onto the window since the last frame (the shell hands them over).
void studio_drop_files(StudioWindowState& state, std::vector<std::filesystem::path> paths);

// ---- pieces drawn by show_soundpack_studio (studio_panels.cpp) ----
struct StudioFrame {
  StudioFrame(StudioWindowState& s, UiLanguage l, settings::AppConfig& c) : state(s), language(l), config(c) {}
  StudioWindowState& state;
  UiLanguage language;
  settings::AppConfig& config;  // the frame's edited copy
  bool config_changed = false;
  bool busy = false;            // a build, install or export job runs
  bool recording = false;
  bool playing = false;
  std::string status_text;      // the body's status line when no job runs
  std::size_t event_slots = 1;  // the selected event's slots in the stock bank (at least 1)
  bool project_dirty = false;   // a clip was edited: the project is saved after the frame
  bool generation_unavailable = false;
  bool generating = false;      // a speech job runs
};

void studio_events_list(StudioFrame& f, float width, float height);
void studio_editor_body(StudioFrame& f, float width);
void studio_tts_panel(StudioFrame& f, float width);
void studio_pack_rows(StudioFrame& f, float width);
void show_video_slicer_content(StudioFrame& f, float width);

// The label of a prebuilt Gemini voice in the interface language; an unknown id as it is.
std::string_view gemini_voice_label(std::string_view id, UiLanguage language);

// Adds a clip and saves the project (errors of the save are dropped).
void studio_window_add_clip(StudioWindowState& state, std::string_view event_id, std::uint64_t slot, std::size_t fill,
                            std::vector<float> samples, std::string label);
// A finished speech job's clip (resampled to 24 kHz when needed) into its event and slot;
// an empty event id is the selected one.
void studio_speech_clip(StudioWindowState& state, VoiceClip clip, std::string_view event_id, std::uint64_t slot,
                        std::size_t fill, UiLanguage language);
// A fetched video's sound for the slicer: resampled, and the selection and view reset.
void studio_slicer_audio(SlicerState& slicer, std::vector<float> samples, std::uint32_t rate);
// The second click of "Clear".
void studio_clear_project(StudioWindowState& state);

}  // namespace kestrom::gui
