// The server-message reader: accepted forms and every refusal text, as tables.
#include <gtest/gtest.h>

#include <string>

#include "voice_client/wire/server_msg.h"

namespace kestrom::voice {
namespace {

std::string refusal(std::string_view payload) {
  auto r = voice_parse_server_msg(payload);
  return r ? std::string("<accepted ") + std::string(r->type()) + ">" : r.error().message;
}

const std::string kTags =
    "expected one of `auth_ok`, `auth_err`, `online_allies`, `contacts_snapshot`, `room_joined`, `room_updated`, "
    "`room_left`, `incoming_invite`, `invite_result`, `peer_voice_state`, `peer_presence_changed`, `pong`, `error`";

struct Case {
  std::string payload;
  std::string expected;  // refusal text, or "<accepted TYPE>"
};

class Refusals : public ::testing::TestWithParam<Case> {};

TEST_P(Refusals, GiveTheProtocolText) { EXPECT_EQ(refusal(GetParam().payload), GetParam().expected); }

const std::string kPeer = R"({"account_id":7,"nickname":"a","status":"online"})";
std::string presence(const std::string& peer) { return R"({"type":"peer_presence_changed","peer":)" + peer + "}"; }
std::string room(const std::string& fields) { return R"({"type":"room_joined","room":{)" + fields + "}}"; }
const std::string kRoomBase =
    R"("room_id":1,"kind":"team","title":"t","owner_account_id":2,"is_locked":false)";
std::string member(const std::string& fields) {
  return room(kRoomBase + R"(,"allowed_account_ids":[],"members":[{)" + fields + "}]");
}
const std::string kMemberBase = R"("account_id":1,"role":"r","is_connected":true,"is_speaking":false,"is_muted":false)";

INSTANTIATE_TEST_SUITE_P(
    Text, Refusals,
    ::testing::Values(
        // Reading the text itself, with positions.
        Case{R"({"type":"pong","server_ts":1} )", "<accepted pong>"},
        Case{"{\"type\":\"pong\",\"server_ts\":1}\r\n\t", "<accepted pong>"},
        Case{R"({"type":"pong","server_ts":1}x)", "trailing characters at line 1 column 30"},
        Case{"{\"type\":\"pong\",\n\"server_ts\":1}  z", "trailing characters at line 2 column 17"},
        Case{R"({"type":"pong","server_ts":)", "EOF while parsing a value at line 1 column 27"},
        Case{"", "EOF while parsing a value at line 1 column 0"},
        Case{R"("hello")", "invalid type: string \"hello\", expected internally tagged enum ServerMsg at line 1 column 7"},
        Case{"5", "invalid type: integer `5`, expected internally tagged enum ServerMsg at line 1 column 1"},
        Case{"null", "invalid type: null, expected internally tagged enum ServerMsg at line 1 column 4"},
        Case{"1.5", "invalid type: floating point `1.5`, expected internally tagged enum ServerMsg at line 1 column 3"},
        Case{R"({"server_ts":1})", "missing field `type` at line 1 column 15"},
        Case{"[]", "missing field `type` at line 1 column 2"},
        Case{R"({"type":"pong","type":"pong","server_ts":1})", "duplicate field `type` at line 1 column 21"},
        Case{R"({"type":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
        Case{R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
        Case{R"({"type":{"a":1}})", "invalid type: map, expected variant identifier at line 1 column 8"},
        Case{R"([5])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
        Case{R"({"type":"Pong","server_ts":1})", "unknown variant `Pong`, " + kTags + " at line 1 column 14"},
        // A bad tag is refused before the rest of the text is read.
        Case{R"({"type":"bogus",)", "unknown variant `bogus`, " + kTags + " at line 1 column 15"},
        // Fields of the kind.
        Case{R"({"server_ts":-5,"type":"pong"})", "<accepted pong>"},
        Case{R"({"type":"pong","server_ts":1,"extra":{"a":[1,{"b":null}]}})", "<accepted pong>"},
        Case{R"({"type":"pong"})", "missing field `server_ts`"},
        Case{R"({"type":"pong","server_ts":"12"})", "invalid type: string \"12\", expected i64"},
        Case{R"({"type":"pong","server_ts":1.0})", "invalid type: floating point `1.0`, expected i64"},
        Case{R"({"type":"pong","server_ts":1e3})", "invalid type: floating point `1000.0`, expected i64"},
        Case{R"({"type":"pong","server_ts":1,"server_ts":1})", "duplicate field `server_ts`"},
        Case{R"({"type":"pong","server_ts":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
        Case{R"({"type":"pong","server_ts":-9223372036854775809})",
             "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        Case{R"({"type":"pong","server_ts":true})", "invalid type: boolean `true`, expected i64"},
        // A field refusal comes before trailing characters.
        Case{R"({"type":"pong"} x)", "missing field `server_ts`"},
        Case{R"({"type":"room_left","room_id":4294967295,"reason":""})", "<accepted room_left>"},
        Case{R"({"type":"room_left","room_id":4294967296,"reason":""})",
             "invalid value: integer `4294967296`, expected u32"},
        Case{R"({"type":"room_left","room_id":-1,"reason":""})", "invalid value: integer `-1`, expected u32"},
        Case{R"({"type":"room_left","room_id":[],"reason":""})", "invalid type: sequence, expected u32"},
        Case{R"({"type":"room_left","room_id":{},"reason":""})", "invalid type: map, expected u32"},
        Case{R"({"type":"room_left","room_id":1,"reason":5})", "invalid type: integer `5`, expected a string"},
        Case{R"({"type":"invite_result","invite_id":1,"target_account_id":2,"accepted":true,"reason":null})",
             "invalid type: null, expected a string"},
        Case{R"({"type":"invite_result","invite_id":1,"target_account_id":2,"accepted":1,"reason":""})",
             "invalid type: integer `1`, expected a boolean"},
        Case{R"({"expires_in_secs":30,"from_nickname":"b","from_account_id":3,"room_title":"t","room_id":2,"invite_id":-7,"type":"incoming_invite"})",
             "<accepted incoming_invite>"},
        Case{R"({"type":"incoming_invite","invite_id":6000000000,"room_id":2,"room_title":"t","from_account_id":3,"from_nickname":"b"})",
             "missing field `expires_in_secs`"},
        Case{R"({"type":"auth_ok","account_id":1,"nickname":"n","active_room_ids":null,"contacts":[],"saved_groups":[]})",
             "invalid type: null, expected a sequence"},
        // The first failing member decides; later members are not looked at.
        Case{R"({"type":"room_left","room_id":-1,"reason":null})", "invalid value: integer `-1`, expected u32"},
        // Positional form.
        Case{R"(["pong",5])", "<accepted pong>"},
        Case{R"(["pong"])", "invalid length 0, expected struct variant ServerMsg::Pong with 1 element"},
        Case{R"(["pong",1,2])", "invalid length 2, expected 1 element in sequence"},
        Case{R"(["room_left",1])", "invalid length 1, expected struct variant ServerMsg::RoomLeft with 2 elements"},
        Case{R"(["room_left",1,"r",3])", "invalid length 3, expected 2 elements in sequence"},
        // Records inside messages.
        Case{presence(kPeer), "<accepted peer_presence_changed>"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":"online","room_id":-1})"),
             "invalid value: integer `-1`, expected u32"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":"Online"})"),
             "unknown variant `Online`, expected one of `offline`, `online`, `in_battle`, `in_voice`"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":{"in_voice":true}})"),
             "invalid type: boolean `true`, expected unit"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":{}})"),
             "invalid value: map, expected map with a single key"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":{"online":null,"offline":null}})"),
             "invalid value: map, expected map with a single key"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":null})"),
             "invalid type: null, expected string or map"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":[]})"),
             "invalid type: sequence, expected string or map"},
        Case{presence(R"({"account_id":7,"nickname":"a","status":{"busy":5}})"),
             "unknown variant `busy`, expected one of `offline`, `online`, `in_battle`, `in_voice`"},
        Case{presence(R"([7,"a","online"])"), "invalid length 3, expected struct PeerPresence with 4 elements"},
        Case{presence(R"([7,"a","online",null,1])"), "invalid length 5, expected 4 elements in sequence"},
        Case{presence(R"("x")"), "invalid type: string \"x\", expected struct PeerPresence"},
        Case{member(R"("account_id":1,"nick":"n","role":"r","is_connected":true,"is_speaking":false,"is_muted":false)"),
             "missing field `nickname`"},
        Case{member(kMemberBase + R"(,"nickname":"a","nickname":"a")"), "duplicate field `nickname`"},
        Case{member(R"("account_id":1,"nickname":"n","role":null,"is_connected":true,"is_speaking":false,"is_muted":false)"),
             "invalid type: null, expected a string"},
        Case{room(kRoomBase + R"(,"members":null,"allowed_account_ids":[])"), "invalid type: null, expected a sequence"},
        Case{room(kRoomBase + R"(,"members":[],"allowed_account_ids":[1,"2"])"),
             "invalid type: string \"2\", expected u32"},
        Case{room(R"("room_id":1,"kind":"Team")"), "unknown variant `Team`, expected `private` or `team`"},
        Case{room(R"("room_id":1,"kind":"team","title":"t","owner_account_id":2,"is_locked":0)"),
             "invalid type: integer `0`, expected a boolean"},
        Case{room(R"("room_id":1,"kind":"team","owner_account_id":2,"is_locked":false,"allowed_account_ids":[])"),
             "missing field `title`"},
        Case{R"({"type":"room_joined","room":"r"})", "invalid type: string \"r\", expected struct RoomInfo"},
        Case{R"({"type":"contacts_snapshot","contacts":[{"account_id":1,"nickname":"n","status":"online","last_talked_at":-5,"total_calls":0}],"saved_groups":[]})",
             "missing field `last_room_title`"},
        Case{R"({"type":"contacts_snapshot","contacts":[{"account_id":1,"nickname":"n","status":"online","last_room_title":"","last_talked_at":1.5,"total_calls":0}],"saved_groups":[]})",
             "invalid type: floating point `1.5`, expected i64"},
        Case{R"({"type":"contacts_snapshot","contacts":[],"saved_groups":[{"group_id":9223372036854775808,"name":"g","updated_at":0,"members":[]}]})",
             "invalid value: integer `9223372036854775808`, expected i64"},
        Case{R"({"type":"contacts_snapshot","contacts":[],"saved_groups":[{"group_id":1,"name":"g","updated_at":0,"members":[]},{"group_id":2,"name":"g","updated_at":0,"members":[]},{"group_id":3,"name":"g","updated_at":0,"members":[{"account_id":1,"nickname":"x","status":"away"}]}]})",
             "unknown variant `away`, expected one of `offline`, `online`, `in_battle`, `in_voice`"}));

