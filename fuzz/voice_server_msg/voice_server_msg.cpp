// The voice server's control messages: any payload either reads as one of the thirteen kinds
// or is refused with a text; the reader must never fault. A refused payload stays refused with
// the same text when read again (the reader keeps no state).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "voice_client/wire/server_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  auto first = kestrom::voice::voice_parse_server_msg(payload);
  auto second = kestrom::voice::voice_parse_server_msg(payload);
  if (first.has_value() != second.has_value()) __builtin_trap();
  if (first) {
    if (!(*first == *second)) __builtin_trap();
    const auto tags = kestrom::voice::server_msg_tags();
    if (first->kind.index() >= tags.size() || first->type() != tags[first->kind.index()]) __builtin_trap();
  } else {
    if (first.error().message.empty() || first.error().message != second.error().message) __builtin_trap();
  }
  return 0;
}
