// The catalogue's web requests against a stand-in server on 127.0.0.1: what is sent, what
// each answer and each fault gives, and what is left in the cache and the game's files.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "common/text/text.h"
#include "fixture.h"
#include "http_standin.h"
#include "net/url_rules.h"
#include "runtime/runtime.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/requests.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks {
namespace {

namespace fs = std::filesystem;
using i18n::UiLanguage;
using kestrom::test::HttpStandIn;
using kestrom::test::StandInReply;
using kestrom::test::StandInRequest;
using Bytes = std::vector<std::uint8_t>;

const UiLanguage EN = UiLanguage::english;

// A stand-in of the maker's server: replies by path, or a fault for every request.
struct Site {
  // `mutex` and `replies` are declared before `server` because its handler uses them: they exist
  // before the first request and are destroyed only after the server is gone.
  std::mutex mutex;
  std::map<std::string, StandInReply> replies;  // by path
  HttpStandIn server{[this](const StandInRequest& r) {
    std::lock_guard lock(mutex);
    // The key is the path alone or, with an action in the query, path?action. A rating is
    // therefore looked up as "/soundpacks/?rate" and the catalogue as "/soundpacks/". A key
    // without a reply gives 404, so a forgotten set() shows up as an HTTP error.
    const std::string key = r.query_value("action").empty() ? r.path : r.path + "?" + r.query_value("action");
    auto it = replies.find(key);
    return it != replies.end() ? it->second : StandInReply::json(404, "not here");
  }};
  CatalogService service;