TEST(ServerMsg, NestingDeeperThan127LevelsIsRefused) {
  auto nest = [](int levels) {
    std::string s = R"({"type":"pong","server_ts":1,"x":)";
    for (int i = 1; i < levels; ++i) s += '[';
    for (int i = 1; i < levels; ++i) s += ']';
    return s + "}";
  };
  EXPECT_EQ(refusal(nest(127)), "<accepted pong>");
  EXPECT_EQ(refusal(nest(128)), "recursion limit exceeded at line 1 column 160");
}

TEST(ServerMsg, InvalidUtf8AndSyntaxAreRefusedWithAPosition) {
  const std::string bad = "{\"type\":\"error\",\"code\":\"\xff\",\"message\":\"\"}";
  const auto r = refusal(bad);
  EXPECT_NE(r.find(" at line 1 column "), std::string::npos) << r;
  EXPECT_NE(refusal(R"({"type":"pong","server_ts":01})").find(" at line 1 column "), std::string::npos);
  EXPECT_NE(refusal(R"({"type":"pong","server_ts":1,"x":[}])").find(" at line 1 column 35"), std::string::npos);
  EXPECT_NE(refusal("\xEF\xBB\xBF{\"type\":\"pong\",\"server_ts\":1}").find("at line 1 column 1"), std::string::npos);
  // A NUL after the value is not the end of the text.
  EXPECT_EQ(refusal(std::string("{\"type\":\"pong\",\"server_ts\":1}\0", 30)), "trailing characters at line 1 column 30");
}

