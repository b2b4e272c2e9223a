#pragma once
// Per-speaker playout: a small reorder buffer in front of the Opus decoder that waits at most
// one packet for a missing number, conceals at most three frames per gap, drops late packets
// and resynchronises after a pause or a restart of the sender's numbering.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "voice_audio/codec.h"
#include "voice_audio/mixer.h"

namespace kestrom::voice_audio {

struct PlayoutCounters {
  std::uint64_t decoded = 0;
  std::uint64_t concealed = 0;  // loss-concealment frames
  std::uint64_t recovered = 0;  // frames rebuilt from forward-error-correction data
  std::uint64_t late = 0;
  std::uint64_t surplus = 0;  // dropped because the reorder buffer was full
  std::uint64_t resyncs = 0;
};

struct PeerPlayout {
  explicit PeerPlayout(VoiceDecoder d) : decoder(std::move(d)) {}
  VoiceDecoder decoder;
  std::uint32_t state = 0;  // 0 new, 1 synchronised
  std::uint32_t expected = 0;
  std::chrono::steady_clock::time_point last_arrival{};
  std::map<std::uint32_t, std::vector<std::uint8_t>> reorder;
  PlayoutCounters counters;
};

// Buffers the supervisor reuses for every datagram.
struct DecodeScratch {
  std::vector<float> decoded;  // capacity 3840
  std::array<float, 960> frame{};
  DecodeScratch() { decoded.reserve(3840); }
};

// What one datagram produced, before it reaches the mixer.
struct PlayoutResult {
  bool reset = false;
  bool dropped = false;
};

// Steps 2-7 for one datagram: fills scratch.decoded. `now` is the arrival time.
PlayoutResult voice_playout_datagram(PeerPlayout& peer, std::span<const std::uint8_t> packet, std::uint32_t sequence,
                                     std::chrono::steady_clock::time_point now, DecodeScratch& scratch);

// While synchronised and the expected number is buffered: decode it, advance.
void voice_jitter_pop_decode(PeerPlayout& peer, DecodeScratch& scratch);

using PlayoutTable = std::unordered_map<std::uint32_t, PeerPlayout>;

// The whole handling of one Datagram: playout, then the speaker's mixer queue (step 8).
void handle_datagram(PlayoutTable& table, SharedMixer& mixer, const AudioSettings& settings, std::uint32_t sender,
                     std::span<const std::uint8_t> packet, std::uint32_t sequence,
                     std::chrono::steady_clock::time_point now, DecodeScratch& scratch);

}  // namespace kestrom::voice_audio
