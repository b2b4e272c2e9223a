// The studio's ports as the product fills them. Job results come back as the window's own
// events (VoiceClipReady, YtDlpReady, VideoAudioLoaded, SoundPackPublished) with a repaint.
#include "gui/tabs/soundpacks/studio/studio_services.h"

#include <memory>
#include <stop_token>

#include "common/text/text.h"
#include "gui/tabs/soundpacks/publish_dialog.h"
#include "gui/window/settings_window.h"
#include "gui/theme/language_picker.h"
#include "i18n/texts.h"
#include "platform/files/paths.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/jobs.h"
#include "soundpack_studio/audio/recorder.h"
#include "soundpack_studio/import/speech.h"
#include "soundpack_studio/import/video_import.h"
#include "soundpack_studio/import/yt_dlp_tool.h"

namespace kestrom::gui {

namespace {

namespace sp = soundpacks;

// What the ports share: the recorder's handles, the clip playing now and the video import's
// cancel, which the window's end (the ports' last holder) pulls.
struct StudioServices {
  // All four recording ports act on this one recorder through the shared services object, so the
  // stop, the running test and the meter see the recording that the start began.
  studio::StudioRecorderHandles recorder = studio::studio_recorder_handles();
  // Empty until the first clip plays and after each stop. A clip that ran to its end leaves its
  // handle here until the next play or stop, so a set pointer alone does not mean sound.
  std::unique_ptr<studio::StudioPlayback> playback;
  std::stop_source video_stop;
  // Runs when the last port closure holding the services goes. The stop request only signals the
  // video job and does not wait for it; the job's token shares ownership of the stop state, so it
  // stays valid afterwards. A recording still running is ended without denoising, because its
  // samples are dropped.
  ~StudioServices() {
    video_stop.request_stop();
    if (recorder->running.load()) (void)studio::studio_stop_recording(recorder, false);
  }
};

std::string no_tasks(UiLanguage l) { return std::string(i18n::texts(l).studio_background_tasks_not_running); }

template <class T>
EventResult<T> event_result(Result<T> r) {
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

// Sends the event and asks for the frame that shows it.
struct Reporter {
  GuiEventSender sender;
  RepaintHandle repaint;
  void operator()(GuiEvent e) const {
    sender.send(std::move(e));
    request_gui_repaint(repaint);
  }
};

// The reverse of the number mapping in the publish_dialog port, so the two must change together. 1
// gives "code", 2 gives "clan", and 0 or a number outside the three gives "public".
const char* visibility_name(std::uint8_t v) { return v == 1 ? "code" : v == 2 ? "clan" : "public"; }

// The studio's build of a pack for the catalogue's upload: the bank, its preview and the
// cover, made from the request's own copy of the project.
sp::PublishBuildJob publish_build(sp::Context ctx, const PublishRequest& r) {
  studio::StudioJobInput input;
  input.client = r.client;
  input.project = r.project;
  input.target_language = r.voice_language;
  input.language = r.language;
  input.pack_name = std::string(text::trim(r.project.pack_name));
  input.cover = r.cover;
  // Nothing is built here: the work happens when the returned job is called. The closure owns its
  // context and input, so it needs neither the request nor the window's project by then.
  return [ctx = std::move(ctx), input = std::move(input)]() -> Result<sp::PublishBuild> {
    auto payload = studio::studio_prepare_publish_payload(ctx, input);
    if (!payload) return std::unexpected(payload.error());
    sp::PublishBuild build;
    build.bank = std::move(payload->bank);
    build.preview = std::move(payload->preview);
    if (payload->cover) build.cover = sp::PublishBuild::Cover{payload->cover->first, std::move(payload->cover->second)};
    return build;
  };
}

void fill_media_ports(SettingsWindowApp& app, StudioPorts& p, const std::shared_ptr<StudioServices>& svc) {
  if (!p.record_start) {
    // The language is read when recording starts, not when the ports are filled, so a later change
    // of language reaches the recorder's messages. The closure refers to `app`, which must outlive
    // the port.
    p.record_start = [&app, svc] {
      return studio::studio_start_recording(svc->recorder, current_language(app.shared_settings()));
    };
  }
  if (!p.record_stop) {
    p.record_stop = [svc](bool denoise) -> Result<std::vector<float>> {
      auto clip = studio::studio_stop_recording(svc->recorder, denoise);
      // An empty clip is a failure only when the recorder left an error text. Otherwise it goes
      // back as a success with no samples, which the window then turns down as too short.
      if (clip.empty()) {
        if (std::string why = svc->recorder->last_error.copy(); !why.empty()) return fail(std::move(why));
      }
      return clip;
    };
  }
  if (!p.recording) p.recording = [svc] { return svc->recorder->running.load(); };
  if (!p.record_meter) {
    p.record_meter = [svc] {
      return std::pair<float, double>{svc->recorder->level.load(), studio::studio_recorded_seconds(svc->recorder)};
    };
  }
  if (!p.play) {
    p.play = [svc](std::vector<float> samples, float gain) -> Status {
      // The old clip is stopped and dropped before the new one starts, so two never sound
      // together. If the start fails, `playback` stays empty and the `playing` port answers false.
      if (svc->playback) svc->playback->stop();
      svc->playback.reset();
      auto started = studio::studio_play_clip(samples, gain);
      if (!started) return std::unexpected(started.error());
      svc->playback = std::move(*started);
      return {};
    };
  }
  if (!p.stop_playback) {
    p.stop_playback = [svc] {
      if (svc->playback) svc->playback->stop();
      svc->playback.reset();
    };
  }
  if (!p.playing) p.playing = [svc] { return svc->playback && !svc->playback->finished(); };
  if (!p.set_live_gain) {
    p.set_live_gain = [svc](float gain) {
      if (svc->playback) svc->playback->set_volume(gain);
    };
  }
}

void fill_speech_port(SettingsWindowApp& app, StudioPorts& p) {
  if (p.speak) return;
  p.speak = [&app](const SpeechRequest& r) -> Status {
    // The callback below holds copies of the sender and the repaint handle instead of `app`, so it
    // can run after this call has returned without reaching into the window.
    const Reporter report{app.sender(), app.deps().repaint};
    // The event, slot and fill of the request travel with the callback, because the user may have
    // selected another event before the samples arrive. A failed synthesis carries the same three
    // values.
    auto done = [report, event = r.event_id, slot = r.slot, fill = r.fill](Result<std::vector<float>> got) {
      events::VoiceClipReady e;
      if (got) {
        e.result = VoiceClip{std::move(*got), studio::kStudioRate};
      } else {
        e.result = std::unexpected(got.error().message);
      }
      e.event_id = event;
      e.slot = slot;
      e.fill = fill;
      report(std::move(e));
    };
    // This engine is started before the runtime check since it takes no runtime, so it works even
    // when background tasks are not running. Any other engine name takes the cloud path below.
    if (r.engine == "win") {
      studio::windows_tts_thread(r.phrase, r.language, std::move(done));
      return {};
    }
    if (!app.deps().runtime) return fail(no_tasks(r.language));
    // The key is read here, on the window's thread, and goes only into the request.
    const settings::AppConfig c = app.shared_settings()->copy();
    studio::GeminiTtsRequest request{c.gemini_api_key, r.phrase, c.gemini_tts_model, c.gemini_tts_voice,
                                     c.gemini_tts_prompt};
    studio::gemini_tts_task(*app.deps().runtime, std::move(request), r.language, std::move(done));
    return {};
  };
}

void fill_video_ports(SettingsWindowApp& app, StudioPorts& p, const std::shared_ptr<StudioServices>& svc) {
  if (!p.yt_dlp_installed) p.yt_dlp_installed = [] { return studio::yt_dlp_is_installed(); };
  if (!p.delete_yt_dlp) p.delete_yt_dlp = [](UiLanguage) { return studio::yt_dlp_delete(); };
  if (!p.download_yt_dlp) {
    p.download_yt_dlp = [&app](UiLanguage l) -> Status {
      if (!app.deps().runtime) return fail(no_tasks(l));
      const Reporter report{app.sender(), app.deps().repaint};
      // The yt-dlp download and the video fetch write to this same shared status. Setting it to
      // zero with an empty text clears what the previous job left there before the new one starts.
      studio::StudioJobStatusHandle status = app.studio.slicer.video_job_status;
      status->set(0.0f, "");
      studio::yt_dlp_download_task(*app.deps().runtime, status, l, [report, l](Result<std::uint64_t> got) {
        events::YtDlpReady e;
        if (got) {
          e.result = studio::yt_dlp_installed_text(*got, l);
        } else {
          e.result = std::unexpected(got.error().message);
        }
        report(std::move(e));
      });
      return {};
    };
  }
  if (!p.fetch_video) {
    p.fetch_video = [&app, svc](const std::string& url, UiLanguage l) -> Status {
      if (!app.deps().runtime) return fail(no_tasks(l));
      const Reporter report{app.sender(), app.deps().repaint};
      studio::StudioJobStatusHandle status = app.studio.slicer.video_job_status;
      status->set(0.03f, "");
      studio::VideoJobControl control;
      // Every fetch takes its token from the one stop source, which is never renewed. That works
      // because only the destructor requests the stop, after which no port is left to start
      // another fetch.
      control.stop = svc->video_stop.get_token();
      studio::studio_video_job(*app.deps().runtime, url, status, l, control, [report](Result<studio::VideoClip> got) {
        events::VideoAudioLoaded e;
        if (got) {
          // The length must be taken before the next line moves the samples away. The cast keeps
          // the fraction: at 24 kHz, 60000 samples give 2.5 seconds, where whole-number division
          // would give 2.
          const double seconds = static_cast<double>(got->samples.size()) / studio::kStudioRate;
          e.result = ExtractedAudio{std::move(got->samples), studio::kStudioRate, seconds};
        } else {
          e.result = std::unexpected(got.error().message);
        }
        report(std::move(e));
      });
      return {};
    };
  }
}

// The catalogue's publish dialog inside the studio: its fields live in the Sound packs tab's
// state; its Publish click is handed to the studio's checks, whose upload runs the
// catalogue's publish job with the studio's build.
void fill_publish_ports(SettingsWindowApp& app, StudioPorts& p) {
  if (!p.publish_dialog) {
    p.publish_dialog = [&app](PublishDialogView& view) {
      SoundPackTabState& t = app.soundpacks;
      PublishOffer offer;
      offer.title = view.project.pack_name;
      offer.ready = studio::studio_count_modified_events(view.project) > 0;
      offer.pick_cover = app.studio.ports.pick_cover_image;
      // The dialog is drawn first and its fields are copied out after, so edits of this frame are
      // included. The tab's state is the source: whatever the studio wrote into `view.fields`
      // since the last frame is overwritten here.
      const bool submit = show_publish_dialog(app, offer);
      PublishFields& f = view.fields;
      f.visibility = t.publish_visibility == "code" ? 1 : t.publish_visibility == "clan" ? 2 : 0;
      f.description = t.publish_description;
      f.access_code = t.publish_access_code;
      f.clan_tags = t.publish_allowed_clans;
      f.clan_input = t.publish_clan_query;
      f.uploading = t.publish_busy;
      f.want_submit = submit;
      // The cover is rebuilt from the tab's path each frame, so removing it in the dialog also
      // removes it from the studio's next request.
      app.studio.cover.reset();
      if (t.publish_cover_path) app.studio.cover = platform::path_from_utf8(*t.publish_cover_path);
      return true;
    };
  }
  if (!p.publish_upload) {
    p.publish_upload = [&app](PublishRequest r) -> Status {
      // Refused before any state changes, so the dialog keeps its fields and can be submitted
      // again. A submit during a running upload counts as accepted but starts nothing.
      if (!app.soundpack_jobs) return fail(no_tasks(r.language));
      SoundPackTabState& t = app.soundpacks;
      if (t.publish_busy) return {};
      // The tags the checks split from the typed text join the dialog's list.
      if (r.fields.visibility == 2) {
        // Without this the next draw of the dialog would copy the tab's older list back over the
        // split tags and show the typed text again, because the studio changed only its own copy
        // of the fields.
        t.publish_allowed_clans = r.fields.clan_tags;
        t.publish_clan_query.clear();
      }
      sp::PublishInput in;
      in.title = std::string(text::trim(r.project.pack_name));
      in.description = r.fields.description;
      in.lang = t.publish_lang;
      in.visibility = visibility_name(r.fields.visibility);
      // Tags are joined with a comma before each one but the first: "AAA" and "BBB" become
      // "AAA,BBB".
      for (const auto& tag : r.fields.clan_tags) {
        if (!in.allowed_clans.empty()) in.allowed_clans += ",";
        in.allowed_clans += tag;
      }
      in.access_code = r.fields.access_code;
      in.is_nsfw = t.publish_is_nsfw;
      in.language = r.language;
      const sp::Context ctx =
          app.studio.ports.soundpack_context ? app.studio.ports.soundpack_context() : app.soundpack_context();
      // Set before the job is handed over, so another submit stops at the check above; the dialog
      // port also copies it into `uploading` on its next draw.
      t.publish_busy = true;
      t.publish_status.reset();
      app.soundpack_jobs->publish(std::move(in), publish_build(ctx, r));
      return {};
    };
  }
}

}  // namespace

void fill_studio_ports(SettingsWindowApp& app) {
  StudioPorts& p = app.studio.ports;
  // This reference ends with the function; from then on the closures that captured `svc` keep the
  // services alive. If every port that uses it was already filled, the services end on return.
  auto svc = std::make_shared<StudioServices>();
  fill_media_ports(app, p, svc);
  fill_speech_port(app, p);
  fill_video_ports(app, p, svc);
  fill_publish_ports(app, p);
}

}  // namespace kestrom::gui
