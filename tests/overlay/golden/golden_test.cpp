/*
 * Draws the overlay's widgets from fixed battle data and compares each picture byte for byte with
 * a stored PNG. A test builds a snapshot, fonts and a style, calls the draw functions and hands
 * each surface to one shared check, which converts it to straight RGBA and compares it or, in
 * update mode, stores it as the new reference. All but the last test use the box rasteriser; the
 * last draws real glyphs from a private font folder. Times are fixed instants instead of the wall
 * clock, so ages and countdowns are the same on each run.
 */
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/text/box_text.h"
#include "overlay/views/classic_table.h"
#include "overlay/views/crosshair_card.h"
#include "overlay/views/panels.h"
#include "overlay/views/quest_panel.h"
#include "overlay/views/side_lists.h"
#include "overlay/views/tank_markers.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

// Only the exact value "1" switches to writing; an unset variable, "0" or "true" keeps comparing.
bool update_mode() {
  const char* v = std::getenv("KESTROM_UPDATE_GOLDENS");
  return v != nullptr && std::string(v) == "1";
}

// The surfaces hold premultiplied B, G, R, A; the files hold straight R, G, B, A, so any
// viewer shows them as the overlay does. The comparison is between the converted bytes.
PixelBuffer to_straight_rgba(const PixelBuffer& surface) {
  // The copy carries over the size and the alpha bytes, so the loop writes only the three colours.
  PixelBuffer out = surface;
  for (std::size_t i = 0; i + 3 < out.bytes.size(); i += 4) {
    const unsigned b = surface.bytes[i], g = surface.bytes[i + 1], r = surface.bytes[i + 2], a = surface.bytes[i + 3];
    // Undoes the premultiplication, with a / 2 added to round to nearest: colour 100 at alpha 128
    // gives (25500 + 64) / 128 = 199. Alpha 0 is handled first because it would divide by zero.
    // The cap covers a colour larger than its alpha: 200 at alpha 100 gives 510, stored as 255.
    auto straight = [a](unsigned c) {
      return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (c * 255u + a / 2) / a));
    };
    out.bytes[i] = straight(r);
    out.bytes[i + 1] = straight(g);
    out.bytes[i + 2] = straight(b);
  }
  return out;
}

