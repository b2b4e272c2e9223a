#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/process/child_process.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/project.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "studio_fixture.h"
#include "support/temp_dir.h"

namespace kestrom::studio {

namespace fs = std::filesystem;
using kestrom::test::TempDir;

namespace {

struct CliRun {
  int code = -1;
  std::string out;
};

CliRun program(std::string_view name, const std::vector<std::string>& args) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  // The sound-pack tool sees no running game: no process of the machine is taken for it.
  options.set_env.emplace_back("KESTROM_GAME_PIDS", "");
  auto child = platform::spawn_child(kestrom::test::program_path(name), args, options);
  EXPECT_TRUE(child);
  if (!child) return {};
  CliRun r;
  while (auto line = (*child)->read_stdout_line(std::chrono::seconds(60))) r.out += *line + "\n";
  r.code = (*child)->wait(std::chrono::seconds(60)).value_or(-1);
  return r;
}
CliRun cli(const std::vector<std::string>& args) { return program("studio_cli", args); }

std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = *soundpacks::file_sha256_hex(e.path());
  return out;
}

struct Bed {
  TempDir tmp;
  std::vector<test::StockEvent> events = test::stock_events(36, 3, 2000);
  test::StudioGame game = test::make_studio_game(tmp / "Game Blitz", events, {"en", "ru"});
  fs::path project = tmp / "proj";
  fs::path data = tmp / "store";
  fs::path audio = tmp / "phrase.ogg";
  Bed() {
    // Ogg Vorbis from ffmpeg where the build decodes it; a WAV the test writes elsewhere.
    if (!studio_decodes_compressed_audio() ||
        std::system(("ffmpeg -y -v error -f lavfi -i sine=frequency=350:duration=0.8 -c:a libvorbis \"" +
                     audio.string() + "\" >/dev/null 2>&1")
                        .c_str()) != 0) {
      audio = tmp / "phrase.wav";
      std::vector<float> tone(19200);
      for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(i * 0.09));
      const auto wav = wav_write_pcm16(tone);
      kestrom::test::write_text(audio, std::string(wav.begin(), wav.end()));
    }
  }
};

const std::string kEvent = "ingame_voice_notifications_VO_enemy_killed_by_player";

// A TCP listener on 127.0.0.1 that counts the connections made to it.
class Listener {
 public:
  Listener() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    accept();
    thread_ = std::jthread([this] { io_.run(); });
  }
  ~Listener() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // The connections others made so far. A sentinel connection of its own goes last: the
  // listener takes connections in the order they came, so once the sentinel is taken every
  // earlier one is counted.
  int others_so_far() {
    asio::io_context own;
    asio::ip::tcp::socket s(own);
    s.connect({asio::ip::make_address("127.0.0.1"), port()});
    const std::uint16_t mine = s.local_endpoint().port();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mutex_);
        if (std::find(peers_.begin(), peers_.end(), mine) != peers_.end()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(mutex_);
    sentinels_.push_back(mine);
    int others = 0;
    for (auto p : peers_) others += std::find(sentinels_.begin(), sentinels_.end(), p) == sentinels_.end() ? 1 : 0;
    return others;
  }

 private:
  void accept() {
    acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      std::error_code pec;
      const auto peer = socket.remote_endpoint(pec);
      {
        std::lock_guard lock(mutex_);
        peers_.push_back(pec ? 0 : peer.port());
      }
      kept_.push_back(std::move(socket));
      accept();
    });
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<asio::ip::tcp::socket> kept_;  // touched only by the listener's thread
  std::mutex mutex_;
  std::vector<std::uint16_t> peers_, sentinels_;  // guarded by mutex_
  std::jthread thread_;
};

}  // namespace

