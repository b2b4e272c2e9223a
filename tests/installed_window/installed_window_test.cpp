// The program as a new user meets it under Wine: installed by KestromOverlay_Setup.exe into a
// folder of the test, started with its window shown, clicked with single xdotool clicks (the
// press and the release in one burst), looked at on the X display, and uninstalled by its own
// uninstaller. What the window should show comes from the same window drawn by the window
// tests' fixture at the installed window's size, in each of the three languages. With
// KESTROM_RELEASE_SETUP set (scripts/test's release check, in a fresh prefix) one more test
// installs the release build's setup program the same way.
#include <windows.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gui/support/screenshot.h"
#include "gui/theme/theme.h"
#include "gui/toolkit/fonts.h"
#include "gui/window/settings_window_run.h"
#include "gui/window/settings_window.h"
#include "gui_window/support/window_fixture.h"
#include "gui_window/support/window_shot.h"
#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/files/paths.h"
#include "settings/config_store.h"
#include "setup/support/installed_program.h"
#include "support/temp_dir.h"
#include "support/wine_host.h"

namespace kestrom::test {
namespace {

namespace fs = std::filesystem;

// The symbols the window must draw as themselves, never as the replacement mark.
const std::vector<std::string> kSymbols = {"\u24D8",     "\U0001F6E1", "\U0001F4CB", "\U0001F4E8",
                                           "\U0001F514", "\U0001F680", "\U0001F5D1", "\U0001F6E0"};

// True when every game host the build's cluster check resolves is a loopback address, so
// opening the System tab reaches nothing beyond this machine.
bool cluster_hosts_are_loopback() {
  std::istringstream patterns(KESTROM_TEST_CLUSTER_HOSTS);
  std::string pattern;
  int n = 0;
  while (patterns >> pattern) {
    ++n;
    if (!pattern.starts_with("127.")) return false;
  }
  return n == 3;
}

// The installed program's settings window, found among the desktop's windows by its class.
HWND settings_window() {
  const HWND w = FindWindowW(L"KestromSettingsWindow", nullptr);
  return w && IsWindowVisible(w) ? w : nullptr;
}

// What the screen shows at the window's place, grabbed from the X display Wine draws on
// (the desktop's own read-back leaves the window's OpenGL picture out). An empty picture when
// the grab failed.
gui::Image capture(HWND window, const fs::path& folder) {
  RECT r{};
  GetWindowRect(window, &r);
  gui::Image out;
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  const char* display = std::getenv("DISPLAY");
  if (!unix_name || !display) return out;
  const fs::path file = folder / "screen.rgba";
  std::error_code ignored;
  fs::remove(file, ignored);
  char* name = unix_name(file.wstring().c_str());
  if (!name) return out;
  const std::string target = name;
  HeapFree(GetProcessHeap(), 0, name);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (!run_host_program({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-video_size",
                         std::to_string(w) + "x" + std::to_string(h), "-i",
                         std::string(display) + "+" + std::to_string(r.left) + "," + std::to_string(r.top), "-frames:v",
                         "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-y", target}))
    return out;
  const std::string bytes = test::read_text(file);
  if (bytes.size() != static_cast<std::size_t>(w) * h * 4) return out;
  out.width = w;
  out.height = h;
  out.rgba.assign(bytes.begin(), bytes.end());
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  return out;
}

// Pixels brighter than the dark theme's backgrounds.
long lit_pixels(const gui::Image& image) {
  long n = 0;
  for (std::size_t i = 0; i + 2 < image.rgba.size(); i += 4)
    n += std::max({image.rgba[i], image.rgba[i + 1], image.rgba[i + 2]}) > 60;
  return n;
}

gui::Image opaque(gui::Image image) {
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

// The part of the window compared to tell the tabs apart: the side bar with its selected row
// and the tab's first rows.
constexpr int kComparedWidth = 600, kComparedHeight = 400;

gui::Image compared_part(const gui::Image& image) { return crop_image(image, 0, 0, kComparedWidth, kComparedHeight); }

// Pixels of `part` that differ (a channel beyond 8) from the screen at `x`, `y`; stops
// counting past `limit`.
long differing_at(const gui::Image& screen, const gui::Image& part, int x, int y, long limit) {
  long n = 0;
  for (int row = 0; row < part.height; ++row) {
    const auto* a = part.rgba.data() + static_cast<std::size_t>(row) * part.width * 4;
    const auto* b = screen.rgba.data() + (static_cast<std::size_t>(y + row) * screen.width + x) * 4;
    for (int i = 0; i < part.width; ++i, a += 4, b += 4) {
      if (std::abs(a[0] - b[0]) > 8 || std::abs(a[1] - b[1]) > 8 || std::abs(a[2] - b[2]) > 8) {
        if (++n > limit) return n;
      }
    }
  }
  return n;
}

// The fewest differing pixels of `part` anywhere within `reach` points of (`x`, `y`) on the
// screen (a row further down or up in the installed window, where a card above is taller).
long best_match(const gui::Image& screen, const gui::Image& part, int x, int y, int reach) {
  long best = std::numeric_limits<long>::max();
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -8; dx <= 8; ++dx) {
      const int at_x = x + dx, at_y = y + dy;
      if (at_x < 0 || at_y < 0 || at_x + part.width > screen.width || at_y + part.height > screen.height) continue;
      best = std::min(best, differing_at(screen, part, at_x, at_y, best));
      if (best == 0) return 0;
    }
  }
  return best;
}

// In place of a tab: the first tab with the consent dialog over it.
constexpr gui::ActiveTab kConsentShown = 255;

// Which of the drawn pictures is nearest to what the screen shows at the window's place (none
// when the grab failed).
std::optional<gui::ActiveTab> nearest_drawn(HWND window, const fs::path& folder,
                                            const std::map<gui::ActiveTab, DrawnWindow>& drawn) {
  const gui::Image whole = capture(window, folder);
  if (whole.rgba.empty()) return std::nullopt;
  const gui::Image shown = compared_part(whole);
  std::optional<gui::ActiveTab> best;
  long best_pixels = 0;
  for (const auto& [candidate, picture] : drawn) {
    const ImageDiff d = compare_images(shown, compared_part(picture.image), 8);
    const long pixels = d.same_size ? d.differing_pixels : std::numeric_limits<long>::max();
    if (!best || pixels < best_pixels) {
      best = candidate;
      best_pixels = pixels;
    }
  }
  return best;
}

std::string drawn_name(std::optional<gui::ActiveTab> tab) {
  return !tab ? std::string("no picture") : *tab == kConsentShown ? std::string("the consent dialog") : "tab " + std::to_string(*tab);
}

// The installed program's settings window once it shows and has drawn, and its place.
void wait_until_drawn(const Installed& app, HWND& window, RECT& r) {
  ASSERT_TRUE(eventually([&] { return (window = settings_window()) != nullptr; }, 60s)) << "no settings window";
  ASSERT_TRUE(eventually(
      [&] {
        GetWindowRect(window, &r);
        return r.right - r.left >= kComparedWidth && r.bottom - r.top >= kComparedHeight;
      },
      30s))
      << "the window is smaller than its side bar and first rows";
  // A user clicks what the window shows: first wait until it has drawn (the dark theme
  // leaves most pixels near black; a drawn window has many that are not).
  ASSERT_TRUE(eventually([&] { return lit_pixels(capture(window, app.home.path())) > 20000; }, 30s))
      << "the window never drew";
  GetWindowRect(window, &r);
}

// A single click as xdotool gives it (press and release in one burst) at `at` in the window.
void click_at(const RECT& r, ImVec2 at) {
  EXPECT_TRUE(run_host_program({"xdotool", "mousemove", std::to_string(r.left + static_cast<int>(at.x)),
                                std::to_string(r.top + static_cast<int>(at.y)), "click", "1"}));
}

// A widget of the drawn window that shows one of the symbols, and the picture of it.
struct SymbolWidget {
  std::string symbol, label;
  int x = 0, y = 0;
  gui::Image picture;
};

// The widgets of `drawn` whose text holds a symbol, plus the labels in `marked` (rows whose
// "ⓘ" mark is painted beside their label) — each whole inside the picture.
std::vector<SymbolWidget> symbol_widgets(const DrawnWindow& drawn, const std::vector<std::string>& marked) {
  std::vector<SymbolWidget> out;
  for (const GuiItem& item : drawn.items) {
    const std::string shown(item.visible_label());
    std::string symbol;
    for (const std::string& s : kSymbols)
      if (shown.find(s) != std::string::npos) symbol = s;
    if (std::find(marked.begin(), marked.end(), shown) != marked.end()) symbol = "\u24D8";
    if (symbol.empty()) continue;
    const int x0 = static_cast<int>(std::floor(item.x0)), y0 = static_cast<int>(std::floor(item.y0));
    const int x1 = static_cast<int>(std::ceil(item.x1)), y1 = static_cast<int>(std::ceil(item.y1));
    if (x0 < 0 || y0 < 0 || x1 > drawn.image.width || y1 > drawn.image.height || x1 - x0 < 4 || y1 - y0 < 4) continue;
    out.push_back({symbol, shown, x0, y0, crop_image(drawn.image, x0, y0, x1 - x0, y1 - y0)});
  }
  return out;
}

// Each symbol is in the window's fonts as itself: the program's faces, built as the window
// builds them, have a glyph for it in the families and sizes its widgets use.
TEST(InstalledWindow, TheWindowsFontsHaveEverySymbol) {
  gui::FontRegistry fonts;
  gui::add_settings_window_glyphs(fonts);
  for (const std::string& s : kSymbols) fonts.add_text(s);
  ImFontAtlas atlas;
  ASSERT_TRUE(fonts.build(atlas));
  for (const auto family : {gui::FontFamily::proportional, gui::FontFamily::semibold}) {
    for (const float size : {12.0f, 12.5f, 13.5f, 16.0f}) {
      ImFont* font = fonts.find(family, size);
      ASSERT_NE(font, nullptr);
      for (const std::string& s : kSymbols) {
        const char32_t ch = text::decode_utf8(s).front();
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(ch)), nullptr)
            << "U+" << std::hex << static_cast<std::uint32_t>(ch) << " at " << size;
      }
    }
  }
}