bool write_png(const std::filesystem::path& path, const PixelBuffer& img) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a nonzero value, so a failure in any later
  // libpng call ends in this cleanup. The jump runs no destructors, so do not keep objects that
  // need one alive across those calls.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed without padding, four bytes a pixel: in an image 10 pixels wide, row 2 starts
  // at byte 80.
  for (std::int32_t y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<png_bytep>(img.bytes.data() + static_cast<std::size_t>(y) * img.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only on closing, so a full disk can first show up here and
  // has to count as failure.
  return std::fclose(f) == 0;
}

// Accepts only the format that write_png() produces, so the bytes can be compared without
// conversion. When the file cannot be opened or has another format, out is left as it was; after a
// decoding error it may be partly filled.
bool read_png(const std::filesystem::path& path, PixelBuffer& out) {
  FILE* f = std::fopen(path.string().c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  // This also protects the row reads below, which provide four bytes a pixel. A 16-bit RGBA row
  // needs eight and would run past its place in the buffer.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  out = PixelBuffer(static_cast<std::int32_t>(png_get_image_width(png, info)),
                    static_cast<std::int32_t>(png_get_image_height(png, info)));
  for (std::int32_t y = 0; y < out.height; ++y)
    png_read_row(png, out.bytes.data() + static_cast<std::size_t>(y) * out.width * 4, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

// The ASSERT checks return from this function only, so after a missing or mismatched picture the
// calling test goes on to its next one.
void expect_golden(const std::string& name, const PixelBuffer& surface) {
  const PixelBuffer img = to_straight_rgba(surface);
  const std::filesystem::path path = std::filesystem::path(KESTROM_GOLDEN_DIR) / (name + ".png");
  // Update mode compares nothing: it fails only if the file cannot be written, so the new pictures
  // have to be looked at before they are kept.
  if (update_mode()) {
    ASSERT_TRUE(write_png(path, img)) << path;
    return;
  }
  PixelBuffer want;
  ASSERT_TRUE(read_png(path, want)) << "missing golden " << path << " (run with KESTROM_UPDATE_GOLDENS=1)";
  // The sizes must agree before the byte loop, which indexes the stored picture with the length of
  // the drawn one.
  ASSERT_EQ(want.width, img.width) << name;
  ASSERT_EQ(want.height, img.height) << name;
  // The buffer size means "no difference", since no valid index can equal it. Any differing byte
  // counts; there is no tolerance.
  std::size_t first = img.bytes.size();
  for (std::size_t i = 0; i < img.bytes.size(); ++i) {
    if (img.bytes[i] != want.bytes[i]) {
      first = i;
      break;
    }
  }
  // Turns the byte index into a pixel position: in a picture 1000 pixels wide, byte 8006 belongs
  // to pixel 2001, reported as (1, 2).
  EXPECT_EQ(first, img.bytes.size()) << name << ": first differing byte at pixel (" << (first / 4) % img.width << ", "
                                     << (first / 4) / img.width << ")";
}

// Fifteen players a side with every kind of mark the lists draw.
RenderSnapshot battle_15v15(Instant now) {
  // Names run from ally0 to ally14 and enemy0 to enemy14, and each row's index equals the number
  // in its name. The modulo rules below spread the marks in a fixed pattern, so changing one
  // alters many reference pictures.
  RenderSnapshot snap;
  const char* tanks[] = {"MS-1", "A-20", "GB83_FV4005", "R999_Test_Tank", "A150_MBT_B", "T-34", "PzIV", "T14"};
  for (int i = 0; i < 15; ++i) {
    for (int side = 0; side < 2; ++side) {
      RosterRow r;
      r.name = (side == 0 ? "ally" : "enemy") + std::to_string(i);
      r.vehicle_id = i;  // players 10 to 14 are placed beyond the ten drawn lines
      // The enemy side starts three places further into the list: ally0 gets "MS-1" and enemy0
      // gets "R999_Test_Tank".
      r.vehicle_name = tanks[(i + side * 3) % 8];
      // Players 3, 8 and 13 are dead on both sides.
      r.dead = (i % 5 == 3) ? 1 : 0;
      // Players 1, 7 and 13 of a side share a key, 1000 for the allies and 1001 for the enemies;
      // the others have 0.
      r.stat_key = (i % 6 == 1) ? 1000 + side : 0;
      if (side == 1 && i % 4 == 0) r.clan_tag = "[FOE]";
      if (i == 12) r.clip = 1;
      (side == 0 ? snap.allies : snap.enemies).push_back(r);
      // Players 6 and 13 of each side get no statistics, so the drawing without numbers is covered
      // too; the card and marker tests use enemy6 for that. As an example of the values, enemy1
      // gets 44.5 + 1.6 + 0.37 = 46.47, then 1883 and 211.
      if (i % 7 != 6) {
        snap.player_stats[r.name] =
            PlayerStats{44.5 + i * 1.6 + side * 0.37, static_cast<std::uint32_t>(150 + i * 1733), static_cast<std::uint32_t>(i * 211)};
      }
    }
  }
  // Tests that pass 31 as player_account_id make this row the own player.
  snap.allies[2].account_id = 31;  // the own player
  snap.crosshair_target = "enemy5";
  snap.voice_speaking_names["ally4"] = {7, 1};
  snap.voice_speaking_names["ally6"] = {8, 3};
  snap.voice_speaking_names["ally9"] = {0, 8};
  snap.ally_sixth_sense["ally0"] = {now - 2s, SixthSenseEntry::Mark::spotted};
  snap.ally_sixth_sense["ally1"] = {now - 3s, SixthSenseEntry::Mark::unspotted};
  snap.ally_sixth_sense["ally5"] = {now - 9s, SixthSenseEntry::Mark::unspotted};
  ReloadTimer t;
  t.shot = now - 3s;
  t.duration_s = 8.4f;
  // The shot was 3 s ago and the reload takes 8.4 s, so 5.4 s remain at now.
  snap.reload_timers["enemy1"] = t;
  // The same timer object is reused, so enemy6 keeps the shot time of 3 s ago; with the 4 s set
  // below, 1 s remains.
  t.clip_size = 3;
  t.within_clip = true;
  t.shot_number = 2;
  t.duration_s = 4.0f;
  snap.reload_timers["enemy6"] = t;
  return snap;
}

// Ignores the requested text and returns a filled square inside a transparent border two pixels
// wide: at size 16 it covers pixels 2 to 13 each way. A size of 4 or less comes out blank. The
// square is opaque, so its premultiplied and straight colours are the same.
std::optional<EmojiImage> square_emoji(std::string_view, std::int32_t size) {
  EmojiImage img{std::vector<std::uint8_t>(static_cast<std::size_t>(size * size * 4), 0), size};
  for (std::int32_t y = 2; y < size - 2; ++y)
    for (std::int32_t x = 2; x < size - 2; ++x) {
      std::uint8_t* p = img.pixels.data() + (y * size + x) * 4;
      p[0] = 40, p[1] = 200, p[2] = 240, p[3] = 255;
    }
  return img;
}

TEST(OverlayGolden, SideLists15v15) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1920, 1080}, {3840, 2160}}) {
    const Instant now = Instant{} + 1000s;
    const RenderSnapshot snap = battle_15v15(now);
    SideListSettings settings;
    settings.show_clip_indicator = true;
    settings.show_enemy_reload_beta = true;
    settings.player_account_id = 31;
    settings.enemy_clans = {{"foe", "Foes", 1, "X"}};
    ListFonts fonts;
    BoxTextRasterizer box;
    // Has to run before the style copies the fonts below. It takes the screen height, so each
    // resolution builds its own set.
    ensure_list_fonts(fonts, box, 9, h);
    EarsStyle style;
    style.f0 = fonts.fonts[1];
    style.f1 = fonts.fonts[3];
    style.f2 = fonts.fonts[4];
    style.w = w;
    style.h = h;
    style.bg = {8, 12, 18};
    style.own = {255, 213, 79};
    style.vehicle = {0, 229, 255};
    // Created anew for each resolution, so nothing cached at 1920x1080 can appear in the 3840x2160
    // picture.
    SideListCaches caches;
    caches.emoji.set_renderer(square_emoji);
    const auto out = draw_ears_view(snap, settings, style, now, caches, box, true, true);
    ASSERT_TRUE(out.left && out.right);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    expect_golden("side_left_" + size, out.left->pixels);
    expect_golden("side_right_" + size, out.right->pixels);
  }
}

