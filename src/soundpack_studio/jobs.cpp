/*
 * Turns the project in a StudioJobInput into a built bank, then exports it, installs it or packs
 * it for publishing. The export and install jobs stop at the first step that reports an error and
 * answer through done, once on each path, while studio_prepare_publish_payload returns its result
 * directly. A failure carries just a message; a success also carries its line by key, so it can be
 * worded again later. The sweep of temporary files stands apart from the jobs.
 */
#include "soundpack_studio/jobs.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "common/files/atomic_file.h"  // read_file
#include "common/files/file_sync.h"
#include "common/text/fill_text.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/desktop/file_dialog.h"
#include "platform/files/paths.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/bank/bank_builder.h"
#include "soundpack_studio/file_errors.h"
#include "soundpack_studio/job_status.h"
#include "soundpack_studio/audio/render.h"
#include "soundpacks/digest.h"
#include "soundpacks/install.h"

namespace kestrom::studio {

namespace fs = std::filesystem;

// The lower-cased copy serves the comparison alone, so "Crew.BNK.DVPL" comes back untouched and
// "crew" becomes "crew.bnk.dvpl".
fs::path studio_export_file_name(const fs::path& chosen) {
  const std::string text = platform::path_to_utf8(chosen);
  if (text::ends_with(text::ascii_lower(text), ".bnk.dvpl")) return chosen;
  return platform::path_from_utf8(text + ".bnk.dvpl");
}

std::string studio_size_text(std::uint64_t bytes) {
  // One MB is 1,048,576 bytes here: 5,242,880 bytes give "5.00 MB" and 13,107,200 give "12.5 MB".
  const double mb = static_cast<double>(bytes) / 1'048'576.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, mb < 10.0 ? "%.2f MB" : "%.1f MB", mb);
  return buf;
}

std::optional<fs::path> studio_export_dialog(UiLanguage language, std::string_view suggested) {
  const std::string title(i18n::texts(language).studio_export_voiceover_bnk_dvpl);
  auto chosen = platform::pick_save_file(title, {{"WoT Blitz Voiceover (*.bnk.dvpl)", "*.bnk.dvpl"}}, "dvpl", suggested);
  if (!chosen || chosen->empty()) return std::nullopt;
  return studio_export_file_name(platform::path_from_utf8(*chosen));
}

