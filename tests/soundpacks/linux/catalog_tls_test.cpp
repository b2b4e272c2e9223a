// The user's road over TLS: the maker's host mapped to a stand-in on 127.0.0.1 (test CA,
// test build only): catalogue, revocation, download, cache hit, install, tracking, and the
// body-limit faults a real server can show.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "net/http_client.h"
#include "net/url_rules.h"
#include "runtime/runtime.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/install.h"
#include "soundpacks/requests.h"
#include "soundpacks/status.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace kestrom::soundpacks {
namespace {

namespace fs = std::filesystem;
using i18n::UiLanguage;
const UiLanguage EN = UiLanguage::english;


// One request as a handler met it. `action` holds the query parameter of that name and stays empty
// when the query has none, as for a catalogue request or a pack file.
struct Seen {
  std::string method, path, action, body;
};

// The stand-in catalogue server on the maker's host name.
class CatalogSite {
 public:
  // The order matters: the handlers are registered before the listening thread starts, and the
  // client is pointed at this server only once it runs, so no request can meet a half-built site.
  // `dir` must already hold srv.pem, srv.key and ca.pem.
  explicit CatalogSite(const kestrom::test::TempDir& dir)
      : server_((dir / "srv.pem").string().c_str(), (dir / "srv.key").string().c_str()) {
    // Takes the mutex and lets it go on return. The handlers must call it before they lock for
    // themselves, because std::mutex is not recursive and a nested lock would hang the request.
    // They hold it by value, as this local is gone when they run.
    auto record = [this](const httplib::Request& req) {
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method, req.path, req.get_param_value("action"), req.body});
    };
    server_.Post("/soundpacks/", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const std::string action = req.get_param_value("action");
      std::lock_guard lock(mutex_);
      // A catalogue request is told by the lack of an action in its query; a request with one,
      // such as track_download, gets a plain success.
      if (action.empty()) {
        res.set_content(catalog_, "application/json");
      } else {
        res.set_content(R"({"ok":true})", "application/json");
      }
    });
    server_.Get(R"(/soundpacks/files/(.*))", [this, record](const httplib::Request& req, httplib::Response& res) {
      record(req);
      std::lock_guard lock(mutex_);
      const std::string name = req.matches[1];
      if (name == "huge.dvpl") {
        // Announces 300 MiB; nothing of it may be read.
        res.set_content_provider(300u << 20, "application/octet-stream",
                                 [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   // This runs after the handler has returned and given up the
                                   // mutex, so the counter is atomic. One count stands for one
                                   // chunk of 1024 bytes.
                                   provided_ += 1;
                                   std::string chunk(1024, 'x');
                                   return sink.write(chunk.data(), chunk.size());
                                 });
      } else if (name == "cut.dvpl") {
        // A copy that the provider captures by value: it is called after the lock is gone, when
        // `files_` may be changed by the test.
        const std::string body = files_["crew.dvpl"];
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // The first call, at offset 0, sends half of the body; the
                                   // second finds offset > 0 and gives up. The client has then
                                   // been promised body.size() bytes and received about half of
                                   // them.
                                   if (offset > 0) return false;  // drops the connection mid-body
                                   return sink.write(body.data(), body.size() / 2);
                                 });
      } else if (name == "slow.dvpl") {
        const std::string body = files_["crew.dvpl"];
        // Chunked, so no length is announced and the client learns the end only from the closing
        // chunk.
        res.set_chunked_content_provider("application/octet-stream",
                                         [body](std::size_t offset, httplib::DataSink& sink) {
                                           std::this_thread::sleep_for(std::chrono::milliseconds(30));
                                           // The last piece is what remains: a body of 150 bytes
                                           // goes out as 64, 64 and 22.
                                           const std::size_t n = std::min<std::size_t>(64, body.size() - offset);
                                           sink.write(body.data() + offset, n);
                                           // Ends the chunked body. Without it the server would
                                           // keep asking for data past the end.
                                           if (offset + n == body.size()) sink.done();
                                           return true;
                                         });
      } else if (files_.contains(name)) {
        res.set_content(files_[name], "application/octet-stream");
      } else {
        res.status = 404;
      }
    });
    // The system picks a free port, so runs side by side do not collide. Binding here rather than
    // in the thread makes the number known before the address mapping below is built.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    net::set_test_ca_bundle_for_test(dir / "ca.pem");
    // Connections meant for kestrom.invalid:443 go to the bound port on 127.0.0.1. The URL keeps
    // the host name, so it still has to match the name in the certificate.
    net::set_test_connect_to_for_test({"kestrom.invalid:443:127.0.0.1:" + std::to_string(port_)});
    // Replaces the lookup of the system proxy, so the settings of the machine that runs the test
    // do not decide the route.
    net::set_system_proxy_lookup_for_test([](std::string_view) { return std::optional<std::string>(""); });
  }
  ~CatalogSite() {
    // stop() has to come before join(), since the thread returns only when listening ends. Joining
    // here also means that the members the handlers use are still alive until the last request is
    // over.
    server_.stop();
    thread_.join();
    // These settings outlive the object, so they are cleared for the tests that follow.
    net::set_test_connect_to_for_test({});
    net::set_test_ca_bundle_for_test({});
    net::set_system_proxy_lookup_for_test({});
  }
  void set_catalog(std::string json) {
    std::lock_guard lock(mutex_);
    catalog_ = std::move(json);
  }
  void set_file(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  // Returns a copy made under the lock, so a test can walk through it while the server goes on
  // recording.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int provided() const { return provided_.load(); }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string catalog_ = "{}";
  std::map<std::string, std::string> files_;
  std::vector<Seen> seen_;
  std::atomic<int> provided_{0};
};

class CatalogRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The certificate's name must be the host in the service's base URL. The files have to exist
    // before CatalogSite is built, which reads them from this folder.
    kestrom::test::make_test_certs(certs, "DNS:kestrom.invalid");
    site = std::make_unique<CatalogSite>(certs);
  }
  // Stops the server and clears the client settings while the certificate folder still exists.
  void TearDown() override { site.reset(); }
  kestrom::test::TempDir certs;
  kestrom::test::TempDir tmp;
  std::unique_ptr<CatalogSite> site;
  CatalogService service;  // the standard addresses on the maker's host
};

TEST_F(CatalogRoad, CatalogueRevocationDownloadCacheInstallTrack) {
  // Only this host is mapped to the local server, so another default address would miss it.
  ASSERT_EQ(service.endpoints.base_url, "https://kestrom.invalid/soundpacks/");
  const test::GameTree game = test::make_game(tmp / "Blitz", {"en", "ru", "uk"});
  const Context ctx = test::context_in(tmp / "data");
  const auto stock = test::hash_tree(game.folder);

  // A pack the user may no longer use is installed.
  const std::string old = test::as_text(dvpl_wrap_stored(test::voice_bank(3)));
  ASSERT_TRUE(install_bank(ctx, game.client(), "old.pack", "Old", test::view(old), std::nullopt, true, "", EN));
  // Shows that the install really altered the game; otherwise the comparison with `stock` after
  // the revocation would prove nothing.
  ASSERT_NE(test::hash_tree(game.folder), stock);

  const std::string file = test::as_text(dvpl_wrap_stored(test::voice_bank(9, 600)));
  site->set_file("crew.dvpl", file);
  // The checksum covers the wrapped file exactly as it is served, not the bank inside it.
  site->set_catalog(R"({"packs":[{"id":"crew","name_en":"Crew","sha256":")" + sha256_hex(file) +
                    R"(","download_url":"https://kestrom.invalid/soundpacks/files/crew.dvpl"}],)"
                    R"("revoked_pack_ids":["old.pack"],"my_clans":[]})");
  auto catalog = runtime::block_on(fetch_catalog(service, {}, EN));
  ASSERT_TRUE(catalog) << catalog.error().message;
  ASSERT_EQ(catalog->packs.size(), 1u);

  auto revoked = restore_revoked(ctx, {game.client()}, catalog->revoked_pack_ids, EN);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(*revoked, "Voice pack access revoked (left clan or removed) — restored default for: Old (Custom).");
  EXPECT_EQ(test::hash_tree(game.folder), stock);

  DownloadInstallJob job{game.client(), catalog->packs[0], "", true, "Crew", EN};
  auto done = runtime::block_on(download_install(ctx, service, job));
  ASSERT_TRUE(done.store) << done.message;
  EXPECT_EQ(done.message, "Voice pack \"Crew\" installed!");
  // The game receives the prepared form of the bank, so the expected bytes come from the same
  // preparation and not from the downloaded file.
  const auto prepared = prepare_custom_bank(test::view(file), EN);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(kestrom::test::read_text(test::container_in(game, "ru")), test::as_text(*prepared));
  const auto status = installed_pack_status(game.client(), state_load(ctx));
  EXPECT_EQ(status.kind, InstalledPackStatus::Kind::Active);
  // One match for each language folder made above: en, ru and uk.
  EXPECT_EQ(status.matching, 3u);

  auto again = runtime::block_on(download_install(ctx, service, job));
  ASSERT_TRUE(again.store) << again.message;
  // The catalogue and the tracking are POST requests, so a count of GETs is a count of pack
  // downloads.
  int gets = 0, tracks = 0;
  for (const Seen& s : site->seen()) {
    if (s.method == "GET") ++gets;
    if (s.action == "track_download") {
      ++tracks;
      EXPECT_EQ(s.body, R"({"pack_id":"crew"})");
    }
  }
  EXPECT_EQ(gets, 1);  // the second install came from the cache
  // Tracking is sent for each install, also for the one that downloaded nothing.
  EXPECT_EQ(tracks, 2);
}

