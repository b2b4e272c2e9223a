/*
 * Builds HTTP requests to the catalogue service, awaits the reply and turns it into a value or a
 * message for the user. The small JSON calls post an object and read the answer key by key, with
 * fallbacks for optional keys, while pack and preview bytes are checked before they are used or
 * cached. download_install ties the pieces together: cache or checked download, then install_bank,
 * then track_download. The coroutines take their parameters by value because an asio::awaitable
 * starts suspended and may run after the caller's arguments are gone.
 */
#include "soundpacks/requests.h"

#include <algorithm>
#include <utility>

#include "common/formats/json_tree.h"
#include "common/formats/json_write.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "soundpacks/multipart.h"

// Asio's coroutine frames come from its recycling allocator and go back through the frame's
// own operator delete; once both are inlined g++ 12 takes that pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kestrom::soundpacks {

namespace {

using i18n::UiLanguage;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A view without a copy: the string behind `s` must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool ok_status(long s) { return s >= 200 && s <= 299; }

// Compact JSON; nlohmann::json keeps the keys in ascending byte order.
std::string json_object(const nlohmann::json& members) { return json::dump(members); }

net::HttpRequest json_post(std::string url, std::string body, std::chrono::milliseconds timeout) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {"Content-Type: application/json"};
  request.body = std::move(body);
  request.timeout = timeout;
  return request;
}

// A reply read key by key: the object, or none when the body is not JSON.
std::optional<json::Value> reply_json(const std::string& body) {
  auto v = json::parse(body);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Only a JSON `true` under "ok" counts as success; a missing key, a number, a string or a body
// that is not an object reads as refusal.
bool reply_ok(const json::Value& v) {
  const json::Value* ok = v.object() ? v.find("ok") : nullptr;
  return ok && ok->is_bool() && std::get<bool>(ok->data);
}

std::optional<std::string> reply_string(const json::Value& v, std::string_view key) {
  const json::Value* f = v.object() ? v.find(key) : nullptr;
  if (!f || !f->string()) return std::nullopt;
  return *f->string();
}

// A non-negative JSON integer with its higher bits dropped to fit T.
template <class T>
std::optional<T> reply_unsigned(const json::Value& v, std::string_view key) {
  // find is called only on an object, so an array or a bare number gives none and the caller's
  // value_or applies. For T = uint8_t a value of 261 (256 + 5) comes out as 5.
  const json::Value* f = v.object() ? v.find(key) : nullptr;
  if (!f) return std::nullopt;
  if (const auto* u = std::get_if<std::uint64_t>(&f->data)) return static_cast<T>(*u);
  return std::nullopt;
}

// The parser may hold a number as signed, unsigned or floating, so 4 and 4.5 arrive as different
// alternatives; all three are accepted.
std::optional<float> reply_float(const json::Value& v, std::string_view key) {
  const json::Value* f = v.object() ? v.find(key) : nullptr;
  if (!f) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&f->data)) return static_cast<float>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&f->data)) return static_cast<float>(*u);
  if (const auto* d = std::get_if<double>(&f->data)) return static_cast<float>(*d);
  return std::nullopt;
}

std::string action_url(const CatalogService& service, std::string_view action) {
  return service.endpoints.base_url + "?action=" + std::string(action);
}

// The pack id's ASCII letters, digits, '-' and '_', at most 48 of them.
std::string safe_name(std::string_view id, bool stop_at_48_input) {
  // `stop_at_48_input` chooses what the 48 limits. When true, the id is cut to 48 characters
  // before filtering; when false, filtering runs on until 48 characters are kept. For 40 letters,
  // 5 dots and 10 letters, true gives 43 characters (40 + 3) and false gives 48. The two cache
  // paths use different settings, so changing either renames files already cached.
  std::string out;
  const std::string_view src = stop_at_48_input ? id.substr(0, std::min<std::size_t>(id.size(), 48)) : id;
  for (char c : src) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_';
    if (keep) out += c;
    if (out.size() == 48) break;
  }
  return out;
}

// Puts a catalogue hash into the form that the exact comparisons with sha256_hex and the cache
// file names use, so stray spaces or capitals change neither.
std::string expected_hash(std::string_view sha) { return text::ascii_lower(text::trim(sha)); }

