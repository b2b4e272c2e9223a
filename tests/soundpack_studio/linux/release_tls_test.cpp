// The tool's download and the cloud speech request over TLS: the real host names mapped to
// stand-ins on 127.0.0.1 (test CA, test build only).
#include <httplib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "common/formats/base64.h"
#include "net/http_client.h"
#include "platform/process/child_process.h"
#include "platform/files/paths.h"
#include "platform/process/tool_names.h"
#include "runtime/runtime.h"
#include "soundpack_studio/audio/audio.h"
#include "soundpack_studio/import/speech.h"
#include "soundpack_studio/import/yt_dlp_tool.h"
#include "scoped_env.h"
#include "soundpacks/digest.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace kestrom::studio {
namespace {

namespace fs = std::filesystem;
using kestrom::test::TempDir;
using namespace std::chrono_literals;
const UiLanguage EN = UiLanguage::english;

// One request as the server received it, with the port cut from the host. The tests read these
// copies after the download or speech call has returned, to check which hosts were asked and what
// was sent to them.
struct Seen {
  std::string method, host, path, body;
  httplib::Headers headers;
};

// One TLS server answering for every mapped host, the answer chosen by the test.
class StandInSites {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // The steps depend on each other: the port is known only after the bind, the listening thread
  // needs the bound socket, and the host map needs the port. The wait for is_running() means that
  // no test can connect before the server accepts. The handler captures `this`, so the object must
  // stay where it was built; the fixtures hold it by unique_ptr.
  explicit StandInSites(const TempDir& certs)
      : server_((certs / "srv.pem").string().c_str(), (certs / "srv.key").string().c_str()) {
    auto any = [this](const httplib::Request& req, httplib::Response& res) {
      Handler h;
      {
        // The lock covers the record and the copy of the handler, not the handler's run. httplib
        // answers on its own threads while the test thread may call on() or seen().
        std::lock_guard lock(mutex_);
        std::string host = req.get_header_value("Host");
        // A Host of "github.com:443" is recorded as "github.com". Without a colon find() gives
        // npos, and substr then keeps the whole text.
        host = host.substr(0, host.find(':'));
        seen_.push_back({req.method, host, req.path, req.body, req.headers});
        h = handler_;
      }
      // Until the first on() there is no handler, and calling an empty std::function would throw.
      // The request is recorded all the same.
      if (h) h(req, res);
    };
    // httplib takes the pattern as a regular expression, so this one route receives each GET path
    // and the handler does its own dispatch, including the 404s.
    server_.Get(".*", any);
    server_.Post(".*", any);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(5ms);
    net::set_test_ca_bundle_for_test(certs / "ca.pem");
    std::vector<std::string> map;
    for (const char* host : kHosts) map.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port_));
    net::set_test_connect_to_for_test(map);
    // Proxy settings of the machine running the tests would otherwise decide where the requests
    // go. This hook, like the two before it, is global to the process, so two of these servers
    // must not be alive at once.
    net::set_system_proxy_lookup_for_test([](std::string_view) { return std::optional<std::string>(""); });
  }
  // stop() makes listen_after_bind() return, which lets the join finish; destroying a thread that
  // is still joinable would end the process. The global hooks are cleared last, when no request is
  // being served any more.
  ~StandInSites() {
    server_.stop();
    thread_.join();
    net::set_test_connect_to_for_test({});
    net::set_test_ca_bundle_for_test({});
    net::set_system_proxy_lookup_for_test({});
  }
  // Swapping the handler and clearing the record under one lock ties seen() to the current case:
  // in the tests that loop over modes, requests of the previous pass do not show up.
  void on(Handler h) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(h);
    seen_.clear();
  }
  // Returns a copy, so the caller can walk it without the lock while the server may still be
  // adding requests.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Both the connection map and the certificate names are built from this list, so a host added
  // here is covered by both. The last one is mapped as well, so that following a redirect to it
  // would reach this server and be recorded instead of failing in name lookup.
  static constexpr const char* kHosts[] = {"github.com", "objects.githubusercontent.com",
                                           "generativelanguage.googleapis.com", "evil.example"};

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  Handler handler_;
  std::vector<Seen> seen_;
};

