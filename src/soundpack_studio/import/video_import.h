#pragma once
// A video link's sound as a clip: the link checked, yt-dlp run hidden into a private
// temporary folder (audio only, with its own size and length limits), its progress
// followed, the file decoded to mono 24000 Hz, the folder removed.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"
#include "runtime/runtime.h"
#include "soundpack_studio/job_status.h"

namespace kestrom::studio {

using i18n::UiLanguage;

// The trimmed link, or none when any rule refuses it.
std::optional<std::string> studio_validate_video_url(std::string_view text);
// The one message every refused link gets.
std::string video_url_refusal_text(UiLanguage language);
// Contains YouTube's main or short-link domain (letter case counts).
bool is_youtube_link(std::string_view link);

struct YtDlpRunOutput {
  std::optional<std::string> title;
  std::string error_output;  // the tool's whole error text (lossily UTF-8)
};

// How long one run of the tool may take, and the user's cancel.
struct VideoJobControl {
  std::stop_token stop;
  std::chrono::milliseconds time_limit = std::chrono::minutes(10);
};

// The arguments before the extra ones and the link ("--", link).
std::vector<std::string> yt_dlp_base_args(const std::filesystem::path& output_template);

// One run to its end (or to the time limit / cancel, which kill it and fail).
Result<YtDlpRunOutput> yt_dlp_run(const std::filesystem::path& exe, const std::filesystem::path& output_template,
                                  std::string_view link, StudioJobStatus& status, UiLanguage language,
                                  const std::vector<std::string>& extra_args, const VideoJobControl& control = {});

// The first plain file above 256 bytes in the folder, in listing order.
std::optional<std::filesystem::path> yt_dlp_find_output_file(const std::filesystem::path& folder);
std::optional<std::string> last_nonempty_line(std::string_view text);

struct VideoClip {
  std::string title;
  std::vector<float> samples;  // mono, 24000 Hz
};

// The whole import; blocks while the tool runs.
Result<VideoClip> yt_dlp_fetch_clip(std::string_view link, UiLanguage language, StudioJobStatus& status,
                                    const VideoJobControl& control = {});

// Runs yt_dlp_fetch_clip on the runtime's blocking pool and hands its result to `done`
// there (the window turns it into VideoClipFinished and a repaint). The window marks its
// video job busy and sets the status to 0.03 with no text before it calls this; stopping
// the control's stop source cancels the import.
using VideoClipDone = std::function<void(Result<VideoClip>)>;
void studio_video_job(const runtime::RuntimeHandle& rt, std::string link, StudioJobStatusHandle status,
                      UiLanguage language, VideoJobControl control, VideoClipDone done);

}  // namespace kestrom::studio
