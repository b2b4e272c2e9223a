#pragma once
// Version texts, the offered update's description, and the metadata block that every
// executable of the program carries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kestrom::updater {

struct RemoteVersionInfo {
  std::string version;
  std::string download_url;
  std::string changelog;
  std::string changelog_uk;
  std::string changelog_en;
  bool is_mandatory = false;
  std::string checksum_sha256;
  std::string signature_ed25519;
  std::uint64_t build_ts = 0;
};

struct EmbeddedExeMeta {
  std::string version;
  std::uint64_t build_ts = 0;
};

using VersionNumbers = std::vector<std::uint32_t>;

Result<RemoteVersionInfo> parse_remote_version_info(std::string_view json_bytes);
Result<EmbeddedExeMeta> parse_embedded_exe_meta(std::string_view json_bytes);

// The running build's own values.
std::string_view current_version();
std::uint64_t current_build_ts();

// The first block in the first `n` bytes whose JSON parses with a non-empty version.
std::optional<EmbeddedExeMeta> find_embedded_meta(std::string_view image, std::size_t n);

VersionNumbers updater_parse_version(std::string_view text);
// <0, 0, >0 like strcmp.
int compare_versions(const VersionNumbers& a, const VersionNumbers& b);
bool update_info_is_current_version(const RemoteVersionInfo& info);

std::optional<std::array<std::uint8_t, 64>> hex_decode_64(std::string_view text);

// Keeps the metadata block in the image; returns its first byte so the call has an effect.
char touch_embedded_meta();
// The block as it stands in this executable.
std::string_view embedded_meta_block();

}  // namespace kestrom::updater
