#include "updater/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "http_standin.h"
#include "i18n/texts.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"

namespace kestrom::updater {
namespace {

using i18n::UiLanguage;
using test::HttpStandIn;
using test::StandInReply;
using test::StandInRequest;

constexpr const char* kAllowedDownload = "https://www.kestrom.invalid/download/KestromOverlay.exe";

std::string description(const std::string& version, const std::string& url = kAllowedDownload,
                        const std::string& extra = "") {
  return R"({"version":")" + version + R"(","download_url":")" + url + "\"" + extra + "}";
}

std::string kind_of(const CheckResult& r) {
  if (std::holds_alternative<NoUpdate>(r)) return "none";
  if (std::holds_alternative<UpdateAvailable>(r)) return "update";
  return "failed: " + std::get<Failed>(r).text;
}

CheckResult fetch(const std::string& url, UiLanguage lang = UiLanguage::english) {
  return runtime::block_on(updater_fetch_version_info(url, lang));
}

TEST(Sha256, KnownDigestsAndFilesLargerThanOneBlock) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  const std::string million(1'000'000, 'a');
  EXPECT_EQ(sha256_hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  test::TempDir dir;
  const auto file = dir.path() / "image.bin";
  test::write_text(file, million);
  EXPECT_EQ(sha256_file_hex(file), sha256_hex(million));
  EXPECT_FALSE(sha256_file_hex(dir.path() / "missing.bin"));
}

TEST(UpdaterCheck, DecidesFromVersionChecksumAndBuildTime) {
  test::TempDir dir;
  const auto exe = dir.path() / "kestrom_overlay.exe";
  test::write_text(exe, "running image");
  std::string own_upper = sha256_hex("running image");
  for (char& ch : own_upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string other = sha256_hex("another image");
  const std::string integrity(i18n::texts_for(UiLanguage::english).upd_err_integrity);
  const std::uint64_t now = current_build_ts();

  struct Case {
    const char* name;
    std::string version, url, checksum, signature;
    std::uint64_t build_ts;
    bool exe_known;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"newer", "v1.4.6", kAllowedDownload, "", "", 0, true, "update"},
      {"newer minor", "v1.10", kAllowedDownload, "", "", 0, true, "update"},
      {"older", "v1.4.4", kAllowedDownload, "", "", now + 10, true, "none"},
      {"same, no checksum", "1.4.5", kAllowedDownload, "", "", now + 10, true, "none"},
      {"same, other bytes, later build", "v1.4.5", kAllowedDownload, other, "", now + 1, true, "update"},
      {"same, other bytes, same build", "v1.4.5", kAllowedDownload, other, "", now, true, "none"},
      {"same, other bytes, earlier build", "v1.4.5", kAllowedDownload, other, "", now - 1, true, "none"},
      {"same bytes in upper case", "v1.4.5.0", kAllowedDownload, "  " + own_upper + "\n", "", now + 1, true, "none"},
      {"own image unreadable", "v1.4.5", kAllowedDownload, other, "", now + 1, false, "none"},
      {"plain http download", "v1.4.6", "http://www.kestrom.invalid/x.exe", "", "", 0, true, "failed: " + integrity},
      {"foreign host", "v1.4.6", "https://example.invalid/x.exe", "", "", 0, true, "failed: " + integrity},
      {"short signature", "v1.4.6", kAllowedDownload, "", std::string(126, 'a'), 0, true, "failed: " + integrity},
      {"signature with newline", "v1.4.6", kAllowedDownload, "", std::string(128, 'F') + "\n", 0, true, "update"},
  };
  for (const Case& c : cases) {
    RemoteVersionInfo info;
    info.version = c.version;
    info.download_url = c.url;
    info.checksum_sha256 = c.checksum;
    info.signature_ed25519 = c.signature;
    info.build_ts = c.build_ts;
    info.is_mandatory = true;  // plays no part in the decision
    const auto path = c.exe_known ? std::optional(exe) : std::optional(dir.path() / "gone.exe");
    EXPECT_EQ(kind_of(updater_check_against(info, path, UiLanguage::english)), c.expected) << c.name;
  }
}

class FetchVersionInfo : public ::testing::Test {
 protected:
  void SetUp() override { reset_update_check_state_for_test(); }
  void TearDown() override { reset_update_check_state_for_test(); }
};

TEST_F(FetchVersionInfo, AnswersOfTheServer) {
  const i18n::Texts& en = i18n::texts_for(UiLanguage::english);
  const std::string unavailable = "failed: " + std::string(en.upd_err_unavailable);
  struct Case {
    const char* name;
    StandInReply reply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"newer build offered", StandInReply::json(200, description("v1.4.6", kAllowedDownload,
                                                                  R"(,"is_mandatory":true,"build_ts":1)")),
       "update"},
      {"same build", StandInReply::json(200, description("v1.4.5")), "none"},
      {"older build", StandInReply::json(200, description("v1.3.9")), "none"},
      {"malformed reply", StandInReply::json(200, "{\"version\":\"v1.4.6\""), unavailable},
      {"missing download address", StandInReply::json(200, R"({"version":"v1.4.6"})"), unavailable},
      {"duplicate key", StandInReply::json(200, R"({"version":"v1.4.6","version":"v2",)"
                                                R"("download_url":"https://kestrom.invalid/a.exe"})"),
       unavailable},
      {"server error", StandInReply::json(500, "{}"), unavailable},
      {"not found", StandInReply::json(404, description("v1.4.6")), unavailable},
      {"not modified, nothing remembered", StandInReply::json(304, ""), unavailable},
      {"plain http download", StandInReply::json(200, description("v1.4.6", "http://kestrom.invalid/a.exe")),
       "failed: " + std::string(en.upd_err_integrity)},
  };
  for (const Case& c : cases) {
    reset_update_check_state_for_test();
    HttpStandIn server([reply = c.reply](const StandInRequest&) { return reply; });
    EXPECT_EQ(kind_of(fetch("  " + server.url("/version.json") + " \n")), c.expected) << c.name;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/version.json");
    EXPECT_EQ(requests[0].headers.count("cache-control") ? requests[0].headers.at("cache-control") : "", "no-cache");
    EXPECT_EQ(requests[0].headers.count("if-none-match"), 0u);
    EXPECT_EQ(requests[0].headers.count("if-modified-since"), 0u);
  }
}

TEST_F(FetchVersionInfo, OfferedBuildCarriesItsRecord) {
  HttpStandIn server([](const StandInRequest&) {
    return StandInReply::json(200, description("v1.4.6", kAllowedDownload, R"(,"is_mandatory":true,"build_ts":7)"));
  });
  const CheckResult r = fetch(server.url("/v"));
  ASSERT_TRUE(std::holds_alternative<UpdateAvailable>(r)) << kind_of(r);
  const RemoteVersionInfo& info = std::get<UpdateAvailable>(r).info;
  EXPECT_EQ(info.version, "v1.4.6");
  EXPECT_EQ(info.download_url, kAllowedDownload);
  EXPECT_TRUE(info.is_mandatory);
  EXPECT_EQ(info.build_ts, 7u);
}

TEST_F(FetchVersionInfo, RefusedAddressIsAConnectFailureInTheAskedLanguage) {
  int dead_port = 0;
  {
    HttpStandIn gone(nullptr);
    dead_port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(dead_port) + "/version.json";
  for (UiLanguage lang : {UiLanguage::ukrainian, UiLanguage::english, UiLanguage::russian}) {
    EXPECT_EQ(kind_of(fetch(url, lang)), "failed: " + std::string(i18n::texts_for(lang).upd_err_connect));
  }
  EXPECT_EQ(std::string(i18n::texts_for(UiLanguage::english).upd_err_connect),
            "Could not connect to the update server. Check your internet connection.");
}

// The answer's validators go back with the next check once a description is held; a
// validator that is not visible text is not kept, and a refused description keeps the old ones.
TEST_F(FetchVersionInfo, ValidatorsOfTheLastAcceptedAnswerAreSentBack) {
  std::vector<StandInReply> replies;
  auto with = [](StandInReply r, std::vector<std::pair<std::string, std::string>> extra) {
    for (auto& h : extra) r.headers.push_back(std::move(h));
    return r;
  };
  replies.push_back(with(StandInReply::json(500, "{}"), {{"ETag", "\"never\""}}));
  replies.push_back(with(StandInReply::json(200, description("v1.4.6")),
                         {{"ETag", "\"v1\""}, {"Last-Modified", "Wed, 21 Oct 2026 07:28:00 GMT"}}));
  replies.push_back(StandInReply::json(304, ""));
  replies.push_back(with(StandInReply::json(200, description("v1.4.7", "https://evil.invalid/x.exe")),
                         {{"ETag", "\"evil\""}}));
  replies.push_back(with(StandInReply::json(200, description("v1.4.8")), {{"ETag", "\"v2\u00e9\""}}));
  replies.push_back(StandInReply::json(200, description("v1.4.8")));
  std::atomic<std::size_t> next{0};
  HttpStandIn server([&](const StandInRequest&) { return replies[std::min(next++, replies.size() - 1)]; });
  const std::string integrity = "failed: " + std::string(i18n::texts_for(UiLanguage::english).upd_err_integrity);
  const std::string unavailable = "failed: " + std::string(i18n::texts_for(UiLanguage::english).upd_err_unavailable);
  std::vector<std::string> results;
  for (std::size_t i = 0; i < replies.size(); ++i) results.push_back(kind_of(fetch(server.url("/v"))));
  EXPECT_EQ(results, (std::vector<std::string>{unavailable, "update", "update", integrity, "update", "update"}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), replies.size());
  auto sent = [&](std::size_t i, const char* name) {
    return requests[i].headers.count(name) ? requests[i].headers.at(name) : std::string("(none)");
  };
  struct Expect {
    std::string etag, since;
  };
  const std::vector<Expect> expected = {
      {"(none)", "(none)"},                                     // nothing held yet
      {"(none)", "(none)"},                                     // a failed answer keeps nothing
      {"\"v1\"", "Wed, 21 Oct 2026 07:28:00 GMT"},             // after the first description
      {"\"v1\"", "Wed, 21 Oct 2026 07:28:00 GMT"},             // a 304 changes nothing
      {"\"v1\"", "Wed, 21 Oct 2026 07:28:00 GMT"},             // the refused one neither
      {"(none)", "(none)"},                                     // the last answer had none usable
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent(i, "if-none-match"), expected[i].etag) << i;
    EXPECT_EQ(sent(i, "if-modified-since"), expected[i].since) << i;
  }
}

TEST_F(FetchVersionInfo, NotModifiedRepeatsTheRememberedDecision) {
  std::atomic<int> answer{200};
  HttpStandIn server([&answer](const StandInRequest&) {
    const int status = answer.load();
    return StandInReply::json(status, status == 200 ? description("v1.4.6") : "");
  });
  EXPECT_EQ(kind_of(fetch(server.url("/v"))), "update");
  answer = 304;
  EXPECT_EQ(kind_of(fetch(server.url("/v"))), "update");

  // A description that fails the pre-check replaces nothing.
  server.set_script([](const StandInRequest&) {
    return StandInReply::json(200, description("v1.4.7", "https://evil.invalid/x.exe"));
  });
  EXPECT_EQ(kind_of(fetch(server.url("/v"))),
            "failed: " + std::string(i18n::texts_for(UiLanguage::english).upd_err_integrity));
  server.set_script([](const StandInRequest&) { return StandInReply::json(304, ""); });
  EXPECT_EQ(kind_of(fetch(server.url("/v"))), "update");
}

}  // namespace
}  // namespace kestrom::updater