std::string server_connection_error(UiLanguage l) {
  return std::string(i18n::texts(l).sp_server_connection_error);
}

}  // namespace

const net::HttpClient& CatalogService::client() const {
  if (http) return *http;
  return *net::shared_http_client();
}

net::HttpRequest soundpacks_get_request(std::string url, std::size_t limit, std::chrono::milliseconds timeout) {
  net::HttpRequest request;
  request.url = std::move(url);
  request.max_body_bytes = limit;
  request.timeout = timeout;
  return request;
}

Result<Bytes> soundpacks_http_get(const net::HttpResult& reply) {
  if (!reply) {
    if (reply.error().body_too_large) return fail("File too large");
    return fail("Download interrupted");
  }
  return Bytes(reply->body.begin(), reply->body.end());
}

asio::awaitable<Result<RemoteCatalogPayload>> fetch_catalog(CatalogService service,
                                                            std::vector<std::string> access_codes,
                                                            UiLanguage language) {
  // Checked before the request is built, so the user's access codes do not go to a disallowed
  // address.
  if (!net::url_is_allowed(service.endpoints.base_url)) co_return fail("Disallowed catalog URL");
  net::HttpRequest request =
      json_post(service.endpoints.base_url, json_object({{"access_codes", access_codes}, {"action", "catalog"}}), 14s);
  request.headers.push_back("Cache-Control: no-cache");
  request.max_body_bytes = kCatalogBodyLimit;
  auto sending = service.client().send(std::move(request));
  const net::HttpResult reply = co_await std::move(sending);
  // A failed reply can still carry a status when the failure came after the response began; 0
  // means that no status is known. Testing the status first reports a broken-off 404 as "Catalog
  // HTTP 404", while a 200 whose body failed ends as a format error.
  const long status = reply ? reply->status : reply.error().status;
  if (!reply && status == 0) {
    co_return fail(std::string(i18n::texts(language).sp_catalog_load_failed));
  }
  if (!ok_status(status)) co_return fail("Catalog HTTP " + std::to_string(status));
  const std::string format_error(i18n::texts(language).sp_catalog_bad_format);
  if (!reply) co_return fail(format_error);
  auto payload = parse_catalog(reply->body);
  if (!payload) co_return fail(format_error);
  // The parsed lists are filtered before anyone sees them: packs are judged against this service's
  // endpoints, and revoked ids go through a check of their own.
  payload->packs = catalog_keep_valid(std::move(payload->packs), service.endpoints);
  payload->revoked_pack_ids = revoked_keep_valid(std::move(payload->revoked_pack_ids));
  co_return std::move(*payload);
}

asio::awaitable<Result<RatedPack>> rate(CatalogService service, std::string pack_id, std::uint8_t score,
                                        UiLanguage language) {
  // Keeps the sent value within 1 to 5: a score of 0 goes out as 1 and a score of 9 as 5.
  const int stars = score == 0 ? 1 : (score > 5 ? 5 : score);
  net::HttpRequest request = json_post(
      action_url(service, "rate"), json_object({{"pack_id", pack_id}, {"stars", stars}}),
      12s);
  auto sending = service.client().send(std::move(request));
  const net::HttpResult reply = co_await std::move(sending);
  // The HTTP status is not consulted here: any reply that arrived is judged by its JSON, so the
  // server's own "error" text can reach the user whatever status came with it.
  if (!reply) co_return fail(server_connection_error(language));
  const auto v = reply_json(reply->body);
  if (!v) co_return fail("Bad JSON");
  if (!reply_ok(*v)) co_return fail(reply_string(*v, "error").value_or("Rating failed"));
  RatedPack rated;
  rated.pack_id = std::move(pack_id);
  // Once "ok" is true the figures are optional; a missing or wrongly typed one takes its fallback
  // and does not fail the rating.
  rated.avg_rating = reply_float(*v, "avg_rating").value_or(0.0f);
  rated.rating_count = reply_unsigned<std::uint32_t>(*v, "rating_count").value_or(0);
  rated.my_rating = reply_unsigned<std::uint8_t>(*v, "my_rating").value_or(score);
  co_return rated;
}