// Builds the certificate's alternative names,
// "DNS:github.com,DNS:objects.githubusercontent.com,...". The comma goes in front of each name but
// the first, which is found by `s` still being empty.
std::string sans() {
  std::string s;
  for (const char* h : StandInSites::kHosts) s += std::string(s.empty() ? "" : ",") + "DNS:" + h;
  return s;
}

// A signing key of the test's own in a private gpg home; the program is told to trust it.
class TestSigner {
 public:
  // The folder is closed to other users before gpg first runs, since gpg complains about a home
  // that others can open. The key is made before the export, which would otherwise have nothing to
  // print.
  TestSigner() {
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
    run({"--quick-gen-key", "Kestrom release test <release@kestrom.invalid>", "rsa2048", "sign", "never"});
    armored_key = run({"--armor", "--export"});
  }
  // Makes a detached binary signature over exactly these bytes. The signer lives for the whole
  // suite and the file names repeat, so the old doc.sig is removed first: in batch mode gpg
  // refuses to overwrite an existing output file.
  std::string sign(const std::string& bytes) {
    kestrom::test::write_text(home / "doc", bytes);
    std::filesystem::remove(home / "doc.sig");
    run({"--digest-algo", "SHA512", "--detach-sign", "-o", (home / "doc.sig").string(), (home / "doc").string()});
    return kestrom::test::read_text(home / "doc.sig");
  }
  std::string armored_key;

 private:
  // Runs gpg once and returns its standard output, each line ended with "\n" again. Batch mode and
  // the loopback passphrase keep it from waiting for a person. A nonzero exit marks the test as
  // failed but still returns what was read.
  std::string run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase", ""});
    platform::ChildOptions options;
    options.capture_stdout = true;
    // Points gpg at the private home, so the keyring of the user running the tests is neither read
    // nor changed.
    options.set_env = {{"GNUPGHOME", home.path().string()}};
    auto child = platform::spawn_child("/usr/bin/gpg", args, options);
    EXPECT_TRUE(child);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so the null child needs its own return before it is dereferenced.
    if (!child) return {};
    std::string out;
    while (auto line = (*child)->read_stdout_line(60s)) out += *line + "\n";
    EXPECT_EQ((*child)->wait(60s), 0);
    return out;
  }
  TempDir home;
};