// The installed program as a new user meets it: the consent dialog over the window, then the
// side bar, then the uninstall. Each press and release comes from xdotool in one burst (a
// single click), at the places the window's own layout gives its targets; the dialog must
// close with the answer saved, each side-bar item must show its tab (the screen is nearest to
// the window drawn on that tab), and every widget with a symbol must look on the screen as it
// does drawn by the test with the window's fonts (the replacement mark in its place would not).
TEST(InstalledWindow, SingleClicksAnswerTheConsentDialogAndShowEveryTabWithItsSymbols) {
  if (!run_host_program({"/bin/true"})) GTEST_SKIP() << "not under Wine";
  const bool system_clickable = cluster_hosts_are_loopback();
  if (!system_clickable)
    ADD_FAILURE() << "the build's cluster hosts are not loopback addresses (" KESTROM_TEST_CLUSTER_HOSTS
                     "): the System tab would look the game's hosts up, so it is not clicked";
  for (const char* language : {"uk", "en", "ru"}) {
    SCOPED_TRACE(language);
    const i18n::Texts& t = i18n::texts(i18n::parse_language(language));
    settings::AppConfig config = settings::AppConfig::defaults();
    config.language = language;
    config.telemetry_consent_asked = false;

    // The copy of the language before has ended (its guard and windows are gone).
    ASSERT_TRUE(eventually([] { return guard_state() == "acquired"; }, 60s)) << "an earlier copy still runs";
    Installed app;
    ASSERT_NO_FATAL_FAILURE(app.install());
    const auto text = settings::serialize_app_config(config);
    ASSERT_TRUE(text);
    test::write_text(app.folder / "config.json", *text);
    ASSERT_NO_FATAL_FAILURE(app.start({}));
    HWND window = nullptr;
    RECT r{};
    ASSERT_NO_FATAL_FAILURE(wait_until_drawn(app, window, r));
    const int width = r.right - r.left, height = r.bottom - r.top;

    // The same window drawn at the same size, as installed, on each tab with the answer
    // given, and on the first tab with the dialog; with the places of their widgets.
    const auto draw = [&](bool answered, gui::ActiveTab tab, bool to_end) {
      settings::AppConfig shown = config;
      shown.telemetry_consent_asked = answered;
      return drawn_window(
          language,
          [&](gui::SettingsWindowDeps& deps) {
            deps.settings = settings::make_shared_settings(shown);
            deps.running_from_install_dir = true;
          },
          [tab](gui::SettingsWindowApp& a) { a.active_tab = tab; }, width, height, to_end);
    };
    const std::vector<gui::ActiveTab> order = {gui::kTabSystem, gui::kTabVoice, gui::kTabSoundPacks, gui::kTabClans,
                                               gui::kTabOverlay};
    // Each tab also scrolled to its end, where the page is longer than the window.
    std::map<gui::ActiveTab, DrawnWindow> drawn, drawn_end;
    for (const gui::ActiveTab tab : order) {
      for (const bool to_end : {false, true}) {
        auto d = draw(true, tab, to_end);
        if (!d && d.error().message.find("OpenGL 3 is not available") != std::string::npos)
          GTEST_SKIP() << d.error().message;
        ASSERT_TRUE(d) << d.error().message;
        d->image = opaque(std::move(d->image));
        (to_end ? drawn_end : drawn)[tab] = std::move(*d);
      }
    }
    {
      auto d = draw(false, gui::kTabOverlay, false);
      ASSERT_TRUE(d) << d.error().message;
      d->image = opaque(std::move(d->image));
      drawn[kConsentShown] = std::move(*d);
    }
    // Where the window lays its targets out, from the same layout run headless at this size.
    const ClickTargets targets = click_targets(config, static_cast<float>(width), static_cast<float>(height));
    ASSERT_TRUE(targets.decline && targets.tabs.size() == 5) << targets.items;

    const auto click = [&](ImVec2 at) { click_at(r, at); };
    const auto nearest = [&] { return nearest_drawn(window, app.home.path(), drawn); };
    const auto shown_name = [&] { return drawn_name(nearest()); };
    // Every symbol widget of `picture` must show on the screen as drawn: until it does (the
    // window may still be drawing), or the limit. The screen is kept for a look when not.
    // Widgets already seen are left out (scrolled to the end, the ones above a card whose
    // height differs from the drawn one, such as the cluster list, sit elsewhere).
    std::map<std::string, int> symbols_seen;
    std::set<std::string> widgets_seen;
    const auto check_symbols = [&](const DrawnWindow& picture) {
      std::vector<SymbolWidget> widgets = symbol_widgets(picture, {std::string(t.ovl_show_markers)});
      std::erase_if(widgets, [&](const SymbolWidget& w) { return widgets_seen.contains(w.label); });
      std::string missing;
      gui::Image screen;
      const bool all = eventually(
          [&] {
            screen = capture(window, app.home.path());
            missing.clear();
            for (const SymbolWidget& w : widgets) {
              const long pixels = static_cast<long>(w.picture.width) * w.picture.height;
              // Looked for up and down the whole column: scrolled to the end, a card of another
              // height above (the cluster list) moves the widgets below it.
              const long differing =
                  screen.rgba.empty() ? pixels : best_match(screen, w.picture, w.x, w.y, screen.height);
              if (differing > pixels / 50)
                missing += "\n  " + w.label + ": " + std::to_string(differing) + " of " + std::to_string(pixels) +
                           " pixels differ";
            }
            return missing.empty();
          },
          20s);
      if (all) {
        for (const SymbolWidget& w : widgets) {
          ++symbols_seen[w.symbol];
          widgets_seen.insert(w.label);
        }
        return;
      }
      const fs::path kept = fs::temp_directory_path() / ("kestrom-installed-" + std::string(language));
      const Status screen_kept = write_png(kept.string() + "-screen.png", screen);
      const Status drawn_kept = write_png(kept.string() + "-drawn.png", picture.image);
      ADD_FAILURE() << "widgets do not look as drawn with the window's fonts ("
                    << (screen_kept && drawn_kept ? "the screen and the drawing are kept as " + kept.string() + "-*.png"
                                                  : std::string("the pictures could not be kept"))
                    << "):" << missing;
    };
    // The page under the pointer scrolled to its end with the wheel, as a user reads on.
    const auto scroll_to_end = [&] {
      EXPECT_TRUE(run_host_program({"xdotool", "mousemove", std::to_string(r.left + 226), std::to_string(r.top + height / 2),
                                    "click", "--repeat", "40", "--delay", "20", "5"}));
      // Then off the page, to the side bar's empty middle: a widget under the pointer would be
      // drawn hovered, unlike the drawing it is compared with.
      EXPECT_TRUE(run_host_program(
          {"xdotool", "mousemove", std::to_string(r.left + 100), std::to_string(r.top + height * 7 / 10)}));
    };

    // The consent dialog, its title's symbol, then a single click on "Decline".
    EXPECT_TRUE(eventually([&] { return nearest() == kConsentShown; }, 20s)) << "the window shows " << shown_name();
    check_symbols(drawn.at(kConsentShown));
    click(*targets.decline);
    const auto answer_saved = [&] {
      const auto saved = settings::parse_app_config(test::read_text(app.folder / "config.json"));
      return saved && saved->telemetry_consent_asked;
    };
    ASSERT_TRUE(eventually(answer_saved, 30s)) << "the single click on \"Decline\" was lost";
    const auto saved = settings::parse_app_config(test::read_text(app.folder / "config.json"));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->telemetry_enabled);
    EXPECT_TRUE(eventually([&] { return nearest() == gui::kTabOverlay; }, 20s))
        << "the consent dialog is still shown (the window shows " << shown_name() << ")";

    // Away from the first tab first, so the first switch is seen too; back to it last.
    for (const gui::ActiveTab tab : order) {
      if (tab == gui::kTabSystem && !system_clickable) continue;
      SCOPED_TRACE("tab " + std::to_string(tab));
      click(targets.tabs.at(tab));
      EXPECT_TRUE(eventually([&] { return nearest() == tab; }, 20s))
          << "the single click on the side bar did not show the tab (the window shows " << shown_name() << ")";
      check_symbols(drawn.at(tab));
      scroll_to_end();
      check_symbols(drawn_end.at(tab));
    }
    for (const std::string symbol : {"\U0001F6E1", "\U0001F4CB", "\U0001F4E8", "\U0001F5D1", "\u24D8"})
      EXPECT_GT(symbols_seen[symbol], 0) << symbol << " was not found in the window";

    // The uninstaller closes the running copy and removes the program; the settings stay.
    ASSERT_EQ(run(app.folder / "unins000.exe", {"/S"}, app.local), 0);
    EXPECT_TRUE(app.running_ended(60s)) << "the running copy was not asked to end";
    EXPECT_TRUE(eventually([&] { return !fs::exists(app.exe) && !fs::exists(app.folder / "unins000.exe"); }, 60s));
    // Its entry goes last: the next language's copy is installed only after it has gone.
    EXPECT_TRUE(eventually([&] { return !uninstall_key_exists(app.local) && !identity_key_exists(app.local); }, 60s));
    EXPECT_TRUE(fs::exists(app.folder / "config.json")) << "the user's settings stay";
  }
}

