#pragma once
// The self-update road of a user, end to end: a copy of the update demo program runs from a
// folder of its own, fetches the description and the signed image from a stand-in server on
// 127.0.0.1, swaps itself and starts the new copy, which writes a marker file. The server
// side is one routing function, so the plain-HTTP stand-in (both platforms) and the TLS one
// (Linux) serve the same cases.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "support/temp_dir.h"
#include "support/update_images.h"
#include "updater/signed_image.h"
#include "updater/update_check.h"
#include "updater/version.h"

namespace kestrom::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Route {
  int status = 200;
  std::string body;
  std::string location;
  bool chunked = false;  // no length announced
};

// The images and descriptions of every case, made once per test with a fresh key pair.
class UpdateCases {
 public:
  UpdateCases() {
    std::tie(pk_, sk_) = updater::make_signing_key_pair();
    demo_ = read_text(program_path("update_demo"));
    const std::string version(updater::current_version());
    const std::string ts = std::to_string(updater::current_build_ts());
    const std::string block = "DRAVEL_META:{\"version\":\"" + version + "\",\"build_ts\":" + ts + "}";
    const std::size_t at = demo_.find(block);
    EXPECT_NE(at, std::string::npos) << "the demo carries no metadata block";
    // A newer build: the version's last digit one up; an older build time: the time's last
    // digit one down (the build settings keep both ending in a digit that allows it).
    std::string newer = demo_, older_build = demo_;
    char& v = newer[at + 24 + version.size() - 1];
    EXPECT_TRUE(v >= '0' && v < '9');
    ++v;
    char& t = older_build[at + block.size() - 2];
    EXPECT_TRUE(t > '0' && t <= '9');
    --t;
    std::string older = demo_;
    char& o = older[at + 24 + version.size() - 1];
    EXPECT_TRUE(o > '0');
    --o;
    images_["good"] = sign(newer);
    images_["chunked"] = images_["good"];
    images_["older"] = sign(older);
    images_["older-build"] = sign(older_build);
    std::string tampered = images_["good"];
    tampered[tampered.size() / 3] = static_cast<char>(tampered[tampered.size() / 3] ^ 0x40);
    images_["tampered"] = tampered;
    // Signed and newer, but no program: its start fails.
    images_["not-executable"] = sign(image_body("v9.9.9", 1));
    // Signed and newer, a real program, but one that ends at once without showing that it runs.
    std::string dud = read_text(program_path("update_dud"));
    const std::size_t dud_at = dud.find(block);
    EXPECT_NE(dud_at, std::string::npos) << "the short-lived build carries no metadata block";
    if (dud_at != std::string::npos) ++dud[dud_at + 24 + version.size() - 1];
    images_["exits-at-once"] = sign(dud);
    new_version_ = newer.substr(at + 12 + 12, version.size());
  }

  std::string key_hex() const {
    return updater::hex_lower(std::string_view(reinterpret_cast<const char*>(pk_.data()), pk_.size()));
  }
  const std::string& demo_bytes() const { return demo_; }
  const std::string& image(const std::string& name) const { return images_.at(name); }
  const std::string& new_version() const { return new_version_; }

