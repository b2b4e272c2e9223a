#pragma once
// Readers of the voice records from the server message tree (internal to the voice client).
#include "voice_client/wire/records.h"
#include "voice_client/wire/wire_json.h"

namespace kestrom::voice::wire {

Read<RoomKind> read_room_kind(const Node& node);
Read<PeerStatus> read_peer_status(const Node& node);
Read<RoomMemberInfo> read_room_member(const Node& node);
Read<RoomInfo> read_room_info(const Node& node);
Read<PeerPresence> read_peer_presence(const Node& node);
Read<ContactEntry> read_contact(const Node& node);
Read<SavedGroupMember> read_saved_group_member(const Node& node);
Read<SavedGroupInfo> read_saved_group(const Node& node);

}  // namespace kestrom::voice::wire
