/*
 * Builds the sound banks, wrapped containers, fake game folders, contexts and WAV tones the
 * sound-pack tests use, and implements file operations that fail on request. Bank bytes follow
 * from the seed and size alone, so a test can rebuild a bank later and compare it whole. make_game
 * puts such banks on disk and hash_tree takes the snapshots compared before and after an
 * operation. FaultyOps asks trips() before each write, copy or rename and otherwise passes the
 * call to the system file operations.
 */
#include "fixture.h"

#include <cmath>
#include <fstream>

#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks::test {

namespace fs = std::filesystem;

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes make_bank(std::uint32_t id, std::vector<Chunk> chunks, std::uint32_t version, std::uint32_t header_body) {
  Bytes b = {'B', 'K', 'H', 'D'};
  put32(b, header_body);
  put32(b, version);
  put32(b, id);
  // Tag and size field take 8 bytes, version and id 8 more, so the default body of 8 needs no
  // padding. A body below 8 would cut into the id.
  b.resize(8 + header_body, 0);
  for (const auto& c : chunks) {
    b.insert(b.end(), c.tag.begin(), c.tag.end());
    put32(b, c.size);
    b.insert(b.end(), c.size, c.fill);
  }
  return b;
}

Bytes voice_bank(std::uint32_t seed, std::size_t size) {
  // 40 bytes are overhead: 16 for BKHD, 16 for DIDX and 8 for the DATA header. Size 200 gives a
  // body of 160; sizes up to 40 get a body of 8, 48 bytes in all.
  const std::uint32_t body = static_cast<std::uint32_t>(size > 40 ? size - 40 : 8);
  return make_bank(1000 + seed, {{"DIDX", 8, static_cast<std::uint8_t>(seed)}, {"DATA", body, static_cast<std::uint8_t>(seed * 7 + 1)}});
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::span<const std::uint8_t> view(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

GameClientInstall GameTree::client() const { return *custom_client(folder.string()); }

GameTree make_game(const fs::path& folder, const std::vector<std::string>& langs, const std::vector<std::string>& loose) {
  GameTree g{folder, folder / "Data" / "WwiseSound"};
  fs::create_directories(g.sound);
  // One seed runs on through both loops, so stock banks differ from each other and from packs with
  // small seeds.
  std::uint32_t seed = 50;
  for (const auto& l : langs) {
    fs::create_directories(g.sound / l);
    kestrom::test::write_text(g.sound / l / "voiceover_crew.bnk.dvpl", as_text(dvpl_wrap_stored(voice_bank(seed++))));
  }
  for (const auto& l : loose) {
    fs::create_directories(g.sound / l);
    kestrom::test::write_text(g.sound / l / "voiceover_crew.bnk", as_text(voice_bank(seed++, 300)));
  }
  return g;
}

fs::path container_in(const GameTree& g, std::string_view lang) {
  return g.sound / fs::path(std::string(lang)) / "voiceover_crew.bnk.dvpl";
}

std::map<std::string, std::string> hash_tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  // Empty folders leave no entry, and a dangling link is skipped because is_regular_file follows
  // links.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    out[fs::relative(e.path(), root).generic_string()] = *file_sha256_hex(e.path());
  }
  return out;
}

std::string tone_wav(std::uint32_t rate, double seconds, double freq, double amp) {
  const auto n = static_cast<std::uint32_t>(rate * seconds);
  std::string w = "RIFF";
  auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  // 36 is WAVE (4), the fmt chunk (24) and the data header (8); each sample adds 2 bytes.
  u32(36 + n * 2);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  w += "data";
  u32(n * 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(amp * 32767 * std::sin(2 * 3.14159265358979323846 * freq * i / rate)))));
  }
  return w;
}


Context context_in(const fs::path& data_dir, bool game_running) {
  Context ctx;
  ctx.data_dir = data_dir;
  ctx.files = &system_file_ops();
  ctx.game_running = [game_running] { return game_running; };
  return ctx;
}

}  // namespace kestrom::soundpacks::test

namespace kestrom::soundpacks::test {

bool FaultyOps::trips(Kind k) {
  if (kind_ != Kind::any && kind_ != k) return false;
  ++seen_;
  // Equality makes the fault fire once: with fail_at_ 3 the third watched call fails and the
  // fourth, perhaps a retry or rollback, succeeds. fired_ stays set until the object goes.
  if (fail_at_ != 0 && seen_ == fail_at_) {
    fired_ = true;
    return true;
  }
  return false;
}

Status FaultyOps::write(const std::filesystem::path& p, std::string_view b) {
  if (trips(Kind::write)) {
    (void)system_file_ops().write(p, b.substr(0, b.size() / 2));
    return fail("No space left on device");
  }
  return system_file_ops().write(p, b);
}

// Temporary and backup files count as writes.
Status FaultyOps::create_new(const std::filesystem::path& p, std::string_view b) {
  if (trips(Kind::write)) {
    (void)system_file_ops().create_new(p, b.substr(0, b.size() / 2));
    return fail("No space left on device");
  }
  return system_file_ops().create_new(p, b);
}

Status FaultyOps::copy(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (trips(Kind::copy)) {
    // The partial copy goes straight to the system operations, so it is not counted as a write of
    // its own.
    if (auto data = system_file_ops().read(a))
      (void)system_file_ops().create_new(b, std::string_view(*data).substr(0, data->size() / 2));
    return fail("No space left on device");
  }
  return system_file_ops().copy(a, b);
}

Status FaultyOps::rename(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (trips(Kind::rename)) return fail("Access is denied");
  return system_file_ops().rename(a, b);
}

}  // namespace kestrom::soundpacks::test
