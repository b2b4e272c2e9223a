#include "updater/update_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http_standin.h"
#include "i18n/texts.h"
#include "net/url_rules.h"
#include "runtime/runtime.h"
#include "support/temp_dir.h"
#include "support/update_images.h"
#include "updater/update_check.h"

namespace kestrom::updater {
namespace {

namespace fs = std::filesystem;
using i18n::UiLanguage;
using test::HttpStandIn;
using test::StandInReply;
using test::StandInRequest;

constexpr std::uint32_t kPid = 4242;
constexpr std::uint32_t kNewPid = 5151;

// What the started new copy does.
enum class NewCopy {
  proves,              // writes its marker and runs on
  ends_at_once,        // ends with code 3 without a marker
  hangs,               // runs on and never writes a marker, until it is killed
  proves_for_another,  // a marker naming another process, then ends
  cannot_start,        // the start itself fails
};
const std::string kOldImage = "the running image";

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The watched new copy, as the fake start hands it out.
class FakeCopy final : public platform::DetachedProcess {
 public:
  FakeCopy(NewCopy how, std::vector<std::string>& calls, std::mutex& mutex)
      : how_(how), calls_(calls), mutex_(mutex) {}
  std::uint32_t pid() const override { return kNewPid; }
  std::optional<int> wait(std::chrono::milliseconds) override {
    if (code_) return code_;
    if (how_ == NewCopy::ends_at_once || how_ == NewCopy::proves_for_another) code_ = 3;
    return code_;
  }
  void kill() override {
    std::lock_guard l(mutex_);
    calls_.push_back("kill");
    code_ = 137;
  }

 private:
  NewCopy how_;
  std::optional<int> code_;
  std::vector<std::string>& calls_;
  std::mutex& mutex_;
};

// One run of the task with everything it reaches recorded.
struct TaskRun {
  std::vector<std::string> calls;  // ports, in order
  std::vector<std::string> failures;
  std::vector<RemoteVersionInfo> infos;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, float>> progress;
  std::vector<std::string> started_args;
  std::mutex mutex;
};

class UpdateDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_update_check_state_for_test();
    std::tie(pk_, sk_) = make_signing_key_pair();
    exe_ = dir_ / "kestrom_overlay.exe";
    test::write_text(exe_, kOldImage);
  }
  void TearDown() override {
    net::set_url_rules_for_test(net::default_url_rules());
    reset_update_check_state_for_test();
  }

  void allow(const HttpStandIn& server) { net::set_url_rules_for_test({{"127.0.0.1"}, "http", server.port()}); }

  std::string signed_image(std::string_view version, std::uint64_t ts) {
    const std::string body = test::image_body(version, ts);
    return body + make_signed_trailer(body, sk_);
  }

  void run(TaskRun& r, DownloadRequest request, NewCopy new_copy = NewCopy::proves,
           std::function<Status(const fs::path&, const fs::path&)> rename = {}) {
    DownloadReport report;
    report.failed = [&r](const std::string& t) {
      std::lock_guard l(r.mutex);
      r.failures.push_back(t);
    };
    report.info = [&r](const RemoteVersionInfo& i) {
      std::lock_guard l(r.mutex);
      r.infos.push_back(i);
    };
    report.progress = [&r](std::uint64_t a, std::uint64_t b, float f) {
      std::lock_guard l(r.mutex);
      r.progress.emplace_back(a, b, f);
    };
    RestartPorts ports;
    auto note = [&r](const char* what) {
      return [&r, what] {
        std::lock_guard l(r.mutex);
        r.calls.push_back(what);
      };
    };
    ports.hide_window = note("hide window");
    ports.remove_tray_icon = note("remove icon");
    ports.release_guard = note("release guard");
    ports.take_guard_again = note("take guard");
    ports.show_window = note("show window");
    ports.restore_tray_icon = note("restore icon");
    ports.start = [&r, new_copy, this](const fs::path& exe, const std::vector<std::string>& args)
        -> Result<std::unique_ptr<platform::DetachedProcess>> {
      {
        std::lock_guard l(r.mutex);
        r.calls.push_back("start");
        EXPECT_EQ(exe, exe_);
        r.started_args = args;
        // The new image is in place, the old one beside it, when the start is made.
        EXPECT_EQ(test::read_text(dir_ / "KestromOverlay_old.bak"), kOldImage);
      }
      if (new_copy == NewCopy::cannot_start) return fail("not an executable");
      // The new copy's own signal, written the way the program writes it.
      if (new_copy == NewCopy::proves) {
        EXPECT_TRUE(signal_healthy_start(exe, kNewPid));
      } else if (new_copy == NewCopy::proves_for_another) {
        EXPECT_TRUE(signal_healthy_start(exe, kNewPid + 1));
      }
      std::unique_ptr<platform::DetachedProcess> copy = std::make_unique<FakeCopy>(new_copy, r.calls, r.mutex);
      return copy;
    };
    ports.exit = [&r](int code) {
      std::lock_guard l(r.mutex);
      r.calls.push_back("exit " + std::to_string(code));
    };
    DownloadOptions options;
    options.key = pk_;
    options.executable = exe_;
    options.process_id = kPid;
    options.rename = std::move(rename);
    options.healthy_start_limit = std::chrono::milliseconds(300);
    request.language = UiLanguage::english;
    runtime::block_on(update_download_apply_task(std::move(request), std::move(report), std::move(ports), options));
  }

