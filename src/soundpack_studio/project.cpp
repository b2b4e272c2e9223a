#include "soundpack_studio/project.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

#include "common/json_tree.h"
#include "soundpack_studio/json_read.h"
#include "soundpack_studio/audio.h"
#include "soundpacks/storage.h"

namespace kestrom::studio {

namespace fs = std::filesystem;

fs::path studio_project_dir() { return soundpacks::soundpacks_data_dir() / "studio_project"; }

// ---- writing ----
namespace {

std::string float_text(float f) {
  if (!std::isfinite(f)) return "null";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

void write_clip(std::string& out, const StudioVariantMeta& m, int level) {
  indent(out, level);
  out += "{\n";
  const int l = level + 1;
  auto key = [&](const char* k) {
    indent(out, l);
    out += '"';
    out += k;
    out += "\": ";
  };
  key("id");
  out += json::quote(m.id) + ",\n";
  key("label");
  out += json::quote(m.label) + ",\n";
  key("wav_file");
  out += json::quote(m.wav_file) + ",\n";
  key("target_slot");
  out += (m.target_slot ? std::to_string(*m.target_slot) : "null") + ",\n";
  key("trim_start");
  out += float_text(m.trim_start) + ",\n";
  key("trim_end");
  out += float_text(m.trim_end) + ",\n";
  key("gain_db");
  out += float_text(m.gain_db) + ",\n";
  key("auto_normalize");
  out += std::string(m.auto_normalize ? "true" : "false") + ",\n";
  key("radio_fx");
  out += std::string(m.radio_fx ? "true" : "false") + ",\n";
  key("radio_grit");
  out += float_text(m.radio_grit) + ",\n";
  key("radio_curve");
  if (m.radio_curve.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < m.radio_curve.size(); ++i) {
      indent(out, l + 1);
      out += "[\n";
      indent(out, l + 2);
      out += float_text(m.radio_curve[i].time) + ",\n";
      indent(out, l + 2);
      out += float_text(m.radio_curve[i].value) + "\n";
      indent(out, l + 1);
      out += i + 1 < m.radio_curve.size() ? "],\n" : "]\n";
    }
    indent(out, l);
    out += "]";
  }
  out += ",\n";
  key("speech_denoise");
  out += std::string(m.speech_denoise ? "true" : "false") + "\n";
  indent(out, level);
  out += "}";
}

}  // namespace

std::string studio_project_serialize(const StudioProjectDisk& disk) {
  std::string out;
  out.reserve(128);
  out += "{\n  \"pack_name\": " + json::quote(disk.pack_name) + ",\n  \"events\": ";
  std::vector<const std::pair<const std::string, std::vector<StudioVariantMeta>>*> written;
  for (const auto& e : disk.events)
    if (!e.second.empty()) written.push_back(&e);
  if (written.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    for (std::size_t i = 0; i < written.size(); ++i) {
      out += "    " + json::quote(written[i]->first) + ": [\n";
      const auto& clips = written[i]->second;
      for (std::size_t c = 0; c < clips.size(); ++c) {
        write_clip(out, clips[c], 3);
        out += c + 1 < clips.size() ? ",\n" : "\n";
      }
      out += "    ]";
      out += i + 1 < written.size() ? ",\n" : "\n";
    }
    out += "  }";
  }
  out += "\n}";
  return out;
}

// ---- reading ----
namespace {

Result<float> read_float(const json::Value& v, const char* key) {
  auto d = json::as_double(v);
  if (!d) return fail(std::string(key) + ": expected a number");
  return static_cast<float>(*d);
}

Result<bool> read_bool(const json::Value& v, const char* key) {
  if (const auto* b = std::get_if<bool>(&v.data)) return *b;
  return fail(std::string(key) + ": expected a boolean");
}

Result<std::string> read_text(const json::Value& v, const char* key) {
  if (const auto* s = v.string()) return *s;
  return fail(std::string(key) + ": expected a string");
}

Result<StudioVariantMeta> read_clip(const json::Value& v) {
  auto obj = unique_object(v, "clip");
  if (!obj) return std::unexpected(obj.error());
  StudioVariantMeta m;
  const json::Object& o = **obj;
  auto get = [&](const char* k) { return v.find(k); };
  for (const char* k : {"id", "label", "wav_file", "trim_start", "trim_end", "gain_db", "auto_normalize", "radio_fx"})
    if (!get(k)) return fail(std::string("missing key \"") + k + "\"");
  (void)o;
  auto id = read_text(*get("id"), "id");
  auto label = read_text(*get("label"), "label");
  auto wav = read_text(*get("wav_file"), "wav_file");
  if (!id) return std::unexpected(id.error());
  if (!label) return std::unexpected(label.error());
  if (!wav) return std::unexpected(wav.error());
  m.id = *id;
  m.label = *label;
  m.wav_file = *wav;
  if (const auto* s = get("target_slot"); s && !s->is_null()) {
    auto n = json::as_unsigned(*s, UINT64_MAX);
    if (!n) return fail("target_slot: " + n.error().message);
    m.target_slot = *n;
  }
  struct FloatField {
    const char* key;
    float* out;
  };
  for (const FloatField& f : {FloatField{"trim_start", &m.trim_start}, FloatField{"trim_end", &m.trim_end},
                              FloatField{"gain_db", &m.gain_db}}) {
    auto x = read_float(*get(f.key), f.key);
    if (!x) return std::unexpected(x.error());
    *f.out = *x;
  }
  auto an = read_bool(*get("auto_normalize"), "auto_normalize");
  auto rf = read_bool(*get("radio_fx"), "radio_fx");
  if (!an) return std::unexpected(an.error());
  if (!rf) return std::unexpected(rf.error());
  m.auto_normalize = *an;
  m.radio_fx = *rf;
  if (const auto* g = get("radio_grit")) {
    auto x = read_float(*g, "radio_grit");
    if (!x) return std::unexpected(x.error());
    m.radio_grit = *x;
  }
  if (const auto* c = get("radio_curve")) {
    const auto* arr = c->array();
    if (!arr) return fail("radio_curve: expected an array");
    for (const auto& p : *arr) {
      const auto* pair = p.array();
      if (!pair || pair->size() != 2) return fail("radio_curve: expected [time, value] pairs");
      auto t = read_float((*pair)[0], "radio_curve");
      auto val = read_float((*pair)[1], "radio_curve");
      if (!t) return std::unexpected(t.error());
      if (!val) return std::unexpected(val.error());
      m.radio_curve.push_back({*t, *val});
    }
  }
  if (const auto* d = get("speech_denoise")) {
    auto x = read_bool(*d, "speech_denoise");
    if (!x) return std::unexpected(x.error());
    m.speech_denoise = *x;
  }
  return m;
}

}  // namespace

Result<StudioProjectDisk> studio_project_parse(std::string_view text) {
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
      auto m = read_clip(c);
      if (!m) return std::unexpected(m.error());
      clips.push_back(std::move(*m));
    }
    disk.events[id] = std::move(clips);
  }
  return disk;
}

