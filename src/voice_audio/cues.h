#pragma once
// Short synthesized tones for mute changes, invitations, joins and leaves.
#include <cstdint>
#include <vector>

namespace kestrom::voice_audio {

// The tone for a cue kind (0..6) at 48000 Hz; empty for an unknown kind.
std::vector<float> voice_cue_samples(std::uint8_t kind);

}  // namespace kestrom::voice_audio