  // The server's answer to `path`; `base` is "scheme://127.0.0.1:port".
  Route route(const std::string& path, const std::string& base, int port) const {
    // /v/<case>.json: the description of the case.
    if (path.starts_with("/v/") && path.ends_with(".json")) {
      const std::string name = path.substr(3, path.size() - 8);
      std::string image_name = name, url = base + "/dl/" + name + ".exe";
      if (name == "foreign-address") {
        image_name = "good";
        url = base.substr(0, base.find("://") + 3) + "localhost:" + std::to_string(port) + "/dl/good.exe";
      } else if (name == "foreign-redirect") {
        image_name = "good";
        url = base + "/away/good.exe";
      } else if (name == "third-redirect") {
        image_name = "good";
        url = base + "/hop/3/good.exe";
      } else if (name == "two-redirects") {
        image_name = "good";
        url = base + "/hop/2/good.exe";
      }
      if (!images_.contains(image_name)) return {404, "{}", "", false};
      const std::string& bytes = images_.at(image_name);
      return {200, R"({"version":"v9.0.0","download_url":")" + url + R"(","checksum_sha256":")" +
                       updater::sha256_hex(bytes) + R"(","is_mandatory":true})",
              "", false};
    }
    if (path.starts_with("/hop/")) {
      const std::size_t slash = path.find('/', 5);
      const int n = std::stoi(path.substr(5, slash - 5));
      const std::string rest = path.substr(slash);
      return {302, "", n > 1 ? base + "/hop/" + std::to_string(n - 1) + rest : base + "/dl" + rest};
    }
    if (path.starts_with("/away/")) {
      return {302, "", base.substr(0, base.find("://") + 3) + "localhost:" + std::to_string(port) + "/dl/" + path.substr(6),
              false};
    }
    if (path.starts_with("/dl/") && path.ends_with(".exe")) {
      const std::string name = path.substr(4, path.size() - 8);
      if (!images_.contains(name)) return {404, "", "", false};
      return {200, images_.at(name), "", name == "chunked"};
    }
    return {404, "", "", false};
  }

 private:
  std::string sign(const std::string& body) const { return body + updater::make_signed_trailer(body, sk_); }
  updater::PublicKey pk_{};
  updater::SecretKey sk_{};
  std::string demo_;
  std::string new_version_;
  std::map<std::string, std::string> images_;
};

// One user's installation: the demo copied into a folder of its own.
class Installation {
 public:
  explicit Installation(const std::string& demo_bytes) {
    exe_ = dir_ / program_path("update_demo").filename().string();
    write_text(exe_, demo_bytes);
    fs::permissions(exe_, fs::perms::owner_all, fs::perm_options::replace);
  }
  const fs::path& exe() const { return exe_; }
  fs::path marker() const { return dir_ / "marker.txt"; }
  fs::path folder() const { return dir_.path(); }
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.insert(e.path().filename().string());
    return out;
  }

 private:
  TempDir dir_;
  fs::path exe_;
};

struct DemoRun {
  std::unique_ptr<platform::ChildProcess> child;
  std::vector<std::string> lines;
  std::string names;  // lock|class|title

  // Lines until one starts with `prefix` (kept in `lines`), or the output ends.
  std::optional<std::string> until(std::string_view prefix, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto line = child->read_stdout_line(5s);
      if (!line) {
        if (child->wait(0ms)) return std::nullopt;
        continue;
      }
      lines.push_back(*line);
      if (line->starts_with("NAMES ")) names = line->substr(6);
      if (line->starts_with(prefix)) return line;
    }
    return std::nullopt;
  }
};

inline DemoRun start_demo(const Installation& at, const std::string& description_url, const UpdateCases& cases,
                          const std::string& scheme, int port, const std::string& ca, const std::string& instance) {
  platform::ChildOptions options;
  options.capture_stdout = true;
  options.pipe_stdin = true;
  options.working_dir = at.folder();
  options.set_env = {{"KESTROM_DEMO_KEY", cases.key_hex()},
                     {"KESTROM_DEMO_SCHEME", scheme},
                     {"KESTROM_DEMO_PORT", std::to_string(port)},
                     {"KESTROM_DEMO_MARKER", at.marker().string()},
                     {"KESTROM_HARNESS_INSTANCE", instance}};
  if (!ca.empty()) options.set_env.emplace_back("KESTROM_DEMO_CA", ca);
  DemoRun run;
  auto child = platform::spawn_child(at.exe(), {description_url}, options);
  EXPECT_TRUE(child) << (child ? "" : child.error().message);
  if (child) run.child = std::move(*child);
  return run;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Waits for a file to appear with all of `wanted` in it.
inline std::string wait_for_marker(const fs::path& marker, std::string_view wanted, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(marker)) {
      const std::string text = read_text(marker);
      if (text.find(wanted) != std::string::npos) return text;
    }
    std::this_thread::sleep_for(50ms);
  }
  return fs::exists(marker) ? read_text(marker) : "(no marker)";
}

}  // namespace kestrom::test