asio::awaitable<Result<RedeemedPackCode>> redeem_code(CatalogService service, std::string code,
                                                      UiLanguage language) {
  // Spaces around a pasted code are dropped before sending, and this trimmed form is also the
  // result when the server does not return its own spelling.
  const std::string trimmed(text::trim(code));
  net::HttpRequest request =
      json_post(action_url(service, "redeem_code"), json_object({{"code", trimmed}}), 12s);
  auto sending = service.client().send(std::move(request));
  const net::HttpResult reply = co_await std::move(sending);
  if (!reply) co_return fail(server_connection_error(language));
  const auto v = reply_json(reply->body);
  if (!v) co_return fail("Bad JSON");
  if (!reply_ok(*v)) co_return fail(reply_string(*v, "error").value_or("Invalid access code"));
  co_return RedeemedPackCode{reply_string(*v, "code").value_or(trimmed), reply_string(*v, "title").value_or("")};
}

asio::awaitable<void> track_download(CatalogService service, std::string pack_id) {
  net::HttpRequest request =
      json_post(action_url(service, "track_download"), json_object({{"pack_id", pack_id}}), 5s);
  // Nothing in the answer is used, so the body is not read. download_install awaits this call
  // before it reports, and the 5 s timeout keeps that wait short.
  request.read_body = false;
  auto sending = service.client().send(std::move(request));
  const net::HttpResult ignored = co_await std::move(sending);
  (void)ignored;
}

std::string download_cancelled_text(UiLanguage language) {
  return std::string(i18n::texts(language).sp_download_cancelled);
}

// `expected` is compared as an exact string, so the caller passes it through expected_hash first.
// The steps run in a fixed order: cancel, transport failure, status, size, broken transfer,
// checksum and finally prepare_custom_bank. Each gives its own message, and the earlier ones
// explain failures that the later ones would misreport.
asio::awaitable<Result<Bytes>> soundpacks_http_get_checked(CatalogService service, std::string url,
                                                           std::string expected, UiLanguage language,
                                                           std::shared_ptr<DownloadProgress> progress) {
  // With a progress object always present, the handler and the checks after the transfer need no
  // null tests.
  if (!progress) progress = std::make_shared<DownloadProgress>();
  // The body is taken piece by piece, so the tab can show how far it got and stop it; the
  // limit is this reader's to keep.
  Bytes body;
  bool too_large = false;
  std::uint64_t announced_size = 0;
  net::HttpRequest request = soundpacks_get_request(std::move(url), kPackBodyLimit, 120s);
  // The handler refers to locals of this coroutine; that holds because the frame stays alive while
  // the send is awaited. `progress` is captured as a shared pointer, so it has its own hold on the
  // object. Returning false stops the transfer.
  request.on_body_chunk = [&body, &too_large, &announced_size, progress](std::string_view chunk, std::uint64_t announced) {
    if (progress->cancel.load()) return false;
    // Tested before the chunk is stored, so `body` stays within the limit: 262,143,000 bytes held
    // plus a chunk of 2,000 makes 262,145,000, over 262,144,000, and the chunk is refused. The sum
    // matters when the server announces no size, or one smaller than it sends.
    if (announced > kPackBodyLimit || body.size() + chunk.size() > kPackBodyLimit) {
      too_large = true;
      announced_size = announced;
      return false;
    }
    // The announced size has passed the limit test above, so a huge header value cannot cause a
    // huge reservation.
    if (body.empty() && announced > 0) body.reserve(static_cast<std::size_t>(announced));
    body.insert(body.end(), chunk.begin(), chunk.end());
    progress->total.store(announced);
    progress->received.store(body.size());
    return true;
  };
  auto sending = service.client().send(std::move(request));
  const net::HttpResult reply = co_await std::move(sending);
  const long status = reply ? reply->status : reply.error().status;
  // Comes first because a transfer stopped by the handler would otherwise read as a network
  // failure. It also discards a complete body when the cancel arrived after the last piece.
  if (progress->cancel.load()) co_return fail(download_cancelled_text(language));
  if (!reply && status == 0) {
    co_return fail(std::string(i18n::texts(language).sp_pack_download_failed));
  }
  if (!ok_status(status)) co_return fail("Download HTTP " + std::to_string(status));
  // Either the handler or the client itself may have noticed the excess, so the larger of the two
  // announced sizes is kept for the message.
  if (!reply && reply.error().body_too_large) announced_size = std::max(announced_size, reply.error().announced_size);
  if (too_large || (!reply && reply.error().body_too_large)) {
    // The size when the server announced it; else only that it is over the limit.
    const auto& t = i18n::texts(language);
    const std::string limit = size_mb_text(kPackBodyLimit);
    // An announced 300,000,000 is over the limit and is named in the message. When the size was
    // unannounced (0), or announced within the limit but exceeded on the way, only the limit is
    // named.
    if (announced_size > kPackBodyLimit)
      co_return fail(text::fill_placeholders(t.sp_pack_too_large, {size_mb_text(announced_size), limit}));
    co_return fail(text::fill_placeholders(t.sp_pack_over_limit, {limit}));
  }
  if (!reply) co_return fail("Download interrupted");
  // The hash covers the bytes as received, so it must be taken before prepare_custom_bank, whose
  // result may differ from them.
  if (sha256_hex(body) != expected) {
    co_return fail(std::string(i18n::texts(language).sp_pack_checksum_mismatch));
  }
  co_return prepare_custom_bank(body, language);
}

