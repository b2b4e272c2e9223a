#pragma once
// Read-mostly questions about an installation: revoked packs taken back, whether a stock
// backup exists, and whether the installed pack is still in the game.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "i18n/language.h"
#include "soundpacks/discovery.h"
#include "soundpacks/storage.h"

namespace kestrom::soundpacks {

struct InstalledPackStatus {
  enum class Kind : std::uint8_t { NoPack, Active, ResetByGame };
  Kind kind = Kind::NoPack;
  unsigned matching = 0;         // Active: language folders that hold the pack
  bool cache_available = false;  // ResetByGame: the cache file exists
  std::string pack_id;
  std::string pack_name;
  bool operator==(const InstalledPackStatus&) const = default;
};

std::optional<std::string> restore_revoked(const Context& ctx, const std::vector<GameClientInstall>& clients,
                                           const std::vector<std::string>& revoked_ids, i18n::UiLanguage language);

bool client_has_backup(const Context& ctx, const GameClientInstall& client, const SoundPacksStateStore& store);

InstalledPackStatus installed_pack_status(const GameClientInstall& client, const SoundPacksStateStore& store);

}  // namespace kestrom::soundpacks