// Each test gets fresh certificates, a fresh server and its own data folder, while the signing key
// is shared by the suite. A test calls serve() to choose the release, runs the download, then
// looks at the result, at the tools folder and at the recorded requests.
class ReleaseSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RSA key generation is slow, so it happens once for the suite. The program's release key is
    // replaced here for all tests; a test that changes it has to set it back.
    signer = new TestSigner();
    set_yt_dlp_release_key_for_test(signer->armored_key);
  }
  static void TearDownTestSuite() {
    set_yt_dlp_release_key_for_test({});
    delete signer;
  }
  void SetUp() override {
    // The certificate files must exist before the server is built, because its constructor loads
    // them.
    kestrom::test::make_test_certs(certs, sans());
    sites = std::make_unique<StandInSites>(certs);
    // Moves the program's data folder into this test's own, so an installed tool of one test is
    // not found by the next.
    env.data_folder(data.path());
  }
  void TearDown() override { sites.reset(); }
  // The release: a checksum list and the tool, served as the mode says.
  enum class Mode { length, chunked, cdn_redirect, foreign_redirect, plain_redirect, tool_500, unsigned_list,
                    changed_list };
  // Signs the list and installs a handler for the list, its signature and the tool. The mode
  // changes one of these at a time, so a refusal can be laid to that one difference.
  void serve(std::string list, std::string tool, Mode mode) {
    const std::string asset(platform::yt_dlp_release_asset());
    const std::string sig = signer->sign(list);
    // Changed after signing: the served list still has the right digest for the tool, but one
    // extra newline makes the signature no longer match its bytes.
    if (mode == Mode::changed_list) list += "\n";
    // Captures by value, because the handler runs on server threads long after serve() and its
    // arguments are gone.
    sites->on([=](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS") {
        res.set_content(list, "text/plain");
      } else if (req.path == "/yt-dlp/yt-dlp/releases/latest/download/SHA2-256SUMS.sig") {
        // The list itself is still served with 200; only its signature is absent, so the refusal
        // has to come from the missing signature.
        if (mode == Mode::unsigned_list) {
          res.status = 404;
        } else {
          res.set_content(sig, "application/octet-stream");
        }
      } else if (req.path == "/yt-dlp/yt-dlp/releases/latest/download/" + asset) {
        switch (mode) {
          case Mode::length:
          case Mode::unsigned_list:
          case Mode::changed_list: res.set_content(tool, "application/octet-stream"); break;
          case Mode::chunked:
            // Sends the body without a Content-Length. A tool of 1,200,000 bytes goes out as four
            // pieces of 262,144 and a last one of 151,424; done() after that piece ends the body,
            // and without it the client would wait for more.
            res.set_chunked_content_provider("application/octet-stream", [tool](std::size_t off, httplib::DataSink& sink) {
              const std::size_t n = std::min<std::size_t>(256 * 1024, tool.size() - off);
              sink.write(tool.data() + off, n);
              if (off + n == tool.size()) sink.done();
              return true;
            });
            break;
          case Mode::cdn_redirect:
            // The query does not count when the next request is matched: httplib puts only the
            // part before "?" in req.path.
            res.set_redirect("https://objects.githubusercontent.com/assets/" + asset + "?sig=x", 302);
            break;
          // The target would answer with the correct tool, as the branch for "/" + asset below
          // shows, so a matching checksum is not enough here: the redirect itself has to be
          // refused.
          case Mode::foreign_redirect: res.set_redirect("https://evil.example/" + asset, 302); break;
          // The host is the permitted one and only the scheme is plain http, so this case fails on
          // the scheme alone.
          case Mode::plain_redirect: res.set_redirect("http://github.com/x/" + asset, 302); break;
          case Mode::tool_500: res.status = 500; break;
        }
      } else if (req.path == "/assets/" + asset || req.path == "/" + asset) {
        res.set_content(tool, "application/octet-stream");
      } else {
        res.status = 404;
      }
    });
  }
  // With the error code given, a folder that does not exist yields an empty list instead of an
  // exception. The tests rely on this, since a refused download may not have created it.
  std::vector<fs::path> tools_folder() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(studio_tools_dir(), ec)) out.push_back(e.path().filename());
    return out;
  }
  std::string asset() const { return std::string(platform::yt_dlp_release_asset()); }
  TempDir certs;
  TempDir data;
  std::unique_ptr<StandInSites> sites;
  StudioJobStatus status;
  test::ScopedEnv env;
  // Static because SetUpTestSuite() is static and runs before any fixture object exists.
  static TestSigner* signer;
};
TestSigner* ReleaseSite::signer = nullptr;

// Repeatable content of any length, starting 0, 16, 32, 49. Two tools of different size share
// their beginning but have different digests.
std::string tool_bytes(std::size_t n) {
  std::string t(n, '\0');
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>((i * 131) >> 3);
  return t;
}

// The cast to unsigned char is needed because toupper() is undefined for negative values other
// than EOF.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(ReleaseSite, VerifiedToolIsInstalledWithOrWithoutALength) {
  const std::string tool = tool_bytes(1'200'000);
  // The list is awkward on purpose: another file's entry comes first, the wanted digest is in
  // capitals, and " *" stands before the name where the other tests have two spaces. The reader
  // must pick the line by its file name and compare digests without regard to case.
  const std::string list = std::string(64, 'a') + "  yt-dlp.tar.gz\n" + upper(soundpacks::sha256_hex(tool)) + " *" +
                           asset() + "\n";
  // The passes share one data folder, so the second and third also show that a download replaces a
  // tool already installed.
  for (Mode mode : {Mode::length, Mode::chunked, Mode::cdn_redirect}) {
    serve(list, tool, mode);
    auto got = yt_dlp_download(status, EN);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, tool.size());
    EXPECT_EQ(kestrom::test::read_text(yt_dlp_exe_path()), tool);
    EXPECT_TRUE(yt_dlp_is_installed());
    // Success leaves the shared status at full progress with no text.
    EXPECT_EQ(status.read(i18n::UiLanguage::english), (std::pair<float, std::string>{1.0F, ""}));
    auto seen = sites->seen();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].headers.find("User-Agent")->second, "KestromOverlay/1.4.5");
    EXPECT_EQ(seen[0].host, "github.com");
    // The temporary file was renamed into place: nothing else is left.
    EXPECT_EQ(tools_folder(), std::vector<fs::path>{"yt-dlp.exe"});
  }
}

