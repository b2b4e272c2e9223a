#pragma once
// Pack covers: fetched from the maker's web server, decoded, handed to the window as
// CoverLoaded. Any failure ends the task without a word; the pack then has no cover.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "gui/window/gui_event.h"
#include "gui/toolkit/repaint.h"
#include "net/http_client.h"

namespace kestrom::gui {

inline constexpr std::size_t kCoverBodyLimit = 2u * 1024u * 1024u;

struct CoverFetcher {
  // The catalogue's address rule (the maker's server over https); the default logo address
  // is taken as is.
  std::function<bool(std::string_view)> url_allowed;
  std::shared_ptr<net::HttpClient> client;  // empty: the shared client
  std::string default_logo_url;             // empty: the maker's
};
CoverFetcher default_cover_fetcher();

// Whether the address may be fetched at all.
bool cover_url_accepted(const CoverFetcher& fetcher, std::string_view url);

// The event for a finished request, or none for a failed one (bad status, empty or
// undecodable body, a picture over the size limit).
std::optional<events::CoverLoaded> cover_from_reply(std::string pack_key, const net::HttpResult& reply);

// The task: check, GET (2 MiB at most), decode, send CoverLoaded, request a repaint.
asio::awaitable<void> fetch_cover_task(std::string url, std::string pack_key, GuiEventSender sender,
                                       RepaintHandle repaint, CoverFetcher fetcher = default_cover_fetcher());

}  // namespace kestrom::gui