// ---- the release setup program, named by scripts/test's release check ----

// The names of the image's sections, the long ones ("/4") read from its string table; empty
// when it is not a 64-bit PE image.
std::vector<std::string> section_names(const std::string& image) {
  std::vector<std::string> out;
  IMAGE_DOS_HEADER dos{};
  if (image.size() < sizeof dos) return out;
  std::memcpy(&dos, image.data(), sizeof dos);
  IMAGE_NT_HEADERS64 nt{};
  const auto at = static_cast<std::size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || at > image.size() || image.size() - at < sizeof nt) return out;
  std::memcpy(&nt, image.data() + at, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE) return out;
  const std::size_t first = at + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  const std::size_t strings = static_cast<std::size_t>(nt.FileHeader.PointerToSymbolTable) +
                              static_cast<std::size_t>(nt.FileHeader.NumberOfSymbols) * 18;
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    const std::size_t place = first + i * sizeof section;
    if (place > image.size() || image.size() - place < sizeof section) break;
    std::memcpy(&section, image.data() + place, sizeof section);
    std::string name(reinterpret_cast<const char*>(section.Name), strnlen(reinterpret_cast<const char*>(section.Name), 8));
    if (name.starts_with("/") && nt.FileHeader.PointerToSymbolTable != 0) {
      const std::size_t offset = strings + std::strtoul(name.c_str() + 1, nullptr, 10);
      if (offset < image.size()) name = std::string(image.c_str() + offset, strnlen(image.c_str() + offset, image.size() - offset));
    }
    out.push_back(name);
  }
  return out;
}