  Site() {
    // The rules are global to the process: they admit plain http to this server's port only, and
    // the destructor puts the defaults back. Two sites alive at once would share the rules of the
    // later one.
    net::set_url_rules_for_test({{"127.0.0.1"}, "http", server.port()});
    service.endpoints = {server.url("/soundpacks/"), server.url("/assets/logo.png")};
  }
  ~Site() { net::set_url_rules_for_test(net::default_url_rules()); }
  // Replaces an earlier reply for the key. The lock is needed because the server's handler reads
  // the map.
  void set(const std::string& key, StandInReply reply) {
    std::lock_guard lock(mutex);
    replies[key] = std::move(reply);
  }
  // Copies of the requests whose path starts with the prefix. "/soundpacks/" also matches the pack
  // files below it, while "/soundpacks/files/" matches the files alone.
  std::vector<StandInRequest> sent(const std::string& path_prefix = "") const {
    std::vector<StandInRequest> out;
    for (auto& r : server.requests()) {
      if (r.path.starts_with(path_prefix)) out.push_back(r);
    }
    return out;
  }
};

// A reply with the status and body as given. The action turns it into a fault of the connection,
// such as a body cut short or no answer at all.
StandInReply raw(int status, std::string body, StandInReply::Action action = StandInReply::Action::respond) {
  StandInReply r;
  r.status = status;
  r.body = std::move(body);
  r.action = action;
  return r;
}

// Turns a result into text that can be compared. An unexpected success reads "(success)" in the
// failure output, and error() is never called on a success.
std::string message_of(const auto& result) { return result ? std::string("(success)") : result.error().message; }

TEST(CatalogRequest, SendsTheCodesAndKeepsOnlyCheckedPacks) {
  Site site;
  const std::string good = R"({"id":"good","sha256":")" + std::string(64, 'b') + R"(","download_url":")" +
                           site.server.url("/soundpacks/f/good.dvpl") + R"("})";
  // Has the same valid form of checksum as the good pack; its address lies on another host, and
  // that is why it is dropped.
  const std::string off = R"({"id":"off","sha256":")" + std::string(64, 'b') +
                          R"(","download_url":"https://elsewhere.invalid/x"})";
  site.set("/soundpacks/", StandInReply::json(200, R"({"packs":[)" + good + "," + off +
                                                       R"(],"revoked_pack_ids":["x","a..b"],"my_clans":["CL"]})"));
  // The quote in the second code checks that codes are escaped in the JSON that is sent.
  auto got = runtime::block_on(fetch_catalog(site.service, {"Code 1", "c\"2"}, EN));
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->packs.size(), 1u);
  EXPECT_EQ(got->packs[0].id, "good");
  // "a..b" is filtered out and "x" stays: a bad id in the list costs only itself, not the whole
  // catalogue.
  EXPECT_EQ(got->revoked_pack_ids, std::vector<std::string>{"x"});
  EXPECT_EQ(got->my_clans, std::vector<std::string>{"CL"});
  const auto sent = site.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body, R"({"access_codes":["Code 1","c\"2"],"action":"catalog"})");
  EXPECT_EQ(sent[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(sent[0].headers.at("cache-control"), "no-cache");

  (void)runtime::block_on(fetch_catalog(site.service, {}, EN));
  // Without codes the list is still sent, as an empty array.
  EXPECT_EQ(site.sent().back().body, R"({"access_codes":[],"action":"catalog"})");
}

TEST(CatalogRequest, AJobDeliversOnceThenAsksForOneRepaint) {
  Site site;
  site.set("/soundpacks/", raw(500, ""));
  std::vector<std::string> order;
  auto job = fetch_catalog(site.service, {}, EN);
  // The failed result takes the same way as a good one would: it is handed over once, and the
  // repaint follows it. The vector records both the order and the number of calls.
  runtime::block_on(report_once<Result<RemoteCatalogPayload>>(
      std::move(job), [&](Result<RemoteCatalogPayload> r) { order.push_back(message_of(r)); },
      [&] { order.push_back("repaint"); }));
  EXPECT_EQ(order, (std::vector<std::string>{"Catalog HTTP 500", "repaint"}));
}

TEST(CatalogRequest, EachFaultGivesItsMessage) {
  const std::string format = "Invalid voice packs catalog format.";
  const std::string transport = "Failed to load voice packs catalog from server.";
  // A valid reply padded past the body limit: read whole, it would have been accepted.
  std::string oversize = "{}" + std::string(kCatalogBodyLimit, ' ');
  struct Case {
    StandInReply reply;
    std::string message;
  } cases[] = {
      {raw(404, "{}"), "Catalog HTTP 404"},
      {raw(500, "{}"), "Catalog HTTP 500"},
      {raw(503, "<html>busy</html>"), "Catalog HTTP 503"},
      {raw(200, "<html><body>Login</body></html>"), format},
      {raw(200, R"({"packs":[{"id":5}]})"), format},
      {raw(200, R"({"packs":{}})"), format},
      {raw(200, oversize), format},
      {raw(200, R"({"packs":[]})", StandInReply::Action::truncate), format},
      {raw(200, "", StandInReply::Action::close), transport},
      {StandInReply::redirect(302, "https://elsewhere.invalid/soundpacks/"), transport},
  };
  // A new site for each case, so no reply carries over. An error status is reported by number
  // whatever the body says. A 200 with a wrong, oversized or cut body is a format error. A closed
  // connection or a redirect to another host counts as a transport error.
  for (const Case& c : cases) {
    Site site;
    site.set("/soundpacks/", c.reply);
    auto got = runtime::block_on(fetch_catalog(site.service, {}, EN));
    // Names the case by its status and the first 40 characters; the oversized body would otherwise
    // flood the output.
    EXPECT_EQ(message_of(got), c.message) << c.reply.status << " " << c.reply.body.substr(0, 40);
  }
}

TEST(CatalogRequest, MessagesFollowTheLanguageAndABadBaseSendsNothing) {
  Site site;
  site.set("/soundpacks/", raw(200, "nope"));
  EXPECT_EQ(message_of(runtime::block_on(fetch_catalog(site.service, {}, UiLanguage::ukrainian))),
            "Помилка формату каталогу озвучень.");
  EXPECT_EQ(message_of(runtime::block_on(fetch_catalog(site.service, {}, UiLanguage::russian))),
            "Ошибка формата каталога озвучек.");
  const std::size_t before = site.sent().size();
  // A copy that differs only in its base address, so the refusal must come from the URL rules.
  CatalogService off = site.service;
  off.endpoints.base_url = "https://elsewhere.invalid/soundpacks/";
  EXPECT_EQ(message_of(runtime::block_on(fetch_catalog(off, {}, EN))), "Disallowed catalog URL");
  // No new request arrived: the address is checked before anything is sent.
  EXPECT_EQ(site.sent().size(), before);
}

TEST(RateRequest, SendsClampedStarsAndReadsTheReply) {
  Site site;
  // Status 500 together with "ok":true is deliberate: for a rating the body decides, not the
  // status.
  site.set("/soundpacks/?rate", raw(500, R"({"ok":true})"));
  auto zero = runtime::block_on(rate(site.service, "p1", 0, EN));
  ASSERT_TRUE(zero) << zero.error().message;
  EXPECT_EQ(site.sent().back().body, R"({"pack_id":"p1","stars":1})");
  // Numbers missing from the reply are read as zero.
  EXPECT_EQ(zero->avg_rating, 0.0f);
  EXPECT_EQ(zero->rating_count, 0u);
  EXPECT_EQ(zero->my_rating, 0);
  // 4294967297 is 2^32 + 1, and its low 32 bits are 1. 261 is 256 + 5, and its low 8 bits are 5.
  // Large values are cut down, not refused.
  site.set("/soundpacks/?rate", raw(200, R"({"ok":true,"avg_rating":4.5,"rating_count":4294967297,"my_rating":261})"));
  auto nine = runtime::block_on(rate(site.service, "p1", 9, EN));
  EXPECT_EQ(site.sent().back().body, R"({"pack_id":"p1","stars":5})");
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->avg_rating, 4.5f);
  EXPECT_EQ(nine->rating_count, 1u);  // higher bits dropped
  EXPECT_EQ(nine->my_rating, 5);

  struct Case {
    StandInReply reply;
    std::string message;
  } cases[] = {
      {raw(200, R"({"ok":false})"), "Rating failed"},
      {raw(200, R"({"ok":"true"})"), "Rating failed"},
      {raw(403, R"({"ok":false,"error":"Sign in first"})"), "Sign in first"},
      {raw(200, "<html>"), "Bad JSON"},
      {raw(200, "", StandInReply::Action::close), "Server connection error."},
  };
  // Only a boolean true counts as success; the string "true" does not. An error text from the
  // server is shown in place of the general message, and a reply that is not JSON has a message of
  // its own.
  for (const Case& c : cases) {
    site.set("/soundpacks/?rate", c.reply);
    EXPECT_EQ(message_of(runtime::block_on(rate(site.service, "p1", 3, EN))), c.message);
  }
  site.set("/soundpacks/?rate", raw(200, "", StandInReply::Action::close));
  EXPECT_EQ(message_of(runtime::block_on(rate(site.service, "p1", 3, UiLanguage::ukrainian))),
            "Помилка зв'язку із сервером.");
}

