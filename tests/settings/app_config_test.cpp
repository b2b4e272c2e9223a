// The settings record and its text form: defaults, goldens, the strict reader, the writer.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kestrom/build_settings.h"
#include "settings/app_config.h"
#include "settings/config_store.h"
#include "settings_helpers.h"

namespace kestrom::settings {
namespace {

using testing::golden;

std::string written(const AppConfig& config) {
  auto text = serialize_app_config(config);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
  return text ? *text : std::string();
}

// The text of one top-level member's value as written ("  \"key\": value").
std::string written_value(const std::string& text, std::string_view key) {
  const std::string marker = "\n  \"" + std::string(key) + "\": ";
  const auto at = text.find(marker);
  if (at == std::string::npos) return "<missing>";
  const auto start = at + marker.size();
  const auto end = text.find_first_of(",\n", start);
  return text.substr(start, end - start);
}

TEST(BuildSettings, UnmaskingRecoversTheConfiguredValues) {
  const AppConfig config = AppConfig::defaults();
  EXPECT_EQ(config.wg_application_id, KESTROM_TEST_WG_APPLICATION_ID);
  EXPECT_EQ(config.update_url, KESTROM_TEST_UPDATE_URL);
  EXPECT_EQ(config.report_url, KESTROM_TEST_REPORT_URL);
  EXPECT_EQ(config.wg_application_id.size(), 32U);
  EXPECT_EQ(config.update_url.size(), 37U);
  EXPECT_EQ(config.report_url.size(), 36U);
  // The values are not in the executable as plain text.
  const std::string_view plain = KESTROM_TEST_REPORT_URL;
  EXPECT_NE(std::string_view(reinterpret_cast<const char*>(build::report_url.bytes), build::report_url.size), plain);
}

TEST(BuildSettings, RunTimeValuesAreBuiltAtEachReadingNeverFromTheFile) {
  auto parsed = parse_app_config(
      R"({"wg_application_id": "x", "update_url": "https://evil.invalid/", "report_url": "y", "application_id": "z"})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(parsed->wg_application_id, KESTROM_TEST_WG_APPLICATION_ID);
  EXPECT_EQ(parsed->update_url, KESTROM_TEST_UPDATE_URL);
  EXPECT_EQ(parsed->report_url, KESTROM_TEST_REPORT_URL);
  const std::string text = written(*parsed);
  EXPECT_EQ(text.find(KESTROM_TEST_REPORT_URL), std::string::npos);
  EXPECT_EQ(text.find("update_url"), std::string::npos);
  EXPECT_EQ(text.find("application_id"), std::string::npos);
}

TEST(AppConfigKeys, EightyNineDistinctKeys) {
  const auto keys = app_config_keys();
  ASSERT_EQ(keys.size(), 89U);
  EXPECT_EQ(keys.front(), "server");
  EXPECT_EQ(keys.back(), "soundpacks_access_codes");
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(Golden, DefaultRecordIsWrittenExactly) {
  EXPECT_EQ(written(AppConfig::defaults()), golden("config_default.json"));
  auto parsed = parse_app_config(golden("config_default.json"));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(*parsed, AppConfig::defaults());
}

TEST(Golden, FullRecordReadsAndWritesBackByteForByte) {
  const std::string text = golden("config_full.json");
  auto parsed = parse_app_config(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  const AppConfig& c = *parsed;
  EXPECT_EQ(c.server, "com");
  EXPECT_EQ(c.player_nickname, "Пилот_Ωmega");
  EXPECT_EQ(c.player_account_id, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(c.crosshair_card_opacity, 255);
  EXPECT_EQ(c.last_seen_notification_id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(c.tank_markers_y_offset, -12.25F);
  EXPECT_EQ(c.voice_mic_gain, 1e20F);
  EXPECT_TRUE(std::signbit(c.voice_banner_y_frac));
  EXPECT_EQ(c.extra_nicknames, (std::vector<std::string>{"Второй  ", "twink_01", "ТРЕТИЙ"}));
  ASSERT_EQ(c.enemy_clans.size(), 2U);
  EXPECT_EQ(c.enemy_clans[0], (EnemyClan{"R-X", "Ready \"X\" \\ Clan", 500123456, "💀"}));
  EXPECT_EQ(c.enemy_clans[1], (EnemyClan{"ЖУК", "", 0, "🐞\u200d✨"}));
  EXPECT_EQ(c.voice_peer_volumes, (std::map<std::uint32_t, float>{{123456789U, 0.75F}}));
  EXPECT_EQ(c.voice_output_device, "Headphones \x01\x1f");
  EXPECT_EQ(c.gemini_tts_prompt, "Say it \"calmly\"\nthen pause\r\n\b\f/ end \u2028");
  EXPECT_EQ(c.soundpacks_custom_game_dir, "D:\\Games\\World of Tanks\\");
  EXPECT_EQ(written(c), text);
}

TEST(Reader, AcceptedForms) {
  struct Case {
    std::string name;
    std::string text;
    std::function<void(const AppConfig&)> check;
  };
  const AppConfig d = AppConfig::defaults();
  const std::vector<Case> cases = {
      {"empty object is the default record", "{}", [&](const AppConfig& c) { EXPECT_EQ(c, d); }},
      {"white space around the value", " \r\n\t{}\n\r\t ", [&](const AppConfig& c) { EXPECT_EQ(c, d); }},
      {"one key", R"({"server": "com"})",
       [&](const AppConfig& c) {
         AppConfig want = d;
         want.server = "com";
         EXPECT_EQ(c, want);
       }},
      {"unknown members of any kind skipped", R"({"application_id": "abc", "Server": 5, "x": {"y": [null]}})",
       [&](const AppConfig& c) { EXPECT_EQ(c, d); }},
      {"any member order", R"({"font_size": 12, "server": "na", "screen_width": 800})",
       [](const AppConfig& c) {
         EXPECT_EQ(c.font_size, 12U);
         EXPECT_EQ(c.server, "na");
         EXPECT_EQ(c.screen_width, 800U);
       }},
      {"array form, short", R"(["eu", 2560, 1440])",
       [&](const AppConfig& c) {
         AppConfig want = d;
         want.screen_width = 2560;
         want.screen_height = 1440;
         EXPECT_EQ(c, want);
       }},
      {"empty array", "[]", [&](const AppConfig& c) { EXPECT_EQ(c, d); }},
      {"widths at their limits",
       R"({"quests_opacity": 255, "screen_width": 4294967295, "last_seen_notification_id": 18446744073709551615})",
       [](const AppConfig& c) {
         EXPECT_EQ(c.quests_opacity, 255);
         EXPECT_EQ(c.screen_width, 4294967295U);
         EXPECT_EQ(c.last_seen_notification_id, 18446744073709551615ULL);
       }},
      {"f32 accepts integers and exponents", R"({"overlay_y_offset": 12, "voice_mic_gain": 25e-1, "ears_x_offset": -7})",
       [](const AppConfig& c) {
         EXPECT_EQ(c.overlay_y_offset, 12.0F);
         EXPECT_EQ(c.voice_mic_gain, 2.5F);
         EXPECT_EQ(c.ears_x_offset, -7.0F);
       }},
      {"largest float", R"({"voice_mic_gain": 3.4028235e+38})",
       [](const AppConfig& c) { EXPECT_EQ(c.voice_mic_gain, FLT_MAX); }},
      {"enemy clan without name and clan_id, unknown members skipped",
       R"({"enemy_clans": [{"emoji": "x", "tag": "ABC", "color": "red"}]})",
       [](const AppConfig& c) { EXPECT_EQ(c.enemy_clans, (std::vector<EnemyClan>{{"ABC", "", 0, "x"}})); }},
      {"enemy clan as an array", R"({"enemy_clans": [["T", "Name", 7, "e"]]})",
       [](const AppConfig& c) { EXPECT_EQ(c.enemy_clans, (std::vector<EnemyClan>{{"T", "Name", 7, "e"}})); }},
      {"peer volumes", R"({"voice_peer_volumes": {"0": 0, "4294967295": 1.5, "42": 0.25}})",
       [](const AppConfig& c) {
         EXPECT_EQ(c.voice_peer_volumes,
                   (std::map<std::uint32_t, float>{{0U, 0.0F}, {4294967295U, 1.5F}, {42U, 0.25F}}));
       }},
      {"escapes in strings", R"({"player_nickname": "\u0416\ud83d\udc80\n\"\/"})",
       [](const AppConfig& c) { EXPECT_EQ(c.player_nickname, "Ж💀\n\"/"); }},
      {"plain gemini key of an older file is kept as the key", R"({"gemini_api_key": "AIza-plain"})",
       [](const AppConfig& c) { EXPECT_EQ(c.gemini_api_key, "AIza-plain"); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto parsed = parse_app_config(tc.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    tc.check(*parsed);
  }
}

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Reader, ErrorsFailTheWholeText) {
  struct Case {
    std::string name;
    std::string text;
    std::string mentions;  // the error text must name this
  };
  std::string too_long = "[";
  for (int i = 0; i < 90; ++i) too_long += i == 0 ? "\"eu\"" : ", null";
  too_long += "]";
  // The array form with all 89 keys present is fine; one more is not.
  const std::vector<Case> cases = {
      {"duplicate key", R"({"server": "eu", "font_size": 9, "server": "eu"})", "server"},
      {"duplicate key with different values", R"({"font_size": 9, "font_size": 10})", "font_size"},
      {"string for a number", R"({"screen_width": "1920"})", "screen_width"},
      {"number for a bool", R"({"show_tank_name": 1})", "show_tank_name"},
      {"number for a string", R"({"server": 1})", "server"},
      {"u8 out of range", R"({"quests_opacity": 300})", "quests_opacity"},
      {"u32 out of range", R"({"screen_width": 4294967296})", "screen_width"},
      {"u64 out of range", R"({"last_seen_notification_id": 18446744073709551616})", "last_seen_notification_id"},
      {"negative integer", R"({"font_size": -1})", "font_size"},
      {"1.0 for an integer", R"({"font_size": 1.0})", "font_size"},
      {"exponent for an integer", R"({"font_size": 1e1})", "font_size"},
      {"null for a string", R"({"server": null})", "server"},
      {"null for a bool", R"({"text_bold": null})", "text_bold"},
      {"null for an integer", R"({"font_size": null})", "font_size"},
      {"null for a float", R"({"overlay_y_offset": null})", "overlay_y_offset"},
      {"null for a list", R"({"extra_nicknames": null})", "extra_nicknames"},
      {"string for a float", R"({"voice_mic_gain": "1.0"})", "voice_mic_gain"},
      {"number in a list of strings", R"({"extra_nicknames": ["a", 2]})", "extra_nicknames[1]"},
      {"object for a list", R"({"soundpacks_access_codes": {}})", "soundpacks_access_codes"},
      {"trailing text", R"({"server": "eu"} x)", "trailing"},
      {"second value", "{} {}", "trailing"},
      {"trailing comma", R"({"server": "eu",})", "JSON"},
      {"byte order mark", "\xEF\xBB\xBF{}", "JSON"},
      {"not UTF-8 in a string", "{\"server\": \"\xff\"}", "JSON"},
      {"empty text", "", "JSON"},
      {"a string at the top", R"("eu")", "object or array"},
      {"a number at the top", "42", "object or array"},
      {"array form, wrong type", R"([1])", "server"},
      {"array form, too many elements", too_long, "90"},
      {"enemy clan without emoji", R"({"enemy_clans": [{"tag": "ABC", "name": "n"}]})", "emoji"},
      {"enemy clan without tag", R"({"enemy_clans": [{"name": "n", "emoji": "e"}]})", "tag"},
      {"enemy clan member twice", R"({"enemy_clans": [{"tag": "A", "tag": "B", "emoji": "e"}]})", "tag"},
      {"enemy clan emoji not a string", R"({"enemy_clans": [{"tag": "A", "emoji": 5}]})", "emoji"},
      {"enemy clan id out of range", R"({"enemy_clans": [{"tag": "A", "emoji": "e", "clan_id": -5}]})", "clan_id"},
      {"enemy clan as a string", R"({"enemy_clans": ["ABC"]})", "enemy_clans[0]"},
      {"enemy clan array too short", R"({"enemy_clans": [["T", "Name"]]})", "emoji"},
      {"enemy clan array too long", R"({"enemy_clans": [["T", "N", 1, "e", 5]]})", "enemy_clans[0]"},
      {"second enemy clan bad", R"({"enemy_clans": [{"tag": "A", "emoji": "e"}, {"tag": "B"}]})", "enemy_clans[1]"},
      {"peer volume key not a number", R"({"voice_peer_volumes": {"abc": 1.0}})", "abc"},
      {"peer volume key negative", R"({"voice_peer_volumes": {"-1": 1.0}})", "voice_peer_volumes"},
      {"peer volume key with a sign", R"({"voice_peer_volumes": {"+5": 1.0}})", "voice_peer_volumes"},
      {"peer volume key beyond u32", R"({"voice_peer_volumes": {"4294967296": 1.0}})", "voice_peer_volumes"},
      {"peer volume key empty", R"({"voice_peer_volumes": {"": 1.0}})", "voice_peer_volumes"},
      {"peer volume key with spaces", R"({"voice_peer_volumes": {" 5": 1.0}})", "voice_peer_volumes"},
      {"peer volume null", R"({"voice_peer_volumes": {"5": null}})", "voice_peer_volumes.5"},
      {"peer volume given twice", R"({"voice_peer_volumes": {"5": 1, "05": 2}})", "twice"},
      {"peer volumes as an array", R"({"voice_peer_volumes": [1]})", "voice_peer_volumes"},
      {"nesting deeper than 128", R"({"unknown": )" + nested_arrays(128) + "}", "recursion"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto parsed = parse_app_config(tc.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_NE(parsed.error().message.find(tc.mentions), std::string::npos) << parsed.error().message;
  }
}

TEST(Reader, NestingOf128LevelsIsAllowedAndArrayFormMayHoldEveryKey) {
  // The top-level object is level 1.
  auto deep = parse_app_config(R"({"unknown": )" + nested_arrays(127) + "}");
  EXPECT_TRUE(deep.has_value()) << deep.error().message;

  // Every key by position, taken from the default record's written values.
  const std::string def = golden("config_default.json");
  std::string array = "[";
  for (auto key : app_config_keys()) {
    if (array.size() > 1) array += ", ";
    array += written_value(def, key);
  }
  array += "]";
  auto parsed = parse_app_config(array);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(*parsed, AppConfig::defaults());
}

TEST(Writer, FloatsUseTheShortestFormThatReadsBack) {
  struct Case {
    float value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {35.0F, "35.0"},
      {-1.0F, "-1.0"},
      {0.0F, "0.0"},
      {-0.0F, "-0.0"},
      {0.1F, "0.1"},
      {-45.5F, "-45.5"},
      {280.00005F, "280.00006"},
      {1e20F, "1e+20"},
      {1e-5F, "1e-05"},
      {123456792.0F, "123456792.0"},  // as short as 123456790, and exact
      {16777216.0F, "16777216.0"},
      {FLT_MAX, "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    AppConfig config = AppConfig::defaults();
    config.overlay_x_offset = tc.value;
    const std::string text = written(config);
    EXPECT_EQ(written_value(text, "overlay_x_offset"), tc.text);
    auto back = parse_app_config(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->overlay_x_offset), std::bit_cast<std::uint32_t>(tc.value));
  }
}

TEST(Writer, ValuesJsonCannotHoldAreNeverWritten) {
  AppConfig config = AppConfig::defaults();
  config.overlay_y_offset = std::numeric_limits<float>::quiet_NaN();
  config.voice_mic_gain = std::numeric_limits<float>::infinity();
  config.balance_x_frac = -std::numeric_limits<float>::infinity();
  config.voice_peer_volumes = {{1U, std::numeric_limits<float>::quiet_NaN()}, {2U, 0.5F}};
  config.player_nickname = "bad\xff\xfe utf8";
  const std::string text = written(config);
  EXPECT_EQ(written_value(text, "overlay_y_offset"), "35.0");  // the key's default
  EXPECT_EQ(written_value(text, "voice_mic_gain"), "1.0");
  EXPECT_EQ(written_value(text, "balance_x_frac"), "-1.0");
  auto back = parse_app_config(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->voice_peer_volumes, (std::map<std::uint32_t, float>{{2U, 0.5F}}));
  EXPECT_EQ(back->player_nickname, "bad\uFFFD\uFFFD utf8");
}

TEST(Writer, NestedLayout) {
  AppConfig config = AppConfig::defaults();
  config.extra_nicknames = {"a"};
  config.enemy_clans = {{"T", "N", 3, "e"}};
  config.voice_peer_volumes = {{7U, 2.0F}};
  const std::string text = written(config);
  EXPECT_NE(text.find("\n  \"extra_nicknames\": [\n    \"a\"\n  ],\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"enemy_clans\": [\n    {\n      \"tag\": \"T\",\n      \"name\": \"N\",\n"
                      "      \"clan_id\": 3,\n      \"emoji\": \"e\"\n    }\n  ],\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  \"voice_peer_volumes\": {\n    \"7\": 2.0\n  },\n"), std::string::npos);
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.substr(text.size() - 2), "\n}");
}

TEST(AppConfigLists, OwnNicknames) {
  struct Case {
    std::string primary;
    std::vector<std::string> extra;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"Main", {}, {"Main"}},
      {"  Main\t", {" Alt ", "", "   ", "main", "ALT", "Third"}, {"Main", "Alt", "Third"}},
      {"", {"Alt", "alt"}, {"Alt"}},
      // Only ASCII letters ignore case; Cyrillic in another case is another name.
      {"Игрок", {"игрок", "Игрок"}, {"Игрок", "игрок"}},
      // Unicode white space is trimmed too.
      {"\u00a0Name\u3000", {}, {"Name"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.primary);
    AppConfig config;
    config.player_nickname = tc.primary;
    config.extra_nicknames = tc.extra;
    EXPECT_EQ(config.own_nicknames(), tc.want);
  }
}

TEST(AppConfigLists, OwnAccountIdsAndDebugLogGate) {
  struct Case {
    std::string server;
    std::uint32_t account;
    bool gate;
  };
  const std::uint32_t owner = 318254827U;
  const std::vector<Case> cases = {
      {"eu", owner, true}, {"EU", owner, true}, {"Eu", owner, true}, {"eu", 0, false},
      {"eu", owner + 1, false}, {"com", owner, false}, {" eu", owner, false}, {"", owner, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.server + " " + std::to_string(tc.account));
    AppConfig config;
    config.server = tc.server;
    config.player_account_id = tc.account;
    EXPECT_EQ(config.own_account_ids(), tc.account == 0 ? std::vector<std::uint32_t>{} : std::vector{tc.account});
    EXPECT_EQ(debug_log_gate_check(config, owner), tc.gate);
    EXPECT_EQ(debug_log_gate_check(config), debug_log_gate_check(config, build::debug_log_account));
    // Account 0 (the build setting's default: none) unlocks the panel for nobody.
    EXPECT_FALSE(debug_log_gate_check(config, 0));
  }
}

}  // namespace
}  // namespace kestrom::settings
