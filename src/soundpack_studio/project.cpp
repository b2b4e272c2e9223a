/*
 * Keeps a studio project in one folder: project.json holds the pack name and the clips' settings,
 * and the clips subfolder holds their WAV files. A load parses the JSON, decodes the WAVs and
 * brings them to mono at kStudioRate; a save writes missing WAVs first and then replaces the JSON.
 * Damaged value fields are repaired with a note, whereas a damaged structure rejects the file,
 * which the next save moves aside. A clip whose WAV gives no audio stays in the project, marked
 * with a problem and without samples.
 */
#include "soundpack_studio/project.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/files/atomic_file.h"  // read_file
#include "common/files/file_sync.h"
#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"
#include "common/log.h"
#include "i18n/texts.h"
#include "soundpack_studio/file_errors.h"
#include "soundpack_studio/json_read.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpacks/storage.h"

namespace kestrom::studio {

namespace fs = std::filesystem;

fs::path studio_project_dir() { return soundpacks::soundpacks_data_dir() / "studio_project"; }

// ---- the value fields' ranges ----
namespace {

// A float field's range and the value a damaged one reads as.
struct FloatField {
  float lo, hi, fallback;
};
constexpr FloatField kTrimStart{0.0f, 1.0f, 0.0f};
constexpr FloatField kTrimEnd{0.0f, 1.0f, 1.0f};
constexpr FloatField kGain{-24.0f, 12.0f, 0.0f};
constexpr FloatField kGrit{0.0f, 1.0f, 0.35f};
constexpr FloatField kCurve{0.0f, 1.0f, 0.0f};

// An infinity becomes the nearer end of the range, not-a-number the fallback; finite values
// stay as they are (the renderer clamps them where it must).
float finite_in(float f, const FloatField& field) {
  if (std::isnan(f)) return field.fallback;
  if (std::isinf(f)) return f > 0 ? field.hi : field.lo;
  return f;
}

}  // namespace

// ---- writing ----
namespace {

using Json = nlohmann::ordered_json;

// Never "null": a number that is not finite is written as its field's nearest value.
Json float_json(float value, const FloatField& field) { return json::float_value(finite_in(value, field)); }

// The key names and the shape of radio_curve, a list of [time, value] pairs, must match what
// ClipReader and read_clip look for. A clip without a slot gets a null target_slot, which reads
// back as no slot without a note.
Json clip_json(const StudioVariantMeta& m) {
  Json curve = Json::array();
  for (const auto& point : m.radio_curve) {
    curve.push_back(Json::array({float_json(point.time, kCurve), float_json(point.value, kCurve)}));
  }
  Json out = Json::object();
  out["id"] = m.id;
  out["label"] = m.label;
  out["wav_file"] = m.wav_file;
  out["target_slot"] = m.target_slot ? Json(*m.target_slot) : Json();
  out["trim_start"] = float_json(m.trim_start, kTrimStart);
  out["trim_end"] = float_json(m.trim_end, kTrimEnd);
  out["gain_db"] = float_json(m.gain_db, kGain);
  out["auto_normalize"] = m.auto_normalize;
  out["radio_fx"] = m.radio_fx;
  out["radio_grit"] = float_json(m.radio_grit, kGrit);
  out["radio_curve"] = std::move(curve);
  out["speech_denoise"] = m.speech_denoise;
  return out;
}

}  // namespace

std::string studio_project_serialize(const StudioProjectDisk& disk) {
  Json events = Json::object();
  for (const auto& [event, clips] : disk.events) {
    if (clips.empty()) continue;
    Json list = Json::array();
    for (const auto& clip : clips) list.push_back(clip_json(clip));
    events[event] = std::move(list);
  }
  Json out = Json::object();
  out["pack_name"] = disk.pack_name;
  out["events"] = std::move(events);
  return json::dump(out, 2);
}

// ---- reading ----
namespace {

std::string number_text(float f) {
  char buf[64];
  // std::to_chars gives the shortest text that reads back as the same float, so 0.35f shows as
  // "0.35".
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

// One clip's reading: a damaged value field (wrong type, null, beyond the float range, a
// negative or fractional slot, a broken curve point) reads as its default and is noted; a
// missing required key or a text field of the wrong type still makes the file unreadable.
class ClipReader {
 public:
  // Keeps a reference to the clip and a view of the event id, so both must outlive the reader.
  // repairs may be null; the notes are then dropped while the values are still repaired.
  ClipReader(const json::Value& clip, std::string_view event, std::vector<std::string>* repairs)
      : clip_(clip), event_(event), repairs_(repairs) {}

  const json::Value* get(const char* key) const { return clip_.find(key); }

  float number(const char* key, const FloatField& field) {
    const auto* v = get(key);
    // An absent key takes the fallback without a note. read_clip turns down a clip lacking a
    // required key before this is reached, so among the numbers this concerns radio_grit alone.
    if (!v) return field.fallback;
    return number_of(*v, key, field);
  }

  float number_of(const json::Value& v, const char* key, const FloatField& field) {
    auto d = json::as_double(v);
    if (!d) {
      note(key, "is not a number", number_text(field.fallback));
      return field.fallback;
    }
    // A number such as 1e39 fits a double but becomes infinity as a float; for gain_db it then
    // reads as 12, and -1e39 as -24.
    const float f = static_cast<float>(*d);
    if (!std::isfinite(f)) {
      const float fixed = finite_in(f, field);
      note(key, "is beyond the float range", number_text(fixed));
      return fixed;
    }
    return f;
  }

  bool flag(const char* key, bool fallback) {
    const auto* v = get(key);
    if (!v) return fallback;
    if (const auto* b = std::get_if<bool>(&v->data)) return *b;
    note(key, "is not true or false", fallback ? "true" : "false");
    return fallback;
  }

  std::optional<std::uint64_t> slot() {
    const auto* s = get("target_slot");
    if (!s || s->is_null()) return std::nullopt;
    auto n = json::as_unsigned(*s, UINT64_MAX);
    if (!n) {
      note("target_slot", "is not a slot number", "none");
      return std::nullopt;
    }
    return *n;
  }

  std::vector<CurvePoint> curve() {
    std::vector<CurvePoint> points;
    const auto* c = get("radio_curve");
    if (!c) return points;
    const auto* arr = c->array();
    if (!arr) {
      note("radio_curve", "is not a list of points", "no points");
      return points;
    }
    for (const auto& p : *arr) {
      const auto* pair = p.array();
      // Both numbers are tested before the point is taken, so number_of has just the float range
      // left to mend here. A bad point costs neither its neighbours nor their order.
      if (!pair || pair->size() != 2 || !json::as_double((*pair)[0]) || !json::as_double((*pair)[1])) {
        note("radio_curve", "holds a point that is not [time, value]", "the other points");
        continue;
      }
      points.push_back({number_of((*pair)[0], "radio_curve", kCurve), number_of((*pair)[1], "radio_curve", kCurve)});
    }
    return points;
  }

  void set_id(std::string_view id) { id_ = id; }

 private:
  // For a clip "clip_17" of event "start" whose gain_db is text, the note is: clip "clip_17" of
  // start: gain_db is not a number; read as 0.
  void note(const char* key, const char* what, const std::string& read_as) {
    if (!repairs_) return;
    repairs_->push_back("clip \"" + id_ + "\" of " + std::string(event_) + ": " + key + " " + what + "; read as " +
                        read_as);
  }

  const json::Value& clip_;
  std::string_view event_;
  std::vector<std::string>* repairs_;
  std::string id_;
};

Result<std::string> read_text(const json::Value& v, const char* key) {
  if (const auto* s = v.string()) return *s;
  return fail(std::string(key) + ": expected a string");
}

Result<StudioVariantMeta> read_clip(const json::Value& v, std::string_view event, std::vector<std::string>* repairs) {
  auto obj = unique_object(v, "clip");
  if (!obj) return std::unexpected(obj.error());
  ClipReader r(v, event, repairs);
  // These keys must be present, which the dereferences of get() below rely on. target_slot,
  // radio_grit, radio_curve and speech_denoise may be missing and then read as none, 0.35, no
  // points and false.
  for (const char* k : {"id", "label", "wav_file", "trim_start", "trim_end", "gain_db", "auto_normalize", "radio_fx"})
    if (!r.get(k)) return fail(std::string("missing key \"") + k + "\"");
  StudioVariantMeta m;
  auto id = read_text(*r.get("id"), "id");
  auto label = read_text(*r.get("label"), "label");
  auto wav = read_text(*r.get("wav_file"), "wav_file");
  if (!id) return std::unexpected(id.error());
  if (!label) return std::unexpected(label.error());
  if (!wav) return std::unexpected(wav.error());
  m.id = *id;
  m.label = *label;
  m.wav_file = *wav;
  // The id must be set before the value fields are read, because the notes name the clip by it.
  r.set_id(m.id);
  m.target_slot = r.slot();
  m.trim_start = r.number("trim_start", kTrimStart);
  m.trim_end = r.number("trim_end", kTrimEnd);
  m.gain_db = r.number("gain_db", kGain);
  m.auto_normalize = r.flag("auto_normalize", true);
  m.radio_fx = r.flag("radio_fx", false);
  m.radio_grit = r.number("radio_grit", kGrit);
  m.radio_curve = r.curve();
  m.speech_denoise = r.flag("speech_denoise", false);
  return m;
}

}  // namespace

// Fails on the first structural damage: text that is not JSON, a key named twice in the root, in
// events or in a clip, a missing required key, or a container or text of the wrong type. One such
// clip rejects the whole project. Damaged value fields do not fail; they are described in repairs
// when the caller passes a list.
Result<StudioProjectDisk> studio_project_parse(std::string_view text, std::vector<std::string>* repairs) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  auto obj = unique_object(*root, "root");
  if (!obj) return std::unexpected(obj.error());
  const auto* name = root->find("pack_name");
  const auto* events = root->find("events");
  if (!name) return fail("missing key \"pack_name\"");
  if (!events) return fail("missing key \"events\"");
  StudioProjectDisk disk;
  auto n = read_text(*name, "pack_name");
  if (!n) return std::unexpected(n.error());
  disk.pack_name = *n;
  auto ev = unique_object(*events, "events");
  if (!ev) return std::unexpected(ev.error());
  for (const auto& [id, list] : **ev) {
    const auto* arr = list.array();
    if (!arr) return fail("events: expected arrays of clips");
    std::vector<StudioVariantMeta> clips;
    for (const auto& c : *arr) {
      auto m = read_clip(c, id, repairs);
      if (!m) return std::unexpected(m.error());
      clips.push_back(std::move(*m));
    }
    disk.events[id] = std::move(clips);
  }
  return disk;
}

// ---- files ----
namespace {

// Turns down a name holding a path separator or two dots in a row, even inside a longer name, so
// "a..b.wav" is refused too. The load then leaves that clip out.
bool unsafe_wav_name(std::string_view name) {
  return name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos ||
         name.find('\\') != std::string_view::npos;
}

std::string shown(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// A project file that is there but gives no project: unreadable, not JSON, or not a project.
// A folder in its place is no file to keep; the save then fails on it.
bool unusable_project_file(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link to a missing file counts as present and is
  // moved aside rather than replaced.
  const auto st = fs::symlink_status(path, ec);
  if (!fs::exists(st) || fs::is_directory(st) || fs::is_directory(path, ec)) return false;
  auto text = read_file(path);
  // Parsed without a repairs list: a file with nothing worse than damaged value fields still gives
  // a project, so it is replaced by the save, not moved aside.
  return !text || !studio_project_parse(*text);
}

// "project.json.bad", then "project.json.bad.1", "project.json.bad.2", ...: the first name
// nothing holds, so a kept copy is never written over. Empty when every name is taken.
fs::path free_bad_name(const fs::path& dir) {
  constexpr unsigned kMostKept = 100000;
  for (unsigned i = 0; i < kMostKept; ++i) {
    fs::path p = dir / (i == 0 ? std::string("project.json.bad") : "project.json.bad." + std::to_string(i));
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (st.type() == fs::file_type::not_found) return p;
  }
  return {};
}

// A clip file's samples, or why its clip cannot be used. The rate is judged before the
// samples, so a clip names the rate it was refused for.
std::expected<DecodedWav, ClipLoadProblem> read_clip_wav(std::span<const std::uint8_t> bytes) {
  ClipLoadProblem problem;
  auto header = wav_read_header(bytes);
  if (header && !studio_clip_rate_supported(header->sample_rate)) {
    problem.kind = ClipLoadProblem::Kind::rate;
    problem.rate = header->sample_rate;
    return std::unexpected(std::move(problem));
  }
  auto pcm = header ? wav_decode_pcm(*header) : Result<DecodedWav>(std::unexpected(header.error()));
  if (pcm) return std::move(*pcm);
  problem.detail = json::printable(pcm.error().message);
  return std::unexpected(std::move(problem));
}

}  // namespace

// Gives an empty project when project.json is missing, unreadable or cannot be parsed; the last
// two are logged. Clips whose WAV file cannot be read from disk are left out, as are events that
// end up with no clip.
StudioProject studio_project_load(const fs::path& dir) {
  StudioProject project;
  const fs::path path = dir / "project.json";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return project;
  const auto text = read_file(path);
  if (!text) {
    log::warn("studio project not loaded: " + text.error().message);
    return project;
  }
  std::vector<std::string> repairs;
  auto disk = studio_project_parse(*text, &repairs);
  if (!disk) {
    log::warn("studio project not loaded: " + shown(path) + ": " + disk.error().message +
              " (the next save keeps it as project.json.bad, or .bad.1, .bad.2, ... beside it)");
    return project;
  }
  for (const auto& line : repairs) log::warn("studio project: " + line);
  project.pack_name = disk->pack_name;
  for (const auto& [id, metas] : disk->events) {
    std::vector<StudioClip> clips;
    for (const auto& m : metas) {
      if (unsafe_wav_name(m.wav_file)) continue;
      const auto bytes = read_file(dir / "clips" / fs::path(m.wav_file));  // "" and "." name the folder: refused
      if (!bytes) continue;
      // A file that is there but gives no audio marks its clip alone; the clip is kept so
      // that neither its settings nor its file are lost with the next save.
      auto pcm = read_clip_wav({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
      if (!pcm) {
        StudioClip marked{m, {}, {}, std::move(pcm.error())};
        log::warn("studio project: " + studio_clip_problem_text(marked, i18n::UiLanguage::english));
        clips.push_back(std::move(marked));
        continue;
      }
      // Downmixing comes first because the resampler takes one channel. The samples held in memory
      // are therefore mono at kStudioRate whatever the file holds, while the file itself stays as
      // it is.
      auto mono = resample_linear_mono(studio_downmix_mono(pcm->samples, pcm->channels), pcm->sample_rate, kStudioRate);
      if (mono.empty()) continue;
      StudioClip clip{m, std::move(mono), {}, std::nullopt};
      clip.overview = studio_waveform_overview(clip.samples, kOverviewBuckets);
      clips.push_back(std::move(clip));
    }
    if (!clips.empty()) project.events[id] = std::move(clips);
  }
  return project;
}

StudioProject studio_project_load() { return studio_project_load(studio_project_dir()); }

std::string studio_clip_problem_text(const StudioClip& clip, i18n::UiLanguage language) {
  if (!clip.problem) return {};
  const auto& t = i18n::texts(language);
  const ClipLoadProblem& p = *clip.problem;
  std::string text(p.kind == ClipLoadProblem::Kind::rate ? t.studio_clip_bad_rate : t.studio_clip_unreadable);
  text += " \u2014 " + json::literal(clip.meta.label) + " (clips/" + clip.meta.wav_file;
  if (p.kind == ClipLoadProblem::Kind::rate) {
    text += ", " + std::to_string(p.rate) + " " + std::string(t.studio_rate_unit);
  } else if (!p.detail.empty()) {
    text += ": " + p.detail;
  }
  text += "). ";
  text += t.studio_clip_marked_hint;
  return text;
}

const StudioClip* studio_first_marked_clip(const StudioProject& project) {
  for (const auto& [id, clips] : project.events)
    for (const auto& c : clips)
      if (c.problem) return &c;
  return nullptr;
}

std::size_t studio_marked_clip_count(const StudioProject& project) {
  std::size_t n = 0;
  for (const auto& [id, clips] : project.events)
    for (const auto& c : clips) n += c.problem ? 1 : 0;
  return n;
}

Status studio_project_save(const StudioProject& project, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir / "clips", ec);
  if (ec) return fail("Studio dir error: " + ec.message());
  StudioProjectDisk disk;
  disk.pack_name = project.pack_name;
  for (const auto& [id, clips] : project.events) {
    if (clips.empty()) continue;
    auto& out = disk.events[id];
    for (const auto& c : clips) {
      // An existing WAV is left alone: trim, gain and the other settings live in the JSON, and the
      // copies made by studio_add_clip share one file. Samples changed under an old wav_file would
      // not reach the disk, so new audio needs a new name.
      const fs::path wav = dir / "clips" / fs::path(c.meta.wav_file);
      std::error_code sec;
      // A marked clip has no samples to write: its file stays as the load found it.
      if (!c.problem && !fs::is_regular_file(fs::symlink_status(wav, sec))) {
        const auto bytes = wav_write_pcm16(c.samples);
        if (auto w = write_file_synced(wav, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !w)
          return fail("Clip save failed: " + write_failure_text(w.error()));
      }
      out.push_back(c.meta);
    }
  }
  const std::string text = studio_project_serialize(disk);
  const fs::path tmp = dir / "project.json.tmp";
  const fs::path target = dir / "project.json";
  // A file that gives no project may still hold the user's work: it is moved aside, never
  // written over.
  if (unusable_project_file(target)) {
    const fs::path bad = free_bad_name(dir);
    if (bad.empty()) return fail("Save failed: " + std::make_error_code(std::errc::file_exists).message());
    fs::rename(target, bad, ec);
    if (ec) return fail("Save failed: " + ec.message());
    log::warn("studio project: " + shown(target) + " could not be read; kept as " + shown(bad));
  }
  if (auto w = write_file_synced(tmp, text); !w) {
    fs::remove(tmp, ec);
    return fail("Save failed: " + write_failure_text(w.error()));
  }
  std::error_code rename_ec;
  fs::rename(tmp, target, rename_ec);
  Status result;
  if (rename_ec) {
    // Where the rename is refused (the file held open elsewhere) the bytes go straight in.
    if (auto direct = write_file_synced(target, text); !direct) result = fail("Save failed: " + write_failure_text(direct.error()));
  }
  // After a good rename the temporary file is gone and this does nothing; after a refused one it
  // removes the leftover.
  fs::remove(tmp, ec);
  return result;
}

Status studio_project_save(const StudioProject& project) { return studio_project_save(project, studio_project_dir()); }

void studio_project_delete(const fs::path& dir) {
  std::error_code ec;
  // Takes the whole folder, including the clips and the project.json.bad copies kept there; errors
  // are dropped.
  fs::remove_all(dir, ec);
}

void studio_project_delete() { studio_project_delete(studio_project_dir()); }

std::vector<WaveBucket> studio_waveform_overview(const std::vector<float>& samples, std::size_t buckets) {
  const std::size_t n = samples.size();
  if (n == 0 || buckets == 0) return {};
  std::vector<WaveBucket> out(buckets);
  for (std::size_t i = 0; i < buckets; ++i) {
    // The product is formed in 64 bits, since it could wrap in a 32-bit size_t. Ten samples in
    // four buckets give the edges 0, 2, 5, 7 and 10.
    const std::size_t start = static_cast<std::size_t>(static_cast<std::uint64_t>(n) * i / buckets);
    std::size_t end = static_cast<std::size_t>(static_cast<std::uint64_t>(n) * (i + 1) / buckets);
    // With fewer samples than buckets a bucket could be empty, so it takes at least one sample:
    // for two samples in four buckets, the buckets read samples 0, 0, 1 and 1.
    end = std::min(n, std::max(end, start + 1));
    float peak = 0.0f;
    double sq = 0.0;
    for (std::size_t k = start; k < end; ++k) {
      peak = std::max(peak, std::fabs(samples[k]));
      sq += static_cast<double>(samples[k]) * samples[k];
    }
    const std::size_t len = end > start ? end - start : 1;
    out[i] = {std::min(peak, 1.0f), std::min(static_cast<float>(std::sqrt(sq / static_cast<double>(len))), 1.0f)};
  }
  return out;
}

// Finds the first and last samples louder than kThreshold, adds kMargin on both sides and returns
// the range as fractions of the length. Of 48,000 samples, loud from 4,000 to 40,000, it keeps
// 2,910 to 41,090, about 0.061 to 0.856. A clip of fewer than 480 samples, or with none above the
// threshold, is kept whole.
std::pair<float, float> studio_auto_trim(const std::vector<float>& s) {
  const std::size_t n = s.size();
  if (n < 480) return {0.0f, 1.0f};
  constexpr float kThreshold = 0.015f;
  constexpr std::size_t kMargin = 1090;
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i)
    if (std::fabs(s[i]) > kThreshold) {
      first = i;
      break;
    }
  if (first == n) return {0.0f, 1.0f};
  std::size_t last = first;
  // The decrement sits in the test so the unsigned index can reach 0 without wrapping. The sample
  // at first is loud, so the loop stops there at the latest.
  for (std::size_t i = n; i-- > 0;)
    if (std::fabs(s[i]) > kThreshold) {
      last = i;
      break;
    }
  const std::size_t start = first < kMargin ? 0 : first - kMargin;
  const float nf = static_cast<float>(n);
  // The cap at 0.95 leaves room for the minimum width of 0.03 below 1, so the end lies after the
  // start. A single loud sample at 500,000 of 1,000,000 starts the range at 0.49891, and the end
  // is raised from 0.50109 to 0.52891.
  const float trim_start = std::min(0.95f, static_cast<float>(start) / nf);
  const float trim_end =
      std::min(1.0f, std::max(trim_start + 0.03f, static_cast<float>(std::min(n, last + kMargin)) / nf));
  return {trim_start, trim_end};
}

StudioClip studio_new_clip(std::vector<float> samples, std::string label, std::optional<std::uint64_t> slot,
                           std::int64_t now_ms) {
  StudioClip c;
  // The id and the file name rest on now_ms alone, so clips need different times to stay apart; a
  // negative time counts as 0.
  c.meta.id = "clip_" + std::to_string(now_ms < 0 ? 0 : now_ms);
  c.meta.label = std::move(label);
  c.meta.wav_file = c.meta.id + ".wav";
  c.meta.target_slot = slot;
  // The trim is measured while samples still holds the audio, which is moved into the clip below.
  const auto [s, e] = studio_auto_trim(samples);
  c.meta.trim_start = s;
  c.meta.trim_end = e;
  c.samples = std::move(samples);
  c.overview = studio_waveform_overview(c.samples, kOverviewBuckets);
  return c;
}

// With fill 0, adds one clip in the given slot. Otherwise replaces the event's clips with fill
// copies in slots 0 to fill - 1 and ignores slot. The project in memory is changed even when the
// save fails; the returned status speaks for the save alone.
Status studio_add_clip(StudioProject& project, const fs::path& dir, std::string_view event_id,
                       std::optional<std::uint64_t> slot, std::size_t fill, std::vector<float> samples,
                       std::string label, std::int64_t now_ms) {
  StudioClip clip = studio_new_clip(std::move(samples), std::move(label), slot, now_ms);
  auto& list = project.events[std::string(event_id)];
  if (fill == 0) {
    list.push_back(std::move(clip));
    if (list.size() > 1)
      std::stable_sort(list.begin(), list.end(), [](const StudioClip& a, const StudioClip& b) {
        // Clips without a slot come first and keep their order, then the rest by slot: 2, none, 0
        // becomes none, 0, 2.
        if (!a.meta.target_slot || !b.meta.target_slot) return !a.meta.target_slot && b.meta.target_slot;
        return *a.meta.target_slot < *b.meta.target_slot;
      });
  } else {
    list.clear();
    for (std::size_t i = 0; i < fill; ++i) {
      // The copies keep the same wav_file, so three copies of clip_17 become clip_17_s0 to
      // clip_17_s2 with one clip_17.wav between them.
      StudioClip copy = clip;
      copy.meta.id = clip.meta.id + "_s" + std::to_string(i);
      copy.meta.target_slot = i;
      list.push_back(std::move(copy));
    }
  }
  return studio_project_save(project, dir);
}

}  // namespace kestrom::studio