TEST(RedeemRequest, SendsTheTrimmedCode) {
  Site site;
  site.set("/soundpacks/?redeem_code", raw(200, R"({"ok":true})"));
  // The trimming covers the space, the tab and the ideographic space U+3000; the case of the
  // letters is kept.
  auto got = runtime::block_on(redeem_code(site.service, " \tAbC-1\u3000", EN));
  ASSERT_TRUE(got);
  EXPECT_EQ(site.sent().back().body, R"({"code":"AbC-1"})");
  // The reply names no code, so the trimmed one that was sent is returned.
  EXPECT_EQ(got->code, "AbC-1");
  EXPECT_EQ(got->title, "");
  site.set("/soundpacks/?redeem_code", raw(200, R"({"ok":true,"code":"ABC-1","title":"Crew"})"));
  got = runtime::block_on(redeem_code(site.service, "abc-1", EN));
  ASSERT_TRUE(got);
  // When the reply does name a code, the server's spelling wins over the one typed.
  EXPECT_EQ(got->code, "ABC-1");
  EXPECT_EQ(got->title, "Crew");
  site.set("/soundpacks/?redeem_code", raw(200, R"({"ok":false})"));
  EXPECT_EQ(message_of(runtime::block_on(redeem_code(site.service, "x", EN))), "Invalid access code");
  site.set("/soundpacks/?redeem_code", raw(200, R"({"ok":false,"error":"Expired"})"));
  EXPECT_EQ(message_of(runtime::block_on(redeem_code(site.service, "x", EN))), "Expired");
}

// A game tree, a data folder and a pack on the stand-in server.
struct InstallBed {
  // Declared first because the game and the data folder lie inside it: it is created before them
  // and removed last.
  kestrom::test::TempDir tmp;
  test::GameTree game = test::make_game(tmp / "Blitz", {"en", "ru", "uk"});
  Context ctx = test::context_in(tmp / "data");
  Site site;
  std::string file = test::as_text(dvpl_wrap_stored(test::voice_bank(7, 400)));
  DownloadInstallJob job;

