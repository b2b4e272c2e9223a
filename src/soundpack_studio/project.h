#pragma once
// The studio project: per event an ordered list of clips (source samples plus the settings
// they are rendered with), kept as "project.json" beside a folder "clips" of WAV files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"

namespace kestrom::studio {

struct CurvePoint {
  float time = 0.0f;
  float value = 0.0f;
  bool operator==(const CurvePoint&) const = default;
};

struct StudioVariantMeta {
  std::string id;
  std::string label;
  std::string wav_file;
  std::optional<std::uint64_t> target_slot;
  float trim_start = 0.0f;
  float trim_end = 1.0f;
  float gain_db = 0.0f;
  bool auto_normalize = true;
  bool radio_fx = false;
  float radio_grit = 0.35f;
  std::vector<CurvePoint> radio_curve;
  bool speech_denoise = false;
  bool operator==(const StudioVariantMeta&) const = default;
};

struct WaveBucket {
  float peak = 0.0f;
  float rms = 0.0f;
};

// Why a clip's audio was not taken at load. The clip stays in the project with its settings
// and its file untouched, but has no samples: it cannot be played, and a build refuses it.
struct ClipLoadProblem {
  enum class Kind { rate, undecodable };
  Kind kind = Kind::undecodable;
  std::uint32_t rate = 0;  // the file's rate (Kind::rate)
  std::string detail;      // the decoder's reason (Kind::undecodable)
  bool operator==(const ClipLoadProblem&) const = default;
};

struct StudioClip {
  StudioVariantMeta meta;
  std::vector<float> samples;  // mono, 24 kHz, untrimmed source
  std::vector<WaveBucket> overview;
  std::optional<ClipLoadProblem> problem;  // set only by a load
};


struct StudioProject {
  std::string pack_name;
  std::map<std::string, std::vector<StudioClip>> events;  // ordered by the id's bytes
};

// The user's message for a clip marked at load, naming the clip; empty for a sound clip.
std::string studio_clip_problem_text(const StudioClip& clip, i18n::UiLanguage language);
// The first marked clip of the project, or nullptr; and how many there are.
const StudioClip* studio_first_marked_clip(const StudioProject& project);
std::size_t studio_marked_clip_count(const StudioProject& project);

struct StudioProjectDisk {
  std::string pack_name;
  std::map<std::string, std::vector<StudioVariantMeta>> events;
};

inline constexpr std::size_t kOverviewBuckets = 160;

// "studio_project" in the sound-pack folder.
std::filesystem::path studio_project_dir();

// The file's exact text (a number that is not finite is written as its field's nearest value,
// never null), and its reading (any key order, unknown keys ignored). A damaged value field
// reads as its default and adds a line to `repairs`; a missing required key, a duplicate key
// or a text of the wrong type makes the whole file unreadable.
std::string studio_project_serialize(const StudioProjectDisk& disk);
Result<StudioProjectDisk> studio_project_parse(std::string_view text, std::vector<std::string>* repairs = nullptr);

// Never fails: a missing or unreadable project is an empty one (logged, the file left as it is).
// A clip whose file is there but cannot be decoded, or has a rate outside 8000-192000 Hz, is
// kept and marked (`problem`); the other clips load as usual.
StudioProject studio_project_load(const std::filesystem::path& dir);
StudioProject studio_project_load();
// Writes the missing clip files and project.json. A project.json that cannot be read is kept
// as "project.json.bad" (or, where that is taken, the first free "project.json.bad.N") before
// it is replaced; a save that cannot replace project.json fails
// with the system's reason and leaves the file as it was.
Status studio_project_save(const StudioProject& project, const std::filesystem::path& dir);
Status studio_project_save(const StudioProject& project);
void studio_project_delete(const std::filesystem::path& dir);
void studio_project_delete();

std::vector<WaveBucket> studio_waveform_overview(const std::vector<float>& samples, std::size_t buckets);

// The trim a new clip gets from where its sound starts and ends.
std::pair<float, float> studio_auto_trim(const std::vector<float>& samples);
// A new clip with the defaults, created at `now_ms` (Unix milliseconds).
StudioClip studio_new_clip(std::vector<float> samples, std::string label, std::optional<std::uint64_t> slot,
                           std::int64_t now_ms);
// Adds (fill 0) or replaces the event's clips by `fill` slotted copies, then saves; the save's
// result is returned for callers that show it.
Status studio_add_clip(StudioProject& project, const std::filesystem::path& dir, std::string_view event_id,
                       std::optional<std::uint64_t> slot, std::size_t fill, std::vector<float> samples,
                       std::string label, std::int64_t now_ms);

}  // namespace kestrom::studio
