/*
 * Sends real Opus packets through the playout code in chosen and in random orders of arrival and
 * checks the audio and counters that result. The table-driven tests call voice_playout_datagram on
 * one PeerPlayout, which holds the expected sequence number, the reorder buffer and the counters
 * between calls. The PlayoutMixer tests go through handle_datagram, which also keeps the table of
 * peers and passes decoded audio on to a shared mixer. Time is passed in as an argument, so pauses
 * are simulated without sleeping.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include "voice_audio/playout.h"

namespace kestrom::voice_audio {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// Real Opus packets of a 440 Hz tone, one per 20 ms frame.
std::vector<std::vector<std::uint8_t>> tone_packets(std::size_t count) {
  auto enc = VoiceEncoder::create();
  // EXPECT is used since gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(enc.has_value());
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<float> frame(960);
  // Runs on across packets, so the sine keeps its phase at the frame borders.
  std::size_t t = 0;
  for (std::size_t p = 0; p < count; ++p) {
    for (auto& x : frame) x = 0.3F * std::sin(2.0F * 3.14159265F * 440.0F * static_cast<float>(t++) / 48000.0F);
    std::vector<std::uint8_t> buf(512);
    auto n = enc->encode(frame, buf);
    EXPECT_TRUE(n.has_value());
    // Cuts the 512-byte buffer to the length the encoder wrote, as the decoder takes the vector's
    // size for the packet's size.
    buf.resize(*n);
    out.push_back(std::move(buf));
  }
  return out;
}

struct Arrival {
  std::uint32_t seq;
  int gap_ms = 20;  // time since the previous datagram
};

struct PlayoutCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::vector<std::size_t> samples;  // decoded samples produced by each datagram
  PlayoutCounters counters;          // decoded, concealed, recovered, late, surplus, resyncs
  std::uint32_t expected_after;
};

// gtest calls this to print the parameter; without it a failure would show the struct's raw bytes.
void PrintTo(const PlayoutCase& c, std::ostream* os) { *os << c.name; }

class PlayoutSequences : public ::testing::TestWithParam<PlayoutCase> {};

TEST_P(PlayoutSequences, ProduceTheRightAudioAndCounts) {
  const auto& c = GetParam();
  auto packets = tone_packets(8);
  std::map<std::uint32_t, std::size_t> which;  // sequence -> packet index, in arrival order of first sight
  auto dec = VoiceDecoder::create();
  ASSERT_TRUE(dec.has_value());
  PeerPlayout peer(std::move(*dec));
  DecodeScratch scratch;
  Time now{};
  // Gives the first datagram a gap of its own gap_ms, measured from the test's zero time.
  peer.last_arrival = now;
  for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
    const auto& a = c.arrivals[i];
    now += std::chrono::milliseconds(a.gap_ms);
    // A sequence number seen again gets the same packet as before, as a true duplicate would.
    // Packets are handed out by arrival, so the audio itself is not in sequence order; only
    // amounts are compared.
    auto idx = which.try_emplace(a.seq, which.size() % packets.size()).first->second;
    voice_playout_datagram(peer, packets[idx], a.seq, now, scratch);
    // The scratch buffer holds the output of this one call, not a running total.
    EXPECT_EQ(scratch.decoded.size(), c.samples[i]) << "datagram " << i << " (seq " << a.seq << ")";
  }
  EXPECT_EQ(peer.counters.decoded, c.counters.decoded);
  EXPECT_EQ(peer.counters.concealed, c.counters.concealed);
  EXPECT_EQ(peer.counters.recovered, c.counters.recovered);
  EXPECT_EQ(peer.counters.late, c.counters.late);
  EXPECT_EQ(peer.counters.surplus, c.counters.surplus);
  EXPECT_EQ(peer.counters.resyncs, c.counters.resyncs);
  EXPECT_EQ(peer.expected, c.expected_after);
}

const std::uint32_t kTop = 0xFFFFFFFFU;

// A frame is 960 samples. In one_lost_recovered_by_fec packet 3 waits with no output, then 4
// releases the rebuilt 2 together with 3 and 4: 2880. After a jump from 1 to 10 only three frames
// fill the gap, so 3840 with packet 10. In wrap_skips_zero 1 waits, and 2 then brings one
// recovered frame and both packets. In the last row 15 is still buffered at the end, so seven of
// eight packets are decoded and 14 is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayoutSequences,
    ::testing::Values(
        PlayoutCase{"in_order", {{1}, {2}, {3}}, {960, 960, 960}, {3, 0, 0, 0, 0, 0}, 4},
        PlayoutCase{"reordered_by_one", {{1}, {3}, {2}}, {960, 0, 1920}, {3, 0, 0, 0, 0, 0}, 4},
        PlayoutCase{"one_lost_recovered_by_fec", {{1}, {3}, {4}}, {960, 0, 2880}, {3, 0, 1, 0, 0, 0}, 5},
        PlayoutCase{"long_gap_two_concealed_one_recovered", {{1}, {10}}, {960, 3840}, {2, 2, 1, 0, 0, 0}, 11},
        PlayoutCase{"late_packet_dropped", {{5}, {6}, {5}}, {960, 960, 0}, {2, 0, 0, 1, 0, 0}, 7},
        PlayoutCase{"far_behind_resynchronises", {{200}, {100}}, {960, 960}, {2, 0, 0, 0, 0, 1}, 101},
        PlayoutCase{"pause_resynchronises", {{1}, {2, 600}}, {960, 960}, {2, 0, 0, 0, 0, 1}, 3},
        PlayoutCase{"pause_of_exactly_half_a_second_does_not", {{1}, {2, 500}}, {960, 960}, {2, 0, 0, 0, 0, 0}, 3},
        PlayoutCase{"sender_restart_resynchronises", {{50}, {1}}, {960, 960}, {2, 0, 0, 0, 0, 1}, 2},
        PlayoutCase{"wrap_skips_zero",
                    {{kTop - 1}, {kTop}, {1}, {2}},
                    {960, 960, 0, 2880},
                    {4, 0, 1, 0, 0, 0},
                    3},
        PlayoutCase{"every_other_packet_lost",
                    {{1}, {3}, {5}, {7}, {9}, {11}, {13}, {15}},
                    // 3 waits; from then on each arrival rebuilds the missing frame from itself
                    {960, 0, 1920, 1920, 1920, 1920, 1920, 1920},
                    {7, 0, 6, 0, 0, 0},
                    14}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PlayoutMixer, SecondPacketPrimesTheSpeakerAndAResyncEmptiesItsQueue) {
  auto packets = tone_packets(3);
  PlayoutTable table;
  SharedMixer mixer;
  AudioSettings settings;
  settings.set_peer_volumes({{42, 3.0F}});
  DecodeScratch scratch;
  Time now{};
  handle_datagram(table, mixer, settings, 42, packets[0], 1, now, scratch);
  EXPECT_FALSE(mixer.state.speakers.at(42).primed);
  handle_datagram(table, mixer, settings, 42, packets[1], 2, now + 20ms, scratch);
  EXPECT_TRUE(mixer.state.speakers.at(42).primed);
  EXPECT_EQ(mixer.state.speakers.at(42).queue.size(), 1920U);
  EXPECT_FLOAT_EQ(mixer.state.speakers.at(42).volume, 2.5F);  // clamped
  // This comes 680 ms after the second packet, over the 500 ms limit, so the 1920 queued samples
  // are dropped before the new 960 go in.
  handle_datagram(table, mixer, settings, 42, packets[2], 3, now + 700ms, scratch);
  EXPECT_EQ(mixer.state.speakers.at(42).queue.size(), 960U);
  EXPECT_FALSE(mixer.state.speakers.at(42).primed);
}

TEST(PlayoutMixer, UndecodablePacketAddsNothing) {
  PlayoutTable table;
  SharedMixer mixer;
  AudioSettings settings;
  DecodeScratch scratch;
  std::vector<std::uint8_t> junk(3, 0xFF);
  handle_datagram(table, mixer, settings, 9, junk, 1, Time{}, scratch);
  // The peer gets its playout entry even so, but a mixer speaker appears only once there is audio
  // to add.
  EXPECT_EQ(table.count(9), 1U);
  EXPECT_EQ(mixer.state.speakers.count(9), 0U);
}

}  // namespace
}  // namespace kestrom::voice_audio

namespace kestrom::voice_audio {
namespace {

// Any order of arrival keeps the reorder buffer at six packets, and one datagram yields at most
// three synthesised frames plus the six buffered packets.
TEST(PlayoutBounds, RandomArrivalsStayWithinTheBuffers) {
  auto packets = tone_packets(4);
  auto dec = VoiceDecoder::create();
  ASSERT_TRUE(dec.has_value());
  PeerPlayout peer(std::move(*dec));
  DecodeScratch scratch;
  // A fixed seed makes each run use the same arrivals, so a failing index can be reproduced.
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245U + 12345U;
    // The low bits of such a generator repeat after short periods, so they are dropped.
    return state >> 8;
  };
  // 256 below the wrap to zero, so the loop passes it early in its 3000 rounds.
  std::uint32_t base = 0xFFFFFF00U;
  Time now{};
  for (int i = 0; i < 3000; ++i) {
    base += 1;
    const std::uint32_t jitter = next() % 40;
    // About one number in ten is unrelated to the stream; the rest lie from 20 below base to 19
    // above it.
    const std::uint32_t seq = next() % 10 == 0 ? next() : base + jitter - 20;
    // About one gap in a hundred is 700 ms, long enough to force a resync.
    now += std::chrono::milliseconds(next() % 100 == 0 ? 700 : 20);
    voice_playout_datagram(peer, packets[i % packets.size()], seq, now, scratch);
    ASSERT_LE(peer.reorder.size(), 6U) << i;
    ASSERT_LE(scratch.decoded.size(), 9U * 960U) << i;
  }
}

}  // namespace
}  // namespace kestrom::voice_audio
