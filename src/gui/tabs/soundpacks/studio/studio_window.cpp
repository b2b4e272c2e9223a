// The studio window's frame: the voice language, the stock bank, dropped files, the layout of
// its panels, the settings write-back, and then the click flags of the frame in their order.
#include "gui/tabs/soundpacks/studio/studio_window.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "common/log.h"
#include "common/text/text.h"
#include "gui/window/edit_cycle.h"
#include "gui/window/settings_window.h"
#include "gui/tabs/soundpacks/studio/studio_logic.h"
#include "gui/theme/language_picker.h"
#include "gui/theme/widgets.h"
#include "i18n/texts.h"
#include "platform/files/paths.h"
#include "platform/process/threads.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/jobs.h"
#include "soundpack_studio/audio/render.h"
#include "soundpack_studio/bank/stock_bank.h"

namespace kestrom::gui {

namespace {

using theme::FontFamily;
using theme::Rgba;

// The colour doubles as the severity: `set_status` writes a log line when it is given this value,
// so it must stay different from the other two.
constexpr Rgba kError{218, 114, 114, 255};
constexpr Rgba kSuccess{108, 168, 132, 255};
constexpr Rgba kInfo{230, 168, 145, 255};

std::filesystem::path project_dir(const StudioWindowState& s) {
  // `show_soundpack_studio` fills the port's folder at its start, so the default is used only by
  // calls that come before the first frame.
  return s.ports.project_dir.empty() ? studio::studio_project_dir() : s.ports.project_dir;
}

std::int64_t now_ms(const StudioWindowState& s) {
  if (s.ports.now_ms) return s.ports.now_ms();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 would give a negative count; it is raised to 0.
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void set_status(StudioWindowState& s, studio::StudioStatusText line, Rgba colour) {
  // A failure shown is a log line too (a kept key is logged in English).
  if (colour == kError) log::file_only("Studio: " + line.text(UiLanguage::english));
  s.status = StudioStatusLine{std::move(line), colour};
}
void set_status(StudioWindowState& s, std::string text, Rgba colour) {
  set_status(s, studio::StudioStatusText::worded(std::move(text)), colour);
}
// Takes a pointer to a member of the text table, not the text itself, so a line already on screen
// changes its words when the language does. The string overload of `set_status` keeps fixed words
// instead.
studio::StudioStatusText keyed(std::string_view i18n::Texts::*key) { return studio::StudioStatusText::keyed(key); }
studio::StudioStatusText failure_line(std::string_view i18n::Texts::*key) {
  studio::StudioStatusText line = studio::StudioStatusText::keyed(key);
  line.lead = "\u2717 ";
  return line;
}

// A failed save of the project shows in the status line; the project in memory stays as it
// is, so nothing the user did is lost, and the next change tries again. True when it failed.
bool show_save_failure(StudioWindowState& s, const Status& saved) {
  if (saved) return false;
  set_status(s, "\u2717 " + saved.error().message, kError);
  return true;
}

// Clips whose audio could not be taken at load: the first is named in the status line.
void announce_marked_clips(StudioWindowState& s, UiLanguage l) {
  const studio::StudioClip* marked = studio::studio_first_marked_clip(s.project);
  if (!marked) return;
  std::string text = "\u2717 " + studio::studio_clip_problem_text(*marked, l);
  // The count includes the clip already named, so three marked clips show "(+2)" and a single one
  // shows no suffix.
  if (const std::size_t n = studio::studio_marked_clip_count(s.project); n > 1) text += " (+" + std::to_string(n - 1) + ")";
  set_status(s, std::move(text), kError);
}

std::string not_available(UiLanguage l) {
  return "\u2717 " + std::string(i18n::texts(l).studio_feature_not_available_build);
}

studio::StudioStatusText game_missing() { return failure_line(&i18n::Texts::studio_game_not_found_choose); }

std::uint64_t selected_slot(const StudioWindowState& s) {
  // `selected_clip` is a position in the event's list, while a clip may name another slot as its
  // target. Position 1 with target slot 4 gives 4; without a target, or past the end of the list,
  // it gives 1. An empty slot therefore still has a number that a new clip can go to.
  auto it = s.project.events.find(s.selected_event);
  if (it != s.project.events.end() && s.selected_clip < it->second.size() && it->second[s.selected_clip].meta.target_slot)
    return *it->second[s.selected_clip].meta.target_slot;
  return s.selected_clip;
}

// Null when the event has no clips or the position is past its list. The pointer leads into
// `s.project`, so it must not be kept across a change to the clips.
const studio::StudioClip* current_clip(const StudioWindowState& s) {
  auto it = s.project.events.find(s.selected_event);
  if (it == s.project.events.end() || s.selected_clip >= it->second.size()) return nullptr;
  return &it->second[s.selected_clip];
}

std::optional<soundpacks::GameClientInstall> chosen_client(const StudioWindowState& s, const settings::AppConfig& c) {
  // When the port is set its answer is final, even an empty one; the search for installations runs
  // only without the port.
  if (s.ports.chosen_client) return s.ports.chosen_client();
  auto found = soundpacks::discover_game_clients(c.soundpacks_custom_game_dir);
  if (found.empty()) return std::nullopt;
  return found.front();
}

void join_finished(StudioWindowState& s) {
  // Destroying a `std::jthread` joins it, so clearing the list during a job would hold the frame
  // until that job ended. The worker lowers the flag near its end, which leaves the join only the
  // sending of its result to wait for.
  if (s.job_busy->load()) return;
  s.jobs.clear();  // joins
}

// Adds a loaded file like a drop: label from its stem.
void add_file(StudioWindowState& s, const std::filesystem::path& path, UiLanguage l) {
  auto loaded = studio::studio_load_audio_file(path, 30, l);
  if (!loaded) {
    set_status(s, "\u2717 " + loaded.error().message, kError);
    return;
  }
  // The clip goes to the selected event and slot, with fill 0 for one slot. Both failure paths
  // return early, so the success line never covers an error.
  if (show_save_failure(s, studio_window_add_clip(s, s.selected_event, selected_slot(s), 0, std::move(*loaded),
                                                   studio_clip_label(path))))
    return;
  set_status(s, keyed(&i18n::Texts::studio_audio_clip_imported_into), kSuccess);
}

// Build & Install or Export on a worker thread with the project's own copy.
void start_job(SettingsWindowApp& app, StudioWindowState& s, UiLanguage l, const settings::AppConfig& config,
               const std::string& voice, std::optional<std::filesystem::path> export_path) {
  // The installation is looked up before anything is changed: without one, the busy flag, the job
  // table and the shared status stay as they were.
  auto client = chosen_client(s, config);
  if (!client) {
    set_status(s,
               game_missing(),
               kError);
    return;
  }
  join_finished(s);
  studio::StudioJobInput input;
  input.client = *client;
  // The worker gets its own copy, so the user can go on editing while the bank is built; later
  // edits are not part of this job.
  input.project = s.project;
  input.target_language = voice;
  input.language = l;
  input.pack_name = std::string(text::trim(s.project.pack_name));
  input.all_nations = config.soundpacks_all_nations;
  const bool install = !export_path;
  if (export_path) input.export_path = *export_path;
  soundpacks::Context ctx = s.ports.soundpack_context ? s.ports.soundpack_context() : soundpacks::Context::standard();
  // Only an install enters the Sound packs tab's table; an export skips it. A refusal comes before
  // the busy flag is raised, so there is nothing to undo.
  if (install && s.ports.pack_job) {
    if (!s.ports.pack_job(kStudioExportJobId, true)) {
      set_status(s, failure_line(&i18n::Texts::studio_wait_until_current_voice), kError);
      return;
    }
    s.pack_job_entered = true;
  }
  // Raised before the thread starts. If it came after, a quick job could lower the flag first and
  // this line would then raise it again, leaving the studio busy with no job running.
  s.job_busy->store(true);
  s.job_status->set(0.05f, studio::StudioStatusText::keyed(&i18n::Texts::studio_building_bank));
  auto busy = s.job_busy;
  auto status = s.job_status;
  GuiEventSender sender = app.sender();
  RepaintHandle repaint = app.deps().repaint;
  // Captures everything by value, including the shared busy flag and status, so the worker never
  // touches the window state.
  auto body = [ctx, input = std::move(input), install, busy, status, sender, repaint] {
    const studio::StudioJobDone done = [&](studio::StudioJobResult r) {
      // The order matters: status and busy flag are settled before the event and the repaint go
      // out, so the frame that they bring already sees the job as finished. A keyed line is
      // preferred because it can follow the language; the plain message stands in when there is
      // none.
      status->set(1.0f, r.line.empty() ? studio::StudioStatusText::worded(r.message) : r.line);
      busy->store(false);
      events::StudioExportDone e;
      if (r.failed) {
        e.result = std::unexpected(r.message);
      } else {
        e.result = r.message;
        e.line = r.line;
      }
      sender.send(std::move(e));
      request_gui_repaint(repaint);
    };
    if (install) {
      studio::run_studio_install_job(ctx, input, done);
    } else {
      studio::run_studio_export_job(ctx, input, done);
    }
  };
  auto thread = platform::start_thread(install ? "studio-install" : "studio-export", std::function<void()>(body));
  if (!thread) {
    // Only the busy flag has to be lowered here. If the job table was entered, `pack_job_entered`
    // is still set, and the next frame finds no running job and leaves the table.
    s.job_busy->store(false);
    set_status(s, "\u2717 " + thread.error().message, kError);
    return;
  }
  s.jobs.push_back(std::move(*thread));
}

void speak(StudioWindowState& s, UiLanguage l, std::size_t fill, std::size_t slots, bool& generating) {
  if (!s.ports.speak) {
    set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    return;
  }
  // `fill` is a switch here, and `slots` gives the number. For an event with three slots, the
  // single-slot button sends the selected slot with fill 0, and the all-slots button sends slot 0
  // with fill 3. As `slots` is at least 1, "all" on a one-slot event still differs from "one".
  SpeechRequest r{s.tts_engine, s.phrase, s.selected_event, fill ? 0 : selected_slot(s), fill ? slots : 0, l};
  // Trimming serves only this test; a phrase that passes is sent as typed, outer spaces included.
  if (text::trim(r.phrase).empty()) {
    set_status(s, failure_line(&i18n::Texts::studio_enter_phrase_text), kError);
    return;
  }
  if (auto started = s.ports.speak(r); !started) {
    set_status(s, "\u2717 " + started.error().message, kError);
    return;
  }
  // Set only once the port has accepted the request, so a refused start does not leave the studio
  // waiting for a result.
  generating = true;
}

}  // namespace

// Recordings, loaded files, synthesized speech and video slices all enter the project here, which
// gives them the same folder and clock. It sets no status line; the caller must show a failed
// save.
Status studio_window_add_clip(StudioWindowState& s, std::string_view event_id, std::uint64_t slot, std::size_t fill,
                              std::vector<float> samples, std::string label) {
  return studio::studio_add_clip(s.project, project_dir(s), event_id, slot, fill, std::move(samples), std::move(label),
                                 now_ms(s));
}

namespace {

std::vector<float> to_studio_rate(std::vector<float> samples, std::uint32_t rate) {
  // A rate of 0 is taken as already being the studio's rate. Otherwise the length in time is kept:
  // one second at 48 kHz, 48000 samples, comes down to about 24000 at 24 kHz.
  if (rate == 0 || rate == studio::kStudioRate) return samples;
  return studio::resample_linear_mono(samples, rate, studio::kStudioRate);
}

}  // namespace

Status studio_speech_clip(StudioWindowState& s, VoiceClip clip, std::string_view event_id, std::uint64_t slot,
                          std::size_t fill, UiLanguage l) {
  // A result normally goes to the event it was asked for, even if the user has moved on; only an
  // empty id falls back to the current selection.
  const std::string event = event_id.empty() ? s.selected_event : std::string(event_id);
  return studio_window_add_clip(s, event, slot, fill, to_studio_rate(std::move(clip.samples), clip.sample_rate),
                                std::string(i18n::texts(l).studio_ai_voice));
}

void studio_slicer_audio(SlicerState& v, std::vector<float> samples, std::uint32_t rate) {
  // The selection and view belong to the old audio, so they return to the whole clip, 0 to 1, at
  // zoom 1, and a drag in progress ends. The target event, target slot and denoise choice are
  // kept.
  v.audio = to_studio_rate(std::move(samples), rate);
  v.sel_start = 0.0f;
  v.sel_end = 1.0f;
  v.zoom = 1.0f;
  v.view_offset = 0.0f;
  v.drag_mode = -1;
}

void studio_clear_project(StudioWindowState& s) {
  // The recording is ended first and its samples dropped; left running, its later stop would add a
  // clip to the emptied project.
  if (s.ports.recording && s.ports.recording() && s.ports.record_stop) (void)s.ports.record_stop(false);
  if (s.ports.playing && s.ports.playing() && s.ports.stop_playback) s.ports.stop_playback();
  s.project = studio::StudioProject{};
  studio::studio_project_delete(project_dir(s));
  s.clear_armed = false;
  s.selected_event = std::string(kStudioDefaultEvent);
  s.selected_clip = 0;
  // A drag holds the index of a curve point, which would no longer fit once its clip is gone.
  s.wave_drag = {};
}

// Only queues the paths. The frame takes them after the project is loaded, so files dropped during
// loading wait instead of being overwritten by the loaded project.
void studio_drop_files(StudioWindowState& state, std::vector<std::filesystem::path> paths) {
  for (auto& p : paths) state.dropped.push_back(std::move(p));
}

// Panels raise `want_` flags while they draw, and the steps after the drawing act on them. Adding
// clips or opening system dialogs therefore does not happen in the middle of a panel.
// `std::exchange` lowers a flag as it is read, so one click does not repeat on the next frame.
void show_soundpack_studio(SettingsWindowApp& app, float width) {
  StudioState& s = app.studio;
  const UiLanguage l = current_language(app.shared_settings());
  // The studio's files lie in the sound-pack folder beside the window's settings file.
  const std::filesystem::path data_dir = soundpacks::soundpacks_data_dir_for(app.settings_target().path());
  // Must come before the load below, which reads from this folder. A folder set beforehand is
  // kept.
  if (s.ports.project_dir.empty()) s.ports.project_dir = data_dir / "studio_project";
  if (!s.ports.soundpack_context) {
    s.ports.soundpack_context = [data_dir] {
      soundpacks::Context ctx = soundpacks::Context::standard();
      ctx.data_dir = data_dir;
      return ctx;
    };
  }
  if (!s.loaded) {
    // Read off the window's thread: a large project, or many clips to decode, never holds
    // up a frame. Until it is in, the studio shows only that it is loading.
    if (!s.loading.valid()) {
      auto load = s.ports.load_project;
      // The async policy is required: a deferred task would never report ready to the zero-length
      // wait below, and the studio would stay on its loading line. The loader and folder are
      // copied so the thread does not read the window state. The future's destructor waits for an
      // unfinished load.
      s.loading = std::async(std::launch::async, [load, dir = project_dir(s)] {
        return load ? load(dir) : studio::studio_project_load(dir);
      });
    }
    if (s.loading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      findable_label(i18n::texts(l).studio_loading_project, 12.5f, FontFamily::semibold, kInfo);
      // Nothing signals the end of the load, so the window polls for it with a new frame about
      // every 40 ms.
      app.request_repaint_after(std::chrono::milliseconds(40));
      return;
    }
    s.project = s.loading.get();
    s.loaded = true;
    announce_marked_clips(s, l);
  }
  // 1. Voice language; 8. the frame's copy of the settings.
  const settings::AppConfig base = app.shared_settings()->copy();
  // Panels edit this copy while `base` keeps the values from the start of the frame; both go to
  // the write-back when a panel reports a change.
  settings::AppConfig working = base;
  const std::string voice = studio_target_language(base, l);

  // 2. The stock bank of the chosen game (its slots per event); errors are dropped here.
  std::size_t slots = 1;
  // The port is asked directly and not through `chosen_client`, whose fallback would search for
  // installations on every frame. Without the port, a client or a readable bank, the event counts
  // as having one slot. Four media entries give 4 slots and an empty list gives 1.
  if (s.ports.chosen_client) {
    if (auto client = s.ports.chosen_client()) {
      const auto ctx = s.ports.soundpack_context ? s.ports.soundpack_context() : soundpacks::Context::standard();
      if (auto entry = studio::studio_stock_bank_cached(ctx.data_dir, *client, voice, l, s.stock); entry && *entry) {
        if (auto it = (*entry)->media.find(s.selected_event); it != (*entry)->media.end())
          slots = std::max<std::size_t>(1, it->second.size());
      }
    }
  }

  // 3. A newly selected event brings its default phrase.
  if (s.selected_event != s.seen_event) {
    // `seen_event` starts empty, so the first loaded frame also brings a phrase. Text typed for
    // the previous event is replaced, and a first click on its stock button no longer counts.
    s.seen_event = s.selected_event;
    s.stock_armed_event.clear();
    s.phrase = std::string(studio::studio_default_phrase(s.selected_event, l));
  }
  // 4. Live work repaints on its own.
  const bool recording = s.ports.recording && s.ports.recording();
  // Both states are read once and used for the whole frame, so a click on Record or Listen means
  // what the button showed when it was drawn.
  const bool playing = s.ports.playing && s.ports.playing();
  if (recording || playing || s.generating) app.request_repaint_after(std::chrono::milliseconds(33));
  if (s.job_busy->load() || s.slicer.video_busy || s.slicer.module_busy)
    app.request_repaint_after(std::chrono::milliseconds(40));
  // The table is left here, on the window's thread, in the first frame that finds the worker done.
  // Clearing the mark first makes this happen once per job.
  if (!s.job_busy->load() && s.pack_job_entered) {
    s.pack_job_entered = false;
    if (s.ports.pack_job) s.ports.pack_job(kStudioExportJobId, false);
  }
  join_finished(s);

  // 5. Dropped files.
  auto dropped = std::move(s.dropped);
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly
  // before new drops are added.
  s.dropped.clear();
  for (const auto& path : dropped)
    if (studio_audio_extension(path)) add_file(s, path, l);

  // 7. Status section.
  if (s.status) {
    // Drop results from this frame already show here; a message set by the clicks further down
    // appears from the next frame on.
    findable_label(s.status->text(l), 12.5f, FontFamily::semibold, s.status->colour);
  }

  StudioFrame f(s, l, working);
  f.busy = s.job_busy->load();
  f.recording = recording;
  f.playing = playing;
  f.generating = s.generating;
  f.event_slots = slots;
  f.generation_unavailable = f.busy || recording;
  if (!f.busy) f.status_text = studio::studio_job_status_read(*s.job_status, l).second;

  // 9. Events list and clip editor, side by side.
  const float left_w = std::clamp(width * 0.38f, 200.0f, 330.0f);
  const float body_h = 470.0f;
  ImGui::BeginGroup();
  theme::with_width(left_w, [&] { studio_events_list(f, left_w, body_h); }, true);
  ImGui::EndGroup();
  ImGui::SameLine(0, 12);
  // What is left of the page's row, not what the column was asked to be.
  const float right_w = std::max(std::min(ImGui::GetContentRegionAvail().x, width - left_w - 12.0f), 200.0f);
  // Dear ImGui needs `EndChild` for every `BeginChild`, whatever it returns, so the result is not
  // tested and nothing in between may return early.
  ImGui::BeginChild("studio_editor_scroll", ImVec2(right_w, body_h), false);
  theme::add_space(5);
  {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(a, ImVec2(a.x + right_w - 12, a.y), theme::to_u32(theme::rgb(42, 48, 61)), 1.0f);
  }
  theme::add_space(7);
  studio_editor_body(f, right_w - 12.0f);
  ImGui::EndChild();

  // 10. Pack and action rows.
  theme::add_space(6);
  studio_pack_rows(f, width);

  // 11. The publish dialog under an accent line, with the cover picker.
  if (s.publish_open) {
    theme::add_space(4);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(a, ImVec2(a.x + std::max(width / 4.0f, 3.0f), a.y + 2),
                                              theme::to_u32(theme::palette::accent));
    theme::add_space(6);
    // The dialog has its own cover picker (the studio's pick_cover_image port).
    if (s.ports.publish_dialog) {
      ImGui::BeginChild("studio_publish_scroll", ImVec2(width, 420), false);
      // The view holds references to the project, voice and fields, so it is valid only for this
      // call. The dialog writes its answers straight into `s.publish`, and step 15 reads the
      // submit flag from there.
      PublishDialogView view{s.project, app.soundpacks.publish_cover_texture, voice, l, s.publish};
      if (!s.ports.publish_dialog(view)) s.publish_open = false;
      ImGui::EndChild();
    } else {
      findable_label(not_available(l), 12.0f, FontFamily::proportional, kError);
    }
  }

  // 12. Settings edited this frame.
  if (f.config_changed) (void)write_back_settings(app.settings_target(), base, working);
  // Saved before the clicks are handled, so edits made while drawing are on disk even if a click
  // then opens a dialog. The name mark is lowered even after a failed save.
  if (f.project_dirty || s.pack_name_changed) {
    show_save_failure(s, studio::studio_project_save(s.project, project_dir(s)));
    s.pack_name_changed = false;
  }

  // 13. The frame's clicks, in order.
  if (std::exchange(s.want_record, false)) {
    if (recording) {
      auto got = s.ports.record_stop ? s.ports.record_stop(s.record_denoise) : Result<std::vector<float>>(fail(not_available(l)));
      if (!got) {
        set_status(s, got.error().message, kError);
      } else if (got->size() <= 1199) {
        // The shortest accepted recording is 1200 samples, 0.05 seconds at 24 kHz. An empty clip
        // that came back without an error also ends here.
        set_status(s, keyed(&i18n::Texts::studio_recording_too_short), kError);
      } else if (!show_save_failure(s, studio_window_add_clip(s, s.selected_event, selected_slot(s), 0, std::move(*got),
                                                              std::string(i18n::texts(l).studio_mic_recording)))) {
        set_status(s, keyed(&i18n::Texts::studio_recording_added_selected_slot), kSuccess);
      }
    } else if (!s.ports.record_start) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else if (auto started = s.ports.record_start(); !started) {
      set_status(s, "\u2717 " + started.error().message, kError);
    }
  }
  if (std::exchange(s.want_load, false)) {
    auto picked = s.ports.pick_audio_file ? s.ports.pick_audio_file(l) : studio::studio_pick_audio_file(l);
    if (picked) add_file(s, *picked, l);
  }
  if (std::exchange(s.want_generate_slot, false)) speak(s, l, 0, slots, s.generating);
  if (std::exchange(s.want_generate_all, false)) speak(s, l, slots, slots, s.generating);
  if (std::exchange(s.want_listen, false)) {
    // Stopping comes first, so it works even when the selected clip is empty or damaged. The
    // clip's own problem is tested before emptiness, so the user gets the specific reason.
    // Rendering already applies the clip's gain, so it is played at 1.0.
    if (playing && s.ports.stop_playback) {
      s.ports.stop_playback();
    } else if (const auto* clip = current_clip(s); clip && clip->problem) {
      set_status(s, "\u2717 " + studio::studio_clip_problem_text(*clip, l), kError);
    } else if (!clip || clip->samples.empty()) {
      set_status(s, failure_line(&i18n::Texts::studio_empty_clip), kError);
    } else if (!s.ports.play) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else if (auto r = s.ports.play(studio::studio_render_clip(*clip, clip->meta.gain_db), 1.0f); !r) {
      set_status(s, "\u2717 " + r.error().message, kError);
    }
  }
  if (std::exchange(s.want_stock, false)) {
    if (!s.ports.stock_phrase || !s.ports.play) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else if (auto phrase = s.ports.stock_phrase(s.selected_event, l); !phrase) {
      set_status(s, "\u2717 " + phrase.error().message, kError);
    } else if (auto r = s.ports.play(std::move(*phrase), 1.0f); !r) {
      set_status(s, "\u2717 " + r.error().message, kError);
    }
  }
  if (std::exchange(s.want_open_key_page, false) && app.host()) app.host()->open_url("https://aistudio.google.com/apikey");
  if (std::exchange(s.want_export, false)) {
    const std::string name = studio_export_proposed_name(s.project.pack_name);
    auto target = s.ports.export_dialog ? s.ports.export_dialog(l) : studio::studio_export_dialog(l, name);
    if (target) {
      // Set before the job starts, so that a failure inside `start_job` replaces it.
      set_status(s, keyed(&i18n::Texts::studio_exporting), kInfo);
      start_job(app, s, l, base, voice, studio::studio_export_file_name(*target));
    }
  }
  if (std::exchange(s.want_build, false)) {
    // The job builds from its own copy of the project: a failed save is shown, not a stop.
    if (!show_save_failure(s, studio::studio_project_save(s.project, project_dir(s)))) s.status.reset();
    // Without an export path the job installs. The old status was cleared just before, unless the
    // save failed and its message must stay.
    start_job(app, s, l, base, voice, std::nullopt);
  }

  // 14. The video slicer.
  SlicerState& v = s.slicer;
  if (v.open) {
    // Dear ImGui builds the id only from the part from "###" on, so the translated title can
    // change with the language while the popup stays the same one. This is also why the open test
    // can use the bare id.
    const char* modal_id = "###studio_video_slicer_modal";
    const std::string title = std::string(i18n::texts(l).studio_slicer_title) + modal_id;
    if (!ImGui::IsPopupOpen(modal_id)) ImGui::OpenPopup(title.c_str());
    // Height 0 fits the content every frame: the waveform and its rows appear once audio arrives.
    ImGui::SetNextWindowSize(ImVec2(std::min(width, 640.0f), 0), ImGuiCond_Always);
    bool keep = true;
    // `EndPopup` may be called only when this returns true. The close button lowers `keep`, and
    // `open` follows after the popup has been drawn.
    if (ImGui::BeginPopupModal(title.c_str(), &keep)) {
      show_video_slicer_content(f, ImGui::GetContentRegionAvail().x);
      ImGui::EndPopup();
    }
    if (!keep) v.open = false;
  }
  const bool installed = s.ports.yt_dlp_installed && s.ports.yt_dlp_installed();
  if (std::exchange(v.want_download, false) || std::exchange(v.want_update, false)) {
    if (!s.ports.download_yt_dlp) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else if (auto r = s.ports.download_yt_dlp(l); !r) {
      set_status(s, "\u2717 " + r.error().message, kError);
    } else {
      v.module_busy = true;
      s.yt_dlp_downloading = true;
    }
  }
  if (std::exchange(v.want_delete, false)) {
    if (!s.ports.delete_yt_dlp) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else if (auto r = s.ports.delete_yt_dlp(l); !r) {
      set_status(s, "\u2717 " + r.error().message, kError);
    }
  }
  // The flag is lowered even when the other conditions fail, so a click made without the tool or
  // during another fetch is dropped and not carried out later.
  if (std::exchange(v.want_fetch, false) && installed && !v.video_busy) {
    const std::string url(text::trim(v.video_url));
    if (!s.ports.fetch_video) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else if (auto r = s.ports.fetch_video(url, l); !r) {
      set_status(s, "\u2717 " + r.error().message, kError);
    } else {
      v.video_busy = true;
      s.video_job_running = true;
      s.status.reset();
    }
  }
  if (std::exchange(v.want_play, false)) {
    if (v.slice_playing) {
      if (s.ports.stop_playback) s.ports.stop_playback();
      v.slice_playing = false;
    } else if (!s.ports.play) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else {
      // The slice is a copy, so denoising leaves the loaded audio as it is and can be switched off
      // again.
      auto slice = slicer_slice(v);
      if (v.slice_denoise) slice = studio::studio_speech_denoise(slice);
      if (auto r = s.ports.play(std::move(slice), 1.0f); !r) {
        set_status(s, "\u2717 " + r.error().message, kError);
      } else {
        v.slice_playing = true;
      }
    }
  }
  if (v.slice_playing && !playing && s.ports.playing) v.slice_playing = false;
  if (std::exchange(v.want_insert, false) && slicer_can_insert(v)) {
    auto slice = slicer_slice(v);
    // The same cut and denoise steps as for playing, so what is inserted matches the preview. It
    // goes to the slicer's own target event and slot, not to the main selection.
    if (v.slice_denoise) slice = studio::studio_speech_denoise(slice);
    if (!show_save_failure(s, studio_window_add_clip(s, v.target_event, v.target_slot, 0, std::move(slice),
                                                     std::string(i18n::texts(l).studio_video_clip))))
      set_status(s, std::string(i18n::texts(l).studio_slice_inserted_into_slot), kSuccess);
  }

  // 15. The publish hand-over: typed clan tags join the list, then the checks, then the upload.
  if (std::exchange(s.publish.want_submit, false)) {
    if (s.publish.visibility == 2) {
      // Clearing the typed text after the split keeps a repeated submit from adding the same tags
      // again. Tags are taken only for clan visibility.
      split_list_items(s.publish.clan_input, s.publish.clan_tags);
      s.publish.clan_input.clear();
    }
    // The field checks come before the choice of an installation, which may have to search for
    // one. The request then carries its own copies of project, cover and fields, so later edits do
    // not reach the upload.
    if (auto refusal = studio_publish_refusal(s.project.pack_name, s.publish, l)) {
      set_status(s, *refusal, kError);
    } else if (!s.ports.publish_upload) {
      set_status(s, failure_line(&i18n::Texts::studio_feature_not_available_build), kError);
    } else if (auto client = chosen_client(s, base); !client) {
      set_status(s, game_missing(),
                 kError);
    } else if (auto sent = s.ports.publish_upload(PublishRequest{*client, s.project, voice, s.cover, s.publish, l}); !sent) {
      set_status(s, "\u2717 " + sent.error().message, kError);
    } else {
      s.publish.uploading = true;
    }
  }
}

}  // namespace kestrom::gui