  InstallBed() {
    job.client = game.client();
    job.pack.id = "crew.pack";
    job.pack.name_en = "Crew";
    // The checksum of the file as served. Tests that want a mismatch overwrite it after
    // construction.
    job.pack.sha256 = sha256_hex(file);
    job.pack.download_url = site.server.url("/soundpacks/files/crew.dvpl");
    job.display_name = "Crew";
    job.language = EN;
    site.set("/soundpacks/files/crew.dvpl", raw(200, file));
    // Without this reply the tracking request would be answered with 404.
    site.set("/soundpacks/?track_download", raw(200, R"({"ok":true})"));
  }
  // Can be called again on the same bed; the cache, the installed state and the recorded requests
  // carry over.
  OperationOutcome run() { return runtime::block_on(download_install(ctx, site.service, job)); }
  std::size_t downloads() const { return site.sent("/soundpacks/files/").size(); }
  // Worked out from the job at each call, so it follows a test that changes the id or the
  // checksum.
  fs::path cache_file() const { return pack_cache_path(ctx, job.pack.id, job.pack.sha256); }
};

TEST(DownloadInstall, DownloadsCachesInstallsAndTracks) {
  InstallBed bed;
  // The dot of "crew.pack" does not reach the file name, and the first 16 digits of the checksum
  // tell versions of a pack apart.
  EXPECT_EQ(bed.cache_file().filename().string(), "crewpack_" + bed.job.pack.sha256.substr(0, 16) + ".bnk.dvpl");
  auto done = bed.run();
  ASSERT_TRUE(done.store) << done.message;
  EXPECT_EQ(done.message, "Voice pack \"Crew\" installed!");
  const auto expected = prepare_custom_bank(test::view(bed.file), EN);
  ASSERT_TRUE(expected);
  for (const char* lang : {"en", "ru", "uk"}) {
    EXPECT_EQ(kestrom::test::read_text(test::container_in(bed.game, lang)), test::as_text(*expected)) << lang;
  }
  // The cache holds the prepared bank, the same bytes the game received, and not the file as
  // downloaded.
  EXPECT_EQ(kestrom::test::read_text(bed.cache_file()), test::as_text(*expected));
  const auto key = client_key(bed.game.folder);
  EXPECT_EQ(done.store->clients.at(key).installed_pack_id, "crew.pack");
  EXPECT_EQ(done.store->clients.at(key).installed_pack_name, "Crew");
  // This prefix takes in the download as well as the tracking, and the tracking must be the last
  // of them: it is sent after the install.
  const auto tracked = bed.site.sent("/soundpacks/");
  ASSERT_FALSE(tracked.empty());
  EXPECT_EQ(tracked.back().query_value("action"), "track_download");
  EXPECT_EQ(tracked.back().body, R"({"pack_id":"crew.pack"})");
  EXPECT_EQ(bed.downloads(), 1u);

  // A reinstall takes the cached copy (which carries its own footer) without downloading.
  auto again = bed.run();
  ASSERT_TRUE(again.store) << again.message;
  EXPECT_EQ(bed.downloads(), 1u);
  // The reinstall added exactly one request, its tracking.
  EXPECT_EQ(bed.site.sent("/soundpacks/").size(), tracked.size() + 1);
}

