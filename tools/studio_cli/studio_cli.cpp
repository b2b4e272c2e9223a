// studio_cli: the program's own studio code from the command line.
//   studio_cli new PROJECT_DIR
//   studio_cli import PROJECT_DIR FILE --event NAME [--slot N]
//   studio_cli render PROJECT_DIR --event NAME --clip N --out WAV
//   studio_cli build PROJECT_DIR --client GAME_DIR --target LANG --out FILE [--data DIR] [--lang 0|1|2]
// PROJECT_DIR holds project.json and clips/. Messages go to stdout; exit 0 on success, 1
// with the message, 2 on a usage error.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tool_args.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/bank/bank_builder.h"
#include "soundpack_studio/jobs.h"
#include "soundpack_studio/project.h"
#include "soundpack_studio/audio/render.h"
#include "soundpacks/discovery.h"
#include "soundpacks/storage.h"

namespace fs = std::filesystem;
using namespace kestrom;
using namespace kestrom::studio;

namespace {

// Option values stay text here; slot and clip are turned into numbers by the commands that use
// them. positional[0] is the command, so each command's expected count includes it.
struct Args {
  std::vector<std::string> positional;
  std::optional<std::string> event, slot, clip, out, client, target, data;
  i18n::UiLanguage language = i18n::UiLanguage::english;
};

int usage(const char* why) {
  std::fprintf(stderr, "studio_cli: %s\n", why);
  std::fprintf(stderr,
               "usage: studio_cli new PROJECT_DIR | import PROJECT_DIR FILE --event NAME [--slot N] |"
               " render PROJECT_DIR --event NAME --clip N --out WAV |"
               " build PROJECT_DIR --client GAME_DIR --target LANG --out FILE [--data DIR] [--lang 0|1|2]\n");
  return 2;
}

// Hands back the given exit code, so a command can print its last message and return in one
// statement.
int say(const std::string& line, int code) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return code;
}