std::filesystem::path pack_cache_path(const Context& ctx, std::string_view pack_id, std::string_view sha256) {
  // The hash is part of the name, so a pack republished with other contents gets a new file and
  // the old one is not mistaken for it. Id "My.Pack" with hash "ABCDEF0123456789FF" gives
  // "MyPack_abcdef0123456789.bnk.dvpl"; a hash shorter than 16 characters is used whole.
  const std::string hash = expected_hash(sha256);
  return soundpacks_cache_dir(ctx) /
         (safe_name(pack_id, false) + "_" + hash.substr(0, std::min<std::size_t>(16, hash.size())) + ".bnk.dvpl");
}

asio::awaitable<OperationOutcome> download_install(Context ctx, CatalogService service, DownloadInstallJob job) {
  const UiLanguage language = job.language;
  auto failed = [](std::string message) { return OperationOutcome{std::nullopt, std::move(message)}; };
  // Both catalogue values are checked before the disk or the network is touched, since the id goes
  // into a file name and the URL is fetched.
  if (!is_safe_pack_id(job.pack.id) || !soundpacks_url_allowed(job.pack.download_url, service.endpoints)) {
    co_return failed("Disallowed download URL");
  }
  // Asked before the download, so a running game is reported at once and not after a long
  // transfer.
  if (auto closed = ensure_game_closed(ctx, language); !closed) co_return failed(closed.error().message);
  const std::filesystem::path cache_dir = soundpacks_cache_dir(ctx);
  (void)ctx.ops().create_dirs(cache_dir);
  const std::string expected = expected_hash(job.pack.sha256);
  const std::filesystem::path cache_file = pack_cache_path(ctx, job.pack.id, job.pack.sha256);

  std::optional<Bytes> to_install;
  if (is_file_at(cache_file)) {
    auto cached = ctx.ops().read(cache_file);
    // A cache file that exists but cannot be read ends the job; only one that reads but fails its
    // checks is replaced by a download.
    if (!cached) co_return failed("Cache read error: " + cached.error().message);
    const std::string_view bytes = *cached;
    // The cache holds the output of prepare_custom_bank, while the catalogue's hash belongs to the
    // downloaded bytes. The file therefore counts as good when it matches whole or without its
    // last 20 bytes; the size test keeps the subtraction from wrapping below zero.
    const bool hash_ok = sha256_hex(bytes) == expected ||
                         (bytes.size() > 20 && sha256_hex(bytes.substr(0, bytes.size() - 20)) == expected);
    if (hash_ok) {
      // Cached bytes pass the same bank gate as downloaded ones. If it refuses them, `to_install`
      // stays empty, the file is removed and the download below takes over.
      if (auto prepared = prepare_custom_bank(as_bytes(bytes), language)) to_install = std::move(*prepared);
    }
    if (!to_install) (void)ctx.ops().remove(cache_file);
  }
  if (!to_install) {
    auto downloading = soundpacks_http_get_checked(service, job.pack.download_url, expected, language, job.progress);
    auto downloaded = co_await std::move(downloading);
    if (!downloaded) co_return failed(downloaded.error().message);
    // Last look at the cancel flag in this function: a cancel raised later does not stop the
    // installation.
    if (job.progress && job.progress->cancel.load()) co_return failed(download_cancelled_text(language));
    // A failed cache write is ignored, because the installation uses the bytes in memory; the next
    // install then downloads again.
    const std::string_view view(reinterpret_cast<const char*>(downloaded->data()), downloaded->size());
    (void)ctx.ops().write(cache_file, view);
    to_install = std::move(*downloaded);
  }

  // `to_install` holds a value on every path that gets here, from the cache or from the download.
  auto store = install_bank(ctx, job.client, job.pack.id, soundpack_localized_text(job.pack, language), *to_install,
                            cache_file, job.all_nations, job.target_lang, language);
  if (!store) co_return failed(store.error().message);
  std::string message;
  switch (language) {
    case UiLanguage::english: message = "Voice pack \"" + job.display_name + "\" installed!"; break;
    case UiLanguage::russian: message = "Озвучка «" + job.display_name + "» установлена!"; break;
    // Ukrainian is the default, so a language added to the enum shows this text until it gets its
    // own case.
    default: message = "Озвучення «" + job.display_name + "» встановлено!"; break;
  }
  // Runs only after a successful install, so failed and cancelled jobs are not counted. Its own
  // failure does not change the outcome.
  auto tracking = track_download(service, job.pack.id);
  co_await std::move(tracking);
  co_return OperationOutcome{std::move(*store), std::move(message)};
}