TEST(OverlayGolden, BalancePanelVariants) {
  BoxTextRasterizer box;
  ListFonts fonts;
  ensure_list_fonts(fonts, box, 9, 1080);
  RenderSnapshot strong = battle_15v15(Instant{});
  RenderSnapshot weak = strong;
  // After the swap the former allies stand on the enemy side. Statistics are looked up by name, so
  // renaming ally0 to xally0 leaves these enemies without an entry, while the new allies keep
  // theirs.
  std::swap(weak.allies, weak.enemies);
  for (auto& e : weak.enemies) e.name = "x" + e.name;  // the enemies lose their statistics
  struct Variant {
    std::string name;
    const RenderSnapshot* snap;
    bool edit;
  };
  const RenderSnapshot empty;
  // The edit variant has no players at all and must still produce a panel, as the check in the
  // loop demands.
  for (const Variant& v : std::vector<Variant>{{"balance_strong", &strong, false}, {"balance_weak", &weak, false},
                                               {"balance_edit", &empty, true}}) {
    auto panel = draw_balance_panel(*v.snap, 1920, 1080, 140, {8, 12, 18}, -1, -1, v.edit, fonts.fonts[1], box);
    ASSERT_TRUE(panel) << v.name;
    expect_golden(v.name, panel->pixels);
  }
}

TEST(OverlayGolden, VoiceBannerAndNetworkWarning) {
  BoxTextRasterizer box;
  ListFonts fonts;
  ensure_list_fonts(fonts, box, 9, 1080);
  VoiceBannerContent invite;
  invite.kind = BannerKind::invitation;
  invite.invitation = "Squad voice: join?";
  VoiceBannerContent room;
  room.room_title = "Platoon room";
  room.in_room = 1;
  room.voice_active = 1;
  room.speakers = "Alpha, Beta";
  VoiceBannerContent hint;
  hint.room_title = "Battle room";
  hint.can_join = 1;
  hint.hint = "Join";
  for (const auto& [name, content] : std::vector<std::pair<std::string, VoiceBannerContent>>{
           {"banner_invite", invite}, {"banner_room", room}, {"banner_hint", hint}}) {
    const WidgetSurface s = draw_voice_banner(content, 1920, 1080, -1, -1, fonts.fonts[0], fonts.fonts[2], box);
    expect_golden(name, s.pixels);
  }
  const WidgetSurface warn =
      draw_network_warning(1920, 1080, fonts.fonts[2], "\u26a0 Network issues \u2014 overlay may work unstably", box);
  expect_golden("network_warning", warn.pixels);
}

