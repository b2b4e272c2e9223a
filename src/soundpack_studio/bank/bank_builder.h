#pragma once
// The studio's crew-voice bank: the game's stock bank with the media of the events that
// hold clips replaced by 16-bit PCM WEM files, as a stored DVPL container.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"
#include "soundpack_studio/project.h"
#include "soundpack_studio/sound_index.h"
#include "soundpacks/discovery.h"

namespace kestrom::studio {

using i18n::UiLanguage;

inline constexpr std::uint32_t kPcmPluginId = 0x00010001;

// RIFF/WAVE with an extensible format block, mono 24 kHz 16-bit.
std::vector<std::uint8_t> studio_pcm_wem(std::span<const float> samples);

// The bank from a stock container and the event media map (what the build does after the
// lookup); blocks while it renders.
Result<std::vector<std::uint8_t>> studio_build_bank_from(std::span<const std::uint8_t> stock,
                                                         const EventMediaMap& media, const StudioProject& project,
                                                         UiLanguage language);

// `data_dir` is the sound-pack storage folder where the stock-bank backups lie.
Result<std::vector<std::uint8_t>> studio_build_bank(const std::filesystem::path& data_dir,
                                                    const soundpacks::GameClientInstall& client,
                                                    const StudioProject& project, std::string_view target_language,
                                                    UiLanguage language);
Result<std::vector<std::uint8_t>> studio_build_bank(const soundpacks::GameClientInstall& client,
                                                    const StudioProject& project, std::string_view target_language,
                                                    UiLanguage language);

std::string no_clips_text(UiLanguage language);

}  // namespace kestrom::studio
