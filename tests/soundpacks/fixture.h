#pragma once
// Small banks, containers and game trees for the sound-pack tests.
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "soundpacks/discovery.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/install.h"
#include "support/temp_dir.h"
#include "soundpacks/file_ops.h"
#include "soundpacks/storage.h"

namespace kestrom::soundpacks::test {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v);
// BKHD of body size `header_body` (>= 8) with version and id, then the chunks.
struct Chunk {
  std::string tag;
  std::uint32_t size = 0;
  std::uint8_t fill = 0;
};
Bytes make_bank(std::uint32_t id, std::vector<Chunk> chunks, std::uint32_t version = 134, std::uint32_t header_body = 8);
// A valid crew-voice bank whose bytes depend on `seed`, of at least `size` bytes.
Bytes voice_bank(std::uint32_t seed, std::size_t size = 200);
std::string as_text(const Bytes& b);
std::span<const std::uint8_t> view(const std::string& s);

// A game folder with Data/WwiseSound/<lang>/voiceover_crew.bnk.dvpl for each language, and
// the loose banks named.
struct GameTree {
  std::filesystem::path folder;
  std::filesystem::path sound;
  GameClientInstall client() const;  // as the custom-folder rule finds it
};
GameTree make_game(const std::filesystem::path& folder, const std::vector<std::string>& langs,
                   const std::vector<std::string>& loose = {});
std::filesystem::path container_in(const GameTree& g, std::string_view lang);

// Every regular file under `root` (relative path -> SHA-256).
std::map<std::string, std::string> hash_tree(const std::filesystem::path& root);

Context context_in(const std::filesystem::path& data_dir, bool game_running = false);

// A 16-bit mono WAV file holding a sine tone.
std::string tone_wav(std::uint32_t rate, double seconds, double freq, double amp);

}  // namespace kestrom::soundpacks::test

namespace kestrom::soundpacks::test {

// The real file system, except that the N-th copy, rename or write fails; a failing write
// or copy leaves half of the bytes behind, as a full disk would.
class FaultyOps final : public FileOps {
 public:
  enum class Kind { copy, rename, write, any };
  void fail_nth(Kind kind, int n) {
    kind_ = kind;
    fail_at_ = n;
    seen_ = 0;
  }
  void heal() { fail_at_ = 0; }
  int count() const { return seen_; }  // operations of the watched kind so far
  bool fired() const { return fired_; }

  Status write(const std::filesystem::path& p, std::string_view b) override;
  Status create_new(const std::filesystem::path& p, std::string_view b) override;
  Status copy(const std::filesystem::path& a, const std::filesystem::path& b) override;
  Status rename(const std::filesystem::path& a, const std::filesystem::path& b) override;
  Status remove(const std::filesystem::path& p) override { return system_file_ops().remove(p); }
  Status create_dirs(const std::filesystem::path& p) override { return system_file_ops().create_dirs(p); }
  Result<std::string> read(const std::filesystem::path& p) override { return system_file_ops().read(p); }

 private:
  bool trips(Kind k);
  Kind kind_ = Kind::any;
  int fail_at_ = 0;
  int seen_ = 0;
  bool fired_ = false;
};

}  // namespace kestrom::soundpacks::test

namespace kestrom::soundpacks::test {

// A fake game folder with its own sound-pack data folder, on the faulty file system.
struct PackBed {
  kestrom::test::TempDir tmp;
  GameTree game;
  Context ctx;
  FaultyOps faults;
  PackBed(const std::vector<std::string>& langs, const std::vector<std::string>& loose = {})
      : game(make_game(tmp / "Blitz", langs, loose)), ctx(context_in(tmp / "data")) {
    ctx.files = &faults;
  }
  GameClientInstall client() const { return game.client(); }
  std::string pack(std::uint32_t seed) const { return as_text(dvpl_wrap_stored(voice_bank(seed))); }
  Result<SoundPacksStateStore> install(std::uint32_t seed, bool all = true, std::string_view target = "",
                                       std::string_view id = "p") {
    const std::string p = pack(seed);
    return install_bank(ctx, client(), id, "Pack", view(p), std::nullopt, all, target, i18n::UiLanguage::english);
  }
  ClientSoundState entry() const { return state_load(ctx).clients.at(client_key(game.folder)); }
  std::filesystem::path backup(std::string_view lang, std::string_view file = "voiceover_crew.bnk.dvpl") const {
    return backup_dir(ctx, game.folder) / std::filesystem::path(std::string(lang)) /
           std::filesystem::path(std::string(file));
  }
};

}  // namespace kestrom::soundpacks::test