TEST(DownloadInstall, AFaultChangesNoFile) {
  struct Case {
    std::string name;
    // Runs on a finished bed, so a case changes just the one thing it is about.
    std::function<void(InstallBed&)> setup;
    std::string message;
    bool requested;  // whether the pack file was asked for
  } cases[] = {
      {"404", [](InstallBed& b) { b.site.set("/soundpacks/files/crew.dvpl", raw(404, "gone")); },
       "Download HTTP 404", true},
      {"500", [](InstallBed& b) { b.site.set("/soundpacks/files/crew.dvpl", raw(500, "")); }, "Download HTTP 500",
       true},
      {"checksum", [](InstallBed& b) { b.job.pack.sha256 = std::string(64, 'c'); },
       "Downloaded file checksum mismatch.", true},
      {"html", [](InstallBed& b) {
         b.site.set("/soundpacks/files/crew.dvpl", raw(200, "<html>x</html>"));
         // The checksum is made to fit the HTML page, so it is the bank check and not the checksum
         // that must refuse it. The empty message in this case asks only for some message.
         b.job.pack.sha256 = sha256_hex(std::string("<html>x</html>"));
       }, "", true},
      {"cut", [](InstallBed& b) {
         b.site.set("/soundpacks/files/crew.dvpl", raw(200, b.file, StandInReply::Action::truncate));
       }, "Download interrupted", true},
      {"closed", [](InstallBed& b) {
         b.site.set("/soundpacks/files/crew.dvpl", raw(200, "", StandInReply::Action::close));
       }, "Failed to download voice pack file.", true},
      {"redirect off-site", [](InstallBed& b) {
         b.site.set("/soundpacks/files/crew.dvpl", StandInReply::redirect(302, "https://elsewhere.invalid/x"));
       }, "Failed to download voice pack file.", true},
      {"url", [](InstallBed& b) { b.job.pack.download_url = b.site.server.url("/elsewhere/crew.dvpl"); },
       "Disallowed download URL", false},
      {"url with dots", [](InstallBed& b) { b.job.pack.download_url = b.site.server.url("/soundpacks/../x"); },
       "Disallowed download URL", false},
      {"id", [](InstallBed& b) { b.job.pack.id = "../x"; }, "Disallowed download URL", false},
      {"game running", [](InstallBed& b) { b.ctx.game_running = [] { return true; }; },
       "Please close World of Tanks Blitz before changing voice packs.", false},
  };
  for (const Case& c : cases) {
    InstallBed bed;
    c.setup(bed);
    // Taken after the setup, so that only what the run does can change the hash.
    const auto before = test::hash_tree(bed.game.folder);
    auto done = bed.run();
    EXPECT_FALSE(done.store) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(done.message, c.message) << c.name;
    }
    EXPECT_FALSE(done.message.empty()) << c.name;
    EXPECT_EQ(test::hash_tree(bed.game.folder), before) << c.name;
    // A refused download must not stay in the cache, where the next install would look for it.
    EXPECT_FALSE(fs::exists(bed.cache_file())) << c.name;
    // The state file is not created either, so the pack cannot appear as installed.
    EXPECT_FALSE(fs::exists(bed.tmp / "data" / "state.json")) << c.name;
    // The cases marked false are refused before the pack file is asked for.
    EXPECT_EQ(bed.downloads(), c.requested ? 1u : 0u) << c.name;
    // A failed install is not tracked. The empty() test comes first because back() on an empty
    // vector is undefined.
    EXPECT_TRUE(bed.site.sent("/soundpacks/").empty() || bed.site.sent("/soundpacks/").back().query_value("action") !=
                                                              "track_download")
        << c.name;
  }
}

TEST(DownloadInstall, ProgressCountsTheBytesAndCancelStopsTheDownload) {
  InstallBed bed;
  auto done = bed.run();
  ASSERT_TRUE(done.store) << done.message;
  // After a complete download both counters hold the size of the served file.
  EXPECT_EQ(bed.job.progress->received.load(), bed.file.size());
  EXPECT_EQ(bed.job.progress->total.load(), bed.file.size());

  const std::pair<UiLanguage, const char*> texts[] = {
      {EN, "Download cancelled."}, {UiLanguage::ukrainian, "Завантаження скасовано."},
      {UiLanguage::russian, "Загрузка отменена."}};
  for (const auto& [language, text] : texts) {
    InstallBed cancelled;
    const auto before = test::hash_tree(cancelled.game.folder);
    cancelled.job.language = language;
    // Cancelled before the run begins, so not one byte is counted and neither the game nor the
    // cache is touched.
    cancelled.job.progress->cancel.store(true);
    auto stopped = cancelled.run();
    EXPECT_FALSE(stopped.store);
    EXPECT_EQ(stopped.message, text);
    EXPECT_EQ(test::hash_tree(cancelled.game.folder), before);
    EXPECT_FALSE(fs::exists(cancelled.cache_file()));
    EXPECT_EQ(cancelled.job.progress->received.load(), 0u);
  }
}

TEST(DownloadInstall, ADamagedCacheFileIsReplacedByADownload) {
  InstallBed bed;
  fs::create_directories(bed.cache_file().parent_path());
  // Text that fits neither the pack's checksum nor the bank format. It must not block the install,
  // and one download replaces it.
  kestrom::test::write_text(bed.cache_file(), "not a bank at all");
  auto done = bed.run();
  ASSERT_TRUE(done.store) << done.message;
  EXPECT_EQ(bed.downloads(), 1u);
  // Matching hash but refused by the bank gate: deleted and downloaded again.
  InstallBed gate;
  const std::string bad = "RIFF but no bank here";
  // The checksum of the bad text itself: the cached file passes the comparison of hashes, and only
  // the bank check can reject it.
  gate.job.pack.sha256 = sha256_hex(bad);
  fs::create_directories(gate.cache_file().parent_path());
  kestrom::test::write_text(gate.cache_file(), bad);
  // The new download fails on purpose. A good one would write the cache file again and hide
  // whether the bad one was deleted.
  gate.site.set("/soundpacks/files/crew.dvpl", raw(404, ""));
  auto refused = gate.run();
  EXPECT_EQ(refused.message, "Download HTTP 404");
  EXPECT_FALSE(fs::exists(gate.cache_file()));
}

