// Client messages: the exact JSON of every kind and the frame around it.
#include <gtest/gtest.h>

#include <string>

#include "voice_client/wire/client_msg.h"

namespace kestrom::voice {
namespace {

using namespace client;

// One message and the JSON text it must produce, byte for byte, key order included.
struct Golden {
  ClientMsg msg;
  std::string json;
};

// The frame's JSON, after checking that its first four bytes are the JSON's length, big-endian.
std::string frame_text(const ClientMsg& m) {
  auto f = m.serialize();
  // A refused message comes back as its error in angle brackets. That can't equal JSON, which
  // starts with a brace, so the comparison fails and shows the reason.
  if (!f) return "<" + f.error().message + ">";
  // The length in the header covers the JSON alone, not the four header bytes.
  const std::size_t n = f->size() - 4;
  const std::vector<std::uint8_t> header(f->begin(), f->begin() + 4);
  EXPECT_EQ(header, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}));
  return std::string(f->begin() + 4, f->end());
}

// The rows also fix the edge cases: an absent optional is written as null, an empty list as [],
// repeated ids keep their order and number, and Cyrillic text stays as it is. Ids reach
// 4294967295, and invite_id goes to -6000000000, beyond 32 bits.
TEST(ClientMsg, EveryKindHasItsExactText) {
  const Golden goldens[] = {
      {{Auth{"hw\"1", 4294967295u, "Дід \"Q\"", "eu", "1.4.5"}},
       R"({"type":"auth","hwid":"hw\"1","active_account_id":4294967295,"active_nickname":"Дід \"Q\"","server_region":"eu","client_version":"1.4.5"})"},
      {{Heartbeat{false, std::nullopt, std::nullopt, {}}},
       R"({"type":"heartbeat","in_battle":false,"arena_id":null,"team_side":null,"ally_account_ids":[]})"},
      {{Heartbeat{true, "MATCH_A_B", 255, {7, 4294967295u}}},
       R"({"type":"heartbeat","in_battle":true,"arena_id":"MATCH_A_B","team_side":255,"ally_account_ids":[7,4294967295]})"},
      {{CreateRoom{RoomKind::private_room, "t", {3, 1, 3}, std::nullopt}},
       R"({"type":"create_room","kind":"private","title":"t","initial_member_ids":[3,1,3],"saved_group_id":null})"},
      {{CreateRoom{RoomKind::team, "", {}, -9}},
       R"({"type":"create_room","kind":"team","title":"","initial_member_ids":[],"saved_group_id":-9})"},
      {{JoinRoom{17}}, R"({"type":"join_room","room_id":17})"},
      {{JoinTeamRoom{"MATCH_X", 0}}, R"({"type":"join_team_room","arena_id":"MATCH_X","team_side":0})"},
      {{LeaveRoom{17}}, R"({"type":"leave_room","room_id":17})"},
      {{InvitePlayer{1, 2}}, R"({"type":"invite_player","room_id":1,"target_account_id":2})"},
      {{RespondInvite{-6000000000, true}}, R"({"type":"respond_invite","invite_id":-6000000000,"accept":true})"},
      {{KickMember{1, 3000000000u}}, R"({"type":"kick_member","room_id":1,"target_account_id":3000000000})"},
      {{SetRoomLock{5, false}}, R"({"type":"set_room_lock","room_id":5,"locked":false})"},
      {{SaveGroup{"a\\b", {2, 1}}}, R"({"type":"save_group","name":"a\\b","member_account_ids":[2,1]})"},
      {{DeleteGroup{-1}}, R"({"type":"delete_group","group_id":-1})"},
      {{GetContactsAndHistory{}}, R"({"type":"get_contacts_and_history"})"},
      {{SpeakingState{9, true, false}}, R"({"type":"speaking_state","room_id":9,"is_speaking":true,"muted":false})"},
  };
  // Marks which kinds the rows have covered. The size must match the number of kinds, as index()
  // is used unchecked; a new kind needs a row and a larger array.
  bool kinds[14] = {};
  for (const auto& g : goldens) {
    EXPECT_EQ(frame_text(g.msg), g.json);
    kinds[g.msg.kind.index()] = true;
  }
  for (bool k : kinds) EXPECT_TRUE(k);
}

TEST(ClientMsg, TextEscapes) {
  const std::string raw = std::string("q\"s\\b\bf\ft\tn\nr\r") + '\x01' + '\x1f' + '\x7f' + "й";
  EXPECT_EQ(frame_text({SaveGroup{raw, {}}}),
            "{\"type\":\"save_group\",\"name\":\"q\\\"s\\\\b\\bf\\ft\\tn\\nr\\r\\u0001\\u001f\x7fй\","
            "\"member_account_ids\":[]}");
}

TEST(ClientMsg, FrameCarriesTheBigEndianLength) {
  auto f = ClientMsg{GetContactsAndHistory{}}.serialize();
  ASSERT_TRUE(f);
  // 35 bytes of JSON and 4 of header; 35 is the 0x23 in the last header byte.
  ASSERT_EQ(f->size(), 39u);
  EXPECT_EQ((*f)[0], 0x00);
  EXPECT_EQ((*f)[1], 0x00);
  EXPECT_EQ((*f)[2], 0x00);
  EXPECT_EQ((*f)[3], 0x23);
}

TEST(ClientMsg, FrameSizeBounds) {
  // {"type":"save_group","name":"<n>","member_account_ids":[]} is 57 bytes plus the name.
  const std::size_t overhead = ClientMsg{SaveGroup{"", {}}}.json().size();
  // The letter a needs no escape, so each one adds exactly one byte and the JSON is 65536 bytes
  // long, the largest size accepted. That is 0x00010000 in the header, and 65540 with the header
  // added.
  const ClientMsg fits{SaveGroup{std::string(65536 - overhead, 'a'), {}}};
  auto f = fits.serialize();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), 65540u);
  EXPECT_EQ((*f)[0], 0x00);
  EXPECT_EQ((*f)[1], 0x01);
  EXPECT_EQ((*f)[2], 0x00);
  EXPECT_EQ((*f)[3], 0x00);
  // One letter more makes 65537 bytes, and serialize returns an error instead of a shortened
  // frame.
  const ClientMsg over{SaveGroup{std::string(65537 - overhead, 'a'), {}}};
  auto refused = over.serialize();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "control frame size out of bounds");
}

}  // namespace
}  // namespace kestrom::voice
