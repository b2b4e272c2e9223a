/*
 * Asks WinHTTP for the current user's proxy settings and reduces them to the one proxy curl can
 * take. Automatic configuration is tried first, and a successful answer is final even when it
 * means a direct connection; only a failed look-up falls through to the fixed proxy. Both paths
 * end in first_proxy, which picks the entry for the address's scheme.
 */
#include "net/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <string>
#include "kestrom/program_names.h"

namespace kestrom::net {

namespace {

// The first call measures, the second converts. The length is passed explicitly, so no terminator
// is counted; a zero length would be an error, hence the early return.
std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// With -1 as length the count includes the terminator, so the string gets n - 1 characters and n =
// 1 means empty.
std::string narrow(const wchar_t* w) {
  if (!w || !*w) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// WinHTTP lists may hold several proxies separated by ';' or blanks, optionally as
// "scheme=host:port"; curl takes one.
std::optional<std::string> first_proxy(const std::string& list, bool https) {
  std::size_t i = 0;
  std::optional<std::string> plain;
  while (i < list.size()) {
    std::size_t end = list.find_first_of("; ", i);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(i, end - i);
    i = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) {
      if (!plain) plain = item;
      continue;
    }
    const std::string scheme = item.substr(0, eq);
    if ((https && scheme == "https") || (!https && scheme == "http")) return item.substr(eq + 1);
  }
  return plain;
}

// The caller owns the strings WinHTTP fills in; the destructor frees them on every return path.
struct IeConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG cfg{};
  ~IeConfig() {
    if (cfg.lpszAutoConfigUrl) GlobalFree(cfg.lpszAutoConfigUrl);
    if (cfg.lpszProxy) GlobalFree(cfg.lpszProxy);
    if (cfg.lpszProxyBypass) GlobalFree(cfg.lpszProxyBypass);
  }
};

}  // namespace

std::optional<std::string> system_proxy_for(std::string_view url) {
  const bool https = url.starts_with("https:");
  IeConfig ie;
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie.cfg)) return std::nullopt;

  if (ie.cfg.fAutoDetect || ie.cfg.lpszAutoConfigUrl) {
    HINTERNET session = WinHttpOpen(names::kProductIdW.data(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (session) {
      WINHTTP_AUTOPROXY_OPTIONS opts{};
      // A configured script address takes precedence over detection on the network.
      if (ie.cfg.lpszAutoConfigUrl) {
        opts.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        opts.lpszAutoConfigUrl = ie.cfg.lpszAutoConfigUrl;
      } else {
        opts.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        opts.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      opts.fAutoLogonIfChallenged = TRUE;
      WINHTTP_PROXY_INFO info{};
      const std::wstring wurl = widen(url);
      std::optional<std::string> found;
      // Separates "answered: no proxy" from "look-up failed", since found is empty in both cases.
      bool answered = false;
      if (WinHttpGetProxyForUrl(session, wurl.c_str(), &opts, &info)) {
        answered = true;
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy) {
          found = first_proxy(narrow(info.lpszProxy), https);
        }
        // Freed only after narrow has copied the list.
        if (info.lpszProxy) GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
      }
      WinHttpCloseHandle(session);
      if (answered) return found;
    }
  }
  if (ie.cfg.lpszProxy) {
    // The bypass list is left to the proxy configuration itself; loopback never uses a proxy.
    return first_proxy(narrow(ie.cfg.lpszProxy), https);
  }
  return std::nullopt;
}

}  // namespace kestrom::net