TEST(StudioCli, NewImportRender) {
  Bed b;
  CliRun r = cli({"new", b.project.string()});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(kestrom::test::read_text(b.project / "project.json"), "{\n  \"pack_name\": \"\",\n  \"events\": {}\n}");
  EXPECT_EQ(cli({"new", b.project.string()}).code, 1);
  r = cli({"import", b.project.string(), b.audio.string(), "--event", kEvent, "--slot", "2"});
  ASSERT_EQ(r.code, 0) << r.out;
  r = cli({"import", b.project.string(), b.audio.string(), "--event", kEvent});
  ASSERT_EQ(r.code, 0) << r.out;
  const StudioProject p = studio_project_load(b.project);
  ASSERT_EQ(p.events.at(kEvent).size(), 2u);
  EXPECT_FALSE(p.events.at(kEvent)[0].meta.target_slot);  // unslotted first
  EXPECT_EQ(p.events.at(kEvent)[1].meta.target_slot, 2u);
  EXPECT_EQ(p.events.at(kEvent)[1].meta.label, "phrase");
  EXPECT_NEAR(static_cast<double>(p.events.at(kEvent)[0].samples.size()), 19200.0, 600.0);

  r = cli({"import", b.project.string(), (b.tmp / "missing.wav").string(), "--event", kEvent});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.starts_with("Read error: ")) << r.out;

  const fs::path w1 = b.tmp / "r1.wav", w2 = b.tmp / "r2.wav";
  ASSERT_EQ(cli({"render", b.project.string(), "--event", kEvent, "--clip", "1", "--out", w1.string()}).code, 0);
  ASSERT_EQ(cli({"render", b.project.string(), "--event", kEvent, "--clip", "1", "--out", w2.string()}).code, 0);
  EXPECT_EQ(test::read_bytes(w1), test::read_bytes(w2));
  EXPECT_GT(test::read_bytes(w1).size(), 44u);
  EXPECT_EQ(cli({"render", b.project.string(), "--event", kEvent, "--clip", "5", "--out", w1.string()}).code, 1);
}

