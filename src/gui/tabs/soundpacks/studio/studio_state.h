#pragma once
// The sound-pack studio's window state (it lives in the window's application object for the
// program's run) and the ports through which the window reaches the studio's other sources:
// recording, speech, video fetch, the yt-dlp tool, preview playback, the publish dialog and
// the system dialogs. Every port has a "not available" default, so a window without them
// still draws and refuses those actions with a clear message.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <imgui.h>

#include "common/result.h"
#include "gui/theme/theme.h"
#include "i18n/language.h"
#include "soundpack_studio/job_status.h"
#include "soundpack_studio/project.h"
#include "soundpack_studio/bank/stock_bank.h"
#include "soundpacks/discovery.h"
#include "soundpacks/storage.h"

namespace kestrom::gui {

using i18n::UiLanguage;

inline constexpr std::string_view kStudioDefaultEvent = "ingame_voice_notifications_VO_start_battle";
inline constexpr std::string_view kStudioExportJobId = "__studio_export__";

// A status line of a tab: text and its colour.
struct StatusLine {
  std::string text;
  theme::Rgba colour;
};

// The studio's status line: its text kept by key where it has one, so each frame words it
// in the language of that frame; a message from outside is kept as it came.
struct StudioStatusLine {
  studio::StudioStatusText line;
  theme::Rgba colour;
  std::string text(UiLanguage language) const { return line.text(language); }
};

// The pointer gesture on the clip's waveform.
enum class WaveDrag : std::uint8_t { none, trim_start, trim_end, move_range, curve_point };
struct WaveDragState {
  WaveDrag mode = WaveDrag::none;
  std::int32_t anchor = 0;  // range move: pointer offset from the trim start, 1/10000 of the width
  std::size_t point = 0;    // curve point being dragged
};

// One synthesis request of the text-to-speech panel.
struct SpeechRequest {
  std::string engine;  // "gemini" or "win"
  std::string phrase;
  std::string event_id;
  std::uint64_t slot = 0;
  std::size_t fill = 0;  // 0: one slot; N: every slot of the event
  UiLanguage language = UiLanguage::english;
};

// The video slicer's values (they survive closing and reopening the slicer).
struct SlicerState {
  bool open = false;
  std::string video_url;
  bool video_busy = false;
  bool module_busy = false;
  studio::StudioJobStatusHandle video_job_status = std::make_shared<studio::StudioJobStatus>();
  std::vector<float> audio;  // mono, 24 kHz
  float zoom = 1.0f;
  float view_offset = 0.0f;
  float sel_start = 0.0f;
  float sel_end = 1.0f;
  int drag_mode = -1;  // -1 none, 0 start edge, 1 end edge, 2 whole selection
  std::int32_t drag_grab = 0;
  std::string target_event = std::string(kStudioDefaultEvent);
  std::uint64_t target_slot = 0;
  bool slice_denoise = false;
  bool slice_playing = false;
  // One-frame requests.
  bool want_fetch = false, want_play = false, want_insert = false;
  bool want_download = false, want_update = false, want_delete = false;
};

// The publish dialog's own fields, kept by the studio between frames.
struct PublishFields {
  std::uint8_t visibility = 0;  // 0 public (moderation), 1 by access code, 2 for clans
  std::string description;
  std::string access_code;
  std::string clan_input;
  std::vector<std::string> clan_tags;
  bool want_submit = false;  // the dialog's submit button, for one frame
  bool uploading = false;
};

// What the studio hands to the catalogue's upload once the dialog's fields pass.
struct PublishRequest {
  soundpacks::GameClientInstall client;
  studio::StudioProject project;  // the upload's own copy
  std::string voice_language;
  std::optional<std::filesystem::path> cover;
  PublishFields fields;
  UiLanguage language = UiLanguage::english;
};

// What the catalogue's publish dialog is drawn with.
struct PublishDialogView {
  const studio::StudioProject& project;
  std::optional<ImTextureID> cover_texture;
  const std::string& voice_language;
  UiLanguage language;
  PublishFields& fields;
};

// Where the studio reaches what other parts of the program provide. Empty members are "not
// available": the window shows its message and changes nothing.
struct StudioPorts {
  // Microphone: start; stop gives the samples (mono 24 kHz), denoised when asked.
  std::function<Status()> record_start;
  std::function<Result<std::vector<float>>(bool denoise)> record_stop;
  std::function<bool()> recording;
  // While recording: the input level of the last block (0..1) and the seconds captured.
  std::function<std::pair<float, double>()> record_meter;
  // Speech: starts a job that posts its result back; an error when it cannot start.
  std::function<Status(const SpeechRequest&)> speak;
  // The yt-dlp tool and the video link import.
  std::function<bool()> yt_dlp_installed;
  std::function<Status(UiLanguage)> download_yt_dlp;
  std::function<Status(UiLanguage)> delete_yt_dlp;
  std::function<Status(const std::string& url, UiLanguage)> fetch_video;
  // Preview playback of rendered samples (24 kHz), and its stop.
  std::function<Status(std::vector<float> samples, float gain)> play;
  std::function<void()> stop_playback;
  std::function<bool()> playing;
  std::function<void(float gain)> set_live_gain;
  // The stock phrase of an event, ready to play (mono 24 kHz).
  std::function<Result<std::vector<float>>(const std::string& event_id, UiLanguage)> stock_phrase;
  // The catalogue's publish dialog, drawn while the dialog is open; returns false when it
  // closed itself.
  std::function<bool(PublishDialogView&)> publish_dialog;
  // The catalogue's upload of a checked pack (it posts its result back to the window).
  std::function<Status(PublishRequest)> publish_upload;
  // System dialogs (defaults: the platform's own).
  std::function<std::optional<std::filesystem::path>(UiLanguage)> pick_audio_file;
  std::function<std::optional<std::filesystem::path>(UiLanguage)> export_dialog;
  std::function<std::optional<std::filesystem::path>(UiLanguage)> pick_cover_image;
  // The game installation chosen on the Sound packs tab, and the sound-pack context the
  // build jobs use (defaults: the first discovered installation, the standard context).
  std::function<std::optional<soundpacks::GameClientInstall>()> chosen_client;
  std::function<soundpacks::Context()> soundpack_context;
  // The project folder (default: "studio_project" in the sound-pack folder).
  std::filesystem::path project_dir;
  // Reads the project; called off the window's thread (default: the studio's own load).
  std::function<studio::StudioProject(const std::filesystem::path&)> load_project;
  // Unix milliseconds for new clip ids (default: the system clock).
  std::function<std::int64_t()> now_ms;
  // The running-jobs table of the Sound packs tab: the studio enters and leaves its id;
  // entering fails while another sound-bank job runs.
  std::function<bool(std::string_view id, bool running)> pack_job;
};

struct StudioWindowState {
  bool loaded = false;  // the project is read once, off the window's thread, from the first frame on
  std::future<studio::StudioProject> loading;
  std::optional<StudioStatusLine> status;
  std::vector<std::filesystem::path> dropped;  // files dropped since the last frame
  studio::StudioProject project;
  std::string selected_event = std::string(kStudioDefaultEvent);
  std::size_t selected_clip = 0;
  std::string seen_event;
  std::string phrase;
  std::string search;
  std::uint8_t category = 0;
  WaveDragState wave_drag;
  bool record_denoise = false;
  bool tts_open = false;
  std::string tts_engine = "gemini";
  bool show_key = false;
  bool clear_armed = false;
  std::string stock_armed_event;  // "↺ Stock" was clicked once for this event
  bool publish_open = false;
  bool pack_name_changed = false;
  PublishFields publish;
  std::optional<std::filesystem::path> cover;  // the publish dialog's chosen cover
  // The build, install and export jobs' shared status and busy flag.
  studio::StudioJobStatusHandle job_status = std::make_shared<studio::StudioJobStatus>();
  std::shared_ptr<std::atomic<bool>> job_busy = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::jthread> jobs;  // finished ones are joined at the next start
  bool pack_job_entered = false;   // Build & Install is in the Sound packs tab's job table
  // One-frame click flags.
  bool want_load = false, want_record = false, want_listen = false, want_stock = false;
  bool want_generate_slot = false, want_generate_all = false;
  bool want_build = false, want_export = false, want_open_key_page = false;
  std::optional<std::string> publish_result;  // the publish dialog's last result
  SlicerState slicer;
  studio::StockBankCache stock;  // the chosen game's stock bank and its event media
  StudioPorts ports;
};

}  // namespace kestrom::gui
