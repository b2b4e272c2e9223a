/*
 * Turns a video link into decoded audio samples by running the yt-dlp tool as a child process.
 * studio_video_job posts the work to the blocking pool. There yt_dlp_fetch_clip checks the link,
 * makes a temporary folder, calls yt_dlp_run once or twice, picks the file left in the folder,
 * decodes it and removes the folder. The argument list and the output loop belong together: the
 * list makes the tool print lines with the prefixes TITLE: and PROG:, and the loop turns these
 * into the clip's title and the job's progress. The tool's exit code is not consulted, so a run
 * that produced no file is recognised by the folder alone.
 */
#include "soundpack_studio/import/video_import.h"

#include <atomic>
#include <cerrno>
#include <thread>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/clock.h"
#include "common/log.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "platform/files/temp_folder.h"
#include "platform/process/threads.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/import/yt_dlp_tool.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string cancelled_text(UiLanguage l) { return std::string(i18n::texts(l).studio_video_import_cancelled); }

// Whole minutes when there is at least one, else seconds: a limit of 10 minutes gives "10" with
// the minutes unit, 90 seconds gives "1" with the minutes unit, and 45 seconds gives "45" with the
// seconds unit.
std::string timed_out_text(UiLanguage l, std::chrono::milliseconds limit) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(limit).count();
  const std::string n = minutes > 0 ? std::to_string(minutes)
                                    : std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  const i18n::Texts& t = i18n::texts(l);
  return text::fill_placeholders(t.studio_yt_dlp_timed_out, {n, minutes > 0 ? t.studio_unit_minutes : t.studio_unit_seconds});
}

// The error code is dropped on purpose of the signature: a failed cleanup neither throws nor
// replaces the result or message the caller is about to return.
void remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// Uses symlink_status, which looks at the entry itself, so a link to a regular file does not count
// as one. A failed query counts as no.
bool is_plain_file(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto st = entry.symlink_status(ec);
  return !ec && st.type() == fs::file_type::regular;
}

// The progress value of a "PROG:" rest ("  45.3%"), or none when it is no number.
std::optional<double> progress_percent(std::string_view rest) {
  std::string_view t = text::trim(rest);
  while (!t.empty() && t.back() == '%') t.remove_suffix(1);
  t = text::trim(t);
  if (t.empty()) return std::nullopt;
  // strtod needs a terminated string, which a view into the line does not give.
  const std::string s(t);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // The whole text must be used up, so "N/A" or "45.3x" gives none instead of a wrong number. The
  // clamp below then keeps the result within 0 to 100, which the status arithmetic in yt_dlp_run
  // relies on.
  if (end != s.c_str() + s.size() || errno == ERANGE || std::isnan(v)) return std::nullopt;
  return std::clamp(v, 0.0, 100.0);
}

// The start of the job's folder name; the folder gets a unique ending of its own.
std::string temp_folder_name() {
  // Process id and milliseconds make the name, for example "kestrom_vid_4711_clip_1700000000000_".
  // A clock set before the epoch counts as 0, so no minus sign gets into it.
  const auto since = Clock::real()->system_now().time_since_epoch();
  const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  return "kestrom_vid_" + std::to_string(platform::current_process_id()) + "_clip_" + std::to_string(ms) + "_";
}

}  // namespace