TEST(OverlayGolden, CrosshairCard) {
  BoxTextRasterizer box;
  SingleFont font;
  ensure_card_font(font, 9, 100, 1080);
  CardStyle style{font.font, 1920, 1080, 140, 8, 12, 18};
  const Instant now = Instant{} + 1000s;
  RenderSnapshot snap = battle_15v15(now);
  CrosshairCardSettings settings;
  settings.show_clip_indicator = true;
  settings.show_reload = true;
  struct Variant {
    std::string name, target;
  };
  // enemy1 reloads a single shell; enemy6, without statistics, is between two shells of its
  // magazine.
  snap.enemies[1].clip = 4;
  for (const Variant& v : std::vector<Variant>{{"card_enemy_reload", "enemy1"}, {"card_enemy_clip_nostats", "enemy6"},
                                               {"card_ally", "ally4"}}) {
    // The snapshot is shared by all variants, so the target is set before each draw; it replaces
    // the enemy5 chosen by battle_15v15().
    snap.crosshair_target = v.target;
    const auto card = draw_crosshair_card(snap, {}, settings, style, now, box, nullptr);
    ASSERT_TRUE(card) << v.name;
    expect_golden(v.name, card->pixels);
  }
}

TEST(OverlayGolden, QuestPanelLanguages) {
  BoxTextRasterizer box;
  PanelFonts fonts;
  ensure_panel_fonts(fonts, 1080, 100);
  QuestPanelState q;
  // The goals range from not begun (0 of 1) through partly done (1800 of 2500) to reached (3 of
  // 3).
  q.entries = {
      {"Deal 2500 damage to enemy vehicles in one battle", 1800, 2500, 640, 1, 0, 0, 0, 0},
      {"Destroy three vehicles", 3, 3, 1, 1, 1, 0, 0, 1},
      {"Survive the battle", 0, 1, 0, 1, 0, 1, 1, 2},
      {"Survive and spot", 0, 1, 0, 1, 0, 1, 0, 0},
      {"Earn 123456 credits", 123456, 250000, 0, 0, 0, 0, 0, 1},
  };
  q.hud = QuestHud{{}, {}, 0.76f, 0.62f, 0.99f, 0.74f};
  QuestSettings settings;
  // The quest texts are the same in each round, so the three pictures can differ only through the
  // language number.
  for (std::uint8_t lang = 0; lang < 3; ++lang) {
    QuestStyle style;
    for (int i = 0; i < 4; ++i) style.fonts[i] = fonts.fonts[i];
    style.screen_w = 1920;
    style.screen_h = 1080;
    style.bg_alpha = 140;
    style.bg_r = 8, style.bg_g = 12, style.bg_b = 18;
    style.language = lang;
    const auto panel = draw_quests_panel(q, settings, style, box);
    ASSERT_TRUE(panel);
    // Indexed by the language number, so the order must stay in step with it: 0 is uk, 1 is en and
    // 2 is ru.
    const char* names[] = {"quests_uk", "quests_en", "quests_ru"};
    expect_golden(names[lang], panel->pixels);
  }
}

TEST(OverlayGolden, MarkerBadges) {
  BoxTextRasterizer box;
  SingleFont font;
  ensure_marker_font(font, 100, 1080);
  const Instant now = Instant{} + 1000s;
  const RenderSnapshot snap = battle_15v15(now);
  SideListSettings me;
  me.player_account_id = 31;
  MarkerSettings settings;
  settings.show_tank_markers = true;
  settings.targets = "both";
  settings.show_battles = true;
  settings.show_reload = true;
  for (const std::string pos : {"bottom", "hp_left"}) {
    settings.pos = pos;
    std::uint64_t generation = 0;
    const auto badges = draw_tank_markers(snap, me, settings, 140, 0x00120C08, font.font, now, box, generation, nullptr);
    // enemy0 plain, enemy1 reloading with statistics, enemy6 reloading between shells without
    // statistics, ally0 an ally.
    for (const std::string name : {"enemy0", "enemy1", "enemy6", "ally0"}) {
      // Searched by name, so the test does not depend on the order in which the badges are
      // returned.
      const auto it = std::find_if(badges.begin(), badges.end(), [&](const MarkerBadge& b) { return b.name == name; });
      ASSERT_NE(it, badges.end()) << name;
      // Comes after the presence check, so all four badges must exist in both positions. Five
      // pictures are compared: four for "bottom" and enemy1 alone for "hp_left".
      if (pos == "hp_left" && name != "enemy1") continue;  // the only one with both boxes
      expect_golden("marker_" + pos + "_" + name, it->pixels);
    }
  }
}