TEST_F(CatalogRoad, BodyLimitFaultsOverTlsChangeNoFile) {
  const test::GameTree game = test::make_game(tmp / "Blitz", {"en", "uk"});
  const Context ctx = test::context_in(tmp / "data");
  const std::string file = test::as_text(dvpl_wrap_stored(test::voice_bank(4, 900)));
  site->set_file("crew.dvpl", file);
  const auto stock = test::hash_tree(game.folder);
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {{"huge.dvpl", "The voice pack is 300 MB; the limit is 250 MB."},
               {"cut.dvpl", "Download interrupted"},
               {"none.dvpl", "Download HTTP 404"}};
  for (const Case& c : cases) {
    SoundPackItem pack;
    pack.id = "crew";
    // All cases share the id and the checksum of the good file, so they share one cache path, and
    // a wrong checksum cannot be the reason for a refusal.
    pack.sha256 = sha256_hex(file);
    pack.download_url = "https://kestrom.invalid/soundpacks/files/" + c.file;
    auto done = runtime::block_on(download_install(ctx, service, DownloadInstallJob{game.client(), pack, "", true,
                                                                                    "Crew", EN}));
    EXPECT_EQ(done.message, c.message) << c.file;
    EXPECT_EQ(test::hash_tree(game.folder), stock) << c.file;
    EXPECT_FALSE(fs::exists(pack_cache_path(ctx, "crew", pack.sha256))) << c.file;
  }
  // Refused at the head: socket buffers may take a few MiB before the close is seen, but a
  // client that read towards its 250 MiB cap would have asked for far more.
  EXPECT_LT(site->provided(), 30 * 1024);

  // A slow server that delivers the whole pack in small pieces still installs it.
  SoundPackItem slow;
  slow.id = "crew";
  // The same cache path as the refused cases. They left nothing there, so this install has to come
  // from the server.
  slow.sha256 = sha256_hex(file);
  slow.download_url = "https://kestrom.invalid/soundpacks/files/slow.dvpl";
  auto done = runtime::block_on(download_install(ctx, service, DownloadInstallJob{game.client(), slow, "", true,
                                                                                  "Crew", EN}));
  EXPECT_TRUE(done.store) << done.message;
}

}  // namespace
}  // namespace kestrom::soundpacks