// ---- files ----
namespace {

std::optional<std::string> read_whole(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return std::nullopt;
  return s;
}

Status write_whole(const fs::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  if (!f) return fail(std::make_error_code(std::errc::permission_denied).message());
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) return fail(std::make_error_code(std::errc::io_error).message());
  return {};
}

bool unsafe_wav_name(std::string_view name) {
  return name.find("..") != std::string_view::npos || name.find('/') != std::string_view::npos ||
         name.find('\\') != std::string_view::npos;
}

}  // namespace

StudioProject studio_project_load(const fs::path& dir) {
  StudioProject project;
  const auto text = read_whole(dir / "project.json");
  if (!text) return project;
  auto disk = studio_project_parse(*text);
  if (!disk) return project;
  project.pack_name = disk->pack_name;
  for (const auto& [id, metas] : disk->events) {
    std::vector<StudioClip> clips;
    for (const auto& m : metas) {
      if (unsafe_wav_name(m.wav_file)) continue;
      const auto bytes = read_whole(dir / "clips" / fs::path(m.wav_file));
      if (!bytes) continue;
      auto pcm = wav_decode_pcm({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
      if (!pcm) continue;
      auto mono = resample_linear_mono(studio_downmix_mono(pcm->samples, pcm->channels), pcm->rate, kStudioRate);
      if (mono.empty()) continue;
      StudioClip clip{m, std::move(mono), {}};
      clip.overview = studio_waveform_overview(clip.samples, kOverviewBuckets);
      clips.push_back(std::move(clip));
    }
    if (!clips.empty()) project.events[id] = std::move(clips);
  }
  return project;
}

StudioProject studio_project_load() { return studio_project_load(studio_project_dir()); }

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
      const fs::path wav = dir / "clips" / fs::path(c.meta.wav_file);
      std::error_code sec;
      const auto st = fs::symlink_status(wav, sec);
      if (!fs::is_regular_file(st)) {
        const auto bytes = wav_write_pcm16(c.samples);
        std::ofstream f(wav, std::ios::binary | std::ios::trunc);
        std::string why;
        if (!f) {
          why = fs::is_directory(st) ? std::make_error_code(std::errc::is_a_directory).message()
                                     : std::make_error_code(std::errc::permission_denied).message();
        } else {
          f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
          f.close();
          if (!f) why = std::make_error_code(std::errc::io_error).message();
        }
        if (!why.empty()) return fail("Clip save failed: " + why);
      }
      out.push_back(c.meta);
    }
  }
  const std::string text = studio_project_serialize(disk);
  const fs::path tmp = dir / "project.json.tmp";
  const fs::path target = dir / "project.json";
  if (auto w = write_whole(tmp, text); !w) return fail("Save failed: " + w.error().message);
  fs::rename(tmp, target, ec);
  if (ec) (void)write_whole(target, text);
  fs::remove(tmp, ec);
  return {};
}