// Refusals the user sees in the status badge: a huge value in a server message never makes
// a huge text, and the JSON library's own wording ("[json.exception...]", the whole number)
// never shows.
TEST(ServerMsg, RefusalsOfHugeValuesStayShort) {
  const std::string digits(60001, '7');
  const std::string long_text(60000, 'a');
  struct Long {
    const char* name;
    std::string payload;
    std::string expected;
  };
  const std::string a40(40, 'a');
  const std::string ellipsis = "\xE2\x80\xA6";
  const Long cases[] = {
      {"60 001-digit number", R"({"type":"pong","server_ts":)" + digits + "}",
       "number out of range in field `server_ts` at line 1 column 60028"},
      {"60 001-digit number in a list", R"({"type":"auth_ok","account_id":1,"active_room_ids":[)" + digits + "]}",
       "number out of range at line 1 column 60053"},
      {"1e400", R"({"type":"pong","server_ts":1e400})", "number out of range in field `server_ts` at line 1 column 32"},
      {"long string for a number", R"({"type":"pong","server_ts":")" + long_text + "\"}",
       "invalid type: string \"" + a40 + ellipsis + "\", expected i64"},
      {"1e300 for a number", R"({"type":"pong","server_ts":1e300})", "invalid type: floating point `1e+300`, expected i64"},
      {"long tag", R"({"type":")" + long_text + "\"}", "unknown variant `" + a40 + ellipsis + "`, " + kTags +
                                                       " at line 1 column 60010"},
      {"long status text", presence(R"({"account_id":7,"nickname":"a","status":")" + long_text + "\"}"),
       "unknown variant `" + a40 + ellipsis + "`, expected one of `offline`, `online`, `in_battle`, `in_voice`"},
      {"long bad literal", R"({"type":"pong","server_ts":1,"x":t)" + long_text + "}",
       "invalid literal; last read: '\"x\":ta' at line 1 column 35"},
      {"control character after a long string", R"({"type":"pong","server_ts":1,"x":")" + long_text + "\x01\"}",
       "invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"" +
           std::string(39, 'a') + ellipsis + "' at line 1 column 60035"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = refusal(c.payload);
    EXPECT_EQ(text, c.expected);
    EXPECT_LE(text.size(), c.expected.find("expected one of `auth_ok`") == std::string::npos ? 200u : 320u);
    EXPECT_EQ(text.find("json.exception"), std::string::npos);
  }
}

