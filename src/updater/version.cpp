#include "updater/version.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/formats/hex.h"
#include "common/formats/json_tree.h"
#include "common/text/text.h"
#include "kestrom/build_settings.h"

namespace kestrom::updater {

namespace {

constexpr std::string_view kStart = "DRAVEL_META:";
constexpr std::string_view kEnd = ":END_DRAVEL_META";
constexpr std::string_view kNeedle = "DRAVEL_META:{\"version\"";
constexpr std::size_t kEndWindow = 512;

constexpr std::size_t kBlockSize = kStart.size() + build::embedded_meta_json.size() + kEnd.size();

constexpr std::array<char, kBlockSize + 1> make_block() {
  std::array<char, kBlockSize + 1> out{};
  std::size_t i = 0;
  for (char c : kStart) out[i++] = c;
  for (char c : build::embedded_meta_json) out[i++] = c;
  for (char c : kEnd) out[i++] = c;
  out[i] = '\0';
  return out;
}

// One contiguous literal in the image; `used` keeps it even though only the number is read.
[[gnu::used]] constinit const std::array<char, kBlockSize + 1> kEmbeddedMetaBlock = make_block();

Result<std::string> read_text(const json::Value& v, const char* key) {
  if (!v.is_string()) return fail(std::string("invalid type: `") + key + "` must be a string");
  return *v.string();
}

Result<std::uint64_t> read_u64(const json::Value& v, const char* key) {
  auto n = json::as_unsigned(v, UINT64_MAX);
  if (!n) return fail(std::string("invalid value for `") + key + "`: " + n.error().message);
  return *n;
}

// Members in one pass: duplicates are errors, unknown keys are skipped.
template <class Handler>
Status for_each_member(const json::Value& tree, const char* what, Handler&& handle) {
  const json::Object* object = tree.object();
  if (!object) return fail(std::string("invalid type: expected ") + what);
  if (const json::Member* dup = json::first_duplicate(*object)) return fail("duplicate field `" + dup->first + "`");
  for (const auto& [key, value] : *object) {
    if (auto r = handle(key, value); !r) return r;
  }
  return {};
}

}  // namespace

Result<RemoteVersionInfo> parse_remote_version_info(std::string_view json_bytes) {
  auto tree = json::parse(json_bytes);
  if (!tree) return std::unexpected(tree.error());
  RemoteVersionInfo info;
  bool has_version = false, has_url = false;
  auto text_field = [](std::string& out, const json::Value& v, const char* key) -> Status {
    auto t = read_text(v, key);
    if (!t) return std::unexpected(t.error());
    out = std::move(*t);
    return {};
  };
  auto r = for_each_member(*tree, "an update description object", [&](const std::string& key, const json::Value& v) -> Status {
    if (key == "version") {
      has_version = true;
      return text_field(info.version, v, "version");
    }
    if (key == "download_url") {
      has_url = true;
      return text_field(info.download_url, v, "download_url");
    }
    if (key == "changelog") return text_field(info.changelog, v, "changelog");
    if (key == "changelog_uk") return text_field(info.changelog_uk, v, "changelog_uk");
    if (key == "changelog_en") return text_field(info.changelog_en, v, "changelog_en");
    if (key == "checksum_sha256") return text_field(info.checksum_sha256, v, "checksum_sha256");
    if (key == "signature_ed25519") return text_field(info.signature_ed25519, v, "signature_ed25519");
    if (key == "is_mandatory") {
      if (!v.is_bool()) return fail("invalid type: `is_mandatory` must be a boolean");
      info.is_mandatory = std::get<bool>(v.data);
      return {};
    }
    if (key == "build_ts") {
      auto n = read_u64(v, "build_ts");
      if (!n) return std::unexpected(n.error());
      info.build_ts = *n;
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (!has_version) return fail("missing field `version`");
  if (!has_url) return fail("missing field `download_url`");
  return info;
}

Result<EmbeddedExeMeta> parse_embedded_exe_meta(std::string_view json_bytes) {
  auto tree = json::parse(json_bytes);
  if (!tree) return std::unexpected(tree.error());
  EmbeddedExeMeta meta;
  bool has_version = false, has_ts = false;
  auto r = for_each_member(*tree, "a metadata object", [&](const std::string& key, const json::Value& v) -> Status {
    if (key == "version") {
      auto t = read_text(v, "version");
      if (!t) return std::unexpected(t.error());
      meta.version = std::move(*t);
      has_version = true;
    } else if (key == "build_ts") {
      auto n = read_u64(v, "build_ts");
      if (!n) return std::unexpected(n.error());
      meta.build_ts = *n;
      has_ts = true;
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  if (!has_version) return fail("missing field `version`");
  if (!has_ts) return fail("missing field `build_ts`");
  return meta;
}

std::string_view current_version() { return build::version; }
std::uint64_t current_build_ts() { return build::build_ts; }

std::optional<EmbeddedExeMeta> find_embedded_meta(std::string_view image, std::size_t n) {
  const std::string_view area = image.substr(0, std::min(n, image.size()));
  for (std::size_t at = area.find(kNeedle); at != std::string_view::npos; at = area.find(kNeedle, at + 1)) {
    const std::size_t json_start = at + kStart.size();
    const std::string_view window = area.substr(json_start, kEndWindow);
    const std::size_t end = window.find(kEnd);
    if (end == std::string_view::npos) continue;
    auto meta = parse_embedded_exe_meta(window.substr(0, end));
    if (meta && !meta->version.empty()) return *meta;
  }
  return std::nullopt;
}

VersionNumbers updater_parse_version(std::string_view text) {
  text = text::trim(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));

  VersionNumbers out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j > i) {
      std::uint32_t value = 0;
      auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + j, value);
      if (ec == std::errc{} && ptr == text.data() + j) out.push_back(value);
    }
    i = j + 1;
  }
  while (out.size() > 1 && out.back() == 0) out.pop_back();
  return out;
}

int compare_versions(const VersionNumbers& a, const VersionNumbers& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool update_info_is_current_version(const RemoteVersionInfo& info) {
  return updater_parse_version(info.version) == updater_parse_version(current_version());
}

std::optional<std::array<std::uint8_t, 64>> hex_decode_64(std::string_view text) {
  return hex_decode_array<64>(text::trim(text));
}

char touch_embedded_meta() {
  const volatile char* p = kEmbeddedMetaBlock.data();
  return p[0];
}

std::string_view embedded_meta_block() { return std::string_view(kEmbeddedMetaBlock.data(), kBlockSize); }

}  // namespace kestrom::updater
