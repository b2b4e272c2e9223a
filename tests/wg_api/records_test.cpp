#include "wg_api/records.h"

#include <gtest/gtest.h>

namespace kestrom::wg_api {
namespace {

TEST(WgRecords, ClanRepliesTable) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"status":"ok","meta":{"count":1,"x":[1,{"y":null}]},"data":[{"clan_id":5,"tag":"AB","name":"N","members_count":3,"color":"#fff"}]})", true},
      {R"({"status":"ok","data":[{"clan_id":5,"tag":"AB","name":"N"}]})", true},
      {R"({"status":"ok","data":[{"clan_id":5,"tag":"AB","name":"N","members_count":null}]})", false},
      {R"({"status":"ok","data":[{"tag":"AB","name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":5,"name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":5,"tag":"AB"}]})", false},
      {R"({"status":"ok"})", true},
      {R"({"status":"ok","data":null})", true},
      {R"({"data":[]})", false},
      {R"({"Status":"ok","data":[]})", false},
      {R"({"status":"ok","status":"ok"})", false},
      {R"({"status":"ok","data":[]}  )" "\r\n\t", true},
      {R"({"status":"ok","data":[]} x)", false},
      {R"({"status":"ok","data":[]}{})", false},
      {R"({"status":"ok","data":[{"clan_id":"5","tag":"AB","name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":5.0,"tag":"AB","name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":5e0,"tag":"AB","name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":-0,"tag":"AB","name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":4294967296,"tag":"AB","name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":true,"tag":"AB","name":"N"}]})", false},
      {R"({"status":"ok","data":[{"clan_id":1,"tag":null,"name":"N"}]})", false},
      {R"({"status":"ok","data":{}})", false},
      {R"({"status":"ok","data":["x"]})", false},
      {R"({"status":1})", false},
      {R"(["ok"])", false},
      {"", false},
      {R"({"status":"ok","data":[{"clan_id":5,"tag":"\u0041B","name":"N"}]})", true},
      {R"({"status":"ok","data":[{"clan_id":5,"t\u0061g":"AB","name":"N","tag":"C"}]})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wg_api_parse_clans_reply(c.body).has_value(), c.ok) << c.body;

  auto first = wg_api_parse_clans_reply(cases[0].body);
  ASSERT_TRUE(first && first->data && first->data->size() == 1);
  EXPECT_EQ((*first->data)[0].clan_id, 5u);
  EXPECT_EQ((*first->data)[0].members_count, 3u);
  EXPECT_EQ((*wg_api_parse_clans_reply(cases[1].body)->data)[0].members_count, 0u);
  EXPECT_FALSE(wg_api_parse_clans_reply(cases[6].body)->data);
}

TEST(WgRecords, ErrorObjects) {
  struct Case {
    std::string error;
    bool ok;
    std::uint16_t code;
    std::string message;
  } cases[] = {
      {R"({})", true, 0, ""},
      {R"({"code":407,"message":"INVALID_IP_ADDRESS","field":"x","value":[1]})", true, 407, "INVALID_IP_ADDRESS"},
      {R"({"code":65535})", true, 65535, ""},
      {R"({"code":65536})", false, 0, ""},
      {R"({"code":-1})", false, 0, ""},
      {R"({"code":"407"})", false, 0, ""},
      {R"({"code":null})", false, 0, ""},
      {R"({"message":null})", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto env = wg_api_parse_accounts_reply(R"({"status":"error","error":)" + c.error + "}");
    ASSERT_EQ(env.has_value(), c.ok) << c.error;
    if (!env) continue;
    ASSERT_TRUE(env->error);
    EXPECT_EQ(env->error->code, c.code);
    EXPECT_EQ(env->error->message, c.message);
    EXPECT_FALSE(env->data);
  }
  auto ok_with_error = wg_api_parse_accounts_reply(R"({"status":"ok","error":{"code":1},"data":[]})");
  ASSERT_TRUE(ok_with_error);
  EXPECT_EQ(ok_with_error->status, "ok");
}

TEST(WgRecords, AccountListItems) {
  EXPECT_TRUE(wg_api_parse_accounts_reply(R"({"status":"ok","data":[{"nickname":"a","account_id":1}]})"));
  EXPECT_FALSE(wg_api_parse_accounts_reply(R"({"status":"ok","data":[{"nickname":"a","account_id":"1"}]})"));
  EXPECT_FALSE(wg_api_parse_accounts_reply(R"({"status":"ok","data":[{"nickname":"a","account_id":1.5}]})"));
  EXPECT_FALSE(wg_api_parse_accounts_reply(R"({"status":"ok","data":[{"nickname":"a"}]})"));
  EXPECT_FALSE(wg_api_parse_accounts_reply(R"({"status":"ok","data":[{"nickname":"a","account_id":1},5]})"));
}

TEST(WgRecords, AccountInfoMap) {
  const std::string body = R"({"status":"ok","data":{
      "1":null,
      "2":{"nickname":"two"},
      "3":{"statistics":{"all":null}},
      "4":{"nickname":null,"statistics":{"all":{"battles":null,"wins":7,"damage_dealt":99999999999}}},
      "5":{"nickname":"old"},
      "5":{"nickname":"new"},
      "x":{"statistics":{"rating":{"deep":[[[[1]]]]}}}}})";
  auto env = wg_api_parse_account_info_reply(body);
  ASSERT_TRUE(env) << env.error().message;
  const auto& m = *env->data;
  ASSERT_EQ(m.size(), 6u);
  EXPECT_FALSE(m.at("1"));
  EXPECT_EQ(m.at("2")->nickname, "two");
  EXPECT_FALSE(m.at("2")->statistics);
  EXPECT_FALSE(m.at("3")->statistics->all);
  const auto& all = *m.at("4")->statistics->all;
  EXPECT_FALSE(all.battles);
  EXPECT_EQ(all.wins, 7u);
  EXPECT_EQ(all.damage_dealt, 99999999999u);
  EXPECT_FALSE(m.at("4")->nickname);
  EXPECT_EQ(m.at("5")->nickname, "new");
  EXPECT_FALSE(m.at("x")->statistics->all);

  struct Case {
    std::string data;
    bool ok;
  } cases[] = {
      {R"({"1":{"nickname":"a","nickname":"b"}})", false},
      {R"({"1":{"statistics":{"all":{"battles":4294967296}}}})", false},
      {R"({"1":{"statistics":{"all":{"wins":4294967296}}}})", false},
      {R"({"1":{"statistics":{"all":{"damage_dealt":18446744073709551615}}}})", true},
      {R"({"1":{"statistics":{"all":{"damage_dealt":18446744073709551616}}}})", false},
      {R"({"1":5})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wg_api_parse_account_info_reply(R"({"status":"ok","data":)" + c.data + "}").has_value(), c.ok)
        << c.data;
  }
}

TEST(WgRecords, SkippedValuesMayNestDeeply) {
  // Only values that are read count towards the nesting limit.
  std::string deep_skip = R"({"status":"ok","meta":)" + std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_TRUE(wg_api_parse_clans_reply(deep_skip));
}

}  // namespace
}  // namespace kestrom::wg_api