TEST_F(ReleaseSite, BadDownloadsAreRefusedAndLeaveNoToolFile) {
  const std::string tool = tool_bytes(1'200'000);
  const std::string good = soundpacks::sha256_hex(tool) + "  " + asset() + "\n";
  // The digest in the list matches these 999,999 bytes, so only the size check can refuse them.
  // Tools of 1,100,000 bytes are accepted in other tests.
  const std::string small = tool_bytes(999'999);
  struct Case {
    std::string list, tool;
    Mode mode;
    std::string message;
  };
  // The short tool comes both with and without an announced length, because the size must be
  // checked on what arrives as well as on the header. In the rows using `good` the list matches
  // the tool, so the fault lies in the transfer or the signature.
  const std::vector<Case> cases = {
      {std::string(64, 'b') + "  " + asset() + "\n", tool, Mode::length,
       asset() + " SHA-256 checksum mismatch — file rejected."},
      {soundpacks::sha256_hex(small) + "  " + asset() + "\n", small, Mode::length,
       "Unexpected " + asset() + " file size"},
      {soundpacks::sha256_hex(small) + "  " + asset() + "\n", small, Mode::chunked,
       "Unexpected " + asset() + " file size"},
      {std::string(64, 'c') + "  yt-dlp_other\n", tool, Mode::length,
       "SHA-256 entry for " + asset() + " not found"},
      {good, tool, Mode::foreign_redirect, "GitHub redirect refused: disallowed redirect target"},
      {good, tool, Mode::plain_redirect, "GitHub redirect refused: disallowed redirect target"},
      {good, tool, Mode::tool_500, "Download HTTP 500"},
      {good, tool, Mode::unsigned_list, "The yt-dlp checksum list is not signed by the release key — download refused."},
      {good, tool, Mode::changed_list, "The yt-dlp checksum list is not signed by the release key — download refused."},
  };
  for (const auto& c : cases) {
    serve(c.list, c.tool, c.mode);
    auto got = yt_dlp_download(status, EN);
    ASSERT_FALSE(got) << c.message;
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_FALSE(yt_dlp_exe_exists()) << c.message;
    // Stricter than the check before it: a leftover partial file under another name would also
    // fail here.
    EXPECT_TRUE(tools_folder().empty()) << c.message;
    for (const auto& s : sites->seen()) EXPECT_NE(s.host, "evil.example");  // never asked
  }
}

TEST_F(ReleaseSite, ListSignedByAnotherKeyThanTheReleasesIsRefused) {
  const std::string tool = tool_bytes(1'100'000);
  serve(soundpacks::sha256_hex(tool) + "  " + asset() + "\n", tool, Mode::length);
  set_yt_dlp_release_key_for_test({});  // the pinned release key again: the test key's signature is not its
  auto got = yt_dlp_download(status, UiLanguage::russian);
  // Put back before the first ASSERT, which returns from the test when it fails and would leave
  // the pinned key in place for the rest of the suite.
  set_yt_dlp_release_key_for_test(signer->armored_key);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Список контрольных сумм yt-dlp не подписан ключом выпусков — загрузка отклонена.");
  EXPECT_FALSE(yt_dlp_exe_exists());
}

TEST_F(ReleaseSite, OversizedBodyStopsDuringTheTransfer) {
  // One byte over the limit, with a matching digest and no Content-Length: the client can notice
  // the excess only by counting the bytes as they come.
  const std::string tool = tool_bytes(kYtDlpMaxBytes + 1);
  serve(soundpacks::sha256_hex(tool) + "  " + asset() + "\n", tool, Mode::chunked);
  auto got = yt_dlp_download(status, EN);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Unexpected " + asset() + " file size");
  EXPECT_FALSE(yt_dlp_exe_exists());
}

TEST_F(ReleaseSite, MissingListAndNoServerGiveTheirMessages) {
  sites->on([](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  EXPECT_EQ(yt_dlp_download(status, EN).error().message, "GitHub HTTP 404");
  sites.reset();  // nothing listens any more
  EXPECT_EQ(yt_dlp_download(status, UiLanguage::ukrainian).error().message,
            "Не вдалося підключитися до GitHub для завантаження модуля.");
}

TEST_F(ReleaseSite, TaskOnTheRuntimeReportsOnce) {
  const std::string tool = tool_bytes(1'100'000);
  serve(soundpacks::sha256_hex(tool) + "  " + asset() + "\n", tool, Mode::length);
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  std::promise<Result<std::uint64_t>> done;
  // Shared ownership, because the task works on the runtime after the call that started it has
  // returned.
  auto st = std::make_shared<StudioJobStatus>();
  // A second report would make set_value() throw, as a promise takes one value only.
  yt_dlp_download_task((*rt)->handle(), st, EN, [&](Result<std::uint64_t> r) { done.set_value(std::move(r)); });
  auto f = done.get_future();
  // The limited wait turns a task that never reports into a failed test instead of a hang.
  ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  auto r = f.get();
  ASSERT_TRUE(r);
  // 1,100,000 / 1,048,576 = 1.049, shown as 1.0: the text counts in units of 1024 x 1024 bytes.
  EXPECT_EQ(yt_dlp_installed_text(*r, EN), "✓ yt-dlp module installed (1.0 MB, SHA-256 verified)!");
}

// --- the cloud speech service ---

std::string pcm_base64(std::size_t samples, std::uint32_t rate) {
  // Builds a 330 Hz tone as 16-bit mono PCM, two bytes a sample, so 2400 samples become 4800 bytes
  // before the base64 step. The peak of 12000 stays well inside the 16-bit range.
  std::string bytes;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto v = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * std::numbers::pi * 330.0 * double(i) / rate)));
    // Low byte first: -2 is 0xFFFE and is stored as FE FF. The mask keeps the sign bits of a
    // negative value out of the byte.
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  }
  return base64_encode(bytes);
}