TEST(DownloadInstall, ASilentTrackerStillReportsTheInstall) {
  InstallBed bed;
  bed.site.set("/soundpacks/?track_download", raw(200, "", StandInReply::Action::hang));
  const auto start = std::chrono::steady_clock::now();
  auto done = bed.run();
  EXPECT_TRUE(done.store) << done.message;
  // The install waits for the tracker, for about five seconds, and then reports success all the
  // same. The bound sits a little lower to leave room for timer accuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
}

// Builds a 44-byte header and `data_bytes` of samples: small_wav(800) is 844 bytes long. The
// numbers are copied in the machine's own byte order, which has to be little-endian as WAV
// requires.
std::string small_wav(std::size_t data_bytes) {
  std::string w = "RIFF";
  auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  u32(static_cast<std::uint32_t>(36 + data_bytes));
  w += "WAVEfmt ";
  u32(16);
  // PCM and one channel, as two 16-bit values. The length is given because the literal contains
  // zero bytes, at which a plain C string would end.
  w += std::string("\x01\x00\x01\x00", 4);
  u32(8000);
  // Bytes per second: 8000 samples of 2 bytes each.
  u32(16000);
  w += std::string("\x02\x00\x10\x00", 4);
  w += "data";
  u32(static_cast<std::uint32_t>(data_bytes));
  w += std::string(data_bytes, '\x01');
  return w;
}

TEST(PreviewFetch, FetchesCachesAndChecks) {
  kestrom::test::TempDir tmp;
  Context ctx = test::context_in(tmp / "data");
  Site site;
  const std::string wav = small_wav(800);
  SoundPackItem pack;
  pack.id = "crew.pack";
  pack.preview_url = site.server.url("/soundpacks/p/crew.wav");
  // The space, the newline and the lower case check that a loosely written checksum still matches
  // and still leads to the usual cache name.
  pack.preview_sha256 = " " + text::ascii_lower(sha256_hex(wav)) + "\n";
  site.set("/soundpacks/p/crew.wav", raw(200, wav));
  auto got = runtime::block_on(fetch_preview(ctx, site.service, pack, EN));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(test::as_text(*got), wav);
  const fs::path cached = preview_cache_path(ctx, pack.id, pack.preview_sha256);
  EXPECT_EQ(cached.filename().string(), "crewpack_" + sha256_hex(wav).substr(0, 16) + ".wav");
  EXPECT_EQ(kestrom::test::read_text(cached), wav);
  got = runtime::block_on(fetch_preview(ctx, site.service, pack, EN));
  ASSERT_TRUE(got);
  EXPECT_EQ(site.sent().size(), 1u);  // the cache answered

  struct Case {
    StandInReply reply;
    std::string sha;
    std::string message;
  } cases[] = {
      {raw(404, ""), "", "Preview HTTP 404"},
      {raw(200, std::string(44, 'x')), "", "Invalid preview WAV size"},
      {raw(200, wav), std::string(64, 'd'), "Preview checksum mismatch"},
      {raw(200, small_wav(kPreviewBodyLimit)), "", "File too large"},
      {raw(200, wav, StandInReply::Action::truncate), "", "Download interrupted"},
      {raw(200, "", StandInReply::Action::close), "", "Preview download failed"},
  };
  // Each case gets its own data folder, since a file cached earlier would answer in place of the
  // fault.
  for (const Case& c : cases) {
    kestrom::test::TempDir t;
    Context fresh = test::context_in(t / "data");
    SoundPackItem p = pack;
    // With an empty checksum there is no comparison, so these cases fail by their own fault. The
    // 44-byte reply has the length of a bare header, and the oversized one is the limit plus 44
    // bytes.
    p.preview_sha256 = c.sha;
    site.set("/soundpacks/p/crew.wav", c.reply);
    EXPECT_EQ(message_of(runtime::block_on(fetch_preview(fresh, site.service, p, EN))), c.message);
    EXPECT_FALSE(fs::exists(preview_cache_path(fresh, p.id, p.preview_sha256))) << c.message;
  }
  // A cached file over the limit is not used; without a checksum any valid size is.
  SoundPackItem unsigned_pack = pack;
  unsigned_pack.preview_sha256.clear();
  const fs::path big = preview_cache_path(ctx, pack.id, "");
  // Without a checksum the name ends in "preview" instead of its digits.
  EXPECT_EQ(big.filename().string(), "crewpack_preview.wav");
  // One byte over the limit. The fetch has to pass over this file and ask the server, which now
  // sends the good WAV.
  kestrom::test::write_text(big, std::string(kPreviewBodyLimit + 1, 'x'));
  site.set("/soundpacks/p/crew.wav", raw(200, wav));
  got = runtime::block_on(fetch_preview(ctx, site.service, unsigned_pack, EN));
  ASSERT_TRUE(got);
  EXPECT_EQ(test::as_text(*got), wav);

  SoundPackItem none = pack;
  // A pack with no address and one whose address lies outside /soundpacks/ are both reported as
  // having no preview, not as a failed download.
  none.preview_url.clear();
  EXPECT_EQ(message_of(runtime::block_on(fetch_preview(ctx, site.service, none, UiLanguage::ukrainian))),
            "Для цього озвучення немає аудіо-прев'ю.");
  none.preview_url = site.server.url("/other/crew.wav");
  EXPECT_EQ(message_of(runtime::block_on(fetch_preview(ctx, site.service, none, UiLanguage::russian))),
            "Для этой озвучки нет аудио-превью.");
}

