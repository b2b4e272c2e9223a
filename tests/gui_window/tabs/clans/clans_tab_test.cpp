// The Clans tab in the headless window: clans added, changed and removed reach config.json
// and the overlay; the duplicate and empty-tag rules; the debounced search against an API
// stand-in on 127.0.0.1 on the harness's virtual clock; late and stale results.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "common/game_profile.h"
#include "fixtures/http_standin/http_standin.h"
#include "runtime/runtime.h"
#include "support/window_fixture.h"
#include "wg_api/client.h"

namespace kestrom::test {
namespace {

using namespace std::chrono_literals;
using settings::EnemyClan;

// The emoji an added clan gets when none was picked, and the one an emptied emoji field falls back
// to. It is two code points, the sign and the variation selector U+FE0F, so a comparison with the
// bare sign would fail.
const std::string kSkull = "\u2620\uFE0F";
const std::string kFire = "\U0001F525";

// Starts from the defaults and fixes the language, because the tests find most items by their
// English labels. Called without clans, it gives an empty list.
settings::AppConfig english(std::vector<EnemyClan> clans = {}) {
  settings::AppConfig c = settings::AppConfig::defaults();
  c.language = "en";
  c.telemetry_consent_asked = true;
  c.enemy_clans = std::move(clans);
  return c;
}

// A window already on the Clans tab: the tab is chosen before the two frames are drawn, so its
// items can be found as soon as the constructor returns.
struct ClansWindow : WindowFixture {
  explicit ClansWindow(Options o) : WindowFixture(std::move(o)) {
    app->active_tab = gui::kTabClans;
    frames(2);
  }
  // Clicks the field first so that it has the focus the typed text needs. It does not empty the
  // field: a test that left text there presses the cross button before it types again. A failed
  // ASSERT_TRUE leaves only this helper, and the calling test goes on.
  void type_in_search(std::string_view text) {
    ASSERT_TRUE(gui.click("clan_search_tag_input", ui)) << gui.describe_items();
    gui.type_text(text, ui);
  }
  bool shows(std::string_view label) const { return gui.find(label) != nullptr; }
  // For a label drawn more than once, such as a preset that stands in the add card and in the row
  // editor: the later one in the list is taken. The result is null when nothing has the label.
  const GuiItem* last(std::string_view label) const {
    const auto all = gui.find_all(label);
    return all.empty() ? nullptr : all.back();
  }
  // Returns false without clicking when the label is absent, so callers wrap it in ASSERT_TRUE.
  bool click_last(std::string_view label) {
    const GuiItem* item = last(label);
    if (!item) return false;
    gui.click_at(item->centre(), ui);
    return true;
  }
};

// Sets the configuration alone. A test that searches also needs a runtime for its requests, which
// SearchWindow puts into these options.
WindowFixture::Options options(settings::AppConfig config = english()) {
  WindowFixture::Options o;
  o.config = std::move(config);
  return o;
}

// One window goes through the whole sequence, so each step relies on the list left by the one
// before: ANM is stored first, "anm" and the empty tag must leave it alone, and RED must come
// after it.
TEST(ClansTab, AddingATagStoresItNormalisedAndRefusesDuplicatesAndEmptyTags) {
  ClansWindow w(options());
  EXPECT_TRUE(w.shows("clan_count:0"));
  EXPECT_TRUE(w.shows("No enemy clans added yet.\nAdd a clan tag on the left to highlight enemies in battle."));

  w.type_in_search("  [ANM] ");
  ASSERT_TRUE(w.gui.click("\u2795 Add to List", w.ui));
  w.frame();
  ASSERT_TRUE(w.saved_exists());
  // The brackets and blanks are gone. The name is empty and the id 0 because the tag was typed and
  // not picked from the suggestions.
  EXPECT_EQ(w.saved().enemy_clans, (std::vector<EnemyClan>{{"ANM", "", 0, kSkull}}));
  EXPECT_EQ(w.shared->copy().enemy_clans.size(), 1u);
  EXPECT_GE(w.overlay->refreshes, 1);
  EXPECT_TRUE(w.shows("Added clan: [ANM]")) << w.gui.describe_items();
  EXPECT_TRUE(w.shows("clan_count:1"));
  EXPECT_TRUE(w.shows("[ANM]"));
  // A successful add empties the search field but keeps the chosen emoji for the next clan.
  EXPECT_TRUE(w.app->clans.search_text.empty());
  EXPECT_EQ(w.app->clans.emoji_input, kSkull);

  // The same clan in other letters: nothing is stored; Enter adds like the button.
  w.type_in_search("anm");
  w.gui.key(ImGuiKey_Enter, w.ui);
  w.frame();
  // The message quotes the text as it was typed, "anm", and not the stored "ANM" that it matched.
  EXPECT_TRUE(w.shows("This clan is already in the list [anm]")) << w.gui.describe_items();
  EXPECT_EQ(w.saved().enemy_clans.size(), 1u);
  // A refused add leaves the text in the field, which is why the cross button is pressed before
  // the next text is typed.
  EXPECT_EQ(w.app->clans.search_text, "anm");

  // Only brackets and blanks.
  ASSERT_TRUE(w.gui.click("\u2715", w.ui));
  w.type_in_search(" [ ] ");
  ASSERT_TRUE(w.gui.click("\u2795 Add to List", w.ui));
  w.frame();
  EXPECT_TRUE(w.shows("Enter a clan tag (e.g. ANM)"));
  EXPECT_EQ(w.saved().enemy_clans.size(), 1u);

  // A preset picked in the add card goes with the next clan.
  ASSERT_TRUE(w.gui.click("\u2715", w.ui));
  ASSERT_TRUE(w.gui.click(kFire, w.ui));
  w.type_in_search("RED");
  ASSERT_TRUE(w.gui.click("\u2795 Add to List", w.ui));
  w.frame();
  EXPECT_EQ(w.saved().enemy_clans, (std::vector<EnemyClan>{{"ANM", "", 0, kSkull}, {"RED", "", 0, kFire}}));
  EXPECT_EQ(w.app->clans.emoji_input, kFire);
}

TEST(ClansTab, TheRowEditorStoresEachPickAndRemovalKeepsItOnItsClan) {
  // The middle clan is stored with blanks and brackets, as a settings file may hold it. It also
  // has a name and an id, so the test can tell it from its neighbours after rows have moved.
  ClansWindow w(options(english({{"A", "", 0, kSkull}, {" [ANM] ", "Anime", 5, kSkull}, {"C", "", 0, kSkull}})));
  EXPECT_TRUE(w.shows("clan_count:3"));
  EXPECT_TRUE(w.shows("[ANM]")) << "a stored tag with brackets is shown normalised";
  const auto edit_buttons = w.gui.find_all("\U0001F3A8");
  ASSERT_EQ(edit_buttons.size(), 3u);
  w.gui.click_at(edit_buttons[1]->centre(), w.ui);
  w.frame();
  // The open editor is remembered by row index and not by clan, so a removal above it has to lower
  // the index: 1 becomes 0 further down.
  EXPECT_EQ(w.app->clans.edited_row, std::optional<std::size_t>(1));
  EXPECT_TRUE(w.shows("Win + .")) << "the compact editor";
  ASSERT_TRUE(w.click_last(kFire));  // the row editor's preset (after the add card's)
  w.frame();
  // The pick is in the saved file at once; the row editor has no separate step to confirm it.
  EXPECT_EQ(w.saved().enemy_clans[1].emoji, kFire);
  EXPECT_TRUE(w.shows("Emoji updated: [ANM]")) << w.gui.describe_items();
  EXPECT_EQ(w.app->clans.edited_row, std::optional<std::size_t>(1));

  // Removing a row above the editor keeps it on ANM, now one higher.
  w.gui.click_at(w.gui.find_all("\U0001F5D1")[0]->centre(), w.ui);
  w.frame();
  EXPECT_TRUE(w.shows("Removed clan: [A]"));
  EXPECT_EQ(w.app->clans.edited_row, std::optional<std::size_t>(0));
  ASSERT_EQ(w.saved().enemy_clans.size(), 2u);
  // The name shows that row 0, where the editor now stands, is the former row 1.
  EXPECT_EQ(w.saved().enemy_clans[0].name, "Anime");
  // Removing the edited row closes the editor.
  w.gui.click_at(w.gui.find_all("\U0001F5D1")[0]->centre(), w.ui);
  w.frame();
  EXPECT_TRUE(w.shows("Removed clan: [ANM]"));
  EXPECT_FALSE(w.app->clans.edited_row);
  // The editor's text goes with it, so a row opened later does not start with the removed clan's
  // emoji.
  EXPECT_TRUE(w.app->clans.row_emoji_buffer.empty());
  EXPECT_EQ(w.saved().enemy_clans, (std::vector<EnemyClan>{{"C", "", 0, kSkull}}));
}

TEST(ClansTab, TheEmojiFieldKeepsOneEmojiAsTheUserTypes) {
  ClansWindow w(options());
  ASSERT_TRUE(w.gui.click("clan_custom_emoji_input", w.ui)) << w.gui.describe_items();
  // Puts the caret after the default emoji, so the typed one arrives behind it. The field then
  // holds two emoji for a moment and has to keep the later one.
  w.gui.key(ImGuiKey_End, w.ui);
  w.gui.type_text(kFire, w.ui);
  w.frame();
  EXPECT_EQ(w.app->clans.emoji_input, kFire) << "a further emoji replaces the one there";
  w.gui.type_text("ab", w.ui);
  w.frame();
  EXPECT_EQ(w.app->clans.emoji_input, kFire) << "letters are refused";
  // Removes the only emoji there. The field is never left empty: the default takes its place.
  w.gui.key(ImGuiKey_Backspace, w.ui);
  w.frame();
  EXPECT_EQ(w.app->clans.emoji_input, kSkull) << "an emptied field is the default emoji";
  EXPECT_TRUE(w.shared->copy().enemy_clans.empty()) << "the add card's emoji is not stored by itself";
}

TEST(ClansTab, TheEmojiPanelButtonFocusesTheFieldAndTheModifierItSendsJoinsTheEmoji) {
  ClansWindow w(options());
  // An emoji that can take a skin tone, so that the modifier typed below has something to join.
  w.app->clans.emoji_input = "\U0001F44D";
  ASSERT_TRUE(w.gui.click("\U0001F60A Windows Emoji (Win + .)", w.ui)) << w.gui.describe_items();
  // Several frames pass, so a chord sent again on each of them would raise the count above one.
  w.frames(3);
  EXPECT_EQ(w.host.emoji_keys, 1) << "the key chord is sent once";
  // What the panel types arrives in the focused field, after the value.
  w.gui.type_text("\U0001F3FD", w.ui);
  w.frame();
  // U+1F3FD is a skin tone modifier and forms one emoji with the thumb before it. The field
  // therefore keeps both code points, where a second full emoji would have replaced the first.
  EXPECT_EQ(w.app->clans.emoji_input, "\U0001F44D\U0001F3FD");
}

TEST(ClansTab, ALongListShowsItsCountUngrouped) {
  std::vector<EnemyClan> many;
  // A thousand is the smallest count that could show a group separator, as in "1,000".
  for (int i = 0; i < 1000; ++i) many.push_back({"T" + std::to_string(i), "", 0, kSkull});
  ClansWindow w(options(english(many)));
  EXPECT_TRUE(w.shows("clan_count:1000"));
}

// clans/list/ of the API on 127.0.0.1, recording the searches.
class ClanApi {
 public:
  // The handler notes each search under the lock, then answers by its text. "BL" gives both clans,
  // "ERR" an API error, and a text such as "XY" an empty list. The profile is set in the body
  // because it needs the port of the server, which the initialiser has already started.
  ClanApi()
      : server_([this](const StandInRequest& r) {
          if (r.path != "/wotb/clans/list/") return StandInReply::json(404, "{}");
          const std::string search = r.query_value("search");
          {
            std::lock_guard lock(mutex_);
            searches_.push_back(search);
          }
          // The HTTP status is 200 and the failure stands only in the body, so the client has to
          // read the "status" field to notice it.
          if (search == "ERR") return StandInReply::json(200, R"({"status":"error","error":{"code":407,"message":"X"}})");
          std::string data = "[";
          // True for a beginning of "BLUE" of at most three letters, in capitals: "BL" and "BLU"
          // match, while "bl" and the full "BLUE" get an empty list.
          if (search.size() <= 3 && std::string("BLUE").starts_with(search)) {
            data += R"({"clan_id":7001,"tag":"BLU","name":"Blue Legion","members_count":33},)"
                    R"({"clan_id":7002,"tag":"BLUE","name":"","members_count":12})";
          }
          data += "]";
          return StandInReply::json(200, R"({"status":"ok","meta":{"count":2},"data":)" + data + "}");
        }) {
    GameProfile p = GameProfile::defaults();
    p.wg_host_eu = p.wg_host_na = p.wg_host_asia = "127.0.0.1";
    p.wg_scheme = "http";
    p.wg_port = server_.port();
    p.wg_base_path = "/wotb";
    set_game_profile_for_test(std::move(p));
    wg_api::wg_reset_for_test();
  }
  // The profile is global to the process. Without this, later tests would still send their
  // requests to the port of a server that is gone.
  ~ClanApi() { set_game_profile_for_test(GameProfile::defaults()); }
  // Returns a copy made under the lock, so the test can read it while the server goes on
  // recording.
  std::vector<std::string> searches() {
    std::lock_guard lock(mutex_);
    return searches_;
  }

