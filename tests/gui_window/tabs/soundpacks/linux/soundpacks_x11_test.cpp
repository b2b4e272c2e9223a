// The user's road on the Sound packs tab in the real window under Xvfb: the catalogue comes
// from a stand-in of the maker's server on 127.0.0.1, the game is a folder on disk. A click
// on Install ends with the install's success text and the game's voice folders hold the
// pack; a click on Remove ends with the restore's text and the stock bytes are back.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/window/settings_window.h"
#include "gui/window/settings_window_run.h"
#include "gui/toolkit/shell.h"
#include "gui_window/linux/real_window.h"
#include "gui/support/screenshot.h"
#include "gui/support/x_server.h"
#include "gui_window/support/window_shot.h"
#include "gui/theme/theme.h"
#include "http_standin.h"
#include "net/url_rules.h"
#include "runtime/runtime.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/digest.h"
#include "soundpacks/dvpl.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;
namespace sp = soundpacks;
using namespace std::chrono_literals;

// The items of the last frame, as the toolkit reports them.
class ItemRecorder final : public gui::ItemHookSink {
 public:
  // Corners are relative to the window; click_item adds the window's screen origin to them. An
  // entry made by item_info alone has a zero box until item_added fills it.
  struct Item {
    float x0, y0, x1, y1;
    std::string label;
  };
  // The label already held for the id is copied into the new entry, so a box reported after its
  // label, or twice in a frame, does not blank the text.
  void item_added(std::uint32_t id, float x0, float y0, float x1, float y1) override {
    current_[id] = Item{x0, y0, x1, y1, current_[id].label};
  }
  // A null label leaves the stored text alone. The box is not touched here, which lets the two
  // callbacks come in either order for one item.
  void item_info(std::uint32_t id, const char* label, int) override {
    if (label) current_[id].label = label;
  }
  // Swaps the finished frame in as a whole, so find never sees a half-drawn one. The clear is
  // needed because a moved-from map is valid but not promised to be empty, and leftovers would
  // keep vanished items alive.
  void end_frame() {
    last_ = std::move(current_);
    current_.clear();
  }
  // Compares the part before "##", the toolkit's mark for a hidden id suffix: "ru##sp_lang" is
  // found as "ru". Without the mark, find gives npos and substr keeps the whole label. When
  // several items share a label, the lowest id wins. The item is returned as a copy, so it
  // outlives the next end_frame.
  std::optional<Item> find(std::string_view label) const {
    for (const auto& [id, item] : last_) {
      const std::string_view shown = std::string_view(item.label).substr(0, item.label.find("##"));
      if (shown == label) return item;
    }
    return std::nullopt;
  }

 private:
  std::map<std::uint32_t, Item> current_, last_;
};

// pack is declared before server, so it exists before the server starts and is destroyed after it;
// the request handler reads it through `this`. For the same reason an object of this type has to
// stay where it was built.
struct CatalogueSite {
  std::string pack = test_pack();
  // Paths are matched exactly, and the same "/soundpacks/" path serves the catalogue or the
  // download counter depending on "action". Everything else gets a 404, the logo address given in
  // service() included.
  HttpStandIn server{[this](const StandInRequest& r) {
    const std::string action = r.query_value("action");
    if (r.path == "/soundpacks/files/crew.dvpl") return StandInReply::json(200, pack);
    if (r.path == "/soundpacks/" && action.empty()) return StandInReply::json(200, catalogue());
    if (r.path == "/soundpacks/" && action == "track_download") return StandInReply::json(200, R"({"ok":true})");
    return StandInReply::json(404, "{}");
  }};
  // The rules are set in the body because the port is known only once the server member is built.
  // The destructor puts the default rules back, so later tests in the process do not inherit
  // 127.0.0.1.
  CatalogueSite() { net::set_url_rules_for_test({{"127.0.0.1"}, "http", server.port()}); }
  ~CatalogueSite() { net::set_url_rules_for_test(net::default_url_rules()); }

  static std::string test_pack() { return sp::test::as_text(sp::dvpl_wrap_stored(sp::test::voice_bank(7, 400))); }
  // Hash and size are computed from the very bytes the handler serves, so the record stays right
  // when test_pack changes. The text is built on request, when server.url can already name the
  // port.
  std::string catalogue() const {
    return R"({"packs":[{"id":"crew.pack","name_en":"Crew Radio","sha256":")" + sp::sha256_hex(pack) +
           R"(","size_bytes":)" + std::to_string(pack.size()) + R"(,"download_url":")" +
           server.url("/soundpacks/files/crew.dvpl") + R"("}],"revoked_pack_ids":[],"my_clans":[]})";
  }
  sp::CatalogService service() const {
    sp::CatalogService s;
    s.endpoints = {server.url("/soundpacks/"), server.url("/assets/logo.png")};
    return s;
  }
};