TEST(Publish, UploadsTheMultipartBodyByteForByte) {
  Site site;
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  site.set("/soundpacks/?publish", raw(200, R"({"ok":true})"));
  PublishInput input;
  // The spaces here and the newline in the description must be gone from the body that is sent.
  input.title = "  My pack ";
  input.description = "Desc\n";
  input.lang = "en";
  input.visibility = "code";
  input.allowed_clans = "";
  input.access_code = "";
  input.is_nsfw = true;
  PublishBuild build;
  // The zero byte checks that the bank is handled by length and not as a C string.
  build.bank = {'D', 'V', 0, 1};
  build.cover = PublishBuild::Cover{"Cover.PNG", {1, 2}};
  // Returns a copy of the build at each call, so the same job serves the several uploads below.
  auto job = [build] { return Result<PublishBuild>(build); };
  auto got = runtime::block_on(publish(site.service, (*rt)->handle(), input, job));
  ASSERT_TRUE(got) << got.error().message;
  // The reply says only ok, so the fields take their defaults. The visibility becomes "public"
  // even though "code" was asked for: the value comes from the reply, not from the input.
  EXPECT_EQ(got->pack_id, "");
  EXPECT_EQ(got->status, "pending");
  EXPECT_EQ(got->visibility, "public");
  EXPECT_EQ(got->access_code, "");
  const auto sent = site.sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::string type = sent[0].headers.at("content-type");
  const std::string prefix = "multipart/form-data; boundary=----KestromBoundary";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  // The boundary differs from run to run, so it is taken from the header and used to build the
  // expected body.
  const std::string b = type.substr(std::string("multipart/form-data; boundary=").size());
  auto text = [&](const std::string& name, const std::string& value) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  // The whole body is compared, so the order of the parts, the empty fields and each CRLF count.
  // The explicit length 2 keeps the zero byte of the bank in the string.
  const std::string expected = text("title", "My pack") + text("description", "Desc") + text("lang", "en") +
                               text("visibility", "code") + text("allowed_clans", "") + text("access_code", "") +
                               text("is_nsfw", "1") + "--" + b +
                               "\r\nContent-Disposition: form-data; name=\"bnk_file\"; filename=\"voiceover_crew.bnk.dvpl\""
                               "\r\nContent-Type: application/octet-stream\r\n\r\nDV" + std::string("\0\1", 2) +
                               "\r\n--" + b +
                               "\r\nContent-Disposition: form-data; name=\"cover_file\"; filename=\"Cover.PNG\""
                               "\r\nContent-Type: image/png\r\n\r\n\1\2\r\n--" + b + "--\r\n";
  EXPECT_EQ(sent[0].body, expected);

  site.set("/soundpacks/?publish", raw(200, R"({"ok":true,"pack_id":"p9","status":"live","visibility":"code","access_code":"K1"})"));
  got = runtime::block_on(publish(site.service, (*rt)->handle(), input, job));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->pack_id, "p9");
  EXPECT_EQ(got->access_code, "K1");
  site.set("/soundpacks/?publish", raw(200, R"({"ok":false})"));
  EXPECT_EQ(message_of(runtime::block_on(publish(site.service, (*rt)->handle(), input, job))), "Publish failed");
  // A page from a gateway is not JSON and gets a message of its own, apart from a refusal by the
  // server and from a lost connection.
  site.set("/soundpacks/?publish", raw(502, "<html>bad gateway</html>"));
  EXPECT_EQ(message_of(runtime::block_on(publish(site.service, (*rt)->handle(), input, job))), "Bad server response");
  site.set("/soundpacks/?publish", raw(200, "", StandInReply::Action::close));
  EXPECT_EQ(message_of(runtime::block_on(publish(site.service, (*rt)->handle(), input, job))),
            "Failed to upload voice pack to server.");

  // A failed build sends nothing.
  const std::size_t before = site.sent().size();
  auto failing = [] { return Result<PublishBuild>(fail("No events to build")); };
  EXPECT_EQ(message_of(runtime::block_on(publish(site.service, (*rt)->handle(), input, failing))),
            "No events to build");
  // An exception in the build must not escape publish(); it comes back as an ordinary error, with
  // a general text instead of "boom".
  auto throwing = []() -> Result<PublishBuild> { throw std::runtime_error("boom"); };
  EXPECT_EQ(message_of(runtime::block_on(publish(site.service, (*rt)->handle(), input, throwing))),
            "Build task interrupted");
  // Neither the failed build nor the throwing one reached the server.
  EXPECT_EQ(site.sent().size(), before);
}

