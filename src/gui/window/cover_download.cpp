#include "gui/window/cover_download.h"

#include <span>
#include <utility>

#include "gui/toolkit/image_decode.h"
#include "gui/window/links.h"
#include "net/url_rules.h"

namespace kestrom::gui {

CoverFetcher default_cover_fetcher() {
  CoverFetcher fetcher;
  fetcher.url_allowed = [](std::string_view url) { return net::url_is_allowed(url); };
  fetcher.default_logo_url = maker_default_logo_url();
  return fetcher;
}

bool cover_url_accepted(const CoverFetcher& fetcher, std::string_view url) {
  if (url.empty()) return false;
  const std::string logo = fetcher.default_logo_url.empty() ? maker_default_logo_url() : fetcher.default_logo_url;
  if (url == logo) return true;
  return fetcher.url_allowed ? fetcher.url_allowed(url) : net::url_is_allowed(url);
}

std::optional<events::CoverLoaded> cover_from_reply(std::string pack_key, const net::HttpResult& reply) {
  if (!reply) return std::nullopt;
  if (reply->status < 200 || reply->status > 299) return std::nullopt;
  if (reply->body.size() > kCoverBodyLimit) return std::nullopt;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply->body.data());
  auto image = decode_image(std::span<const std::uint8_t>(bytes, reply->body.size()), kMaxImageSide);
  if (!image) return std::nullopt;
  events::CoverLoaded loaded;
  loaded.pack_key = std::move(pack_key);
  loaded.width = static_cast<std::uint32_t>(image->width);
  loaded.height = static_cast<std::uint32_t>(image->height);
  loaded.rgba = std::move(image->rgba);
  return loaded;
}

asio::awaitable<void> fetch_cover_task(std::string url, std::string pack_key, GuiEventSender sender,
                                       RepaintHandle repaint, CoverFetcher fetcher) {
  if (!cover_url_accepted(fetcher, url)) co_return;
  std::shared_ptr<net::HttpClient> client = fetcher.client ? fetcher.client : net::shared_http_client();
  if (!client) co_return;
  net::HttpRequest request;
  request.url = url;
  request.max_body_bytes = kCoverBodyLimit;
  auto sending = client->send(std::move(request));
  const net::HttpResult reply = co_await std::move(sending);
  auto loaded = cover_from_reply(std::move(pack_key), reply);
  if (!loaded) co_return;
  if (send_gui_event(sender, std::move(*loaded))) request_gui_repaint(repaint);
}

}  // namespace kestrom::gui