 private:
  // The order of these members matters: the mutex and the list are built before the server that
  // uses them from its handler, and destroyed after it.
  std::mutex mutex_;
  std::vector<std::string> searches_;
  HttpStandIn server_;
};

// Member order carries the setup: the API puts its profile in place, then the runtime starts, then
// the window takes the runtime's handle. Destruction runs the other way, so the window goes first
// and the API last.
struct SearchWindow {
  ClanApi api;
  std::unique_ptr<runtime::Runtime> rt = std::move(*runtime::Runtime::create());
  ClansWindow w{[this] {
    WindowFixture::Options o = options();
    o.runtime = rt->handle();
    return o;
  }()};
  // A frame moves the virtual clock by a microsecond, so even 500 frames add only half a
  // millisecond. The 380 ms pause therefore passes only where a test advances the clock.
  SearchWindow() { w.gui.set_frame_seconds(1e-6); }
  // The destructor's body runs before the members are destroyed, so the runtime is shut down while
  // the window and the API still exist.
  ~SearchWindow() { rt->shutdown(); }
  // Frames (with next to no virtual time) until the window has taken the result in.
  bool wait_for_result() {
    // At most 500 sleeps of 10 ms, about five seconds of real time. The request travels over a
    // real socket, so the virtual clock cannot hurry it.
    for (int i = 0; i < 500 && w.app->clans.searching; ++i) {
      std::this_thread::sleep_for(10ms);
      w.frame();
    }
    // One more frame, so that items looked up afterwards are drawn from the state that holds the
    // result.
    w.frame();
    return !w.app->clans.searching;
  }
  // Types `text` and lets the pause pass, so its search starts and its result comes in.
  bool search_for(std::string_view text) {
    w.type_in_search(text);
    w.gui.clock().advance(380ms);
    w.frame();
    return wait_for_result();
  }
};

TEST(ClansTab, TheSearchWaits380msAfterTheLastKeyAndSendsOneRequest) {
  SearchWindow s;
  ClansWindow& w = s.w;
  w.type_in_search("B");
  EXPECT_FALSE(w.shows("Matching clans:")) << "one character shows no suggestions";
  // A single character does not even start the pause, so no request can follow from it.
  EXPECT_FALSE(w.app->clans.search_deadline);
  w.gui.type_text("L", w.ui);
  w.frame();
  EXPECT_TRUE(w.shows("Matching clans:"));
  EXPECT_TRUE(w.shows("No matching clans found. You can still add the tag manually."));
  // Typing on moves the deadline; only the text present 380 ms after the last key is asked for.
  w.gui.clock().advance(300ms);
  w.gui.type_text("U", w.ui);
  // Counted from the "L", this is 679 ms, well past that key's own deadline of 380 ms. Nothing may
  // be sent, because the "U" at 300 ms moved the deadline to 680 ms.
  w.gui.clock().advance(379ms);
  w.frame();
  EXPECT_TRUE(s.api.searches().empty());
  EXPECT_FALSE(w.app->clans.searching);
  // The last millisecond reaches the deadline exactly, and the next frame starts the search.
  w.gui.clock().advance(1ms);
  w.frame();
  EXPECT_TRUE(w.app->clans.searching);
  EXPECT_TRUE(w.shows("Searching clans..."));
  ASSERT_TRUE(s.wait_for_result());
  // One request with the final text; "BL" was never asked for.
  EXPECT_EQ(s.api.searches(), (std::vector<std::string>{"BLU"}));
  ASSERT_EQ(w.app->clans.suggestions.size(), 2u);
  EXPECT_TRUE(w.shows("[BLU] Blue Legion (33 mbr.)")) << w.gui.describe_items();
  EXPECT_TRUE(w.shows("[BLUE]"));

  // Picking a label fills the field without a new search; the add takes the name and id.
  ASSERT_TRUE(w.gui.click("[BLU] Blue Legion (33 mbr.)", w.ui));
  w.frame();
  EXPECT_EQ(w.app->clans.search_text, "BLU");
  EXPECT_FALSE(w.app->clans.search_deadline);
  ASSERT_TRUE(w.gui.click(kFire, w.ui));
  ASSERT_TRUE(w.gui.click("\u2795 Add to List", w.ui));
  w.frame();
  // Name and id come from the picked suggestion. The same tag typed by hand would be stored with
  // an empty name and the id 0.
  EXPECT_EQ(w.saved().enemy_clans, (std::vector<EnemyClan>{{"BLU", "Blue Legion", 7001, kFire}}));
  EXPECT_TRUE(w.app->clans.suggestions.empty());
  EXPECT_EQ(s.api.searches().size(), 1u);
}

TEST(ClansTab, TheSuggestionsAddButtonStoresAnEmptyNameWithItsId) {
  SearchWindow s;
  ClansWindow& w = s.w;
  ASSERT_TRUE(s.search_for("BL"));
  // The bare plus sign is the button of a suggestion row; the add card's button has the longer
  // label "Add to List" and is not among these.
  const auto adds = w.gui.find_all("\u2795");
  ASSERT_EQ(adds.size(), 2u) << w.gui.describe_items();
  w.gui.click_at(adds[1]->centre(), w.ui);
  w.frame();
  // The missing name stays empty and is not filled with the tag, while the id still comes from the
  // second suggestion.
  EXPECT_EQ(w.saved().enemy_clans, (std::vector<EnemyClan>{{"BLUE", "", 7002, kSkull}}));
  EXPECT_TRUE(w.shows("Added clan: [BLUE]"));
}

// The suggestion box is as tall as its rows are drawn: up to four rows show whole without a
// scroll bar, the last row's add button included; more rows scroll in a box of 150 points.
TEST(ClansTab, TheSuggestionBoxFitsItsRows) {
  for (const std::size_t count : {1u, 2u, 3u, 4u, 9u}) {
    SCOPED_TRACE(count);
    // A new window for each count, so neither sizes nor scroll positions carry over from the case
    // before.
    ClansWindow w(options());
    // The state is filled directly, with no API or runtime. The text has two characters because a
    // single one shows no suggestions.
    w.app->clans.search_text = "BL";
    for (std::size_t i = 0; i < count; ++i)
      w.app->clans.suggestions.push_back({static_cast<std::uint32_t>(7000 + i), "BL" + std::to_string(i), "Blue", 12});
    w.frames(3);
    const ImGuiWindow* box = nullptr;
    // ImGui names a child window after its parent and id, so a part of the name is searched for.
    // Its list also keeps windows no longer drawn, which WasActive leaves out.
    for (const ImGuiWindow* window : w.gui.context()->Windows)
      if (window->WasActive && std::string_view(window->Name).find("clan_api_suggestions_scroll") != std::string_view::npos)
        box = window;
    ASSERT_NE(box, nullptr) << w.gui.describe_items();
    const auto adds = w.gui.find_all("\u2795");
    ASSERT_FALSE(adds.empty());

    if (count <= 4) {
      // ScrollMax is how far the content reaches beyond the box, so 0 means that all rows fit.
      EXPECT_EQ(box->ScrollMax.y, 0.0f) << "a short list scrolls";
      ASSERT_EQ(adds.size(), count);
      EXPECT_LE(adds.back()->y1, box->Pos.y + box->Size.y + 0.01f) << "the last add button is cut";
    } else {
      EXPECT_FLOAT_EQ(box->Size.y, 150.0f);
      EXPECT_GT(box->ScrollMax.y, 0.0f);
    }
  }
}

// Each row of the list shows whole (its right border inside the list's box: the buttons are
// placed by their drawn widths) and its tag chip stands on the line of the emoji and the name,
// centred like the row's buttons.
TEST(ClansTab, ListRowsShowWholeWithTheChipOnTheirLine) {
  ClansWindow w(options(english({{"ANM", "Anime Legion", 1, kFire}, {"BLU", "", 2, kSkull}})));
  w.frames(2);
  const ImGuiWindow* box = nullptr;
  for (const ImGuiWindow* window : w.gui.context()->Windows)
    if (window->WasActive && std::string_view(window->Name).find("enemy_clans_list_scroll") != std::string_view::npos)
      box = window;
  ASSERT_NE(box, nullptr);
  const auto removes = w.gui.find_all("\U0001F5D1");
  ASSERT_EQ(removes.size(), 2u) << w.gui.describe_items();
  for (const char* tag : {"[ANM]", "[BLU]"}) {
    SCOPED_TRACE(tag);
    const GuiItem* chip = w.gui.find(tag);
    ASSERT_NE(chip, nullptr) << w.gui.describe_items();
    // A chip whose top lies above the second row's button belongs to the first row.
    const GuiItem* remove = chip->y0 < removes[1]->y0 ? removes[0] : removes[1];
    // The row's right margin (10) and border (1) after the remove button are shown.
    EXPECT_LE(remove->x1 + 11.0f, box->InnerClipRect.Max.x + 0.01f) << "the row's right border is cut";
    EXPECT_NEAR(chip->centre().y, remove->centre().y, 1.0f) << "the chip is off its line";
  }
}

TEST(ClansTab, AnApiErrorShowsInTheBoxAndTheTagCanStillBeAdded) {
  SearchWindow s;
  ClansWindow& w = s.w;
  ASSERT_TRUE(s.search_for("ERR"));
  ASSERT_TRUE(w.app->clans.search_error);
  // In the window's language (the request's own message is Russian), and again in the new
  // one after a switch.
  EXPECT_TRUE(w.shows("\u26A0 WG API returned status: error [X (407)]")) << w.gui.describe_items();
  // The state keeps the request's own message and the wording is chosen when the box is drawn.
  // That is why the language switch below rewords the error without a new search.
  EXPECT_FALSE(w.shows("\u26A0 " + *w.app->clans.search_error));
  ASSERT_TRUE(w.gui.click("##header_lang_combo", w.ui));
  ASSERT_TRUE(w.gui.click("\u0423\u043a\u0440\u0430\u0457\u043d\u0441\u044c\u043a\u0430 (UA)", w.ui));
  w.frame();
  EXPECT_TRUE(w.shows("\u26A0 WG API \u043f\u043e\u0432\u0435\u0440\u043d\u0443\u0432 \u0441\u0442\u0430\u0442\u0443\u0441: error [X (407)]"))
      << w.gui.describe_items();
  // Back to English, or the add button would not be found by its English label.
  ASSERT_TRUE(w.gui.click("##header_lang_combo", w.ui));
  ASSERT_TRUE(w.gui.click("English (EN)", w.ui));
  w.frame();
  ASSERT_TRUE(w.gui.click("\u2795 Add to List", w.ui));
  w.frame();
  EXPECT_EQ(w.saved().enemy_clans, (std::vector<EnemyClan>{{"ERR", "", 0, kSkull}}));
}

TEST(ClansTab, ASearchFailureIsWordedInEachLanguage) {
  using i18n::UiLanguage;
  // Known phrases are put into the window's language, while codes and statuses such as "fail
  // [SOURCE_NOT_AVAILABLE (504)]" stay as they are. A message that matches no known phrase, like
  // "timeout", is shown unchanged.
  const struct {
    std::string message;
    UiLanguage language;
    std::string shown;
  } cases[] = {
      {"Ошибка запроса к Wargaming API", UiLanguage::english, "Wargaming API request failed"},
      {"Ошибка запроса к Wargaming API", UiLanguage::ukrainian, "Помилка запиту до Wargaming API"},
      {"Ошибка запроса к Wargaming API", UiLanguage::russian, "Ошибка запроса к Wargaming API"},
      {"WG API HTTP 404 (JSON parse error)", UiLanguage::english, "WG API HTTP 404 (JSON parse error)"},
      {"WG API HTTP 404 (JSON parse error)", UiLanguage::russian, "WG API HTTP 404 (ошибка разбора JSON)"},
      {"WG API вернул статус: fail [SOURCE_NOT_AVAILABLE (504)]", UiLanguage::english,
       "WG API returned status: fail [SOURCE_NOT_AVAILABLE (504)]"},
      {"WG API вернул статус: fail [SOURCE_NOT_AVAILABLE (504)]", UiLanguage::ukrainian,
       "WG API повернув статус: fail [SOURCE_NOT_AVAILABLE (504)]"},
      {"timeout", UiLanguage::english, "timeout"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gui::clan_search_error_text(c.message, i18n::texts(c.language)), c.shown) << c.message;
  }
}

TEST(ClansTab, ResultsOfOlderSearchesOrAnotherTextAreDropped) {
  // `applied` says whether the result is taken in, `searching_after` whether the window still
  // waits. They are separate because a dropped result may or may not end the wait.
  struct Case {
    const char* name;
    std::uint64_t generation;
    std::string query;
    bool applied;
    bool searching_after;
  };
  const std::vector<Case> cases = {
      {"trimmed texts equal ignoring case", 7, " anm ", true, false},
      {"normalised texts equal", 7, "[ANM]", true, false},
      {"older search", 6, "ANM", false, true},
      {"the field reads more", 7, "ANMX", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::ClansTabState st;
    st.search_generation = 7;
    st.search_text = "ANM";
    st.searching = true;
    // An applied result clears this error and a dropped one leaves it, so it shows which of the
    // two happened.
    st.search_error = "old";
    gui::handle_clan_search_result(st, gui::events::ClanSearchResult{
                                           std::vector<gui::ClanSearchEntry>{{1, "ANM", "x", 3}}, c.query, c.generation});
    // Generation 6 is older than the state's 7: the newer search is still running, so the wait
    // goes on. Generation 7 with other text ends the wait, although its clans are dropped.
    EXPECT_EQ(st.searching, c.searching_after);
    EXPECT_EQ(st.suggestions.size(), c.applied ? 1u : 0u);
    EXPECT_EQ(st.search_error.has_value(), !c.applied);
  }
  gui::ClansTabState st;
  st.search_generation = 3;
  st.search_text = "ab";
  st.suggestions = {{1, "A", "a", 1}};
  // A failure that belongs to the current search and text replaces the old suggestions with its
  // message.
  gui::handle_clan_search_result(st, gui::events::ClanSearchResult{std::unexpected(std::string("timeout")), "ab", 3});
  EXPECT_TRUE(st.suggestions.empty());
  EXPECT_EQ(st.search_error, "timeout");
}

}  // namespace
}  // namespace kestrom::test