TEST(Publish, ALargeBankGoesAsItIsWithNoHeaderOfTheClientsOwn) {
  Site site;
  auto rt = runtime::Runtime::create();
  ASSERT_TRUE(rt);
  site.set("/soundpacks/?publish", raw(200, R"({"ok":true,"pack_id":"big"})"));
  PublishBuild build;
  // 3 MiB, large enough for a client to treat the upload differently from a small one.
  build.bank.resize(3u << 20);
  // 131 is odd, so the bytes run through all 256 values before they repeat, and a lost or shifted
  // piece would show.
  for (std::size_t i = 0; i < build.bank.size(); ++i) build.bank[i] = static_cast<std::uint8_t>(i * 131);
  build.preview = std::vector<std::uint8_t>{'R', 'I', 'F', 'F'};
  auto job = [build] { return Result<PublishBuild>(build); };
  auto got = runtime::block_on(publish(site.service, (*rt)->handle(), PublishInput{}, job));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->pack_id, "big");
  const auto sent = site.sent();
  ASSERT_EQ(sent.size(), 1u);
  // Some HTTP clients add "Expect: 100-continue" to a large POST by themselves and then wait for
  // the server's consent.
  EXPECT_FALSE(sent[0].headers.contains("expect"));
  const std::string b = sent[0].headers.at("content-type").substr(std::string("multipart/form-data; boundary=").size());
  // Rebuilt with the boundary that was sent, so the body on the wire must equal what
  // publish_body() gives.
  EXPECT_EQ(sent[0].body, test::as_text(publish_body(PublishInput{}, build, b)));
  EXPECT_NE(sent[0].body.find("name=\"preview_file\"; filename=\"preview.wav\"\r\nContent-Type: audio/wav"),
            std::string::npos);
}

TEST(Publish, BoundaryAndCoverTypes) {
  // A clock set before 1970 gives a negative count, and a fixed number stands in for it.
  EXPECT_EQ(publish_boundary(std::chrono::system_clock::time_point(std::chrono::nanoseconds(-5))),
            "----KestromBoundary123456");
  // The number is the time in nanoseconds: 2 s gives 2000000000.
  EXPECT_EQ(publish_boundary(std::chrono::system_clock::time_point(std::chrono::seconds(2))),
            "----KestromBoundary2000000000");
  PublishInput in;
  PublishBuild build;
  // A cover without a name is sent as JPEG; only the .png name here gives image/png.
  for (auto [name, type] : {std::pair{"a.jpg", "image/jpeg"}, {"", "image/jpeg"}, {"x.png", "image/png"}}) {
    build.cover = PublishBuild::Cover{name, {}};
    const auto body = publish_body(in, build, "B");
    EXPECT_NE(test::as_text(body).find(std::string("Content-Type: ") + type), std::string::npos) << name;
  }
  // Without a cover or a preview the parts are left out altogether, not sent empty.
  build.cover.reset();
  const std::string plain = test::as_text(publish_body(in, build, "B"));
  EXPECT_EQ(plain.find("preview_file"), std::string::npos);
  EXPECT_EQ(plain.find("cover_file"), std::string::npos);
}

}  // namespace
}  // namespace kestrom::soundpacks
