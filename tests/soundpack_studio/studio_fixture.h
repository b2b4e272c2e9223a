#pragma once
// Synthetic stock crew banks, sound-bank indexes and game trees for the studio tests, and
// an independent reader of the banks the builder writes.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "soundpack_studio/project.h"
#include "soundpacks/discovery.h"

namespace kestrom::studio::test {

using Bytes = std::vector<std::uint8_t>;

struct StockMedium {
  std::uint32_t id = 0;
  std::string name;  // file name in the index
  Bytes bytes;
};
struct StockEvent {
  std::string name;
  std::vector<StockMedium> media;
};

// `variants` media per event for the first `events` voice events; each medium `media_bytes`
// long with bytes from its id. Media ids start at `first_id`.
std::vector<StockEvent> stock_events(std::size_t events, std::size_t variants, std::size_t media_bytes,
                                     std::uint32_t first_id = 100000);
// BKHD, DIDX, DATA, HIRC (one Sound object per medium, plus one other object), STID.
Bytes stock_bank(const std::vector<StockEvent>& events, std::uint32_t plugin = 0x00040001);
// The index JSON with one voiceover_crew entry per language.
std::string index_json(const std::vector<StockEvent>& events, const std::vector<std::string>& langs);
Bytes dvpl_lz4(const std::string& text);
Bytes dvpl_stored(const Bytes& bytes);

struct StudioGame {
  std::filesystem::path folder;
  std::filesystem::path sound;
  soundpacks::GameClientInstall client() const;
};
// Data/WwiseSound/<lang>/voiceover_crew.bnk.dvpl and SoundbanksInfo.json.dvpl (LZ4).
StudioGame make_studio_game(const std::filesystem::path& folder, const std::vector<StockEvent>& events,
                            const std::vector<std::string>& langs);

// A clip of a sine tone.
StudioClip tone_clip(std::string id, float freq, std::size_t n, std::optional<std::uint64_t> slot = std::nullopt,
                     float amp = 0.5f);

// What the independent reader finds in a built container.
struct ReadBank {
  std::vector<std::pair<std::string, Bytes>> chunks;  // in file order
  struct Entry {
    std::uint32_t id, offset, size;
  };
  std::vector<Entry> didx;
  const Bytes* data = nullptr;
  struct Sound {
    std::uint32_t id, plugin, source, size;
  };
  std::vector<Sound> sounds;
  Bytes medium(std::uint32_t id) const;
};
// Checks the footer, the chunk framing, DIDX bounds and alignment and zero padding; the
// failures are test failures.
std::optional<ReadBank> read_built_bank(const Bytes& container);
// A PCM WEM of 52 header bytes as the builder writes them; its sample count, or none.
std::optional<std::size_t> pcm_wem_samples(const Bytes& wem);

Bytes read_bytes(const std::filesystem::path& p);

}  // namespace kestrom::studio::test