// Uses the same server and certificates as the release tests, but each test gives one fixed answer
// through answer(). No data folder is set up, since the samples come back in memory.
class SpeechService : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrom::test::make_test_certs(certs, sans());
    sites = std::make_unique<StandInSites>(certs);
  }
  void answer(int status, std::string body) {
    sites->on([status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // Key, phrase, voice and style carry stray spaces on purpose; the tests expect them trimmed in
  // the header and the body.
  GeminiTtsRequest request() { return {"  sk-test-key-123 ", "  Hello there ", "gemini-2.5-pro-tts", " Kore ", " Cheerful "}; }
  TempDir certs;
  TempDir tmp;
  std::unique_ptr<StandInSites> sites;
};

TEST_F(SpeechService, RequestCarriesTheKeyHeaderAndExactBodyAndPcmComesBack) {
  // The first part holds only text, so the reader has to go on to the part with inlineData. The
  // rate stands among the parameters of the mimeType.
  answer(200, R"({"candidates":[{"content":{"parts":[{"text":"here"},{"inlineData":{"mimeType":)"
              R"("audio/L16;codec=pcm;rate=16000","data":")" + pcm_base64(16000, 16000) + R"("}}]}}]})");
  auto got = gemini_tts_synthesize(request(), EN);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_NEAR(double(got->size()), 24000.0, 2.0);  // one second, resampled from 16 kHz
  auto seen = sites->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].host, "generativelanguage.googleapis.com");
  EXPECT_EQ(seen[0].path, "/v1beta/models/gemini-3.8-flash-tts:generateContent");
  EXPECT_EQ(seen[0].headers.find("x-goog-api-key")->second, "sk-test-key-123");
  EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/json");
  // Compared as whole text, so a change in key order or spacing fails too. The style is put before
  // the phrase: " Cheerful " and "  Hello there " become "Cheerful: Hello there".
  EXPECT_EQ(seen[0].body,
            R"({"contents":[{"parts":[{"text":"Cheerful: Hello there"}]}],"generationConfig":{"responseModalities":)"
            R"(["AUDIO"],"speechConfig":{"voiceConfig":{"prebuiltVoiceConfig":{"voiceName":"Kore"}}}}})");
}