// A clip file whose header says 1 Hz (its 2 MiB of samples would resample to some 50 billion)
// marks that clip alone: the project opens, the other clip renders, an import saves the
// project with the marked clip kept, and render and build refuse the marked clip by name.
TEST(StudioCli, AOneHertzClipIsMarkedAndTheProjectStillOpens) {
  Bed b;
  ASSERT_EQ(cli({"new", b.project.string()}).code, 0);
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", kEvent}).code, 0);
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", kEvent, "--slot", "1"}).code, 0);
  const StudioProject start = studio_project_load(b.project);
  ASSERT_EQ(start.events.at(kEvent).size(), 2u);
  const StudioVariantMeta odd = start.events.at(kEvent)[1].meta;
  std::vector<float> loud(1 << 20, 0.25f);
  auto wav = wav_write_pcm16(loud);
  wav[24] = 1, wav[25] = wav[26] = wav[27] = 0;  // the rate field: 1 Hz
  const std::string odd_bytes(wav.begin(), wav.end());
  kestrom::test::write_text(b.project / "clips" / odd.wav_file, odd_bytes);
  const std::string named = "\"phrase\" (clips/" + odd.wav_file + ", 1 Hz)";

  const fs::path out = b.tmp / "r.wav";
  CliRun r = cli({"render", b.project.string(), "--event", kEvent, "--clip", "1", "--out", out.string()});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out, "Clip cannot be used: its file's sample rate is outside 8000\u2013192000 Hz \u2014 " + named +
                       ". Remove it (\u00D7 Remove clip) or load its audio again.\n");
  EXPECT_FALSE(fs::exists(out));
  r = cli({"render", b.project.string(), "--event", kEvent, "--clip", "1", "--out", out.string(), "--lang", "2"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.starts_with("\u041a\u043b\u0438\u043f")) << r.out;  // "Клип"
  EXPECT_NE(r.out.find("\"phrase\" (clips/" + odd.wav_file + ", 1 \u0413\u0446)"), std::string::npos) << r.out;
  r = cli({"render", b.project.string(), "--event", kEvent, "--clip", "0", "--out", out.string()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_GT(test::read_bytes(out).size(), 44u);

  r = cli({"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru", "--out",
           (b.tmp / "o.bnk.dvpl").string(), "--data", b.data.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(b.tmp / "o.bnk.dvpl"));

  // An import saves the project: the marked clip's settings stay, its file is untouched.
  r = cli({"import", b.project.string(), b.audio.string(), "--event", "ev_other"});
  ASSERT_EQ(r.code, 0) << r.out;
  const StudioProject end = studio_project_load(b.project);
  ASSERT_EQ(end.events.at(kEvent).size(), 2u);
  EXPECT_EQ(end.events.at(kEvent)[1].meta, odd);
  EXPECT_TRUE(end.events.at(kEvent)[1].problem);
  EXPECT_TRUE(end.events.contains("ev_other"));
  EXPECT_EQ(kestrom::test::read_text(b.project / "clips" / odd.wav_file), odd_bytes);
}

TEST(StudioCli, BuildFailuresLeaveNoFileAndTouchNothing) {
  Bed b;
  ASSERT_EQ(cli({"new", b.project.string()}).code, 0);
  const fs::path out = b.tmp / "out.bnk.dvpl";
  const auto before_game = tree(b.game.folder);
  const auto before_project = tree(b.project);
  struct Row {
    std::vector<std::string> extra;
    std::string message;
  } rows[] = {
      // "no clips" comes before the missing sound folder.
      {{"--client", (b.tmp / "nowhere").string(), "--target", "ru"}, "Add at least one clip to an event before building.\n"},
      {{"--client", (b.tmp / "nowhere").string(), "--target", "ru", "--lang", "2"},
       "Добавьте хотя бы одну фразу к событию перед сборкой.\n"},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = {"build", b.project.string(), "--out", out.string(), "--data", b.data.string()};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    const CliRun run = cli(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, r.message);
    EXPECT_FALSE(fs::exists(out));
  }
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", kEvent}).code, 0);
  const auto with_clip = tree(b.project);
  CliRun run = cli({"build", b.project.string(), "--client", (b.tmp / "nowhere").string(), "--target", "ru", "--out",
                 out.string(), "--data", b.data.string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "WwiseSound folder not found\n");
  run = cli({"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru", "--out", out.string(),
             "--data", (b.tmp / "nonexistent_store").string()});
  // A storage folder without backups is no error.
  EXPECT_EQ(run.code, 0) << run.out;
  fs::remove(out);
  fs::remove(b.game.sound / "SoundbanksInfo.json.dvpl");
  run = cli({"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru", "--out", out.string(),
             "--data", b.data.string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "SoundbanksInfo.json.dvpl not found in selected WoT Blitz client.\n");
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(b.data));
  EXPECT_FALSE(fs::exists(b.tmp / "nonexistent_store"));
  EXPECT_EQ(tree(b.project), with_clip);
  auto game_now = before_game;
  game_now.erase("Data/WwiseSound/SoundbanksInfo.json.dvpl");
  EXPECT_EQ(tree(b.game.folder), game_now);
  (void)before_project;
}

// The user's road: a clip imported, built for the fake game, installed through the sound
// packs' tool, and restored: the game's stock files are exactly as they were.
TEST(StudioCli, ImportBuildInstallRestore) {
  Bed b;
  const auto stock = tree(b.game.folder);
  ASSERT_EQ(cli({"new", b.project.string()}).code, 0);
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", kEvent}).code, 0);
  const fs::path out = b.tmp / "mine.bnk.dvpl";
  const CliRun built = cli({"build", b.project.string(), "--client", b.game.folder.string() + "/", "--target", " RU ",
                         "--out", out.string(), "--data", b.data.string()});
  ASSERT_EQ(built.code, 0) << built.out;
  const test::Bytes bank = test::read_bytes(out);
  EXPECT_FALSE(soundpacks::wwise_bank_check(std::span(bank).first(bank.size() - 20)));
  auto read = test::read_built_bank(bank);
  ASSERT_TRUE(read);
  std::size_t replaced = 0;
  for (const auto& s : read->sounds) replaced += s.plugin == 0x00010001 ? 1 : 0;
  EXPECT_EQ(replaced, 3u);  // the event's three variants
  const auto& killed = b.events[5];
  ASSERT_EQ(killed.name, kEvent);
  EXPECT_TRUE(test::pcm_wem_samples(read->medium(killed.media[0].id)));
  EXPECT_EQ(tree(b.game.folder), stock);

  CliRun in = program("soundpack_tool", {"install", b.game.folder.string(), out.string(), "--voice", "ru", "--data", b.data.string()});
  ASSERT_EQ(in.code, 0) << in.out;
  EXPECT_EQ(test::read_bytes(b.game.sound / "ru" / "voiceover_crew.bnk.dvpl"), bank);
  // Built again with the pack installed: the same bank, from the backup of the stock bank.
  const fs::path again = b.tmp / "again.bnk.dvpl";
  ASSERT_EQ(cli({"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru", "--out",
                 again.string(), "--data", b.data.string()})
                .code,
            0);
  EXPECT_EQ(test::read_bytes(again), bank);
  CliRun re = program("soundpack_tool", {"restore", b.game.folder.string(), "--data", b.data.string()});
  ASSERT_EQ(re.code, 0) << re.out;
  EXPECT_EQ(tree(b.game.folder), stock);
}

// Hostile inputs through the real tool: files that change channels mid-stream, playlists and
// manifests posing as audio that name a listener on this machine, a project with a number
// beyond float range, clips whose file name is empty or ".", and an index that is a folder.
// The tool never dies on a signal, the listener hears nothing, and every clip the project held
// is still in project.json.
TEST(StudioCli, HostileInputsNeverKillTheToolNorReachOut) {
  Bed b;
  Listener listener;
  const std::string at = "127.0.0.1:" + std::to_string(listener.port());
  const bool have_ffmpeg = studio_decodes_compressed_audio() &&
                           std::system("ffmpeg -version >/dev/null 2>&1") == 0;
  auto ffmpeg = [&](const std::string& args, const fs::path& out) {
    return std::system(("ffmpeg -y -v error " + args + " \"" + out.string() + "\" >/dev/null 2>&1").c_str()) == 0;
  };
  auto joined = [&](const std::string& name, const std::string& ext, const std::string& codec) {
    const fs::path first = b.tmp / ("st." + ext), second = b.tmp / ("mo." + ext);
    EXPECT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:duration=1 -ac 2 " + codec, first));
    EXPECT_TRUE(ffmpeg("-f lavfi -i sine=frequency=660:duration=1 -ac 1 " + codec, second));
    kestrom::test::write_text(b.tmp / name, kestrom::test::read_text(first) + kestrom::test::read_text(second));
    return b.tmp / name;
  };
  auto text_file = [&](const std::string& name, const std::string& body) {
    kestrom::test::write_text(b.tmp / name, body);
    return b.tmp / name;
  };

  // Files posing as audio go into a project of their own, so that each reaches the decoder.
  const fs::path clean = b.tmp / "clean";
  ASSERT_EQ(cli({"new", clean.string()}).code, 0);
  // The project: one clip whose gain was typed beyond float range, one whose file name is
  // empty and one ".", beside an ordinary one.
  ASSERT_EQ(cli({"new", b.project.string()}).code, 0);
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", kEvent}).code, 0);
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", "ev_empty_name"}).code, 0);
  ASSERT_EQ(cli({"import", b.project.string(), b.audio.string(), "--event", "ev_dot_name"}).code, 0);
  StudioProject start = studio_project_load(b.project);
  ASSERT_EQ(start.events.size(), 3u);
  std::string text = kestrom::test::read_text(b.project / "project.json");
  const std::string kept_id = start.events.at(kEvent)[0].meta.id;
  auto replace = [&](const std::string& from, const std::string& to, std::size_t after = 0) {
    const auto pos = text.find(from, after);
    ASSERT_NE(pos, std::string::npos) << from;
    text.replace(pos, from.size(), to);
  };
  replace("\"gain_db\": 0.0", "\"gain_db\": 1e39", text.find("\"" + kept_id + "\""));
  replace("\"wav_file\": \"" + start.events.at("ev_empty_name")[0].meta.wav_file + "\"", "\"wav_file\": \"\"");
  replace("\"wav_file\": \"" + start.events.at("ev_dot_name")[0].meta.wav_file + "\"", "\"wav_file\": \".\"");
  kestrom::test::write_text(b.project / "project.json", text);

  struct Row {
    std::string name;
    std::function<std::vector<std::string>()> args;
  };
  // A text file posing as audio, imported into the clean project.
  auto poser = [&](std::string name, std::string body) {
    return [&, name, body] {
      return std::vector<std::string>{"import", clean.string(), text_file(name, body).string(), "--event", kEvent};
    };
  };
  const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nhttp://" + at + "/audio.m3u8\n";
  std::vector<Row> rows = {
      {"HLS manifest saved as .mp3",
       poser("manifest.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\nhttp://" + at +
                                 "/seg0.mp3\n#EXT-X-ENDLIST\n")},
      {"HLS master playlist saved as .mp3", poser("master.mp3", master)},
      {"HLS master playlist with no extension", poser("master", master)},
      {"HLS master playlist under its own extension", poser("master.m3u8", master)},
      {"m3u playlist with no extension",
       poser("playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\nhttp://" + at + "/a.mp3\n")},
      {"concat list saved as .mp3", poser("concat.mp3", "ffconcat version 1.0\nfile 'http://" + at + "/a.mp3'\n")},
      {"DASH manifest saved as .mp3",
       poser("dash.mp3", "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
                         "mediaPresentationDuration=\"PT2S\"><Period><AdaptationSet mimeType=\"audio/mp4\"><Representation "
                         "id=\"a\" bandwidth=\"64000\"><BaseURL>http://" +
                             at + "/a.m4a</BaseURL></Representation></AdaptationSet></Period></MPD>\n")},
      {"render of the clip beyond float range",
       [&] {
         return std::vector<std::string>{"render", b.project.string(), "--event", kEvent, "--clip", "0", "--out",
                                         (b.tmp / "r.wav").string()};
       }},
      {"build with an index that is a folder",
       [&] {
         fs::remove(b.game.sound / "SoundbanksInfo.json.dvpl");
         fs::create_directories(b.game.sound / "SoundbanksInfo.json.dvpl");
         return std::vector<std::string>{"build", b.project.string(), "--client", b.game.folder.string(), "--target", "ru",
                                         "--out", (b.tmp / "o.bnk.dvpl").string(), "--data", b.data.string()};
       }},
      // Two imports into the project with the number beyond range: the first one saves it.
      {"first import into the damaged project",
       [&] { return std::vector<std::string>{"import", b.project.string(), b.audio.string(), "--event", kEvent}; }},
      {"second import into the damaged project",
       [&] { return std::vector<std::string>{"import", b.project.string(), b.audio.string(), "--event", "ev_second"}; }},
  };
  if (have_ffmpeg) {
    rows.push_back({"chained Ogg, stereo then mono", [&] {
                      return std::vector<std::string>{"import", clean.string(),
                                                      joined("chained.ogg", "ogg", "-c:a libvorbis").string(), "--event",
                                                      "ev_chained"};
                    }});
    rows.push_back({"joined MP3s, stereo then mono", [&] {
                      return std::vector<std::string>{"import", clean.string(), joined("joined.mp3", "mp3", "").string(),
                                                      "--event", "ev_joined"};
                    }});
  }
  for (const auto& r : rows) {
    const CliRun run = cli(r.args());
    EXPECT_TRUE(run.code == 0 || run.code == 1) << r.name << ": exit " << run.code << "\n" << run.out;
    EXPECT_FALSE(run.out.empty()) << r.name << ": no message";
  }
  EXPECT_EQ(listener.others_so_far(), 0) << "a file made the tool connect to " << at;

  // Every clip whose sound is there is still in the project; the two without a sound file
  // are dropped as before, and the gain is the field's highest.
  const StudioProject end = studio_project_load(b.project);
  const std::string saved = kestrom::test::read_text(b.project / "project.json");
  EXPECT_EQ(saved.find("\"gain_db\": null"), std::string::npos);
  ASSERT_TRUE(end.events.contains(kEvent));
  ASSERT_EQ(end.events.at(kEvent).size(), 2u);
  EXPECT_EQ(end.events.at(kEvent)[0].meta.id, kept_id);
  EXPECT_EQ(end.events.at(kEvent)[0].meta.gain_db, 12.0f);
  EXPECT_TRUE(end.events.contains("ev_second"));
  const StudioProject files = studio_project_load(clean);
  EXPECT_EQ(files.events.size(), have_ffmpeg ? 2u : 0u);  // the two real files, none of the posers
  if (have_ffmpeg) {
    EXPECT_TRUE(files.events.contains("ev_chained"));
    EXPECT_TRUE(files.events.contains("ev_joined"));
  }
  EXPECT_FALSE(fs::exists(b.project / "project.json.bad"));  // it could be read, so nothing was set aside
}

}  // namespace kestrom::studio
