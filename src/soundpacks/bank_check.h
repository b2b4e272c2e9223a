#pragma once
// The structural check of a crew-voice Wwise bank and the one gate every bank passes
// before it is written into the game.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "i18n/language.h"

namespace kestrom::soundpacks {

using i18n::UiLanguage;

// None when the bytes are an acceptable crew-voice bank; otherwise a fixed English reason.
std::optional<std::string_view> wwise_bank_check(std::span<const std::uint8_t> bytes);

// A container ready for the game (always a new vector), or the user's message.
Result<std::vector<std::uint8_t>> prepare_custom_bank(std::span<const std::uint8_t> bytes, UiLanguage language);

}  // namespace kestrom::soundpacks