// Frames of the real window until `label` is drawn (or the time is up).
std::optional<ItemRecorder::Item> wait_for(RealWindow& w, const ItemRecorder& items, std::string_view label,
                                           std::chrono::milliseconds timeout = 20s) {
  // A steady clock keeps the limit right when the system time is changed.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    // A frame is drawn before each look, so a hit comes from a frame drawn after the call and not
    // from what was shown before the last click.
    w.frame();
    if (auto item = items.find(label)) return item;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Aims at the item's centre in screen pixels: with the window at x = 100 and an item from 20 to
// 60, the pointer goes to 140. True means only that both xdotool commands worked; callers check
// the click's effect themselves.
bool click_item(XServer& x, RealWindow& w, const ItemRecorder::Item& item) {
  const gui::ScreenRect r = w.shell->screen_rect();
  const int px = r.x + static_cast<int>((item.x0 + item.x1) / 2);
  const int py = r.y + static_cast<int>((item.y0 + item.y1) / 2);
  if (!x.xdotool({"mousemove", std::to_string(px), std::to_string(py)})) return false;
  // The window has to draw with the pointer in its new place before the button goes down, since
  // the toolkit decides what is hovered while it draws. The frames after the click let it take in
  // press and release.
  w.frames_for(100ms);
  if (!x.xdotool({"click", "1"})) return false;
  w.frames_for(100ms);
  return true;
}

TEST(SoundPacksRoad, InstallFromTheCatalogueThenRemoveBringsBackTheStockVoice) {
  auto x = XServer::start({84, 85, 86, 87}, true);
  ASSERT_TRUE(x) << x.error().message;
  TempDir root;
  const sp::test::GameTree game = sp::test::make_game(root / "Blitz", {"en", "ru"});
  // The stock bytes are read before the window exists, so the comparison at the end is with files
  // no install has touched.
  const std::string stock_en = read_text(sp::test::container_in(game, "en"));
  const std::string stock_ru = read_text(sp::test::container_in(game, "ru"));
  CatalogueSite site;

  settings::AppConfig config = settings::AppConfig::defaults();
  config.language = "en";
  config.telemetry_consent_asked = true;
  config.soundpacks_custom_game_dir = game.folder.string();
  // With all nations on, one install has to fill both the "en" and the "ru" folder, which is what
  // the two container checks look at.
  config.soundpacks_all_nations = true;
  gui::SoundPackEnvironment env = quiet_soundpack_environment(root.path());
  env.catalog = site.service();
  auto rt = std::move(*runtime::Runtime::create());
  {
    // Declared before the window, so the window is destroyed first: its after_frame callback and
    // the toolkit's sink both refer to this recorder.
    ItemRecorder items;
    RealWindow w(config, [&](gui::SettingsWindowDeps& deps) {
      deps.runtime = rt->handle();
      // Cover downloads are replaced by a function that does nothing, so this window fetches no
      // covers.
      deps.start_cover_download = [](std::string, std::string, gui::GuiEventSender) {};
      deps.soundpacks = env;
    });
    ASSERT_TRUE(w.shell);
    // The sink belongs to a toolkit context, so it can be attached only after the window has
    // created one.
    gui::set_item_hook_sink(ImGui::GetCurrentContext(), &items);
    w.after_frame = [&items] { items.end_frame(); };
    w.app->active_tab = gui::kTabSoundPacks;
    const auto install = wait_for(w, items, "Install");
    ASSERT_TRUE(install) << "the catalogue's pack card";
    ASSERT_TRUE(items.find("Crew Radio"));
    ASSERT_TRUE(click_item(**x, w, *install));
    ASSERT_TRUE(wait_for(w, items, "\u2713 Voice pack \"Crew Radio\" installed!")) << "the install's success text";
    // The game folders receive the prepared bank, not the downloaded bytes, so the expected
    // content is made by the same preparation step.
    const auto expected = sp::prepare_custom_bank(sp::test::view(site.pack), i18n::UiLanguage::english);
    ASSERT_TRUE(expected);
    EXPECT_EQ(read_text(sp::test::container_in(game, "en")), sp::test::as_text(*expected));
    EXPECT_EQ(read_text(sp::test::container_in(game, "ru")), sp::test::as_text(*expected));

    // The card now shows the pack as active; Remove restores the stock banks.
    const auto remove = wait_for(w, items, "Remove");
    ASSERT_TRUE(remove) << "the installed pack's card";
    ASSERT_TRUE(items.find("Active"));
    ASSERT_TRUE(click_item(**x, w, *remove));
    ASSERT_TRUE(wait_for(w, items, "\u2713 Default voiceover restored."));
    EXPECT_EQ(read_text(sp::test::container_in(game, "en")), stock_en);
    EXPECT_EQ(read_text(sp::test::container_in(game, "ru")), stock_ru);
    EXPECT_TRUE(wait_for(w, items, "Install")) << "the card offers the install again";
    // The sink is a plain pointer to items, so it is detached while the window's context still
    // exists.
    gui::set_item_hook_sink(ImGui::GetCurrentContext(), nullptr);
  }
}

// The page with a game installation and a catalogue of three packs: one installed, one for
// clans, one 18+ and shared by code, rated by the user.
TEST(SoundPacksGolden, TheCatalogueWithItsCards) {
  auto x = XServer::start({84, 85, 86, 87}, true);
  ASSERT_TRUE(x) << x.error().message;
  for (const char* code : {"en", "uk"}) {
    SCOPED_TRACE(code);
    auto image = window_screenshot(code, [](gui::SettingsWindowApp& app) {
      app.active_tab = gui::kTabSoundPacks;
      gui::SoundPackTabState& s = app.soundpacks;
      s.started = s.studio_loaded = true;
      sp::GameClientInstall client;
      client.id = "steam";
      client.label = "Steam";
      client.folder = "/games/blitz";
      client.voice_languages = {"en", "ru"};
      // Copied before the fields are changed, so the second installation keeps the first one's
      // voice languages and differs in id, label, folder and in not being writable.
      sp::GameClientInstall store = client;
      store.id = "msstore";
      store.label = "MS Store";
      store.folder = "/store/blitz";
      store.writable = false;
      s.clients = {client, store};
      s.selected_client_id = "steam";
      sp::InstalledPackStatus active;
      active.kind = sp::InstalledPackStatus::Kind::Active;
      active.matching = 2;
      active.pack_id = "crew";
      active.pack_name = "Crew Radio";
      // The status map is keyed by the client's folder, so this text has to equal client.folder
      // for the status to belong to the first installation.
      s.installed_status["/games/blitz"] = active;
      auto pack = [](std::string id, std::string en, std::string uk) {
        sp::SoundPackItem p;
        p.id = std::move(id);
        p.name_en = std::move(en);
        p.name_uk = std::move(uk);
        p.preview_url = "https://kestrom.invalid/soundpacks/p.wav";
        // 5 × 1048576 bytes is exactly five megabytes by the card's measure, shown as "5.00 MB".
        p.size_bytes = 5 * 1048576;
        return p;
      };
      sp::SoundPackItem crew = pack("crew", "Crew Radio", "Радіо екіпажу");
      crew.desc_en = "Short radio calls for every battle event.";
      crew.lang = "EN";
      crew.author = "Kestrom";
      crew.downloads = 1200;
      crew.avg_rating = 4.6f;
      crew.rating_count = 31;
      sp::SoundPackItem clan = pack("clan", "Clan Orders", "Накази клану");
      clan.visibility = "clan";
      clan.allowed_clans = "ANM";
      clan.status = "pending";
      sp::SoundPackItem loud = pack("loud", "Loud Crew", "Гучний екіпаж");
      loud.is_nsfw = true;
      loud.visibility = "code";
      loud.access_code = "ABCD";
      loud.my_rating = 2;
      loud.avg_rating = 3.9f;
      loud.rating_count = 4;
      s.packs = {crew, clan, loud};
    });
    ASSERT_TRUE(image) << image.error().message;
    // Each language has its own image, such as soundpacks_catalogue_en.png. EXPECT lets the second
    // language be compared when the first one differs.
    EXPECT_TRUE(matches_golden(*image,
                               fs::path(KESTROM_GUI_WINDOW_GOLDEN_DIR) / (std::string("soundpacks_catalogue_") + code + ".png"),
                               1));
  }
}

}  // namespace
}  // namespace kestrom::test