TEST_F(SpeechService, Mp3AnswerIsDecoded) {
  if (!studio_decodes_compressed_audio()) GTEST_SKIP() << "this build decodes WAV only";
  const fs::path mp3 = tmp / "a.mp3";
  platform::ChildOptions quiet;
  // Both outputs are captured to keep the test log quiet. The standard output is then read to its
  // end before wait(), as a child can block on a full pipe.
  quiet.capture_stdout = true;
  quiet.capture_stderr = true;
  auto ff = platform::spawn_child("/usr/bin/ffmpeg", {"-v", "quiet", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                                                      "-ar", "24000", "-ac", "1", mp3.string()}, quiet);
  ASSERT_TRUE(ff);
  while (!(*ff)->stdout_ended()) (*ff)->read_stdout_line(1s);
  ASSERT_EQ((*ff)->wait(30s), 0);
  answer(200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"mimeType":"audio/mpeg","data":")" +
                  base64_encode(kestrom::test::read_text(mp3)) + R"("}}]}}]})");
  auto got = gemini_tts_synthesize(request(), EN);
  ASSERT_TRUE(got) << got.error().message;
  // Half a second at 24 kHz is 12,000 samples. The margin of 1200, or 50 ms, allows for the
  // padding that MP3 encoding adds at the ends.
  EXPECT_NEAR(double(got->size()), 12000.0, 1200.0);
}

TEST_F(SpeechService, ErrorsAndEmptyAnswersGiveTheirMessagesAndNeverTheKey) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The rows go from outside in: an HTTP error with a JSON message, one that repeats the key, one
  // whose body is not JSON, then 200 answers that break off at a deeper level each time. "parts"
  // as an object instead of an array counts as no candidate.
  const std::vector<Case> cases = {
      {403, R"({"error":{"code":403,"message":"API key not valid. Please pass a valid API key."}})",
       "Gemini (403): API key not valid. Please pass a valid API key."},
      {400, R"({"error":{"message":"bad key sk-test-key-123 given"}})", "Gemini (400): bad key *** given"},
      {500, "upstream broke", "Gemini (500): HTTP 500"},
      {200, "{not json", ""},  // the parser's message, checked by its prefix below
      {200, R"({"candidates":[]})", "Gemini returned no audio candidate"},
      {200, R"({"candidates":[{"content":{"parts":{}}}]})", "Gemini returned no audio candidate"},
      {200, R"({"candidates":[{"content":{"parts":[{"text":"I cannot"}]}}]})",
       "Gemini returned no audio data. Try adjusting the phrase or prompt."},
      {200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":""}}]}}]})", "Gemini returned empty audio"},
  };
  for (const auto& c : cases) {
    answer(c.status, c.body);
    auto got = gemini_tts_synthesize(request(), EN);
    ASSERT_FALSE(got) << c.body;
    if (c.message.empty()) {
      // rfind() with position 0 can match only at the start, so this tests the prefix. The rest is
      // the JSON parser's own wording and is left open.
      EXPECT_EQ(got.error().message.rfind("Gemini JSON parse error: ", 0), 0u) << got.error().message;
    } else {
      EXPECT_EQ(got.error().message, c.message);
    }
    // Checked for each row, though it matters most for the one whose server message quotes the
    // key: there the text must show *** instead.
    EXPECT_EQ(got.error().message.find("sk-test-key-123"), std::string::npos);
  }
  sites.reset();
  EXPECT_EQ(gemini_tts_synthesize(request(), UiLanguage::russian).error().message,
            "Не удалось подключиться к Gemini API.");
}

TEST_F(SpeechService, TaskOnTheRuntimeHandsBackTheSamples) {
  // Already at 24 kHz, so no resampling takes place and the count can be compared exactly, unlike
  // in the 16 kHz test.
  answer(200, R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":")" + pcm_base64(2400, 24000) + R"("}}]}}]})");
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  std::promise<Result<std::vector<float>>> done;
  gemini_tts_task((*rt)->handle(), request(), EN, [&](Result<std::vector<float>> r) { done.set_value(std::move(r)); });
  auto f = done.get_future();
  ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  auto r = f.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 2400u);  // no mimeType: 24 kHz PCM
}

}  // namespace
}  // namespace kestrom::studio