TEST(ServerMsg, ValuesAreReadInFull) {
  auto msg = voice_parse_server_msg(
      R"({"type":"auth_ok","account_id":4294967295,"nickname":"Дід \"x\"","active_room_ids":[3,1],)"
      R"("contacts":[{"account_id":5,"nickname":"c","status":{"in_voice":{}},"room_id":null,"last_room_title":"",)"
      R"("last_talked_at":-5,"total_calls":2}],"saved_groups":[[9,"g",10,[[1,"m","in_battle"]]]]})");
  ASSERT_TRUE(msg) << msg.error().message;
  const auto& ok = std::get<AuthOk>(msg->kind);
  EXPECT_EQ(ok.account_id, 4294967295u);
  EXPECT_EQ(ok.nickname, "Дід \"x\"");
  EXPECT_EQ(ok.active_room_ids, (std::vector<std::uint32_t>{3, 1}));
  ASSERT_EQ(ok.contacts.size(), 1u);
  EXPECT_EQ(ok.contacts[0].status, PeerStatus::in_voice);
  EXPECT_EQ(ok.contacts[0].room_id, std::nullopt);
  EXPECT_EQ(ok.contacts[0].last_talked_at, -5);
  ASSERT_EQ(ok.saved_groups.size(), 1u);
  EXPECT_EQ(ok.saved_groups[0].members[0], (SavedGroupMember{1, "m", PeerStatus::in_battle}));

  auto peer = voice_parse_server_msg(presence(R"({"account_id":7,"nickname":"a","status":"online","room_id":0})"));
  ASSERT_TRUE(peer);
  EXPECT_EQ(std::get<PeerPresenceChanged>(peer->kind).peer.room_id, std::optional<std::uint32_t>(0));
  auto none = voice_parse_server_msg(presence(R"([7,"a","online",null])"));
  ASSERT_TRUE(none);
  EXPECT_EQ(std::get<PeerPresenceChanged>(none->kind).peer.room_id, std::nullopt);

  auto invite = voice_parse_server_msg(
      R"({"type":"incoming_invite","invite_id":6000000000,"room_id":2,"room_title":"t","from_account_id":3,"from_nickname":"b","expires_in_secs":30})");
  ASSERT_TRUE(invite);
  EXPECT_EQ(std::get<IncomingInvite>(invite->kind).invite_id, 6000000000);

  auto joined = voice_parse_server_msg(room(kRoomBase + R"(,"members":[],"allowed_account_ids":[],"more":[1,2])"));
  ASSERT_TRUE(joined);
  EXPECT_EQ(std::get<RoomJoined>(joined->kind).room.kind, RoomKind::team);
}

