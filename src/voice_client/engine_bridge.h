#pragma once
// Joins the voice client's engine queue to the real audio engine: a thread "voice-engine-link"
// hands each message on, and captured packets come back through the session's packet queue.
#include "voice_audio/engine.h"
#include "voice_client/audio_engine.h"

namespace kestrom::voice {

// The client's AudioEngine for `engine`, sharing its control record. Ends the program when
// the thread cannot be started.
AudioEngine voice_connect_audio_engine(voice_audio::AudioEngine engine);

// Where the capture side offers its packets: the session's packet queue.
voice_audio::PacketSender voice_session_packet_sink(QueueSender<CapturedPacket> queue);

}  // namespace kestrom::voice