// What users download, installed as a new user installs it: the release build's setup program
// puts a stripped program without build paths in place; its first start writes the defaults
// and shows the consent dialog, which one single click on "Decline" answers; the uninstaller
// then leaves the settings alone. The release build keeps the default game hosts, so the
// System tab (whose cluster check would look them up) is never opened; its web addresses are
// reserved .invalid names, refused without asking a resolver.
TEST(ReleaseSetup, InstallsTheStrippedProgramWhoseConsentTakesOneClickAndUninstallsToItsSettings) {
  const auto setup = platform::get_env("KESTROM_RELEASE_SETUP");
  if (!setup) GTEST_SKIP() << "scripts/test's release check names the release setup program";
  if (!run_host_program({"/bin/true"})) GTEST_SKIP() << "not under Wine";
  ASSERT_TRUE(eventually([] { return guard_state() == "acquired"; }, 60s)) << "another copy runs";
  Installed app;
  ASSERT_NO_FATAL_FAILURE(app.install(platform::path_from_utf8(*setup)));

  const std::string image = test::read_text(app.exe);
  EXPECT_LT(image.size(), 20u * 1024 * 1024) << "the installed program is the test build";
  const std::vector<std::string> sections = section_names(image);
  ASSERT_FALSE(sections.empty()) << "the installed program is no 64-bit PE image";
  for (const std::string& name : sections) EXPECT_FALSE(name.starts_with(".debug")) << "debug section " << name;
  for (const char* folder : {KESTROM_TEST_SOURCE_DIR, KESTROM_TEST_DEPS_DIR})
    EXPECT_EQ(image.find(folder), std::string::npos) << "the installed program names " << folder;

  // A new user's first start: no settings yet; the program writes its defaults.
  ASSERT_FALSE(fs::exists(app.folder / "config.json"));
  ASSERT_NO_FATAL_FAILURE(app.start({}));
  std::optional<settings::AppConfig> config;
  ASSERT_TRUE(eventually(
      [&] {
        auto parsed = settings::parse_app_config(test::read_text(app.folder / "config.json"));
        if (parsed) config = *parsed;
        return parsed.has_value();
      },
      60s))
      << "the first start wrote no settings";
  ASSERT_FALSE(config->telemetry_consent_asked);
  HWND window = nullptr;
  RECT r{};
  ASSERT_NO_FATAL_FAILURE(wait_until_drawn(app, window, r));
  const int width = r.right - r.left, height = r.bottom - r.top;

  // The window as it must look before and after the answer, drawn at the same size.
  std::map<gui::ActiveTab, DrawnWindow> drawn;
  for (const bool answered : {false, true}) {
    auto d = drawn_window(
        config->language.c_str(),
        [&](gui::SettingsWindowDeps& deps) {
          settings::AppConfig shown = *config;
          shown.telemetry_consent_asked = answered;
          deps.settings = settings::make_shared_settings(shown);
          deps.running_from_install_dir = true;
        },
        [](gui::SettingsWindowApp& a) { a.active_tab = gui::kTabOverlay; }, width, height);
    if (!d && d.error().message.find("OpenGL 3 is not available") != std::string::npos) GTEST_SKIP() << d.error().message;
    ASSERT_TRUE(d) << d.error().message;
    d->image = opaque(std::move(d->image));
    drawn[answered ? gui::kTabOverlay : kConsentShown] = std::move(*d);
  }
  const ClickTargets targets = click_targets(*config, static_cast<float>(width), static_cast<float>(height));
  ASSERT_TRUE(targets.decline) << targets.items;
  const auto nearest = [&] { return nearest_drawn(window, app.home.path(), drawn); };

  EXPECT_TRUE(eventually([&] { return nearest() == kConsentShown; }, 20s)) << "the window shows " << drawn_name(nearest());
  click_at(r, *targets.decline);
  ASSERT_TRUE(eventually(
      [&] {
        const auto saved = settings::parse_app_config(test::read_text(app.folder / "config.json"));
        return saved && saved->telemetry_consent_asked;
      },
      30s))
      << "the single click on \"Decline\" was lost";
  const auto saved = settings::parse_app_config(test::read_text(app.folder / "config.json"));
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->telemetry_enabled);
  EXPECT_TRUE(eventually([&] { return nearest() == gui::kTabOverlay; }, 20s))
      << "the consent dialog is still shown (the window shows " << drawn_name(nearest()) << ")";

  // The uninstaller ends the running copy; of the program's folder only the settings stay.
  ASSERT_EQ(run(app.folder / "unins000.exe", {"/S"}, app.local), 0);
  EXPECT_TRUE(app.running_ended(60s)) << "the running copy was not asked to end";
  EXPECT_TRUE(eventually([&] { return !uninstall_key_exists(app.local) && !identity_key_exists(app.local); }, 60s));
  std::vector<std::string> left;
  EXPECT_TRUE(eventually(
      [&] {
        left.clear();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(app.folder, ec)) left.push_back(platform::path_to_utf8(entry.path().filename()));
        return left == std::vector<std::string>{"config.json"};
      },
      60s))
      << "left in the program's folder: " << testing::PrintToString(left);
}

}  // namespace
}  // namespace kestrom::test