TEST(OverlayGolden, ClassicTable) {
  BoxTextRasterizer box;
  ListFonts fonts;
  ensure_list_fonts(fonts, box, 9, 1080);
  ClassicStyle style;
  for (int i = 0; i < 5; ++i) style.fonts[i] = fonts.fonts[i];
  style.font_size = 9;
  style.screen_w = 1920;
  style.screen_h = 1080;
  style.bg = {8, 12, 18};
  style.own = {255, 213, 79};
  style.vehicle = {0, 229, 255};
  style.nick = {235, 235, 235};
  ClassicTableSettings settings;
  settings.lists.show_clip_indicator = true;
  settings.lists.show_enemy_reload_beta = true;
  settings.lists.player_account_id = 31;
  settings.lists.enemy_clans = {{"foe", "Foes", 1, "X"}};
  EmojiImageCache emoji(square_emoji);
  const Instant now = Instant{} + 1000s;
  const RenderSnapshot full = battle_15v15(now);
  struct Variant {
    std::string name;
    std::size_t players;
    bool stats;
  };
  // The 10 in "classic_10_stats" counts drawn lines, not players: it passes all 15, which covers a
  // roster longer than the table. "classic_10_nostats" passes exactly 10.
  for (const Variant& v : std::vector<Variant>{{"classic_7_stats", 7, true},
                                               {"classic_10_stats", 15, true},
                                               {"classic_7_nostats", 7, false},
                                               {"classic_10_nostats", 10, false}}) {
    // Each variant starts from a fresh copy, because trimming the teams and clearing the
    // statistics below cannot be undone.
    RenderSnapshot snap = full;
    snap.allies.resize(v.players);
    snap.enemies.resize(v.players);
    if (!v.stats) snap.player_stats.clear();
    // battle_15v15() leaves the nicknames unset, so they are filled in here.
    for (auto* team : {&snap.allies, &snap.enemies})
      for (RosterRow& r : *team) r.nickname = "Nick_" + r.name;
    const WidgetSurface t = draw_classic_table(snap, settings, style, now, box, emoji);
    expect_golden(v.name, t.pixels);
  }
}

}  // namespace
}  // namespace kestrom::overlay