  // Nothing written: the folder holds the running executable alone, unchanged.
  void expect_untouched() {
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"kestrom_overlay.exe"});
    EXPECT_EQ(test::read_text(exe_), kOldImage);
  }

  const i18n::Texts& en_ = i18n::texts_for(UiLanguage::english);
  test::TempDir dir_;
  fs::path exe_;
  PublicKey pk_{};
  SecretKey sk_{};
};

TEST_F(UpdateDownload, SignedNewerImageIsSwappedInAndStarted) {
  const std::string image = signed_image("v1.4.6", 1);
  HttpStandIn server([&](const StandInRequest&) { return StandInReply{200, image, {}}; });
  allow(server);
  TaskRun r;
  run(r, {"", UiLanguage::english, server.url("/dl/KestromOverlay.exe"), "  " + sha256_hex(image) + "\n"});
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"hide window", "remove icon", "release guard", "start", "exit 0"}));
  EXPECT_EQ(r.started_args, std::vector<std::string>{"--just-updated"});
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"kestrom_overlay.exe", "KestromOverlay_old.bak"}));
  EXPECT_EQ(test::read_text(exe_), image);
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(std::get<0>(r.progress.back()), image.size());
  EXPECT_EQ(std::get<1>(r.progress.back()), image.size());
  EXPECT_FLOAT_EQ(std::get<2>(r.progress.back()), 1.0f);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/dl/KestromOverlay.exe");
  EXPECT_FALSE(requests[0].query_value("_cb").empty());
  EXPECT_EQ(requests[0].headers.at("cache-control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(requests[0].headers.at("pragma"), "no-cache");
}

TEST_F(UpdateDownload, RefusedDownloadsWriteNothing) {
  const std::string newer = signed_image("v1.4.6", 1);
  std::string tampered = newer;
  tampered[50] = static_cast<char>(tampered[50] ^ 0x20);
  const std::string older = signed_image("v1.4.4", current_build_ts() + 1000);
  const std::string same_older_build = signed_image("v1.4.5", current_build_ts() - 1);
  const std::string unsigned_image = test::image_body("v1.4.6", 1);
  const std::string huge(kMaxUpdateBytes + 1, 'x');

  struct Case {
    const char* name;
    std::string served;      // body at /file
    std::string url;         // download address; "{}" stands for the stand-in's base
    std::string checksum;    // empty: the served body's digest
    int redirects = 0;       // /r1 -> /r2 -> ... -> /file
    std::string expected;
  };
  const std::string integrity(en_.upd_err_integrity), download(en_.upd_err_download);
  const std::vector<Case> cases = {
      {"a tampered byte (digest of the tampered file)", tampered, "{}/file", "", 0, integrity},
      {"digest differs", newer, "{}/file", sha256_hex("something else"), 0, integrity},
      {"no trailer", unsigned_image, "{}/file", "", 0, integrity},
      {"older version", older, "{}/file", "", 0, integrity},
      {"equal version, older build time", same_older_build, "{}/file", "", 0, integrity},
      {"foreign host", newer, "http://localhost:{port}/file", "", 0, download},
      {"another scheme and port", newer, "https://127.0.0.1:1/file", "", 0, download},
      {"two redirects are followed, but the image is old", older, "{}/r1", "", 2, integrity},
      {"a third redirect", newer, "{}/r1", "", 3, download},
      {"redirect to a foreign host", newer, "{}/foreign", "", 0, download},
      {"server error", newer, "{}/missing", "", 0, std::string(en_.upd_err_unavailable)},
      {"more than 64 MiB", huge, "{}/file", sha256_hex("x"), 0, download},
      {"only white space as checksum and no description", newer, "{}/file", " \t", 0,
       std::string(en_.upd_err_connect)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_update_check_state_for_test();
    HttpStandIn server([](const StandInRequest&) { return StandInReply::json(404, "{}"); });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    server.set_script([&, base](const StandInRequest& req) {
      if (req.path == "/file") return StandInReply{200, c.served, {}};
      if (req.path.starts_with("/r")) {
        const int n = std::stoi(req.path.substr(2));
        return StandInReply::redirect(302, n < c.redirects ? base + "/r" + std::to_string(n + 1) : base + "/file");
      }
      if (req.path == "/foreign") {
        return StandInReply::redirect(302, "http://localhost:" + std::to_string(server.port()) + "/file");
      }
      return StandInReply::json(404, "{}");
    });
    allow(server);
    std::string url = c.url;
    if (auto at = url.find("{}"); at != std::string::npos) url.replace(at, 2, base);
    if (auto at = url.find("{port}"); at != std::string::npos) url.replace(at, 6, std::to_string(server.port()));
    TaskRun r;
    // A checksum of white space only makes the task ask the (unreachable) description first.
    const bool fetch_first = c.checksum == " \t";
    run(r, {fetch_first ? "http://127.0.0.1:1/v.json" : "", UiLanguage::english, url,
            c.checksum.empty() ? sha256_hex(c.served) : c.checksum});
    EXPECT_EQ(r.failures, std::vector<std::string>{c.expected});
    EXPECT_TRUE(r.calls.empty());
    expect_untouched();
  }
}

TEST_F(UpdateDownload, WithoutAChecksumTheDescriptionIsFetchedFirst) {
  const std::string image = signed_image("v1.4.7", 3);
  HttpStandIn server([](const StandInRequest&) { return StandInReply::json(404, "{}"); });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string description = R"({"version":"v1.4.7","download_url":")" + base + R"(/new.exe","checksum_sha256":")" +
                                  sha256_hex(image) + R"(","build_ts":3})";
  server.set_script([&](const StandInRequest& req) {
    if (req.path == "/v.json") return StandInReply::json(200, description);
    if (req.path == "/new.exe") return StandInReply{200, image, {}};
    return StandInReply::json(404, "{}");
  });
  allow(server);
  TaskRun r;
  // The held description's address and an empty checksum, as the window passes them.
  run(r, {base + "/v.json", UiLanguage::english, base + "/old.exe", ""});
  EXPECT_TRUE(r.failures.empty());
  ASSERT_EQ(r.infos.size(), 1u);
  EXPECT_EQ(r.infos[0].version, "v1.4.7");
  EXPECT_EQ(test::read_text(exe_), image);

  // A description that offers nothing newer, or offers it without a checksum, is refused.
  for (const std::string& body :
       {std::string(R"({"version":"v1.4.5","download_url":")") + base + R"(/new.exe"})",
        std::string(R"({"version":"v1.4.8","download_url":")") + base + R"(/new.exe"})"}) {
    reset_update_check_state_for_test();
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    test::write_text(exe_, kOldImage);
    server.set_script([&](const StandInRequest&) { return StandInReply::json(200, body); });
    TaskRun refused;
    run(refused, {base + "/v.json", UiLanguage::english, "", ""});
    EXPECT_EQ(refused.failures, std::vector<std::string>{std::string(en_.upd_err_integrity)}) << body;
    expect_untouched();
  }
}

TEST_F(UpdateDownload, LockedExecutableIsRetriedTenTimes) {
  const std::string image = signed_image("v1.4.6", 1);
  HttpStandIn server([&](const StandInRequest&) { return StandInReply{200, image, {}}; });
  allow(server);
  for (const int locked_attempts : {9, 10}) {
    SCOPED_TRACE(locked_attempts);
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    test::write_text(exe_, kOldImage);
    int attempts = 0;
    auto rename = [&](const fs::path& from, const fs::path& to) -> Status {
      if (from == exe_ && to.filename() == "KestromOverlay_old.bak" && ++attempts <= locked_attempts) {
        return fail("in use");
      }
      fs::rename(from, to);
      return {};
    };
    TaskRun r;
    run(r, {"", UiLanguage::english, server.url("/f"), sha256_hex(image)}, NewCopy::proves, rename);
    EXPECT_EQ(attempts, std::min(locked_attempts + 1, 10));
    if (locked_attempts == 9) {
      EXPECT_TRUE(r.failures.empty());
      EXPECT_EQ(test::read_text(exe_), image);
    } else {
      EXPECT_EQ(r.failures, std::vector<std::string>{std::string(en_.upd_err_save)});
      expect_untouched();
    }
  }
}

// A new executable that cannot be started leaves this copy running as before: its file back
// in place, and its guard, window and tray icon back too.
TEST_F(UpdateDownload, FailedRestartGivesTheProgramBack) {
  const std::string image = signed_image("v1.4.6", 1);
  HttpStandIn server([&](const StandInRequest&) { return StandInReply{200, image, {}}; });
  allow(server);
  TaskRun r;
  run(r, {"", UiLanguage::english, server.url("/f"), sha256_hex(image)}, NewCopy::cannot_start);
  EXPECT_EQ(r.failures, std::vector<std::string>{std::string(en_.upd_err_save)});
  EXPECT_EQ(r.calls, (std::vector<std::string>{"hide window", "remove icon", "release guard", "start", "take guard",
                                               "show window", "restore icon"}));
  expect_untouched();
}

// A new copy that starts but does not show that it runs (it ends at once, hangs, or the
// marker names some other process): this copy does not end. It ends a hung copy, puts
// itself back in place and carries on with its guard, window and icon, and says so.
TEST_F(UpdateDownload, ANewCopyThatDoesNotProveItRunsGivesTheProgramBack) {
  const std::string image = signed_image("v1.4.6", 1);
  HttpStandIn server([&](const StandInRequest&) { return StandInReply{200, image, {}}; });
  allow(server);
  const std::vector<std::string> before{"hide window", "remove icon", "release guard", "start"};
  const std::vector<std::string> after{"take guard", "show window", "restore icon"};
  struct Case {
    NewCopy how;
    bool killed;
  };
  for (const Case c : {Case{NewCopy::ends_at_once, false}, Case{NewCopy::hangs, true},
                       Case{NewCopy::proves_for_another, false}}) {
    SCOPED_TRACE(static_cast<int>(c.how));
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    test::write_text(exe_, kOldImage);
    // One left from an earlier attempt, naming the new copy's pid, proves nothing.
    test::write_text(dir_ / "KestromOverlay_update_started.flag", std::to_string(kNewPid) + "\n");
    TaskRun r;
    run(r, {"", UiLanguage::english, server.url("/f"), sha256_hex(image)}, c.how);
    EXPECT_EQ(r.failures, std::vector<std::string>{"The update could not start; the previous version was kept."});
    std::vector<std::string> want = before;
    if (c.killed) want.push_back("kill");
    want.insert(want.end(), after.begin(), after.end());
    EXPECT_EQ(r.calls, want);
    expect_untouched();
  }
}

// The same text in every language.
TEST(UpdateTexts, NotStartedIsInEveryLanguage) {
  for (UiLanguage language : {UiLanguage::ukrainian, UiLanguage::english, UiLanguage::russian}) {
    EXPECT_FALSE(i18n::texts_for(language).upd_err_not_started.empty());
  }
  EXPECT_EQ(i18n::texts_for(UiLanguage::russian).upd_err_not_started,
            "Обновление не удалось запустить; предыдущая версия сохранена.");
}

TEST_F(UpdateDownload, UnwritableFolderReportsSave) {
  const std::string image = signed_image("v1.4.6", 1);
  HttpStandIn server([&](const StandInRequest&) { return StandInReply{200, image, {}}; });
  allow(server);
  TaskRun r;
  const fs::path missing_exe = dir_ / "gone" / "kestrom_overlay.exe";
  DownloadOptions options;
  options.key = pk_;
  options.executable = missing_exe;
  DownloadReport report;
  report.failed = [&r](const std::string& t) { r.failures.push_back(t); };
  runtime::block_on(update_download_apply_task({"", UiLanguage::english, server.url("/f"), sha256_hex(image)},
                                               report, {}, options));
  EXPECT_EQ(r.failures, std::vector<std::string>{std::string(en_.upd_err_save)});
  expect_untouched();
}

}  // namespace
}  // namespace kestrom::updater