TEST(ServerMsg, EveryKindIsRead) {
  const char* samples[] = {
      R"({"type":"auth_ok","account_id":1,"nickname":"n","active_room_ids":[],"contacts":[],"saved_groups":[]})",
      R"({"type":"auth_err","code":"c","message":"m"})",
      R"({"type":"online_allies","arena_id":"MATCH_1","online_allies":[[1,"a","online",2]]})",
      R"({"type":"contacts_snapshot","contacts":[],"saved_groups":[]})",
      R"({"type":"room_joined","room":[1,"private","t",2,true,[[3,"m","owner",true,false,true]],[3]]})",
      R"({"type":"room_updated","room":[1,{"team":null},"t",2,false,[],[]]})",
      R"({"type":"room_left","room_id":1,"reason":"bye"})",
      R"({"type":"incoming_invite","invite_id":1,"room_id":2,"room_title":"t","from_account_id":3,"from_nickname":"b","expires_in_secs":30})",
      R"({"type":"invite_result","invite_id":1,"target_account_id":2,"accepted":false,"reason":""})",
      R"({"type":"peer_voice_state","room_id":1,"account_id":2,"is_speaking":true,"muted":false})",
      R"({"type":"peer_presence_changed","peer":{"account_id":7,"nickname":"a","status":"offline"}})",
      R"({"type":"pong","server_ts":0})",
      R"({"type":"error","code":"c","message":"m"})"};
  const auto tags = server_msg_tags();
  ASSERT_EQ(tags.size(), 13u);
  for (std::size_t i = 0; i < 13; ++i) {
    auto msg = voice_parse_server_msg(samples[i]);
    ASSERT_TRUE(msg) << samples[i] << ": " << msg.error().message;
    EXPECT_EQ(msg->kind.index(), i);
    EXPECT_EQ(msg->type(), tags[i]);
  }
}

}  // namespace
}  // namespace kestrom::voice
