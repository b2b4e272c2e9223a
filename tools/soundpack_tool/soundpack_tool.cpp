// soundpack_tool: the program's own sound-pack code from the command line.
//   soundpack_tool prepare FILE --out OUT            --data DIR [--lang 0|1|2]
//   soundpack_tool install GAME_DIR FILE [--voice LANG] --data DIR [--lang 0|1|2]
//   soundpack_tool restore GAME_DIR                  --data DIR [--lang 0|1|2]
//   soundpack_tool status GAME_DIR                   --data DIR [--lang 0|1|2]
// --data is the sound-pack storage folder (state.json, cache/, backups/). Messages go to
// stdout; exit 0 on success, 1 with the message, 2 on a usage error.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tool_args.h"
#include "common/files/atomic_file.h"
#include "common/formats/json_write.h"
#include "common/text/text.h"
#include "memory_reader/process.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/discovery.h"
#include "soundpacks/install.h"
#include "soundpacks/status.h"
#include "soundpacks/storage.h"

namespace fs = std::filesystem;
using namespace kestrom;
using namespace kestrom::soundpacks;

namespace {

// positional[0] is the command itself, so the counts tested in the commands are one higher than
// their own arguments: "install GAME_DIR FILE" has three. An option that was not given stays
// nullopt, which is how install tells a missing --voice from a given one.
struct Args {
  std::vector<std::string> positional;
  std::optional<std::string> data, out, voice;
  i18n::UiLanguage language = i18n::UiLanguage::english;
};

// Returns the exit code for a usage error, so a caller can report and leave in one statement.
int usage(const char* why) {
  std::fprintf(stderr, "soundpack_tool: %s\n", why);
  std::fprintf(stderr,
               "usage: soundpack_tool prepare FILE --out OUT | install GAME_DIR FILE [--voice LANG] | restore GAME_DIR |"
               " status GAME_DIR   --data DIR [--lang 0|1|2]\n");
  return 2;
}

// Writes by length and not through a format string, so a percent sign in a message or path is
// printed as it is. The flush lets a program reading the pipe see each line at once.
void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The client of a folder the user named; without a sound folder the operations give
// their own message.
GameClientInstall client_for(const std::string& game_dir) {
  // The fallback leaves voice_languages unset, so status then lists just the languages recorded in
  // the stored state.
  if (auto found = custom_client(game_dir)) return *found;
  GameClientInstall c;
  c.id = "custom";
  c.label = "Custom";
  c.folder = platform::path_from_utf8(game_dir);
  c.source = GameClientSource::Custom;
  return c;
}

// The span borrows the string's memory: the string must outlive it and stay unmodified while it is
// in use.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

int prepare(const Args& a, const Context& ctx) {
  if (a.positional.size() != 2 || !a.out) return usage("prepare takes FILE and --out OUT");
  auto data = ctx.ops().read(platform::path_from_utf8(a.positional[1]));
  if (!data) {
    say("Read failed: " + data.error().message);
    return 1;
  }
  // The whole container is built in memory before OUT is touched, so a refused bank leaves an
  // earlier OUT as it was.
  auto container = prepare_custom_bank(bytes_of(*data), a.language);
  if (!container) {
    say(container.error().message);
    return 1;
  }
  auto written = write_file_atomic(platform::path_from_utf8(*a.out),
                                   std::string_view(reinterpret_cast<const char*>(container->data()), container->size()));
  if (!written) {
    say("Write failed: " + written.error().message);
    return 1;
  }
  return 0;
}

int install(const Args& a, const Context& ctx) {
  if (a.positional.size() != 3) return usage("install takes GAME_DIR and FILE");
  const fs::path file = platform::path_from_utf8(a.positional[2]);
  // Without --voice the install covers all nations and the language argument is an empty string;
  // with "--voice LANG" all_nations is false and LANG is passed on.
  const bool all_nations = !a.voice;
  auto result = install_custom_file(ctx, client_for(a.positional[1]), file, all_nations, a.voice.value_or(""), a.language);
  if (!result) {
    say(result.error().message);
    return 1;
  }
  say(custom_install_done_text(a.language, custom_display_name(file)));
  return 0;
}

int restore(const Args& a, const Context& ctx) {
  if (a.positional.size() != 2) return usage("restore takes GAME_DIR");
  auto result = restore_default(ctx, client_for(a.positional[1]), a.language);
  if (!result) {
    say(result.error().message);
    return 1;
  }
  say(restore_done_text(a.language));
  return 0;
}

// Prints one JSON object: the overall state, then for each language the pack that is verifiably in
// place, or null. It calls nothing here that creates the storage folder, and main runs it before
// the step that does.
int status(const Args& a, const Context& ctx) {
  if (a.positional.size() != 2) return usage("status takes GAME_DIR");
  const GameClientInstall client = client_for(a.positional[1]);
  const SoundPacksStateStore store = state_load(ctx);
  const InstalledPackStatus st = installed_pack_status(client, store);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Any kind other than Active and ResetByGame is reported as "none".
  out["status"] = st.kind == InstalledPackStatus::Kind::Active        ? "active"
                  : st.kind == InstalledPackStatus::Kind::ResetByGame ? "reset_by_game"
                                                                      : "none";
  // The union of the languages the client offers and those the state recorded. With en and ru in
  // the client and de and ru in the state, the output lists de, en, ru: sorted, without
  // duplicates, and still naming a language the client no longer has.
  std::set<std::string> langs(client.voice_languages.begin(), client.voice_languages.end());
  // Points into store, which is const and lives until the function returns, so the pointer stays
  // valid throughout. It is null when nothing was recorded for this folder.
  const ClientSoundState* entry = nullptr;
  if (auto it = store.clients.find(client_key(client.folder)); it != store.clients.end()) entry = &it->second;
  if (entry) langs.insert(entry->installed_langs.begin(), entry->installed_langs.end());
  const auto sound = game_wwise_sound_dir(client.folder);
  nlohmann::ordered_json languages = nlohmann::ordered_json::object();
  for (const auto& l : langs) {
    nlohmann::ordered_json value = nullptr;
    // The cheap conditions come first, so a bank is read and hashed only if the state claims an
    // install in that very language. The search is needed because langs also holds client
    // languages the install never covered.
    if (entry && entry->installed_pack_id && !entry->installed_sha256.empty() && sound &&
        std::find(entry->installed_langs.begin(), entry->installed_langs.end(), l) != entry->installed_langs.end()) {
      auto h = file_sha256_hex(*sound / platform::path_from_utf8(l) / "voiceover_crew.bnk.dvpl");
      // The recorded state alone is not believed: the file on disk must still have the installed
      // hash. If the bank cannot be hashed or has been replaced since, the language stays null.
      if (h && *h == entry->installed_sha256)
        value = {{"pack_id", *entry->installed_pack_id}, {"pack_name", entry->installed_pack_name}};
    }
    languages[l] = std::move(value);
  }
  out["languages"] = std::move(languages);
  say(kestrom::json::dump(out));
  return 0;
}

// Tests name the processes their tool run may take for the game (their own stand-ins), so
// that a game-named process elsewhere on the machine changes nothing.
constexpr const char* kGamePidsVariable = "KESTROM_GAME_PIDS";

// "12,345" (blanks around the ids allowed; empty: no process at all).
std::optional<std::vector<std::uint32_t>> pid_list(std::string_view listed) {
  std::vector<std::uint32_t> pids;
  listed = text::trim(listed);
  // For "12, 345" the first round takes "12" and leaves " 345"; the second finds no comma, takes
  // "345" after trimming and leaves nothing, which ends the loop. A leading comma as in ",12"
  // gives an empty item and refuses the whole list.
  while (!listed.empty()) {
    const std::size_t comma = listed.find(',');
    const std::string_view item = text::trim(listed.substr(0, comma));
    listed = comma == std::string_view::npos ? std::string_view() : listed.substr(comma + 1);
    std::uint32_t pid = 0;
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // item: "12x" is refused. A value above 4294967295 sets ec, and 0 is refused explicitly. One
    // bad item discards the ids read so far.
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), pid);
    if (item.empty() || ec != std::errc{} || end != item.data() + item.size() || pid == 0) return std::nullopt;
    pids.push_back(pid);
  }
  return pids;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> argv_text = platform::command_line_arguments(argc, argv);
  Args a;
  // The table holds pointers to the members of a, so the reader fills them in place and returns a
  // reason only on failure.
  if (const auto why = tools::read_tool_args(argv_text,
                                             {{"--data", &a.data, "--data needs a folder"},
                                              {"--out", &a.out, "--out needs a file"},
                                              {"--voice", &a.voice, "--voice needs a language"}},
                                             a.positional, a.language))
    return usage(*why);
  if (a.positional.empty()) return usage("no command");
  if (!a.data || a.data->empty()) return usage("--data DIR is required");
  // The standard context supplies the operations; its folder is replaced before any command runs,
  // so state and backups belong to the folder named by --data.
  Context ctx = Context::standard();
  ctx.data_dir = platform::path_from_utf8(*a.data);
  // A variable that is set but empty still takes this branch and restricts the search to no
  // process, unlike one that is not set, which leaves the standard check in place.
  if (const std::optional<std::string> listed = platform::get_env(kGamePidsVariable)) {
    const std::optional<std::vector<std::uint32_t>> pids = pid_list(*listed);
    if (!pids) return usage("KESTROM_GAME_PIDS is a comma-separated list of process ids");
    // The game is still told by its name, but only among these processes.
    auto games = std::make_shared<memreader::PidDiscovery>(memreader::DiscoveryBackend::system_among(*pids));
    // The lambda shares ownership of the discovery object, which therefore outlives this block and
    // serves every copy of the callback.
    ctx.game_running = [games] { return !games->find().empty(); };
  }
  const std::string& command = a.positional[0];
  // Handled ahead of the folder creation below, so asking for the status of a storage folder that
  // does not exist does not create it.
  if (command == "status") return status(a, ctx);
  // Every other command may write in the storage folder.
  if (auto made = ctx.ops().create_dirs(ctx.data_dir); !made) {
    say("Failed to create dir: " + made.error().message);
    return 1;
  }
  if (command == "prepare") return prepare(a, ctx);
  if (command == "install") return install(a, ctx);
  if (command == "restore") return restore(a, ctx);
  return usage("unknown command");
}