Status studio_project_save(const StudioProject& project) { return studio_project_save(project, studio_project_dir()); }

void studio_project_delete(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void studio_project_delete() { studio_project_delete(studio_project_dir()); }

std::vector<WaveBucket> studio_waveform_overview(const std::vector<float>& samples, std::size_t buckets) {
  const std::size_t n = samples.size();
  if (n == 0 || buckets == 0) return {};
  std::vector<WaveBucket> out(buckets);
  for (std::size_t i = 0; i < buckets; ++i) {
    const std::size_t start = static_cast<std::size_t>(static_cast<std::uint64_t>(n) * i / buckets);
    std::size_t end = static_cast<std::size_t>(static_cast<std::uint64_t>(n) * (i + 1) / buckets);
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
  for (std::size_t i = n; i-- > 0;)
    if (std::fabs(s[i]) > kThreshold) {
      last = i;
      break;
    }
  const std::size_t start = first < kMargin ? 0 : first - kMargin;
  const float nf = static_cast<float>(n);
  const float trim_start = std::min(0.95f, static_cast<float>(start) / nf);
  const float trim_end =
      std::min(1.0f, std::max(trim_start + 0.03f, static_cast<float>(std::min(n, last + kMargin)) / nf));
  return {trim_start, trim_end};
}

StudioClip studio_new_clip(std::vector<float> samples, std::string label, std::optional<std::uint64_t> slot,
                           std::int64_t now_ms) {
  StudioClip c;
  c.meta.id = "clip_" + std::to_string(now_ms < 0 ? 0 : now_ms);
  c.meta.label = std::move(label);
  c.meta.wav_file = c.meta.id + ".wav";
  c.meta.target_slot = slot;
  const auto [s, e] = studio_auto_trim(samples);
  c.meta.trim_start = s;
  c.meta.trim_end = e;
  c.samples = std::move(samples);
  c.overview = studio_waveform_overview(c.samples, kOverviewBuckets);
  return c;
}

Status studio_add_clip(StudioProject& project, const fs::path& dir, std::string_view event_id,
                       std::optional<std::uint64_t> slot, std::size_t fill, std::vector<float> samples,
                       std::string label, std::int64_t now_ms) {
  StudioClip clip = studio_new_clip(std::move(samples), std::move(label), slot, now_ms);
  auto& list = project.events[std::string(event_id)];
  if (fill == 0) {
    list.push_back(std::move(clip));
    if (list.size() > 1)
      std::stable_sort(list.begin(), list.end(), [](const StudioClip& a, const StudioClip& b) {
        if (!a.meta.target_slot || !b.meta.target_slot) return !a.meta.target_slot && b.meta.target_slot;
        return *a.meta.target_slot < *b.meta.target_slot;
      });
  } else {
    list.clear();
    for (std::size_t i = 0; i < fill; ++i) {
      StudioClip copy = clip;
      copy.meta.id = clip.meta.id + "_s" + std::to_string(i);
      copy.meta.target_slot = i;
      list.push_back(std::move(copy));
    }
  }
  return studio_project_save(project, dir);
}

}  // namespace kestrom::studio
