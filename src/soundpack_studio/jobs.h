#pragma once
// The studio's jobs around a built bank: export to a file, build and install into the
// game, the publish payload and its preview, and the clean-up of stale temporary files.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"
#include "soundpack_studio/job_status.h"
#include "soundpack_studio/project.h"
#include "soundpacks/discovery.h"
#include "soundpacks/storage.h"

namespace kestrom::studio {

using i18n::UiLanguage;

struct StudioJobInput {
  soundpacks::GameClientInstall client;
  StudioProject project;  // the job's own copy
  std::string target_language;
  UiLanguage language = UiLanguage::english;
  std::filesystem::path export_path;       // export
  std::string pack_name;                   // install
  bool all_nations = false;                // install
  std::optional<std::filesystem::path> cover;  // publish
};

struct StudioJobResult {
  bool failed = false;
  std::string message;     // worded in the job's language (the log, the job table)
  StudioStatusText line{};  // a success kept by key, for the status line the studio keeps on screen
};
using StudioJobDone = std::function<void(StudioJobResult)>;

// ".bnk.dvpl" appended unless the name ends with it (any letter case).
std::filesystem::path studio_export_file_name(const std::filesystem::path& chosen);
// 3.27 MB below 10 MB, 12.4 MB from there.
std::string studio_size_text(std::uint64_t bytes);

// The system's Save dialog for an export; the chosen path with ".bnk.dvpl" completed, none on
// cancel. `suggested` fills the name field.
std::optional<std::filesystem::path> studio_export_dialog(UiLanguage language, std::string_view suggested = {});

// Writes beside the target and renames over it; the target is never half written.
Status studio_write_export(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

void run_studio_export_job(const soundpacks::Context& ctx, const StudioJobInput& input, const StudioJobDone& done);
void run_studio_install_job(const soundpacks::Context& ctx, const StudioJobInput& input, const StudioJobDone& done);

struct StudioPublishPayload {
  std::vector<std::uint8_t> bank;
  std::optional<std::vector<std::uint8_t>> preview;
  std::optional<std::pair<std::string, std::vector<std::uint8_t>>> cover;  // file name, bytes
};
Result<StudioPublishPayload> studio_prepare_publish_payload(const soundpacks::Context& ctx, const StudioJobInput& input);
std::optional<std::vector<std::uint8_t>> studio_build_publish_preview(const StudioProject& project);

// Removes the "kestrom_vid_" / "kestrom_tts_" leftovers older than 15 minutes in `folder`.
void studio_cleanup_temp_files(const std::filesystem::path& folder);
void studio_cleanup_temp_files();

}  // namespace kestrom::studio