namespace kestrom::overlay {
namespace {

// Goldens drawn with the real rasteriser: FreeType with DejaVu Sans alone (a fontconfig
// configuration that knows only its folder), so the glyphs themselves are covered. They
// depend on the FreeType and DejaVu packages of the build machine.
class DejaVuGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
    // Skipping returns before dir_ is set and before a rasteriser exists, and TearDown() still
    // runs afterwards, so it has to cope with both being empty.
    if (!std::filesystem::exists(dejavu / "DejaVuSans.ttf") || !std::filesystem::exists(dejavu / "DejaVuSans-Bold.ttf"))
      GTEST_SKIP() << "DejaVu Sans is not installed here";
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("kestrom-dejavu-golden-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "fonts");
    // Copies just these two files, so other faces installed in the same system folder cannot be
    // picked.
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
      std::filesystem::copy_file(dejavu / f, dir_ / "fonts" / f, std::filesystem::copy_options::overwrite_existing);
    const std::filesystem::path conf = dir_ / "fonts.conf";
    FILE* f = std::fopen(conf.string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The font cache goes below dir_ as well, so it disappears with the folder.
    std::fprintf(f, "<?xml version=\"1.0\"?>\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n",
                 (dir_ / "fonts").string().c_str(), (dir_ / "cache").string().c_str());
    // The file must be closed before the rasteriser is made, or fontconfig could read it before
    // the text has been flushed.
    std::fclose(f);
    const char* old = std::getenv("FONTCONFIG_FILE");
    // Copied into a string because the pointer from getenv() may become invalid once setenv()
    // replaces the variable.
    if (old != nullptr) old_ = old;
    ::setenv("FONTCONFIG_FILE", conf.string().c_str(), 1);
    // Created only after the variable is set, since fontconfig takes its configuration path from
    // the environment when it initialises.
    text_ = make_system_text_rasterizer();
    ASSERT_NE(text_, nullptr);
    ensure_list_fonts(fonts_, *text_, 9, 1080);
  }
  void TearDown() override {
    // The rasteriser goes first, while the fonts and configuration it was made from still exist.
    text_.reset();
    if (old_)
      ::setenv("FONTCONFIG_FILE", old_->c_str(), 1);
    else
      ::unsetenv("FONTCONFIG_FILE");
    std::error_code ec;
    // An empty dir_ means that SetUp() skipped and there is nothing to delete. The error_code
    // overload keeps a failed removal from throwing out of the teardown.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  std::optional<std::string> old_;
  std::unique_ptr<TextRasterizer> text_;
  ListFonts fonts_;
};

TEST_F(DejaVuGolden, SideListTableAndWarning) {
  const Instant now = Instant{} + 1000s;
  RenderSnapshot snap = battle_15v15(now);
  // Keeps players 0 to 6 of each side, so both reload timers, on enemy1 and enemy6, still have a
  // row.
  snap.allies.resize(7);
  snap.enemies.resize(7);
  for (auto* team : {&snap.allies, &snap.enemies})
    for (RosterRow& r : *team) r.nickname = "Nick_" + r.name;
  // A long clan-tagged name beside a short vehicle: shortened with "…" to its column.
  snap.allies[0].nickname = "[\xD0\x87\xD0\x96\xD0\x90\xD0\x9A] \xD0\xA1\xD0\xBE\xD1\x8E\xD0\xB7\xD0\xBD\xD0\xB8\xD0\xBA_0";
  snap.allies[0].vehicle_name = "MS-1";
  // Only the nickname changes. The name stays enemy1, which is the key of its statistics and its
  // reload timer.
  snap.enemies[1].nickname = "[FOE] Enemy_With_A_Rather_Long_Name";

  SideListSettings lists;
  lists.show_clip_indicator = true;
  lists.show_enemy_reload_beta = true;
  lists.player_account_id = 31;
  EarsStyle ears;
  ears.f0 = fonts_.fonts[1];
  ears.f1 = fonts_.fonts[3];
  ears.f2 = fonts_.fonts[4];
  ears.w = 1920;
  ears.h = 1080;
  ears.bg = {8, 12, 18};
  ears.own = {255, 213, 79};
  ears.vehicle = {0, 229, 255};
  // No emoji renderer is set here, unlike in SideLists15v15, and the emoji cache for the table
  // below has none either.
  SideListCaches caches;
  const auto out = draw_ears_view(snap, lists, ears, now, caches, *text_, true, true);
  ASSERT_TRUE(out.left && out.right);
  expect_golden("dejavu_side_left", out.left->pixels);
  expect_golden("dejavu_side_right", out.right->pixels);

  ClassicStyle style;
  for (int i = 0; i < 5; ++i) style.fonts[i] = fonts_.fonts[i];
  // The captions are set here, while the ClassicTable test leaves them at their defaults.
  style.allies_caption = "ALLIES";
  style.enemies_caption = "ENEMIES";
  style.font_size = 9;
  style.screen_w = 1920;
  style.screen_h = 1080;
  style.bg = {8, 12, 18};
  style.own = {255, 213, 79};
  style.vehicle = {0, 229, 255};
  style.nick = {235, 235, 235};
  ClassicTableSettings settings;
  settings.lists = lists;
  EmojiImageCache emoji;
  expect_golden("dejavu_classic_tagged", draw_classic_table(snap, settings, style, now, *text_, emoji).pixels);

  const WidgetSurface warn =
      draw_network_warning(1920, 1080, fonts_.fonts[2], "\u26a0 Network issues \u2014 overlay may work unstably", *text_);
  expect_golden("dejavu_network_warning", warn.pixels);
}

}  // namespace
}  // namespace kestrom::overlay
