#pragma once
// The client side of the maker's sound-pack web interface: the catalogue, rating, sharing
// codes, download tracking, the checked pack download with the download-and-install task,
// the preview fetch and publishing. Each request is sent once; each returns its result (or
// the user's message) to the task that the settings window wraps into its event.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/result.h"
#include "i18n/language.h"
#include "net/http_client.h"
#include "runtime/runtime.h"
#include "soundpacks/catalog.h"
#include "soundpacks/discovery.h"
#include "soundpacks/install.h"
#include "soundpacks/storage.h"

namespace kestrom::soundpacks {

inline constexpr std::size_t kPackBodyLimit = 262'144'000;     // 250 MiB
inline constexpr std::size_t kPreviewBodyLimit = 8'388'608;    // 8 MiB
inline constexpr std::size_t kLogoBodyLimit = 2'097'152;       // 2 MiB
inline constexpr std::size_t kCatalogBodyLimit = 16'777'216;   // 16 MiB: far above any real catalogue

// What every request needs: the HTTP client and the maker's two addresses.
struct CatalogService {
  std::shared_ptr<net::HttpClient> http;  // empty: the process's shared client
  CatalogEndpoints endpoints = CatalogEndpoints::standard();
  const net::HttpClient& client() const;
};

// The body of a received response read with a byte limit: "File too large" when the body
// (announced or received) is over it, "Download interrupted" when it broke off. The
// request must have been sent with `max_body_bytes` = the limit; the caller judged the
// transport failure and the status before.
Result<std::vector<std::uint8_t>> soundpacks_http_get(const net::HttpResult& reply);
net::HttpRequest soundpacks_get_request(std::string url, std::size_t limit, std::chrono::milliseconds timeout);

// The shape of every sound-pack job the tab starts: the request's one result is handed
// over once (the tab wraps it into its event), then one repaint is asked for.
template <class T>
asio::awaitable<void> report_once(asio::awaitable<T> job, std::function<void(T)> deliver,
                                  std::function<void()> repaint) {
  T result = co_await std::move(job);
  if (deliver) deliver(std::move(result));
  if (repaint) repaint();
}

// Catalogue: the checked packs, the checked revoked ids and the user's clans.
asio::awaitable<Result<RemoteCatalogPayload>> fetch_catalog(CatalogService service,
                                                            std::vector<std::string> access_codes,
                                                            i18n::UiLanguage language);

struct RatedPack {
  std::string pack_id;
  float avg_rating = 0;
  std::uint32_t rating_count = 0;
  std::uint8_t my_rating = 0;
};
asio::awaitable<Result<RatedPack>> rate(CatalogService service, std::string pack_id, std::uint8_t score,
                                        i18n::UiLanguage language);

struct RedeemedPackCode {
  std::string code;
  std::string title;
};
asio::awaitable<Result<RedeemedPackCode>> redeem_code(CatalogService service, std::string code,
                                                      i18n::UiLanguage language);

// Waits for the answer or the failure and ignores both.
asio::awaitable<void> track_download(CatalogService service, std::string pack_id);

// A pack download's progress, shared with the tab that shows it. Raising `cancel` ends the
// download at its next piece.
struct DownloadProgress {
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> total{0};  // 0: the server did not announce the size
  std::atomic<bool> cancel{false};
};

// GET, status, body limit, checksum, then the bank gate: a container ready for the game.
// The body arrives piece by piece into `progress` (may be null).
asio::awaitable<Result<std::vector<std::uint8_t>>> soundpacks_http_get_checked(
    CatalogService service, std::string url, std::string expected_hash, i18n::UiLanguage language,
    std::shared_ptr<DownloadProgress> progress = nullptr);

// "Download cancelled." in the interface language.
std::string download_cancelled_text(i18n::UiLanguage language);

// "{safe id}_{first 16 of the hash}.bnk.dvpl" in the cache folder.
std::filesystem::path pack_cache_path(const Context& ctx, std::string_view pack_id, std::string_view sha256);

struct DownloadInstallJob {
  GameClientInstall client;
  SoundPackItem pack;
  std::string target_lang;
  bool all_nations = true;
  std::string display_name;  // the pack's name in the interface language
  i18n::UiLanguage language = i18n::UiLanguage::english;
  std::shared_ptr<DownloadProgress> progress = std::make_shared<DownloadProgress>();
};
// The task body: cache or download, install, tracking; one outcome.
asio::awaitable<OperationOutcome> download_install(Context ctx, CatalogService service, DownloadInstallJob job);

// The preview's WAV bytes from the cache or the server, or the message to show.
asio::awaitable<Result<std::vector<std::uint8_t>>> fetch_preview(Context ctx, CatalogService service,
                                                                 SoundPackItem pack, i18n::UiLanguage language);
std::filesystem::path preview_cache_path(const Context& ctx, std::string_view pack_id, std::string_view sha256);

// What the studio's build job gives the publish request.
struct PublishBuild {
  std::vector<std::uint8_t> bank;  // the DVPL container
  std::optional<std::vector<std::uint8_t>> preview;
  struct Cover {
    std::string file_name;
    std::vector<std::uint8_t> bytes;
  };
  std::optional<Cover> cover;
};
using PublishBuildJob = std::function<Result<PublishBuild>()>;

struct PublishInput {
  std::string title;
  std::string description;
  std::string lang;
  std::string visibility;
  std::string allowed_clans;
  std::string access_code;
  bool is_nsfw = false;
  i18n::UiLanguage language = i18n::UiLanguage::english;
};

struct PublishReply {
  std::string pack_id;
  std::string status = "pending";
  std::string visibility = "public";
  std::string access_code;
};

// "----KestromBoundary" + nanoseconds since 1970 (123456 before it).
std::string publish_boundary(std::chrono::system_clock::time_point now);
std::vector<std::uint8_t> publish_body(const PublishInput& input, const PublishBuild& build,
                                       std::string_view boundary);

// Builds on the runtime's blocking pool, then uploads. A build that fails sends nothing.
asio::awaitable<Result<PublishReply>> publish(CatalogService service, runtime::RuntimeHandle runtime,
                                              PublishInput input, PublishBuildJob build);

}  // namespace kestrom::soundpacks