// Accepts plain decimal digits only, with no sign or blanks. The limit of 19 digits replaces an
// overflow check: the largest such value, 9999999999999999999, is below the 64-bit maximum of
// 18446744073709551615. For "407" the value grows 4, 40, 407.
std::optional<std::uint64_t> number(const std::string& s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// Wall-clock time, which can repeat or step backwards, so it does not make a unique id by itself;
// the import tests it with id_taken.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Looks in both places an id can be in use: a WAV file on disk that the project may not list, and
// a clip in the project whose file may be gone. Checking one alone could let an import reuse the
// other's name.
bool id_taken(const StudioProject& p, const fs::path& dir, std::int64_t ms) {
  const std::string id = "clip_" + std::to_string(ms);
  std::error_code ec;
  if (fs::exists(dir / "clips" / (id + ".wav"), ec)) return true;
  for (const auto& [e, clips] : p.events)
    for (const auto& c : clips)
      if (c.meta.id == id || c.meta.wav_file == id + ".wav") return true;
  return false;
}

// Drops only the last extension: "shot.final.wav" becomes "shot.final". A name whose single dot
// comes first, such as ".wav", is kept whole, and a name ending in a dot, such as "take.", becomes
// "Clip".
std::string clip_label(const fs::path& file) {
  const std::string name = platform::path_to_utf8(file.filename());
  if (name.empty() || name == ".." || name.back() == '.') return "Clip";
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return stem.empty() ? "Clip" : stem;
}

int cmd_new(const Args& a) {
  if (a.positional.size() != 2) return usage("new takes PROJECT_DIR");
  const fs::path dir = platform::path_from_utf8(a.positional[1]);
  std::error_code ec;
  // Saving an empty project over an existing one would drop its list of clips, so the command
  // stops here.
  if (fs::exists(dir / "project.json", ec)) return say("A project already exists in this folder.", 1);
  if (auto s = studio_project_save(StudioProject{}, dir); !s) return say(s.error().message, 1);
  return say("New project created.", 0);
}

int cmd_import(const Args& a) {
  if (a.positional.size() != 3 || !a.event) return usage("import takes PROJECT_DIR FILE --event NAME");
  std::optional<std::uint64_t> slot;
  if (a.slot) {
    // Parsed before the project and the audio are loaded, so a mistyped slot is a usage error and
    // costs no file work. Without --slot the value stays nullopt and is passed on that way.
    slot = number(*a.slot);
    if (!slot) return usage("--slot is a number");
  }
  const fs::path dir = platform::path_from_utf8(a.positional[1]);
  const fs::path file = platform::path_from_utf8(a.positional[2]);
  StudioProject project = studio_project_load(dir);
  auto samples = studio_load_audio_file(file, 30, a.language);
  if (!samples) return say(samples.error().message, 1);
  // The time is only the first candidate and is raised until it is free: if clip_1000 and
  // clip_1001 are taken, a start at 1000 ends at clip_1002. The same ms goes into the call below
  // and into the message.
  std::int64_t ms = now_ms();
  while (id_taken(project, dir, ms)) ++ms;
  // Taken now because the samples are moved into studio_add_clip, after which their size can no
  // longer be relied on for the message.
  const std::size_t n = samples->size();
  if (auto s = studio_add_clip(project, dir, *a.event, slot, 0, std::move(*samples), clip_label(file), ms); !s)
    return say(s.error().message, 1);
  return say("Imported clip_" + std::to_string(ms) + " (" + std::to_string(n) + " samples at 24000 Hz).", 0);
}

int cmd_render(const Args& a) {
  if (a.positional.size() != 2 || !a.event || !a.clip || !a.out)
    return usage("render takes PROJECT_DIR --event NAME --clip N --out WAV");
  // The index counts from 0 within the event: an event with three clips accepts 0 to 2.
  const auto index = number(*a.clip);
  if (!index) return usage("--clip is a number");
  const StudioProject project = studio_project_load(platform::path_from_utf8(a.positional[1]));
  const auto it = project.events.find(*a.event);
  // The test for a missing event must stay first, since it->second may not be read at the end
  // iterator. The bound is compared in 64 bits, before the index is narrowed to size_t.
  if (it == project.events.end() || *index >= it->second.size()) return say("No such clip in the project.", 1);
  const StudioClip& clip = it->second[static_cast<std::size_t>(*index)];
  // A clip marked with a problem is reported and not rendered, so no output file is written for
  // it.
  if (clip.problem) return say(studio_clip_problem_text(clip, a.language), 1);
  // The gain is the one stored with the clip; the command line has no option to change it.
  const auto wav = wav_write_pcm16(studio_render_clip(clip, clip.meta.gain_db));
  if (auto w = studio_write_export(platform::path_from_utf8(*a.out), wav); !w) return say(w.error().message, 1);
  return say("Rendered.", 0);
}

int cmd_build(const Args& a) {
  if (a.positional.size() != 2 || !a.client || !a.target || !a.out)
    return usage("build takes PROJECT_DIR --client GAME_DIR --target LANG --out FILE");
  const StudioProject project = studio_project_load(platform::path_from_utf8(a.positional[1]));
  // The client is described straight from the named folder, with no search for installed games;
  // its voice languages are whatever voice_language_dirs finds there.
  soundpacks::GameClientInstall client;
  client.id = "custom";
  client.label = "Custom";
  client.folder = platform::path_from_utf8(*a.client);
  client.voice_languages = soundpacks::voice_language_dirs(client.folder);
  client.source = soundpacks::GameClientSource::Custom;
  // --data is optional here: without it the build uses the program's own sound-pack folder.
  const fs::path data = a.data ? platform::path_from_utf8(*a.data) : soundpacks::soundpacks_data_dir();
  // The bank is complete in memory before the output is written, so a failed build leaves an
  // existing FILE alone.
  auto bank = studio_build_bank(data, client, project, *a.target, a.language);
  if (!bank) return say(bank.error().message, 1);
  if (auto w = studio_write_export(platform::path_from_utf8(*a.out), *bank); !w) return say(w.error().message, 1);
  return say("Built " + std::to_string(bank->size()) + " bytes.", 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> argv_text = platform::command_line_arguments(argc, argv);
  Args a;
  constexpr const char* kNeedsValue = "an option needs a value";
  // One table serves all the commands, so an option a command does not use is still read and then
  // ignored: "new DIR --clip 3" behaves like "new DIR".
  if (const auto why = tools::read_tool_args(argv_text,
                                             {{"--event", &a.event, kNeedsValue},
                                              {"--slot", &a.slot, kNeedsValue},
                                              {"--clip", &a.clip, kNeedsValue},
                                              {"--out", &a.out, kNeedsValue},
                                              {"--client", &a.client, kNeedsValue},
                                              {"--target", &a.target, kNeedsValue},
                                              {"--data", &a.data, kNeedsValue}},
                                             a.positional, a.language))
    return usage(*why);
  // Must come before positional[0] is read, which would be out of bounds on an empty vector.
  if (a.positional.empty()) return usage("no command");
  const std::string& command = a.positional[0];
  if (command == "new") return cmd_new(a);
  if (command == "import") return cmd_import(a);
  if (command == "render") return cmd_render(a);
  if (command == "build") return cmd_build(a);
  return usage("unknown command");
}