std::optional<std::string> studio_validate_video_url(std::string_view input) {
  const std::string_view t = text::trim(input);
  // The limit of 500 counts bytes after trimming, not characters.
  if (t.empty() || t.size() > 500) return std::nullopt;
  if (t.front() == '-') return std::nullopt;
  for (unsigned char c : t) {
    // Everything below 0x21 covers the space and the control characters. The loop variable is
    // unsigned so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative values and
    // refused here.
    if (c < 0x21 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') return std::nullopt;
  }
  std::string_view rest;
  if (text::starts_with(t, "https://")) {
    rest = t.substr(8);
  } else if (text::starts_with(t, "http://")) {
    rest = t.substr(7);
  } else {
    return std::nullopt;
  }
  const std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty() || host.find('.') == std::string_view::npos || host.find('@') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(t);
}

std::string video_url_refusal_text(UiLanguage l) {
  return std::string(i18n::texts(l).studio_video_url_refusal);
}

// Looks for the names anywhere in the link, not just in its host. The answer decides only whether
// yt_dlp_fetch_clip makes its second attempt.
bool is_youtube_link(std::string_view link) {
  return link.find("youtube.com") != std::string_view::npos || link.find("youtu.be") != std::string_view::npos;
}

// The TITLE: and PROG: prefixes set here are the ones yt_dlp_run searches for, so both places must
// change together. --newline gives each progress report a line of its own, which the line-wise
// reading needs, and --no-part makes the tool write straight to the final file name.
std::vector<std::string> yt_dlp_base_args(const fs::path& output_template) {
  return {"--ignore-config",  // a user's or a planted config file must not change what runs
          "--encoding",      "utf-8",  // else Windows writes titles in the ANSI code page
          "--no-simulate",   "--no-playlist", "--no-part", "--no-mtime", "--no-warnings", "--restrict-filenames",
          "--newline",       "--max-filesize", "40M", "--match-filter", "duration <= 600", "-f",
          "bestaudio[ext=m4a]/bestaudio[ext=webm]/bestaudio[ext=mp3]/bestaudio/best[ext=mp4]/best",
          "--progress-template", "download:PROG:%(progress._percent_str)s", "--print", "before_dl:TITLE:%(title)s",
          "-o",              platform::path_to_utf8(output_template)};
}

Result<YtDlpRunOutput> yt_dlp_run(const fs::path& exe, const fs::path& output_template, std::string_view link,
                                  StudioJobStatus& status, UiLanguage l, const std::vector<std::string>& extra_args,
                                  const VideoJobControl& control) {
  std::vector<std::string> args = yt_dlp_base_args(output_template);
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // The "--" ends the options, so the tool takes whatever follows as a link. Extra arguments have
  // to stand before it to work as options.
  args.emplace_back("--");
  args.emplace_back(link);

  platform::ChildOptions options;
  options.capture_stdout = true;
  options.separate_stderr = true;
  options.kill_descendants = true;  // the packed tool runs its work in a child of its own
  auto spawned = platform::spawn_child(exe, args, options);
  if (!spawned) return fail("yt-dlp launch error: " + spawned.error().message, spawned.error().code);
  std::shared_ptr<platform::ChildProcess> child = std::move(*spawned);

  // The error output is drained beside standard output, so a chatty child never blocks on
  // a full pipe.
  auto error_text = std::make_shared<std::string>();
  // The two flags go in opposite directions: the reader sets reader_done when its text is
  // complete, and this function sets abandon to make the reader give up. The thread holds shared
  // ownership of the child, the text and both flags.
  auto reader_done = std::make_shared<std::atomic<bool>>(false);
  auto abandon = std::make_shared<std::atomic<bool>>(false);
  auto reader = platform::start_thread("yt-dlp-stderr", [child, error_text, reader_done, abandon] {
    std::string collected;
    while (!child->stderr_ended() && !abandon->load()) {
      if (auto chunk = child->read_stderr(100ms)) collected += *chunk;
    }
    *error_text = text::to_valid_utf8(collected);
    reader_done->store(true);
  });

  YtDlpRunOutput out;
  // The deadline is fixed per call, so a second attempt by yt_dlp_fetch_clip gets the full time
  // again. The steady clock keeps it unaffected by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + control.time_limit;
  std::optional<std::string> failure;
  // Cancel and deadline are checked before every read, and the 100 ms given to the read keeps a
  // silent tool from delaying those checks for long.
  while (!child->stdout_ended()) {
    if (control.stop.stop_requested()) {
      failure = cancelled_text(l);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      failure = timed_out_text(l, control.time_limit);
      break;
    }
    auto raw = child->read_stdout_line(100ms);
    if (!raw) continue;
    const std::string line_text = text::to_valid_utf8(*raw);
    const std::string_view line = text::trim(line_text);
    if (text::starts_with(line, "TITLE:")) {
      // 6 is the length of "TITLE:". The title is trimmed before it is shortened, so leading
      // blanks do not use up the 64.
      out.title = std::string(text::utf8_prefix(text::trim(line.substr(6)), 64));
      status.set(0.15F, StudioStatusText::keyed(&i18n::Texts::studio_downloading_audio));
    } else if (text::starts_with(line, "PROG:")) {
      if (auto p = progress_percent(line.substr(5))) {
        char pct[16];
        std::snprintf(pct, sizeof pct, "%.0f", *p);
        // The download fills the bar from 0.15 to 0.85: 45.3% gives 0.15 + 0.453 * 0.7 = 0.467,
        // shown as "45%". An unreadable value leaves the status as it was.
        status.set(static_cast<float>(0.15 + (*p / 100.0) * 0.7),
                   StudioStatusText::keyed(&i18n::Texts::studio_downloading_audio_2, {}, std::string(pct) + "%"));
      }
    }
  }
  // The kill comes before the wait below, which would otherwise sit waiting for a tool that is
  // still working.
  if (failure) child->kill();
  // Without a time limit here once the output ended: the tool is finishing its file.
  while (!child->wait(1000ms)) {
    if (control.stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) {
      // The first reason is kept: a run that already timed out is not reported as cancelled
      // because the user stops it while it is being ended.
      if (!failure) failure = control.stop.stop_requested() ? cancelled_text(l) : timed_out_text(l, control.time_limit);
      child->kill();
    }
  }
  if (reader) {
    // A helper the tool started may still hold the error pipe open after the tool ended.
    for (int i = 0; i < 40 && !failure && !reader_done->load(); ++i) std::this_thread::sleep_for(50ms);
    abandon->store(true);
    reader->join();
    // Read only after the join, when the reader can no longer write to the string.
    out.error_output = std::move(*error_text);
  }
  // Only a cancel or the time limit fails here. A tool that ended with an error of its own still
  // returns its output, and the caller notices by the missing file.
  if (failure) return fail(*failure);
  return out;
}

std::optional<fs::path> yt_dlp_find_output_file(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    if (!is_plain_file(entry)) continue;
    const auto size = entry.file_size(ec);
    // The size must be above 256, so a file of exactly 256 bytes is passed over, as is one whose
    // size cannot be read.
    if (!ec && size > 256) return entry.path();
  }
  return std::nullopt;
}