Status studio_write_export(const fs::path& target, std::span<const std::uint8_t> bytes) {
  // The suffix goes on the full name, which keeps the temporary file in the target's folder, so
  // the rename need not cross file systems.
  fs::path temp = target;
  temp += ".tmp";
  if (auto w = write_file_synced(temp, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !w) {
    std::error_code ec;
    fs::remove(temp, ec);
    return fail("Save failed: " + write_failure_text(w.error()));
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    // A second error code keeps the rename's own error in ec for the message below.
    std::error_code ignore;
    fs::remove(temp, ignore);
    return fail("Save failed: " + ec.message());
  }
  return {};
}

namespace {
StudioJobResult succeeded(StudioStatusText line, UiLanguage language) {
  // The text is worded before line is moved from in the return below.
  std::string message = line.text(language);
  return {false, std::move(message), std::move(line)};
}
}  // namespace

void run_studio_export_job(const soundpacks::Context& ctx, const StudioJobInput& input, const StudioJobDone& done) {
  auto bank = studio_build_bank(ctx.data_dir, input.client, input.project, input.target_language, input.language);
  if (!bank) return done({true, bank.error().message});
  if (auto w = studio_write_export(input.export_path, *bank); !w) return done({true, w.error().message});
  const auto name = platform::path_to_utf8_strict(input.export_path.filename());
  const std::string shown = name && !name->empty() ? *name : "voiceover_crew.bnk.dvpl";
  const std::string size = studio_size_text(bank->size());
  done(succeeded(StudioStatusText::keyed(&i18n::Texts::studio_exported_ready_share, {shown, size}), input.language));
}

void run_studio_install_job(const soundpacks::Context& ctx, const StudioJobInput& input, const StudioJobDone& done) {
  auto bank = studio_build_bank(ctx.data_dir, input.client, input.project, input.target_language, input.language);
  if (!bank) return done({true, bank.error().message});
  const std::string digest = soundpacks::sha256_hex(*bank);
  const fs::path cache = soundpacks::soundpacks_cache_dir(ctx);
  std::error_code ec;
  fs::create_directories(cache, ec);
  // The name comes from the first 16 hex digits of the bank's digest, so the same bytes land in
  // the same cache file. The result of the write is dropped, and install_bank receives the bytes
  // as well as this path.
  const fs::path cached = cache / ("studio_" + digest.substr(0, 16) + ".bnk.dvpl");
  (void)ctx.ops().write(cached, std::string_view(reinterpret_cast<const char*>(bank->data()), bank->size()));
  auto installed = soundpacks::install_bank(ctx, input.client, soundpacks::kStudioPackId, input.pack_name, *bank, cached,
                                            input.all_nations, input.target_language, input.language);
  if (!installed) return done({true, installed.error().message});
  done(succeeded(StudioStatusText::keyed(&i18n::Texts::studio_voiceover_built_installed, {input.pack_name}), input.language));
}

std::optional<std::vector<std::uint8_t>> studio_build_publish_preview(const StudioProject& project) {
  static constexpr std::string_view kPriority[] = {
      "ingame_voice_notifications_VO_start_battle", "ingame_voice_notifications_VO_armor_pierced_by_player",
      "ingame_voice_notifications_VO_enemy_killed_by_player", "ingame_voice_notifications_VO_armor_ricochet_by_player",
      "ingame_voice_notifications_VO_fire_started"};
  std::vector<std::vector<float>> phrases;
  std::vector<std::string> taken;
  // Adds the event's first clip, rendered with its own gain. An absent event, one with no clips or
  // an empty render adds nothing, so it does not use up one of the three places.
  auto take = [&](const std::string& id) {
    const auto it = project.events.find(id);
    if (it == project.events.end() || it->second.empty()) return;
    auto r = studio_render_clip(it->second.front(), it->second.front().meta.gain_db);
    if (r.empty()) return;
    phrases.push_back(std::move(r));
    taken.push_back(id);
  };
  for (auto id : kPriority) {
    if (phrases.size() >= 3) break;
    take(std::string(id));
  }
  for (const auto& [id, clips] : project.events) {
    if (phrases.size() >= 3) break;
    if (std::find(taken.begin(), taken.end(), id) != taken.end()) continue;
    take(id);
  }
  if (phrases.empty()) return std::nullopt;
  constexpr std::size_t kCap = 288'000;
  std::vector<float> joined(phrases[0].begin(), phrases[0].begin() + static_cast<std::ptrdiff_t>(std::min(kCap, phrases[0].size())));
  for (std::size_t i = 1; i < phrases.size(); ++i) {
    const std::size_t before = joined.size();
    joined.insert(joined.end(), 8000, 0.0f);
    // 280,000 is kCap less the 8,000 samples of silence, so a phrase follows the gap when room is
    // left. After a first phrase of 100,000 samples, the second starts at 108,000 and is cut to at
    // most 180,000.
    if (before < 280'000) {
      const std::size_t room = kCap > joined.size() ? kCap - joined.size() : 0;
      const std::size_t k = std::min(room, phrases[i].size());
      joined.insert(joined.end(), phrases[i].begin(), phrases[i].begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return wav_write_pcm16(joined);
}

Result<StudioPublishPayload> studio_prepare_publish_payload(const soundpacks::Context& ctx, const StudioJobInput& input) {
  auto bank = studio_build_bank(ctx.data_dir, input.client, input.project, input.target_language, input.language);
  if (!bank) return std::unexpected(bank.error());
  StudioPublishPayload p;
  p.bank = std::move(*bank);
  p.preview = studio_build_publish_preview(input.project);
  if (input.cover) {
    std::error_code ec;
    const auto size = fs::file_size(*input.cover, ec);
    // The size is checked before reading, so a large file is not loaded, and again on the bytes
    // read, as the file may have changed in between. A cover that fails either check or cannot be
    // read is left out, and the payload still succeeds.
    if (!ec && size <= 2'097'152) {
      if (auto read = read_file(*input.cover); read && read->size() <= 2'097'152) {
        const auto name = platform::path_to_utf8_strict(input.cover->filename());
        p.cover.emplace(name && !name->empty() ? *name : "cover.png",
                        std::vector<std::uint8_t>(read->begin(), read->end()));
      }
    }
  }
  return p;
}

void studio_cleanup_temp_files(const fs::path& folder) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = text::to_valid_utf8(platform::path_to_utf8(it->path().filename()));
    // Both prefixes are 12 characters long, so a name needs at least two more to qualify.
    if (name.size() <= 13 || !(text::starts_with(name, "kestrom_vid_") || text::starts_with(name, "kestrom_tts_")))
      continue;
    // Errors on one entry go to their own codes, because ec ends the loop and must tell of the
    // iteration alone.
    std::error_code tec;
    const auto when = fs::last_write_time(it->path(), tec);
    if (tec) continue;
    // A time stamp in the future gives a negative age, so that entry stays.
    if (std::chrono::duration<double>(now - when).count() <= 899.9999999) continue;
    std::error_code rec;
    fs::remove_all(it->path(), rec);
  }
}

void studio_cleanup_temp_files() {
  std::error_code ec;
  studio_cleanup_temp_files(fs::temp_directory_path(ec));
}

}  // namespace kestrom::studio
