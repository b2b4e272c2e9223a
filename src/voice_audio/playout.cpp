/*
 * Turns one speaker's numbered packets into a continuous run of decoded samples. handle_datagram
 * finds or creates the speaker, voice_playout_datagram decides whether to decode, hold, drop or
 * resynchronise, and the samples gathered in scratch.decoded then go to the mixer. The decoder
 * carries state from frame to frame, so replacement frames are produced in sequence order before
 * the packet that follows them. Sequence numbers are compared by unsigned distance from expected,
 * which keeps working when they wrap.
 */
#include "voice_audio/playout.h"

#include <algorithm>

namespace kestrom::voice_audio {

namespace {

void append_frame(DecodeScratch& scratch, std::size_t n) {
  n = std::min<std::size_t>(n, 960);
  scratch.decoded.insert(scratch.decoded.end(), scratch.frame.begin(), scratch.frame.begin() + static_cast<long>(n));
}

// Decodes `packet` as sequence s (step 7).
void decode_now(PeerPlayout& peer, std::span<const std::uint8_t> packet, std::uint32_t s, DecodeScratch& scratch) {
  auto n = peer.decoder.decode(packet, scratch.frame);
  // On failure expected does not move, so this number still counts as missing.
  if (!n) return;
  append_frame(scratch, *n);
  ++peer.counters.decoded;
  peer.expected = s + 1;
  peer.state = 1;
  voice_jitter_pop_decode(peer, scratch);
}

void conceal_once(PeerPlayout& peer, DecodeScratch& scratch) {
  auto n = peer.decoder.conceal(scratch.frame);
  if (!n) return;
  append_frame(scratch, *n);
  ++peer.counters.concealed;
}

}  // namespace

void voice_jitter_pop_decode(PeerPlayout& peer, DecodeScratch& scratch) {
  while (peer.state == 1) {
    auto it = peer.reorder.find(peer.expected);
    if (it == peer.reorder.end()) return;
    auto packet = std::move(it->second);
    peer.reorder.erase(it);
    auto n = peer.decoder.decode(packet, scratch.frame);
    if (n) {
      append_frame(scratch, *n);
      ++peer.counters.decoded;
    }
    // Advances even when decoding fails, because the packet has already left the buffer.
    peer.expected += 1;
  }
}

PlayoutResult voice_playout_datagram(PeerPlayout& peer, std::span<const std::uint8_t> packet, std::uint32_t s,
                                     std::chrono::steady_clock::time_point now, DecodeScratch& scratch) {
  PlayoutResult result;
  const auto elapsed = now - peer.last_arrival;
  peer.last_arrival = now;
  scratch.decoded.clear();
  scratch.frame.fill(0.0F);

  if (peer.state == 0) {
    peer.state = 1;
    peer.expected = s;
    decode_now(peer, packet, s, scratch);
    return result;
  }

  // Wraps on purpose: s = 2 with expected 4294967295 gives 3, while a packet two behind gives
  // 0xFFFFFFFE.
  const std::uint32_t d = s - peer.expected;
  const bool paused = elapsed > std::chrono::milliseconds(500);
  // Tested before the late check, which would otherwise swallow a restart close to the old
  // position: s = 1 with expected 12 is only 11 behind.
  const bool restarted = s <= 2 && peer.expected > 10;
  const bool jumped = d > 100 && d < 0xFFFFFFFFU - 15U;  // d < 2^32 - 16
  if (paused || restarted || jumped) {
    peer.reorder.clear();
    peer.state = 1;
    peer.expected = s;
    result.reset = true;
    ++peer.counters.resyncs;
    decode_now(peer, packet, s, scratch);
    return result;
  }
  if (d >= 0xFFFFFFF0U) {  // 1 to 16 behind
    ++peer.counters.late;
    result.dropped = true;
    return result;
  }
  if (d == 0) {
    decode_now(peer, packet, s, scratch);
    return result;
  }

  // 1 <= d <= 100: hold it, and conceal the gap once the buffer says the packet is lost.
  if (peer.reorder.size() > 5) {
    ++peer.counters.surplus;
    result.dropped = true;
  } else {
    peer.reorder.insert_or_assign(s, std::vector<std::uint8_t>(packet.begin(), packet.end()));
    // A single packet just past the gap waits, since the missing one may merely be out of order. A
    // larger gap is filled at once.
    if (d == 1 && peer.reorder.size() < 2) return result;
  }

  // The smallest buffered number in sequence order (the buffer never spans a wrap by more
  // than 100, so order by distance from the expected number).
  std::uint32_t f = peer.reorder.begin()->first;
  std::uint32_t best = f - peer.expected;
  // The map sorts by plain value, which is wrong across a wrap: with expected 4294967294, number
  // 4294967295 must come before 0.
  for (auto& [k, v] : peer.reorder) {
    if (k - peer.expected < best) {
      best = k - peer.expected;
      f = k;
    }
  }
  const std::uint32_t m = f - peer.expected;
  if (m >= 2) {
    // With expected 10 and first buffered packet 14, m is 4: two frames are concealed, a third
    // comes from packet 14's recovery data, and decoding resumes at 14.
    const std::uint32_t runs = std::min<std::uint32_t>(m - 1, 2);
    for (std::uint32_t i = 0; i < runs; ++i) conceal_once(peer, scratch);
  }
  if (f != peer.expected) {
    auto n = peer.decoder.decode_fec(peer.reorder.at(f), scratch.frame);
    if (n) {
      append_frame(scratch, *n);
      ++peer.counters.recovered;
    } else {
      conceal_once(peer, scratch);
    }
  }
  peer.state = 1;
  peer.expected = f;
  voice_jitter_pop_decode(peer, scratch);
  return result;
}

void handle_datagram(PlayoutTable& table, SharedMixer& mixer, const AudioSettings& settings, std::uint32_t sender,
                     std::span<const std::uint8_t> packet, std::uint32_t sequence,
                     std::chrono::steady_clock::time_point now, DecodeScratch& scratch) {
  auto it = table.find(sender);
  if (it == table.end()) {
    auto decoder = VoiceDecoder::create();
    // No entry is stored, so the speaker's next packet tries again.
    if (!decoder) return;
    it = table.emplace(sender, PeerPlayout(std::move(*decoder))).first;
    it->second.last_arrival = now;
  }
  auto result = voice_playout_datagram(it->second, packet, sequence, now, scratch);
  // A reset without samples must still reach the mixer, to empty the speaker's old queue.
  if (scratch.decoded.empty() && !result.reset) return;
  // Taken only after decoding, because the output callback plays silence whenever it finds the
  // lock held.
  std::lock_guard lock(mixer.mutex);
  append_speaker_audio(mixer.state, sender, settings.peer_volume(sender), scratch.decoded, result.reset);
}

}  // namespace kestrom::voice_audio