std::filesystem::path preview_cache_path(const Context& ctx, std::string_view pack_id, std::string_view sha256) {
  const std::string hash = expected_hash(sha256);
  // A hash shorter than 16 characters is replaced by a fixed word: id "abc" without a hash gives
  // "abc_preview.wav".
  const std::string second = hash.size() < 16 ? std::string("preview") : hash.substr(0, 16);
  return soundpacks_cache_dir(ctx) / (safe_name(pack_id, true) + "_" + second + ".wav");
}

asio::awaitable<Result<Bytes>> fetch_preview(Context ctx, CatalogService service, SoundPackItem pack,
                                             UiLanguage language) {
  if (pack.preview_url.empty() || !soundpacks_url_allowed(pack.preview_url, service.endpoints)) {
    co_return fail(std::string(i18n::texts(language).sp_no_preview));
  }
  (void)ctx.ops().create_dirs(soundpacks_cache_dir(ctx));
  const std::string expected = expected_hash(pack.preview_sha256);
  const std::filesystem::path cache_file = preview_cache_path(ctx, pack.id, pack.preview_sha256);
  if (is_file_at(cache_file)) {
    if (auto cached = ctx.ops().read(cache_file)) {
      // A cached preview must have 45 bytes or more, the same bound as the `<= 44` refusal below,
      // and fit the body limit. The hash is compared only when the catalogue gives one. A file
      // that fails here or cannot be read is fetched again and overwritten.
      if (cached->size() >= 45 && cached->size() <= kPreviewBodyLimit &&
          (expected.empty() || sha256_hex(*cached) == expected)) {
        co_return Bytes(cached->begin(), cached->end());
      }
    }
  }
  auto sending = service.client().send(soundpacks_get_request(pack.preview_url, kPreviewBodyLimit, 20s));
  const net::HttpResult reply = co_await std::move(sending);
  const long status = reply ? reply->status : reply.error().status;
  if (!reply && status == 0) co_return fail("Preview download failed");
  if (!ok_status(status)) co_return fail("Preview HTTP " + std::to_string(status));
  // The status is already known to be good, so what can still fail is the body: too large or
  // broken off.
  auto body = soundpacks_http_get(reply);
  if (!body) co_return std::unexpected(body.error());
  if (body->size() <= 44) co_return fail("Invalid preview WAV size");
  if (!expected.empty() && sha256_hex(*body) != expected) co_return fail("Preview checksum mismatch");
  // Written only after the size and hash checks, so a refused body does not enter the cache. A
  // failed write still leaves the preview playable from memory.
  const std::string_view view(reinterpret_cast<const char*>(body->data()), body->size());
  (void)ctx.ops().write(cache_file, view);
  co_return std::move(*body);
}

