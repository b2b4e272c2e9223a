#pragma once
// The game's sound-bank index ("SoundbanksInfo.json.dvpl"), read only: which media each
// crew-voice event plays.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace kestrom::studio {

struct EventMediaRef {
  std::string media_name;
  std::uint32_t media_id = 0;
  bool operator==(const EventMediaRef&) const = default;
};
// Event name -> its media in slot order (by media name, then id).
using EventMediaMap = std::unordered_map<std::string, std::vector<EventMediaRef>>;

struct SbMemFileEntry {
  std::string id, language, short_name;
};
struct SbEventEntry {
  std::string name;
  std::vector<SbMemFileEntry> files;
};
struct SbBankEntry {
  std::vector<SbEventEntry> events;
  std::string language, short_name;
};
struct SbInfoRoot {
  std::vector<SbBankEntry> banks;
};

// The document inside the index container.
Result<std::string> studio_read_sound_index_text(const std::filesystem::path& client_folder);
Result<SbInfoRoot> studio_parse_sound_index(std::string_view json_text);
// The crew bank of `language` (else the first crew bank) as the event media map.
Result<EventMediaMap> studio_event_media_map_from(const SbInfoRoot& root, std::string_view language);

Result<EventMediaMap> studio_read_event_media_map(const std::filesystem::path& client_folder, std::string_view language);

}  // namespace kestrom::studio