// Gives the trimmed last line with content: "a\nERROR b\n\n" yields "ERROR b". Empty or blank text
// yields none.
std::optional<std::string> last_nonempty_line(std::string_view text_in) {
  std::optional<std::string> last;
  std::size_t start = 0;
  // The bound includes the size itself, because after a final line break the start stands exactly
  // at the end; the break below then stops the loop.
  while (start <= text_in.size()) {
    std::size_t end = text_in.find('\n', start);
    if (end == std::string_view::npos) end = text_in.size();
    const std::string_view line = text::trim(text_in.substr(start, end - start));
    if (!line.empty()) last = std::string(line);
    if (end == text_in.size()) break;
    start = end + 1;
  }
  return last;
}

Result<VideoClip> yt_dlp_fetch_clip(std::string_view input, UiLanguage l, StudioJobStatus& status,
                                    const VideoJobControl& control) {
  const auto link = studio_validate_video_url(input);
  if (!link) return fail(video_url_refusal_text(l));
  if (!yt_dlp_is_installed()) {
    return fail(std::string(i18n::texts(l).studio_please_download_yt_dlp));
  }
  status.set(0.06F, StudioStatusText::keyed(&i18n::Texts::studio_analyzing_url_finding_audio));
  // A private folder made in one step (this user only, a unique name): the download cannot
  // be swapped or read by others, nor written through a link planted in advance.
  auto made = platform::create_private_temp_folder(temp_folder_name());
  if (!made) return fail("Temp dir error: " + made.error().message, made.error().code);
  const fs::path folder = *made;
  const fs::path exe = yt_dlp_exe_path();
  const fs::path output_template = folder / "clip_%(id)s.%(ext)s";

  // A failed run (launch error, cancel or time limit) ends the import at once. The fallback below
  // is for a run that ended by itself but left no usable file.
  auto first = yt_dlp_run(exe, output_template, *link, status, l, {}, control);
  if (!first) {
    remove_folder(folder);
    return std::unexpected(first.error());
  }
  YtDlpRunOutput run = std::move(*first);
  auto file = yt_dlp_find_output_file(folder);
  if (!file && is_youtube_link(*link)) {
    status.set(0.12F, StudioStatusText::keyed(&i18n::Texts::studio_retrying_fallback_stream));
    auto retry = yt_dlp_run(exe, output_template, *link, status, l,
                            {"--extractor-args", "youtube:player_client=android_vr,ios,web"}, control);
    if (!retry) {
      remove_folder(folder);
      return std::unexpected(retry.error());
    }
    // The retry replaces the title or error text only where it has something to offer, so what the
    // first run learned is not lost to an empty value.
    if (retry->title) run.title = retry->title;
    if (!text::trim(retry->error_output).empty()) run.error_output = std::move(retry->error_output);
    file = yt_dlp_find_output_file(folder);
  }
  if (!file) {
    remove_folder(folder);
    // The tool's last error line, shortened to 180, serves as the message; the general text is
    // used when it wrote nothing.
    if (auto last = last_nonempty_line(run.error_output)) return fail(std::string(text::utf8_prefix(*last, 180)));
    return fail(std::string(i18n::texts(l).studio_could_not_extract_audio));
  }
  std::string title = run.title.value_or("");
  if (title.empty()) title = "Video clip";
  status.set(0.9F, StudioStatusText::keyed(&i18n::Texts::studio_decoding_audio_building_waveform));
  auto samples = studio_load_audio_file(*file, 600, l);
  // The folder can go before the result is checked, since the samples are in memory by now. This
  // way the failing and the successful path share one cleanup.
  remove_folder(folder);
  if (!samples) return std::unexpected(samples.error());
  status.set(1.0F, std::string());
  return VideoClip{std::move(title), std::move(*samples)};
}

void studio_video_job(const runtime::RuntimeHandle& rt, std::string link, StudioJobStatusHandle status,
                      UiLanguage language, VideoJobControl control, VideoClipDone done) {
  // The link and the handles are moved into the task, which may run after the caller has returned.
  asio::post(rt.blocking_pool(), [link = std::move(link), status = std::move(status), language,
                                  control = std::move(control), done = std::move(done)] {
    // This value stands until the fetch returns. If it throws a standard exception, the detail
    // goes to the log and the callback gets this message, so the window still learns that the job
    // ended.
    Result<VideoClip> result = fail("Video task interrupted");
    try {
      result = yt_dlp_fetch_clip(link, language, *status, control);
    } catch (const std::exception& e) {
      log::warn(std::string("video import: ") + e.what());
    }
    if (done) done(std::move(result));
  });
}

}  // namespace kestrom::studio
