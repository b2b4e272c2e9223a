// config.json on disk: where it lives, loading with repairs, saving, the shared record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/files/atomic_file.h"
#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "settings/config_store.h"
#include "settings_helpers.h"
#include "support/temp_dir.h"
#include "telemetry/settings_snapshot.h"

namespace kestrom::settings {
namespace {

namespace fs = std::filesystem;
using kestrom::test::read_text;
using kestrom::test::TempDir;
using kestrom::test::write_text;
using testing::golden;

// The reporter follows the settings as the program has it from its start on.
const bool kReporterFollows = (telemetry::follow_settings(), true);

// Gives the names as sorted UTF-8 text so that a test can compare a whole folder with an exact
// list, which also shows up leftover files it did not think of. The error code keeps a folder that
// cannot be opened from throwing, so a missing folder and an empty one both give an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(platform::path_to_utf8(entry.path().filename()));
  // Directory iteration has no defined order, and the callers compare against fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

bool has_temp_file(const fs::path& dir) {
  for (const auto& name : names_in(dir)) {
    // The length test comes first so that size() - 4 cannot wrap around on a short name.
    // "config.12.0.tmp" counts, while a file named just ".tmp" has no stem and does not.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") return true;
  }
  return false;
}

// Parses the text directly instead of going through load_app_config_from, so looking at a file
// cannot itself rewrite it or move it aside. On a parse failure the test is marked failed but goes
// on with the defaults, since EXPECT does not return.
AppConfig parsed_file(const fs::path& path) {
  auto parsed = parse_app_config(read_text(path));
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
  return parsed ? *parsed : AppConfig{};
}

// Leaves the file replacement hooks as they were found, even when a check fails.
class HooksGuard {
 public:
  // Takes a pointer, so the hooks must outlive the guard; the tests here pass function-static
  // objects.
  explicit HooksGuard(const FileReplaceHooks* hooks) { set_file_replace_hooks_for_test(hooks); }
  ~HooksGuard() { set_file_replace_hooks_for_test(nullptr); }
  // Not copyable, because the copy's destructor would reset the hooks while the first guard still
  // counts on them.
  HooksGuard(const HooksGuard&) = delete;
  HooksGuard& operator=(const HooksGuard&) = delete;
};

// ---------------------------------------------------------------------------------------
// Location

TEST(ConfigLocation, PathRules) {
  // What stands at portable.flag beside the executable. A folder is a case of its own because the
  // rule is about the name existing, not about a readable file.
  enum class Flag { none, file, folder };
  enum class Want { install_dir, exe_dir };
  struct Case {
    std::string name;
    bool installed;
    Flag flag;
    bool install_config_exists;
    bool exe_config_exists;
    Want want;
    bool rewrite;
  };
  // Together the rows fix an order: the installed state decides first, then the portable marker,
  // then a file in the install folder, then a file beside the executable, with the install folder
  // as the last resort. A rewrite is allowed just where one of the first two rules decides; a path
  // picked because a file was found there, or because nothing was found, may not be rewritten by
  // loading.
  const std::vector<Case> cases = {
      {"installed, nothing there", true, Flag::none, false, false, Want::install_dir, true},
      {"installed wins over a portable marker", true, Flag::file, false, true, Want::install_dir, true},
      {"portable marker, no file", false, Flag::file, false, false, Want::exe_dir, true},
      {"portable marker wins over the install folder's file", false, Flag::file, true, false, Want::exe_dir, true},
      {"a folder named portable.flag counts", false, Flag::folder, false, false, Want::exe_dir, true},
      {"install folder's file", false, Flag::none, true, false, Want::install_dir, false},
      {"install folder's file wins over the one beside the exe", false, Flag::none, true, true, Want::install_dir, false},
      {"only beside the exe", false, Flag::none, false, true, Want::exe_dir, false},
      {"nothing anywhere", false, Flag::none, false, false, Want::install_dir, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir root;
    // Two separate folders, so the returned path tells which rule won.
    const fs::path install = root / "install";
    const fs::path exe_dir = root / "exe";
    fs::create_directories(install);
    fs::create_directories(exe_dir);
    if (tc.flag == Flag::file) write_text(exe_dir / "portable.flag", "");
    if (tc.flag == Flag::folder) fs::create_directory(exe_dir / "portable.flag");
    if (tc.install_config_exists) write_text(install / "config.json", "{}");
    if (tc.exe_config_exists) write_text(exe_dir / "config.json", "{}");

    // The executable itself is not created: its path matters here just for the folder it names.
    const ConfigLocation location{exe_dir / "kestrom_overlay.exe", install, tc.installed};
    const ConfigPath got = config_path_for(location);
    EXPECT_EQ(got.path, (tc.want == Want::install_dir ? install : exe_dir) / "config.json");
    EXPECT_EQ(got.rewrite_allowed, tc.rewrite);
  }
}

// With no executable path, or one without a folder part, the lookup falls back to the current
// folder. The test therefore has to move the process into a folder of its own, as the real current
// folder could hold files that change the answer.
TEST(ConfigLocation, UnknownExecutableFolderMeansTheCurrentFolder) {
  TempDir root;
  const fs::path install = root / "install";
  const fs::path cwd = root / "cwd";
  fs::create_directories(cwd);
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  // The current folder belongs to the whole process, so it is put back on any way out of the test.
  // As this object is declared after root, it is destroyed first, and the process has left the
  // temporary folder by the time root goes.
  struct Restore {
    fs::path to;
    ~Restore() { fs::current_path(to); }
  } restore{before};

  // Each round builds up one state after another: an empty folder gives the install path, a
  // config.json gives the current folder without rewriting, and adding the marker then allows
  // rewriting.
  for (const std::optional<fs::path>& exe : {std::optional<fs::path>{}, std::optional<fs::path>{"kestrom_overlay.exe"}}) {
    SCOPED_TRACE(exe ? "no folder part" : "unknown executable");
    std::error_code ec;
    // The first round leaves its marker behind; without this the second round would start out as
    // portable and the next check would fail.
    fs::remove(cwd / "portable.flag", ec);
    EXPECT_EQ(config_path_for({exe, install, false}).path, install / "config.json");

    write_text(cwd / "config.json", "{}");
    // Paths compare element by element without being normalized, so "./config.json" differs from
    // "config.json" and the leading dot is part of what is expected.
    EXPECT_EQ(config_path_for({exe, install, false}).path, fs::path(".") / "config.json");
    EXPECT_FALSE(config_path_for({exe, install, false}).rewrite_allowed);

    write_text(cwd / "portable.flag", "");
    const ConfigPath portable = config_path_for({exe, install, false});
    EXPECT_EQ(portable.path, fs::path(".") / "config.json");
    EXPECT_TRUE(portable.rewrite_allowed);
    // Together with the marker's removal at the top of the loop, this gives the second round an
    // empty folder. The error code is ignored, as a file left behind would show up in that round's
    // first check.
    fs::remove(cwd / "config.json", ec);
  }
}

// Takes the chosen path through load_app_config_from in four situations. The blocks share the same
// two folders and run in order, so each one must clear away what would change the choice in the
// next.
TEST(ConfigLocation, LoadingByLocation) {
  TempDir root;
  const fs::path install = root / "programs" / "KestromOverlay";  // not created yet
  const fs::path exe_dir = root / "exe";
  fs::create_directories(exe_dir);
  const fs::path exe = exe_dir / "kestrom_overlay.exe";
  // The expected record for a load without a usable file: the built-in defaults, with the language
  // taken from the system at load time.
  AppConfig want = AppConfig::defaults();
  want.language = default_language_from_os();

  // Not installed, no marker, no file: defaults with the system language, nothing written.
  {
    const LoadResult loaded = load_app_config_from(config_path_for({exe, install, false}));
    EXPECT_EQ(loaded.outcome, LoadOutcome::defaults);
    EXPECT_EQ(loaded.config, want);
    // Where no rewrite is allowed, not even the folder is created.
    EXPECT_FALSE(fs::exists(install));
    EXPECT_EQ(names_in(exe_dir), std::vector<std::string>{});
  }
  // Installed, no file: the defaults are written into the (new) install folder.
  {
    const LoadResult loaded = load_app_config_from(config_path_for({install / "kestrom_overlay.exe", install, true}));
    EXPECT_EQ(loaded.outcome, LoadOutcome::defaults_written);
    EXPECT_EQ(parsed_file(install / "config.json"), want);
    // A config.json left here would win over the one beside the executable, and the last block
    // would then load the wrong file.
    fs::remove_all(install);
  }
  // Portable marker, no file: config.json appears beside the executable.
  {
    write_text(exe_dir / "portable.flag", "");
    const LoadResult loaded = load_app_config_from(config_path_for({exe, install, false}));
    EXPECT_EQ(loaded.outcome, LoadOutcome::defaults_written);
    EXPECT_EQ(loaded.where.path, exe_dir / "config.json");
    EXPECT_EQ(parsed_file(exe_dir / "config.json"), want);
    // With the marker still there the last block would be allowed to rewrite, and its outcome
    // would be rewritten instead of repaired.
    fs::remove(exe_dir / "portable.flag");
  }
  // Only beside the executable, no marker: used, never rewritten by loading, but a
  // settings change still saves to it.
  {
    // Three reasons for a repair at once: a language that is not supported, an older key, and an
    // offset of 999 that is cut to 280. The file must still keep its exact text.
    const std::string old_file = R"({"language": "de", "update_url": "x", "ears_x_offset": 999})";
    write_text(exe_dir / "config.json", old_file);
    const LoadResult loaded = load_app_config_from(config_path_for({exe, install, false}));
    EXPECT_EQ(loaded.outcome, LoadOutcome::repaired);
    EXPECT_EQ(loaded.config.ears_x_offset, 280.0F);
    EXPECT_EQ(read_text(exe_dir / "config.json"), old_file);

    // The edit starts from the repaired record, so the commit puts the repairs on disk together
    // with the new font size. Permission to rewrite limits loading, not a change the user makes.
    AppConfig edited = loaded.config;
    edited.font_size = 14;
    commit_settings(make_shared_settings(loaded.config), edited, config_path_for({exe, install, false}).path);
    EXPECT_EQ(parsed_file(exe_dir / "config.json"), edited);
  }
}

// ---------------------------------------------------------------------------------------
// Loading

TEST(Load, RepairsAndRewrites) {
  // One file text, whether loading may rewrite it, and what must come of it. The outcome also
  // picks the check of the file: rewritten means the text equals the serialized record, and
  // otherwise the bytes must be the ones put there, even if the record in memory was repaired.
  struct Case {
    std::string name;
    std::string file;
    bool rewrite_allowed;
    LoadOutcome outcome;
    std::function<void(const AppConfig&)> check;
    std::string gone_from_file;  // a text the rewritten file must no longer hold
  };
  // Worked out before the table because some of its checks hold a reference to it.
  const std::string os_language = default_language_from_os();
  // The offsets are cut to the nearest limit: ears_x_offset to -180..280, ears_y_offset to
  // -200..260, ears_row_spacing to -25..60 and overlay_y_offset to 0..800. A tiny excess passes:
  // 280.00005 is stored as the nearest float, about 280.00006, and stays. Values that are not
  // finite do not go to a limit but to 0, or to 12 for overlay_y_offset. Language is compared
  // without outer spaces and case, yet kept as written, so " EN " causes no rewrite.
  const std::vector<Case> cases = {
      {"valid file", R"({"language": "ru", "font_size": 12})", true, LoadOutcome::unchanged,
       [](const AppConfig& c) { EXPECT_EQ(c.font_size, 12U); }, ""},
      {"language ' EN ' passes and is kept", R"({"language": " EN "})", true, LoadOutcome::unchanged,
       [](const AppConfig& c) { EXPECT_EQ(c.language, " EN "); }, ""},
      {"language 'EN ' passes and is kept", R"({"language": "EN "})", true, LoadOutcome::unchanged,
       [](const AppConfig& c) { EXPECT_EQ(c.language, "EN "); }, ""},
      {"Unicode spaces trimmed for the check", "{\"language\": \"\u3000Uk\u00a0\"}", true, LoadOutcome::unchanged,
       [](const AppConfig& c) { EXPECT_EQ(c.language, "\u3000Uk\u00a0"); }, ""},
      {"language 'de' replaced and rewritten", R"({"language": "de"})", true, LoadOutcome::rewritten,
       [&](const AppConfig& c) { EXPECT_EQ(c.language, os_language); }, "\"de\""},
      {"language 'de' replaced, not written where not allowed", R"({"language": "de"})", false, LoadOutcome::repaired,
       [&](const AppConfig& c) { EXPECT_EQ(c.language, os_language); }, ""},
      {"missing language replaced", R"({"font_size": 10})", true, LoadOutcome::rewritten,
       [&](const AppConfig& c) { EXPECT_EQ(c.language, os_language); }, ""},
      {"ears_x_offset 300 -> 280", R"({"language": "en", "ears_x_offset": 300})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.ears_x_offset, 280.0F); }, "300"},
      {"ears_x_offset 280.00005 stays", R"({"language": "en", "ears_x_offset": 280.00005})", true,
       LoadOutcome::unchanged, [](const AppConfig& c) { EXPECT_EQ(c.ears_x_offset, 280.00005F); }, ""},
      {"ears_x_offset -180.5 -> -180", R"({"language": "en", "ears_x_offset": -180.5})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.ears_x_offset, -180.0F); }, ""},
      {"ears_y_offset 261 -> 260", R"({"language": "en", "ears_y_offset": 261})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.ears_y_offset, 260.0F); }, ""},
      {"ears_y_offset -201 -> -200", R"({"language": "en", "ears_y_offset": -201})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.ears_y_offset, -200.0F); }, ""},
      {"ears_row_spacing 61 -> 60", R"({"language": "en", "ears_row_spacing": 61})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.ears_row_spacing, 60.0F); }, ""},
      {"ears_row_spacing -26 -> -25", R"({"language": "en", "ears_row_spacing": -26})", true,
       LoadOutcome::rewritten, [](const AppConfig& c) { EXPECT_EQ(c.ears_row_spacing, -25.0F); }, ""},
      {"overlay_y_offset -5 -> 0", R"({"language": "en", "overlay_y_offset": -5})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.overlay_y_offset, 0.0F); }, ""},
      {"overlay_y_offset 801 -> 800", R"({"language": "en", "overlay_y_offset": 801})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.overlay_y_offset, 800.0F); }, ""},
      {"offsets at their limits stay",
       R"({"language": "en", "ears_x_offset": -180, "ears_y_offset": 260, "ears_row_spacing": -25, "overlay_y_offset": 800})",
       true, LoadOutcome::unchanged, [](const AppConfig& c) { EXPECT_EQ(c.overlay_y_offset, 800.0F); }, ""},
      // Beyond the 32-bit float range: the infinity of its sign, repaired like any non-finite offset.
      {"ears_x_offset 1e39 -> 0", R"({"language": "en", "server": "com", "ears_x_offset": 1e39})", true,
       LoadOutcome::rewritten,
       [](const AppConfig& c) {
         // The result is 0 and not the upper limit 280, which shows that the value was handled as
         // infinity and not as a large number. The server check shows that one such number does
         // not cost the rest of the record.
         EXPECT_EQ(c.ears_x_offset, 0.0F);
         EXPECT_EQ(c.server, "com");
       },
       "1e39"},
      {"overlay_y_offset -1e39 -> 12", R"({"language": "en", "overlay_y_offset": -1e39})", true,
       LoadOutcome::rewritten, [](const AppConfig& c) { EXPECT_EQ(c.overlay_y_offset, 12.0F); }, "1e39"},
      {"voice_mic_gain 1e39 has no repair and reads as infinity", R"({"language": "en", "voice_mic_gain": 1e39})",
       true, LoadOutcome::unchanged, [](const AppConfig& c) { EXPECT_TRUE(std::isinf(c.voice_mic_gain)); }, ""},
      {"empty bg_color", R"({"language": "en", "bg_color": ""})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.bg_color, "#080c12"); }, "\"bg_color\": \"\""},
      {"older key update_url", R"({"language": "en", "update_url": "https://old.invalid/v.json"})", true,
       LoadOutcome::rewritten, [](const AppConfig& c) { EXPECT_EQ(c.update_url, KESTROM_TEST_UPDATE_URL); },
       "update_url"},
      {"older key application_id", R"({"application_id": "abc", "language": "en"})", true, LoadOutcome::rewritten,
       [](const AppConfig& c) { EXPECT_EQ(c.wg_application_id, KESTROM_TEST_WG_APPLICATION_ID); }, "application_id"},
      {"older key kept where no rewrite is allowed", R"({"application_id": "abc", "language": "en"})", false,
       LoadOutcome::repaired, [](const AppConfig&) {}, ""},
      {"array form is not an older file", R"(["eu", 1920, 1080])", true, LoadOutcome::rewritten,
       [&](const AppConfig& c) { EXPECT_EQ(c.language, os_language); }, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_text(path, tc.file);
    const LoadResult loaded = load_app_config_from({path, tc.rewrite_allowed});
    EXPECT_EQ(loaded.outcome, tc.outcome) << load_outcome_name(loaded.outcome);
    tc.check(loaded.config);
    const std::string now = read_text(path);
    if (tc.outcome == LoadOutcome::rewritten) {
      // Compares the whole text, so the rewrite must hold exactly the record that was returned,
      // with the repairs included.
      EXPECT_EQ(now, *serialize_app_config(loaded.config));
      if (!tc.gone_from_file.empty()) {
        EXPECT_EQ(now.find(tc.gone_from_file), std::string::npos);
      }
    } else {
      EXPECT_EQ(now, tc.file);
    }
    // A repaired file is not a bad file: no ".bad" copy may appear, and no temporary file may stay
    // behind.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});
  }
}

// JSON has no way to write NaN, so this calls repair_app_config on a record built in memory
// instead of loading a file.
TEST(Load, OffsetsThatAreNotFinite) {
  struct Case {
    // A pointer to member lets one loop body set and check each of the four offsets.
    float AppConfig::*member;
    float want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {&AppConfig::ears_x_offset, 0.0F},
      {&AppConfig::ears_y_offset, 0.0F},
      {&AppConfig::ears_row_spacing, 0.0F},
      {&AppConfig::overlay_y_offset, 12.0F},
  };
  for (const auto& tc : cases) {
    for (float bad : {nan, inf, -inf}) {
      AppConfig config = AppConfig::defaults();
      // A supported language, so that a true result below comes from the offset and not from a
      // language repair.
      config.language = "en";
      config.*tc.member = bad;
      // The return value tells whether anything was changed. It has to become false on the second
      // call, or a load would find something to repair every time.
      EXPECT_TRUE(repair_app_config(config));
      EXPECT_EQ(config.*tc.member, tc.want);
      EXPECT_FALSE(repair_app_config(config));  // repaired once, stable after
    }
  }
}

// Each text is loaded twice from the same path, first without and then with permission to rewrite.
// The order matters: the first load must leave both files alone, so the second still finds the
// original content to keep.
TEST(Load, UnusableFileIsKeptAsBadBeforeDefaultsAreWritten) {
  AppConfig want = AppConfig::defaults();
  want.language = default_language_from_os();
  // Failures of syntax, key use, encoding, type and length. In the wrong type case a single unfit
  // field makes the whole file unusable, in contrast to an offset out of range, which is repaired
  // in place.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"trailing comma", R"({"server": "com",})"},
      {"duplicated key", R"({"server": "com", "server": "eu"})"},
      {"not UTF-8", "{\"player_nickname\": \"\xc0\xaf\"}"},
      {"wrong type", R"({"font_size": "big"})"},
      {"empty file", ""},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_text(path, content);
    // An older copy is already there, to show that the newest bad file takes its place.
    write_text(dir / "config.json.bad", "an older bad file");

    // Where no rewrite is allowed nothing is touched.
    const LoadResult kept = load_app_config_from({path, false});
    EXPECT_EQ(kept.outcome, LoadOutcome::defaults);
    EXPECT_EQ(kept.config, want);
    EXPECT_EQ(read_text(path), content);
    EXPECT_EQ(read_text(dir / "config.json.bad"), "an older bad file");

    const LoadResult replaced = load_app_config_from({path, true});
    EXPECT_EQ(replaced.outcome, LoadOutcome::defaults_written);
    EXPECT_EQ(replaced.config, want);
    // The kept copy holds the exact bytes of the unusable file, so a hand edit with a slip in it
    // can still be recovered.
    EXPECT_EQ(read_text(dir / "config.json.bad"), content);
    EXPECT_EQ(parsed_file(path), want);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"config.json", "config.json.bad"}));
  }
}

// A file that is absent counts differently from one that cannot be used: the defaults are written,
// but there is nothing to keep aside.
TEST(Load, MissingFileLeavesNoBadFile) {
  TempDir dir;
  const LoadResult loaded = load_app_config_from({dir / "config.json", true});
  EXPECT_EQ(loaded.outcome, LoadOutcome::defaults_written);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(Load, DefaultsAreNotWrittenWhenTheBadFileCannotBeKept) {
  TempDir dir;
  const fs::path path = dir / "config.json";
  write_text(path, "{broken");
  fs::create_directories(dir / "config.json.bad" / "occupied");  // a non-empty folder cannot be replaced
  const LoadResult loaded = load_app_config_from({path, true});
  // Rewriting was allowed, yet the outcome is plain defaults: keeping the user's text comes before
  // having a valid file on disk.
  EXPECT_EQ(loaded.outcome, LoadOutcome::defaults);
  EXPECT_EQ(read_text(path), "{broken");
}

// A save gets just a record and a path, so the fact that the last load could not use the file has
// to be remembered between the two calls. Without such a load a save does not look at the old
// content: RenameFailureFallsBackToCopy replaces the text "old" and no ".bad" file appears.
TEST(Load, AFileThatCouldNotBeUsedIsKeptAsideBeforeTheFirstSaveReplacesIt) {
  AppConfig edited = AppConfig::defaults();
  edited.server = "asia";

  // No rewrite allowed at load: the first settings change moves the file aside, then saves.
  {
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_text(path, "{\"server\": \"com\", hand edit");
    EXPECT_EQ(load_app_config_from({path, false}).outcome, LoadOutcome::defaults);
    // Moves the broken file to config.json.bad first and writes the new record second. The other
    // order would lose the hand edit.
    save_app_config(edited, path);
    EXPECT_EQ(read_text(dir / "config.json.bad"), "{\"server\": \"com\", hand edit");
    EXPECT_EQ(parsed_file(path).server, "asia");
    // Only the first save does that: the next one just replaces the file.
    edited.server = "eu";
    save_app_config(edited, path);
    // Were the second save to move the file aside again, the copy would now hold the valid "asia"
    // record and the hand edit would be gone.
    EXPECT_EQ(read_text(dir / "config.json.bad"), "{\"server\": \"com\", hand edit");
    EXPECT_EQ(parsed_file(path).server, "eu");
  }
  // The ".bad" copy cannot be made: the save leaves the file alone.
  {
    TempDir dir;
    const fs::path path = dir / "config.json";
    write_text(path, "{broken");
    // A non-empty folder in the way makes the move fail, for the load and for the save after it.
    fs::create_directories(dir / "config.json.bad" / "occupied");
    EXPECT_EQ(load_app_config_from({path, true}).outcome, LoadOutcome::defaults);
    ::testing::internal::CaptureStderr();
    save_app_config(edited, path);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_text(path), "{broken");
    // The save returns nothing, so the log is where a user learns that the change is not on disk.
    // It has to name the file.
    EXPECT_NE(log.find(platform::path_to_utf8(path)), std::string::npos) << log;
  }
}

// ---------------------------------------------------------------------------------------
// Saving

TEST(Save, WritesTheRecordAndCreatesFolders) {
  // Neither "a" nor "b" exists, so the save has to create both levels.
  TempDir dir;
  const fs::path path = dir / "a" / "b" / "config.json";
  auto config = parse_app_config(golden("config_full.json"));
  ASSERT_TRUE(config.has_value());
  save_app_config(*config, path);
  // Parsing and saving the reference file gives back the same bytes, which pins the key order and
  // number format as well as the values.
  EXPECT_EQ(read_text(path), golden("config_full.json"));
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"config.json"});

  // Replacing an existing file.
  config->server = "asia";
  save_app_config(*config, path);
  EXPECT_EQ(parsed_file(path).server, "asia");
  EXPECT_FALSE(has_temp_file(path.parent_path()));
}

// A settings file kept elsewhere and linked in: the save goes to the file the link names,
// and the link stays a link (whether it is relative, absolute, a chain, or names no file yet).
TEST(Save, ALinkedSettingsFileStaysALinkAndItsTargetGetsTheChange) {
  struct Case {
    const char* name;
    // Makes dir/"config.json" a link; returns the file the change must land in.
    std::function<fs::path(const fs::path& dir)> make;
  };
  // Each entry sets up a different way of getting from config.json to the real file. A save that
  // renamed its temporary file onto config.json itself would replace the link with a plain file
  // and leave the target with the old content.
  const std::vector<Case> cases = {
      {"relative link", [](const fs::path& dir) {
         fs::create_directories(dir / "dotfiles");
         write_text(dir / "dotfiles" / "kestrom.json", R"({"language": "en"})");
         // A relative link text is resolved from the folder that holds the link, not from the
         // current folder of the process.
         fs::create_symlink(fs::path("dotfiles") / "kestrom.json", dir / "config.json");
         return dir / "dotfiles" / "kestrom.json";
       }},
      {"absolute link to another folder", [](const fs::path& dir) {
         fs::create_directories(dir / "synced");
         write_text(dir / "synced" / "config.json", R"({"language": "en"})");
         fs::create_symlink(dir / "synced" / "config.json", dir / "config.json");
         return dir / "synced" / "config.json";
       }},
      {"chain of two links", [](const fs::path& dir) {
         fs::create_directories(dir / "real");
         write_text(dir / "real" / "c.json", R"({"language": "en"})");
         fs::create_symlink(fs::path("real") / "c.json", dir / "middle.json");
         // The save has to follow both steps; stopping after the first would replace middle.json
         // with a plain file.
         fs::create_symlink("middle.json", dir / "config.json");
         return dir / "real" / "c.json";
       }},
      {"link to a file not there yet", [](const fs::path& dir) {
         fs::create_directories(dir / "later");
         // The folder is there but the file is not, so resolving the link must not depend on its
         // target existing.
         fs::create_symlink(fs::path("later") / "config.json", dir / "config.json");
         return dir / "later" / "config.json";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path target;
    // Creating symbolic links can be refused by the system, on Windows for example without the
    // needed privilege. That says nothing about saving, so the test is skipped and not failed.
    try {
      target = c.make(dir.path());
    } catch (const fs::filesystem_error& e) {
      GTEST_SKIP() << "no symbolic links here: " << e.what();
    }
    // Kept to show that the link is left untouched and not made anew, for instance with an
    // absolute path in place of a relative one.
    const fs::path link_text = fs::read_symlink(dir / "config.json");
    AppConfig config = AppConfig::defaults();
    config.server = "asia";
    save_app_config(config, dir / "config.json");
    EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
    EXPECT_EQ(fs::read_symlink(dir / "config.json"), link_text);
    EXPECT_EQ(parsed_file(target).server, "asia");
    EXPECT_EQ(parsed_file(dir / "config.json").server, "asia");
    EXPECT_FALSE(has_temp_file(dir.path()));
    // The temporary file may be made beside the link or beside its target, so both folders are
    // checked.
    EXPECT_FALSE(has_temp_file(target.parent_path()));
    // Loaded back through the link, the change is there.
    config.server = "na";
    save_app_config(config, dir / "config.json");
    EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
    EXPECT_EQ(parsed_file(target).server, "na");
  }
}

// Guards g_seen_temps, since the hook runs on whichever thread is saving.
std::mutex g_seen_mutex;
// The source path of each rename, in the order the renames were made. It lives as long as the
// process, so a test that counts entries must clear it first or run in a process of its own.
std::vector<fs::path> g_seen_temps;

// Stands in for the rename step of a save: it notes the temporary path and then does the real
// rename, so the save goes on as usual. The result is true on success; false tells the save that
// the step failed.
bool record_and_rename(const fs::path& from, const fs::path& to) {
  {
    std::lock_guard lock(g_seen_mutex);
    g_seen_temps.push_back(from);
  }
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

// Runs in the fresh process of the test below: two saves, then checks the temporary names.
int first_two_saves() {
  // Declared outside the inner block so that the hooks are reset and the folder is gone before the
  // result is returned. The caller passes the result to std::exit, which does not unwind the
  // stack.
  bool ok = false;
  {
    TempDir dir;
    static const FileReplaceHooks hooks{&record_and_rename, nullptr};
    HooksGuard guard(&hooks);
    save_app_config(AppConfig::defaults(), dir / "config.json");
    save_app_config(AppConfig::defaults(), dir / "config.json");
    const std::string pid = std::to_string(platform::current_process_id());
    // The size is tested first so that the indexing cannot run past the end. In a process with id
    // 4711 the expected names are config.4711.0.tmp and config.4711.1.tmp, both in the folder of
    // the target file.
    ok = g_seen_temps.size() == 2 && g_seen_temps[0] == dir / ("config." + pid + ".0.tmp") &&
         g_seen_temps[1] == dir / ("config." + pid + ".1.tmp") && !has_temp_file(dir.path());
    // The parent process sees just an exit code, so the names are printed to explain a failure.
    for (const auto& p : g_seen_temps) std::fprintf(stderr, "temp: %s\n", platform::path_to_utf8(p).c_str());
  }
  return ok ? 0 : 1;
}

// A ticket gives the order in which records were made, which can differ from the order in which
// their saves reach the disk. A save whose ticket is lower than that of one already written is
// dropped, or an old record would undo a newer one.
TEST(Save, AnOlderTicketNeverOverwritesANewerFile) {
  // Two writers took their tickets in order under the shared lock but save out of order.
  TempDir dir;
  const fs::path path = dir / "config.json";
  AppConfig older = AppConfig::defaults();
  older.server = "eu";
  AppConfig newer = AppConfig::defaults();
  newer.server = "asia";
  const std::uint64_t first = take_save_ticket();
  const std::uint64_t second = take_save_ticket();
  ASSERT_LT(first, second);
  // The newer record is written first. The older one then arrives with the lower ticket and must
  // change nothing, so the file stays at "asia".
  save_app_config(newer, path, second);
  save_app_config(older, path, first);
  EXPECT_EQ(parsed_file(path).server, "asia");
  // A later ticket, and a save without one, still write.
  save_app_config(older, path, take_save_ticket());
  EXPECT_EQ(parsed_file(path).server, "eu");
  // Without a ticket there is nothing to compare, so this save writes whatever came before it.
  save_app_config(newer, path);
  EXPECT_EQ(parsed_file(path).server, "asia");
}

TEST(Save, FirstTwoSavesOfAProcessUseCountersZeroAndOne) {
  // The counter is process-wide, so the saves run in a new process of their own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program anew for this statement, so the counter begins at
  // zero. A plain fork would inherit the count from the saves of earlier tests.
  EXPECT_EXIT(std::exit(first_two_saves()), ::testing::ExitedWithCode(0), "");
}

// Other tests may have saved in this process already, so the starting number is unknown and just
// the step from one name to the next is checked.
TEST(Save, TempNamesFollowEachOther) {
  TempDir dir;
  static const FileReplaceHooks hooks{&record_and_rename, nullptr};
  // Drops what an earlier test may have recorded, which would upset the count of two below.
  g_seen_temps.clear();
  {
    HooksGuard guard(&hooks);
    save_app_config(AppConfig::defaults(), dir / "config.json");
    save_app_config(AppConfig::defaults(), dir / "config.json");
  }
  ASSERT_EQ(g_seen_temps.size(), 2U);
  const std::string prefix = "config." + std::to_string(platform::current_process_id()) + ".";
  std::vector<std::uint64_t> counters;
  for (const auto& temp : g_seen_temps) {
    EXPECT_EQ(temp.parent_path(), dir.path());
    const std::string name = platform::path_to_utf8(temp.filename());
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    ASSERT_EQ(name.rfind(prefix, 0), 0U) << name;
    ASSERT_EQ(name.substr(name.size() - 4), ".tmp") << name;
    // Cuts out the number between prefix and suffix. For "config.4711.7.tmp" the prefix has 12 of
    // the 17 characters and the suffix 4, which leaves one: "7".
    counters.push_back(std::stoull(name.substr(prefix.size(), name.size() - prefix.size() - 4)));
  }
  EXPECT_EQ(counters[1], counters[0] + 1);
}

// A hook that reports failure without touching either file. It fits both the rename slot and the
// copy slot.
bool refuse(const fs::path&, const fs::path&) { return false; }

// Just the rename is refused; the null second slot leaves the copy to the normal code. The save
// must then reach the same end by copying over the old file.
TEST(Save, RenameFailureFallsBackToCopy) {
  TempDir dir;
  const fs::path path = dir / "config.json";
  write_text(path, "old");
  static const FileReplaceHooks hooks{&refuse, nullptr};
  AppConfig config = AppConfig::defaults();
  config.server = "na";
  {
    HooksGuard guard(&hooks);
    save_app_config(config, path);
  }
  EXPECT_EQ(parsed_file(path), config);
  // A copy leaves its source in place, unlike a rename, so the save has to delete the temporary
  // file itself.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});
}

TEST(Save, FailedRenameAndCopyLeaveTheOldFileAndAreLogged) {
  TempDir dir;
  const fs::path path = dir / "config.json";
  write_text(path, "{\"server\": \"old\"}");
  // With both ways closed the new record cannot reach config.json, and the old content must remain
  // whole.
  static const FileReplaceHooks hooks{&refuse, &refuse};
  ::testing::internal::CaptureStderr();
  {
    HooksGuard guard(&hooks);
    save_app_config(AppConfig::defaults(), path);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_text(path), "{\"server\": \"old\"}");
  // The save's temporary file holds the only complete new record: it is kept.
  const auto names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2U);
  // The temporary name depends on the process and the counter, so it is found as the one of the
  // two names that is not config.json.
  EXPECT_EQ(parsed_file(dir / (names[0] == "config.json" ? names[1] : names[0])), AppConfig::defaults());
  EXPECT_NE(log.find("[warn]"), std::string::npos) << log;
  EXPECT_NE(log.find(platform::path_to_utf8(path)), std::string::npos) << log;
  // The message names the step that failed as well as the file.
  EXPECT_NE(log.find("rename"), std::string::npos) << log;
}

// The failure comes before any temporary file can be made: the parent path is a plain file, so no
// folder can be created there. The save reports it in the log and does not throw.
TEST(Save, UnwritableFolderIsLogged) {
  TempDir dir;
  write_text(dir / "file", "");
  const fs::path path = dir / "file" / "config.json";  // its folder is a file
  ::testing::internal::CaptureStderr();
  save_app_config(AppConfig::defaults(), path);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file"});
  EXPECT_NE(log.find(platform::path_to_utf8(path)), std::string::npos) << log;
}

// Four threads save 25 times each to one path without tickets. Any of them may be last, but the
// file must be one complete record from one writer.
TEST(Save, ConcurrentSavesNeverInterleave) {
  TempDir dir;
  const fs::path path = dir / "config.json";
  std::vector<std::jthread> writers;
  for (std::uint32_t t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop variable changes while the threads
    // run.
    writers.emplace_back([t, &path] {
      AppConfig config = AppConfig::defaults();
      for (std::uint32_t i = 0; i < 25; ++i) {
        // Packs the writer and the round into one number: writer 2 in round 13 gives 2013.
        config.screen_width = t * 1000 + i;
        // Each writer has its own list length, from one to four long names, so the files differ in
        // size. A mix of two writes would fail to parse or would not match the writer in
        // screen_width.
        config.extra_nicknames.assign(t + 1, std::string(200, static_cast<char>('a' + t)));
        save_app_config(config, path);
      }
    });
  }
  writers.clear();  // joins
  const AppConfig last = parsed_file(path);
  const std::uint32_t writer = last.screen_width / 1000;
  // Each writer saves in turn, so the last save of all must be the final round of some writer,
  // round 24. A result of 3024 means writer 3, whose list has 4 names.
  EXPECT_EQ(last.screen_width % 1000, 24U);
  EXPECT_EQ(last.extra_nicknames.size(), writer + 1);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});
}

// ---------------------------------------------------------------------------------------
// The protected API key

TEST(ApiKey, StoredProtectedAndRecovered) {
  (void)testing::private_secret_home();
  TempDir dir;
  const fs::path path = dir / "config.json";
  AppConfig config = AppConfig::defaults();
  config.gemini_api_key = "AIzaSy-very-secret-key-0123456789";
  save_app_config(config, path);
  const std::string text = read_text(path);
  // Searches for a piece from the middle of the key, so a partly readable key would be noticed as
  // well.
  EXPECT_EQ(text.find("very-secret"), std::string::npos);
  auto parsed = parse_app_config(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(parsed->gemini_api_key, config.gemini_api_key);
  // The prefix marks the stored form and lets the parser tell it from a plain key.
  const auto marker = text.find("\"gemini_api_key\": \"protected:");
  EXPECT_NE(marker, std::string::npos);

  // Each save protects afresh; both forms read back to the key.
  save_app_config(config, path);
  EXPECT_EQ(parsed_file(path).gemini_api_key, config.gemini_api_key);

  // An empty key stays an empty text.
  config.gemini_api_key.clear();
  save_app_config(config, path);
  EXPECT_NE(read_text(path).find("\"gemini_api_key\": \"\","), std::string::npos);
}

// A plain key is valid input and not something to repair: the outcome is unchanged even though
// rewriting was allowed. It becomes protected when the next save serializes the record.
TEST(ApiKey, PlainKeyOfAnOlderFileIsProtectedAtTheNextSave) {
  (void)testing::private_secret_home();
  TempDir dir;
  const fs::path path = dir / "config.json";
  write_text(path, R"({"language": "en", "gemini_api_key": "plain-old-key-42"})");
  const LoadResult loaded = load_app_config_from({path, true});
  EXPECT_EQ(loaded.outcome, LoadOutcome::unchanged);
  EXPECT_EQ(loaded.config.gemini_api_key, "plain-old-key-42");
  save_app_config(loaded.config, path);
  const std::string text = read_text(path);
  EXPECT_EQ(text.find("plain-old-key-42"), std::string::npos);
  EXPECT_EQ(parsed_file(path).gemini_api_key, "plain-old-key-42");
}

TEST(ApiKey, UnrecoverableKeyReadsAsEmpty) {
  (void)testing::private_secret_home();
  // Three ways for the stored form to fail at different depths: no content, content that cannot be
  // decoded, and content that decodes but cannot be unprotected.
  const std::vector<std::string> stored = {
      "protected:",                             // nothing protected
      "protected:@@not base64@@",               // not Base64
      "protected:BwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8wMTIzNDU2",  // not protected by this user
  };
  for (const auto& value : stored) {
    SCOPED_TRACE(value);
    ::testing::internal::CaptureStderr();
    auto parsed = parse_app_config(R"({"font_size": 11, "gemini_api_key": ")" + value + "\"}");
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed->gemini_api_key, "");
    // Just the key is lost. Treating this as a parse failure would move the whole file aside and
    // reset every other setting.
    EXPECT_EQ(parsed->font_size, 11U);
    EXPECT_NE(log.find("gemini_api_key"), std::string::npos) << log;
    // The prefix "protected:" is 10 characters long, so this looks for what follows it, which must
    // not reach the log. The bare prefix has nothing after it, and a search for an empty text
    // would match at once, so that case is left out.
    if (value.size() > 10) {
      EXPECT_EQ(log.find(value.substr(10)), std::string::npos) << log;
    }
    // A later save writes the stored form back as it was, not an empty key.
    auto text = serialize_app_config(*parsed);
    ASSERT_TRUE(text.has_value());
    // The record has to carry the unread form along beside the empty key, so that a key which is
    // unreadable today is not wiped by an unrelated change.
    EXPECT_NE(text->find("\"gemini_api_key\": \"" + value + "\","), std::string::npos) << *text;
  }
}

#ifndef _WIN32
// Takes an unreadable key through load, change and save, and then makes it readable again to show
// that the original key comes back. It relies on POSIX file permissions, hence not on Windows.
TEST(ApiKey, AKeyThatCannotBeUnprotectedNowSurvivesTheNextSave) {
  const fs::path home = testing::private_secret_home();
  TempDir dir;
  const fs::path path = dir / "config.json";
  AppConfig config = AppConfig::defaults();
  config.language = "en";
  config.gemini_api_key = "AIza-kept-for-later";
  save_app_config(config, path);
  // Runs from the key's name to the end of the file; the check further down cuts it at the first
  // line break.
  const std::string stored_line = read_text(path).substr(read_text(path).find("\"gemini_api_key\""));

  // The key file cannot be used for this start: the key reads as empty.
  const fs::path key_file = home / "KestromOverlay" / "secret.key";
  // Read access for the group is enough for the key file to be refused.
  fs::permissions(key_file, fs::perms::group_read, fs::perm_options::add);
  LoadResult loaded = load_app_config_from({path, true});
  EXPECT_EQ(loaded.config.gemini_api_key, "");
  // An unrelated change, as a user would make without noticing that the key was not read.
  loaded.config.server = "com";
  save_app_config(loaded.config, path);
  // Put back before the checks, since the last ones need a usable key file.
  fs::permissions(key_file, fs::perms::group_read, fs::perm_options::remove);

  // The stored line must be the same text as before, carried over and not protected anew from the
  // empty key.
  EXPECT_NE(read_text(path).find(stored_line.substr(0, stored_line.find('\n'))), std::string::npos);
  const AppConfig later = parsed_file(path);
  EXPECT_EQ(later.gemini_api_key, "AIza-kept-for-later");
  EXPECT_EQ(later.server, "com");
}
#endif

#ifndef _WIN32
// When the key cannot be protected the whole save is given up. Writing the key in the clear or
// leaving it out would either expose it or lose it.
TEST(ApiKey, SaveFailsWithoutWritingTheKeyInTheClearWhenItCannotBeProtected) {
  const fs::path home = testing::private_secret_home();
  TempDir dir;
  const fs::path path = dir / "config.json";
  AppConfig config = AppConfig::defaults();
  config.gemini_api_key = "AIza-must-stay-hidden";
  save_app_config(config, path);  // makes sure the key file exists
  const std::string before = read_text(path);

  const fs::path key_file = home / "KestromOverlay" / "secret.key";
  ASSERT_TRUE(fs::exists(key_file));
  fs::permissions(key_file, fs::perms::group_read, fs::perm_options::add);  // the store refuses such a key
  // Makes the new record differ from the file, so an unchanged file proves that nothing was
  // written.
  config.server = "com";
  ::testing::internal::CaptureStderr();
  save_app_config(config, path);
  const std::string log = ::testing::internal::GetCapturedStderr();
  fs::permissions(key_file, fs::perms::group_read, fs::perm_options::remove);

  EXPECT_EQ(read_text(path), before);
  EXPECT_EQ(log.find("must-stay-hidden"), std::string::npos) << log;
  EXPECT_NE(log.find(platform::path_to_utf8(path)), std::string::npos) << log;
  // A temporary file left here could hold the record that was not to be written.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.json"});
}
#endif

// ---------------------------------------------------------------------------------------
// Sharing and committing

TEST(Commit, ReplacesRaisesPublishesAndSaves) {
  TempDir dir;
  const fs::path path = dir / "config.json";
  SharedSettings shared = make_shared_settings(AppConfig::defaults());
  // The edit is made on a copy, so the shared record stays as it is until the commit.
  AppConfig edited = shared->copy();
  edited.player_nickname = "Committer";
  edited.telemetry_consent_asked = true;
  edited.telemetry_enabled = false;

  // The revision counts for the whole process and other tests raise it too, so just the difference
  // is checked.
  const std::uint64_t before = SettingsRevision::current();
  commit_settings(shared, edited, path);
  EXPECT_EQ(SettingsRevision::current(), before + 1);
  EXPECT_EQ(shared->copy(), edited);
  EXPECT_EQ(parsed_file(path), edited);

  // Nothing here hands the record to the reporter: the snapshot is up to date because
  // follow_settings, called at program start, ties it to the commits.
  const telemetry::TelemetrySnapshot snapshot = telemetry::telemetry_current_snapshot();
  EXPECT_EQ(snapshot.player_nickname, "Committer");
  EXPECT_EQ(snapshot.report_endpoint, KESTROM_TEST_REPORT_URL);
  EXPECT_TRUE(snapshot.telemetry_consent_asked);
  EXPECT_FALSE(snapshot.telemetry_enabled);
  // Reports count as declined once the question was asked and the answer is no. The second commit
  // changes just the answer, and the result flips.
  EXPECT_TRUE(telemetry::telemetry_reports_declined());

  edited.telemetry_enabled = true;
  commit_settings(shared, edited, path);
  EXPECT_EQ(SettingsRevision::current(), before + 2);
  EXPECT_FALSE(telemetry::telemetry_reports_declined());
}

// commit_settings replaces the whole record with the caller's copy; update_settings applies a
// change to the record as it is at that moment. The test shows that the nickname set in between
// survives, where an older copy would have reset it.
TEST(Commit, UpdateChangesOnlyItsFieldsOfTheCurrentRecord) {
  TempDir dir;
  const fs::path path = dir / "config.json";
  SharedSettings shared = make_shared_settings(AppConfig::defaults());
  // Another writer changed the record after this one would have taken a copy.
  shared->with([](AppConfig& c) { c.player_nickname = "Meanwhile"; });
  const std::uint64_t before = SettingsRevision::current();
  update_settings(
      shared,
      [](AppConfig& c) {
        c.balance_x_frac = 0.25f;
        c.balance_y_frac = 0.75f;
      },
      path);
  EXPECT_EQ(SettingsRevision::current(), before + 1);
  const AppConfig now = shared->copy();
  EXPECT_EQ(now.player_nickname, "Meanwhile");
  EXPECT_EQ(now.balance_x_frac, 0.25f);
  // The file gets the full current record, with the other writer's nickname, and not just the two
  // changed fields.
  EXPECT_EQ(parsed_file(path), now);
  EXPECT_EQ(telemetry::telemetry_current_snapshot().player_nickname, "Meanwhile");
}

// Four threads raise the counter 1000 times each. A raise that read and wrote in two separate
// steps would lose some of them and end below 4000.
TEST(Commit, RevisionCountsEveryWriteBack) {
  const std::uint64_t before = SettingsRevision::current();
  std::vector<std::jthread> raisers;
  for (int t = 0; t < 4; ++t) {
    raisers.emplace_back([] {
      for (int i = 0; i < 1000; ++i) SettingsRevision::raise();
    });
  }
  // Destroying each std::jthread joins it, so the count is final when it is read.
  raisers.clear();
  EXPECT_EQ(SettingsRevision::current(), before + 4000);
}

#ifndef _WIN32
TEST(OsLanguage, FromTheLocale) {
  struct Case {
    std::string locale;
    std::string want;
  };
  // Language and country are split at the underscore, and just the first part counts. A language
  // the program does not offer, like German, and the bare "C" locale both give "uk".
  const std::vector<Case> cases = {
      {"en_GB.UTF-8", "en"}, {"ru_RU.UTF-8", "ru"}, {"uk_UA.UTF-8", "uk"}, {"de_DE.UTF-8", "uk"}, {"C", "uk"},
  };
  // LC_ALL overrides the other locale variables, so setting it alone decides the result whatever
  // the machine uses.
  const auto saved = platform::get_env("LC_ALL");
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.locale);
    platform::set_env("LC_ALL", tc.locale);
    // The result changes from round to round, so the environment must be read at each call and not
    // remembered from the first.
    EXPECT_EQ(default_language_from_os(), tc.want);
  }
  // Unset and empty are different states, so a variable that did not exist is removed again and
  // not set to an empty text.
  if (saved) {
    platform::set_env("LC_ALL", *saved);
  } else {
    platform::unset_env("LC_ALL");
  }
}
#endif

// ---------------------------------------------------------------------------------------
// config_probe, run as the real program

struct ProbeRun {
  // Stays empty if the program could not be started or did not end in time, and then compares
  // unequal to any expected code.
  std::optional<int> exit_code;
  std::vector<std::string> lines;
};

// Starts the program, collects its output until no further line comes, and then asks for the exit
// code. Reading first keeps the child from blocking on a full pipe while the test waits for it to
// end.
ProbeRun run_probe(const std::vector<std::string>& args) {
  ProbeRun run;
  platform::ChildOptions options;
  options.capture_stdout = true;
  auto child = platform::spawn_child(kestrom::test::program_path("config_probe"), args, options);
  EXPECT_TRUE(child.has_value()) << (child ? "" : child.error().message);
  // The failed check above does not leave the function, so this keeps the code below from using a
  // child that does not exist.
  if (!child) return run;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(30))) run.lines.push_back(*line);
  run.exit_code = (*child)->wait(std::chrono::seconds(30));
  // No exit code means the time ran out; the child is ended so that it does not outlive the test.
  if (!run.exit_code) (*child)->kill();
  return run;
}

TEST(ConfigProbe, ReportsWhatLoadingDid) {
  struct Case {
    std::string name;
    // Without a value no config.json is created, which differs from an empty file.
    std::optional<std::string> file;
    bool save;
    std::string printed;
    std::function<void(const fs::path& dir)> check;
  };
  // The printed word tells what loading did, so it stays "unchanged" with --save even though the
  // save then writes the file in full. Without --save the same outcome leaves the text byte for
  // byte, which here is shorter than a serialized record.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, false, "defaults_written",
       [](const fs::path& dir) { EXPECT_TRUE(fs::exists(dir / "config.json")); }},
      {"bad file", std::string("{\"server\": 1}"), false, "defaults_written",
       [](const fs::path& dir) { EXPECT_EQ(read_text(dir / "config.json.bad"), "{\"server\": 1}"); }},
      {"older key", std::string(R"({"language": "en", "update_url": "x"})"), false, "rewritten",
       [](const fs::path& dir) { EXPECT_EQ(read_text(dir / "config.json").find("update_url"), std::string::npos); }},
      {"valid file", std::string(R"({"language": "en"})"), false, "unchanged",
       [](const fs::path& dir) { EXPECT_EQ(read_text(dir / "config.json"), R"({"language": "en"})"); }},
      {"valid file, saved", std::string(R"({"language": "en", "font_size": 13})"), true, "unchanged",
       [](const fs::path& dir) {
         AppConfig want = AppConfig::defaults();
         want.language = "en";
         want.font_size = 13;
         EXPECT_EQ(read_text(dir / "config.json"), *serialize_app_config(want));
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TempDir dir;
    if (tc.file) write_text(dir / "config.json", *tc.file);
    std::vector<std::string> args = {platform::path_to_utf8(dir.path())};
    if (tc.save) args.emplace_back("--save");
    const ProbeRun run = run_probe(args);
    EXPECT_EQ(run.exit_code, 0);
    // Compares the whole list, so any extra line of output is a failure as well.
    EXPECT_EQ(run.lines, std::vector<std::string>{tc.printed});
    tc.check(dir.path());
    EXPECT_FALSE(has_temp_file(dir.path()));
  }
}

// The program's own save through the probe: a linked config.json is still a link after a
// settings change, and the file it names holds the change.
TEST(ConfigProbe, SaveKeepsALinkedSettingsFile) {
  // The link and its target are in different folders, so a temporary file or a new config.json in
  // the wrong place would be noticed.
  TempDir dir;
  fs::create_directories(dir / "portable");
  fs::create_directories(dir / "dotfiles");
  write_text(dir / "dotfiles" / "kestrom.json", R"({"language": "en", "font_size": 13})");
  std::error_code ec;
  fs::create_symlink(dir / "dotfiles" / "kestrom.json", dir / "portable" / "config.json", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  const ProbeRun run = run_probe({platform::path_to_utf8(dir / "portable"), "--save"});
  EXPECT_EQ(run.exit_code, 0);
  // Loading follows the link to a valid file; the word would be "defaults_written" if the link had
  // been taken for a missing file.
  EXPECT_EQ(run.lines, std::vector<std::string>{"unchanged"});
  EXPECT_TRUE(fs::is_symlink(dir / "portable" / "config.json"));
  AppConfig want = AppConfig::defaults();
  want.language = "en";
  want.font_size = 13;
  EXPECT_EQ(read_text(dir / "dotfiles" / "kestrom.json"), *serialize_app_config(want));
  EXPECT_FALSE(has_temp_file(dir / "portable"));
  EXPECT_FALSE(has_temp_file(dir / "dotfiles"));
}

// A wrong target and wrong arguments share exit code 2. The probe must not create the missing
// folder, as a save would do for a path it is given.
TEST(ConfigProbe, RefusesWhatIsNotAFolder) {
  TempDir dir;
  write_text(dir / "plain_file", "");
  for (const fs::path& target : {dir / "missing", dir / "plain_file"}) {
    SCOPED_TRACE(platform::path_to_utf8(target));
    const ProbeRun run = run_probe({platform::path_to_utf8(target)});
    EXPECT_EQ(run.exit_code, 2);
  }
  EXPECT_EQ(run_probe({}).exit_code, 2);
  EXPECT_EQ(run_probe({platform::path_to_utf8(dir.path()), "--bogus"}).exit_code, 2);
  // The call with "--bogus" named a valid folder, yet no config.json appeared there: the arguments
  // have to be checked before loading, which would otherwise write the defaults.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain_file"});
}

}  // namespace
}  // namespace kestrom::settings
