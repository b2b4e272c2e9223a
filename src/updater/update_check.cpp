#include "updater/update_check.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "common/locked.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "net/http_client.h"
#include "net/url_rules.h"
#include "platform/files/paths.h"
#include "platform/trust/sha256.h"
#include "updater/signed_image.h"

namespace kestrom::updater {

namespace {

// The last accepted description and the validators of its answer, for the process.
struct Remembered {
  std::optional<RemoteVersionInfo> info;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
};

Locked<Remembered>& remembered() {
  static Locked<Remembered> state;
  return state;
}

// A validator is kept only as visible ASCII text (blanks and tabs allowed).
std::optional<std::string> validator(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (!(c == '\t' || (c >= 0x20 && c < 0x7F))) return std::nullopt;
  }
  return value;
}

std::string to_hex(const std::array<std::uint8_t, 32>& digest) {
  return hex_lower(digest);
}

bool passes_precheck(const RemoteVersionInfo& info) {
  if (!net::url_is_allowed(info.download_url)) return false;
  const std::string_view signature = text::trim(info.signature_ed25519);
  return signature.empty() || hex_decode_64(signature).has_value();
}

Failed failed(std::string_view text) { return Failed{std::string(text)}; }

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  platform::Sha256 h;
  h.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return to_hex(h.finish());
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  platform::Sha256 h;
  std::vector<char> block(64 * 1024);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) h.update({reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(got)});
  }
  if (in.bad()) return std::nullopt;
  return to_hex(h.finish());
}

CheckResult updater_check_against(const RemoteVersionInfo& info, const std::optional<std::filesystem::path>& exe,
                                  i18n::UiLanguage language) {
  if (!passes_precheck(info)) return failed(i18n::texts_for(language).upd_err_integrity);
  const int order = compare_versions(updater_parse_version(info.version), updater_parse_version(current_version()));
  if (order > 0) return UpdateAvailable{info};
  if (order < 0) return NoUpdate{};
  const std::string wanted = text::ascii_lower(text::trim(info.checksum_sha256));
  if (wanted.empty() || !exe) return NoUpdate{};
  const std::optional<std::string> own = sha256_file_hex(*exe);
  if (!own || *own == wanted) return NoUpdate{};
  // Same version, other bytes: only a later build counts as an update.
  if (info.build_ts > current_build_ts()) return UpdateAvailable{info};
  return NoUpdate{};
}

CheckResult updater_check(const RemoteVersionInfo& info, i18n::UiLanguage language) {
  return updater_check_against(info, platform::executable_path(), language);
}

asio::awaitable<CheckResult> updater_fetch_version_info(std::string url, i18n::UiLanguage language) {
  const i18n::Texts& texts = i18n::texts_for(language);
  const Remembered before = remembered().copy();

  net::HttpRequest request;
  request.url = std::string(text::trim(url));
  request.timeout = std::chrono::seconds(8);
  request.headers.push_back("Cache-Control: no-cache");
  if (before.info) {
    if (before.etag) request.headers.push_back("If-None-Match: " + *before.etag);
    if (before.last_modified) request.headers.push_back("If-Modified-Since: " + *before.last_modified);
  }
  std::shared_ptr<net::HttpClient> client = net::shared_http_client();
  asio::awaitable<net::HttpResult> sent = client->send(std::move(request));
  net::HttpResult reply = co_await std::move(sent);

  if (!reply) {
    // A failure after the response head is an unreadable body, not a lost connection.
    if (reply.error().status != 0) co_return failed(texts.upd_err_unavailable);
    co_return failed(texts.upd_err_connect);
  }
  const long status = reply->status;
  if (status == 304 && before.info) co_return updater_check(*before.info, language);
  if (status < 200 || status > 299) co_return failed(texts.upd_err_unavailable);

  Result<RemoteVersionInfo> parsed = parse_remote_version_info(reply->body);
  if (!parsed) co_return failed(texts.upd_err_unavailable);
  if (!passes_precheck(*parsed)) co_return failed(texts.upd_err_integrity);
  remembered().set(Remembered{*parsed, validator(reply->header("ETag")), validator(reply->header("Last-Modified"))});
  co_return updater_check(*parsed, language);
}

#ifdef KESTROM_TEST_SEAMS
void reset_update_check_state_for_test() {
  remembered().set({});
}
#endif

}  // namespace kestrom::updater