std::string publish_boundary(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // The clock reading makes the boundary differ between uploads; a time before 1970 would put a
  // minus sign into it, so a fixed number is used.
  return "----KestromBoundary" + std::to_string(ns < 0 ? 123456 : ns);
}

Bytes publish_body(const PublishInput& input, const PublishBuild& build, std::string_view boundary) {
  Bytes body;
  // Room for the bank plus 64 KiB for the texts and part headers; a preview or cover may make the
  // vector grow further.
  body.reserve(build.bank.size() + 65'536);
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"title", input.title},           {"description", input.description},
      {"lang", input.lang},             {"visibility", input.visibility},
      {"allowed_clans", input.allowed_clans}, {"access_code", input.access_code},
  };
  // Every text field is sent, even when empty after trimming, whereas the preview and cover parts
  // are left out when absent.
  for (const auto& [name, value] : texts) multipart_push_text_part(body, boundary, name, text::trim(value));
  multipart_push_text_part(body, boundary, "is_nsfw", input.is_nsfw ? "1" : "0");
  multipart_push_file_part(body, boundary, "bnk_file", "voiceover_crew.bnk.dvpl", "application/octet-stream",
                           build.bank);
  if (build.preview) multipart_push_file_part(body, boundary, "preview_file", "preview.wav", "audio/wav", *build.preview);
  if (build.cover) {
    // The type follows the file name, not the bytes: "Cover.PNG" is lowered first and goes as
    // image/png, any other ending as image/jpeg.
    const bool png = text::ascii_lower(build.cover->file_name).ends_with(".png");
    multipart_push_file_part(body, boundary, "cover_file", build.cover->file_name, png ? "image/png" : "image/jpeg",
                             build.cover->bytes);
  }
  // Must stay last: the closing boundary ends the form, and a part added after it would not belong
  // to it.
  multipart_push_closing(body, boundary);
  return body;
}

asio::awaitable<Result<PublishReply>> publish(CatalogService service, runtime::RuntimeHandle runtime,
                                              PublishInput input, PublishBuildJob build) {
  // Three outcomes are kept apart: empty when the job threw or could not be run, an error when the
  // build refused with its own message, and a value when there is something to upload.
  std::optional<Result<PublishBuild>> built;
  try {
    auto work = [build = std::move(build)]() -> Result<PublishBuild> {
      // Calling an empty std::function would throw, so a missing job is answered with an ordinary
      // error.
      if (!build) return fail("Build task interrupted");
      return build();
    };
    auto running = runtime.spawn_blocking(std::move(work));
    built = co_await std::move(running);
  } catch (...) {
    built.reset();
  }
  if (!built) co_return fail("Build task interrupted");
  if (!*built) co_return std::unexpected(built->error());

  // The body and the Content-Type header must carry the same boundary, so it is made once and
  // passed to both.
  const std::string boundary = publish_boundary(std::chrono::system_clock::now());
  const Bytes body = publish_body(input, **built, boundary);
  net::HttpRequest request;
  request.method = "POST";
  request.url = action_url(service, "publish");
  // "Expect:" keeps the client from adding its own 100-continue header to a large body.
  request.headers = {"Content-Type: multipart/form-data; boundary=" + boundary, "Expect:"};
  request.body.assign(body.begin(), body.end());
  request.timeout = 120s;
  auto sending = service.client().send(std::move(request));
  const net::HttpResult reply = co_await std::move(sending);
  if (!reply) {
    co_return fail(std::string(i18n::texts(input.language).sp_upload_failed));
  }
  const auto v = reply_json(reply->body);
  if (!v) co_return fail("Bad server response");
  if (!reply_ok(*v)) co_return fail(reply_string(*v, "error").value_or("Publish failed"));
  PublishReply out;
  // The fields fall back one by one: a bare {"ok": true} gives an empty id and code, "pending" and
  // "public".
  out.pack_id = reply_string(*v, "pack_id").value_or("");
  out.status = reply_string(*v, "status").value_or("pending");
  out.visibility = reply_string(*v, "visibility").value_or("public");
  out.access_code = reply_string(*v, "access_code").value_or("");
  co_return out;
}

}  // namespace kestrom::soundpacks
