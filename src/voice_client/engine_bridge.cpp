/*
 * Carries messages from the voice client's queue to the real audio engine, and captured packets
 * the other way. The connecting function makes the queue and a detached thread that takes one
 * message at a time and has it rebuilt as the engine's own message type. The capture side does not
 * use that thread: its sink puts packets straight into the session's queue.
 */
#include "voice_client/engine_bridge.h"

#include <cstdio>
#include <limits>

#include "platform/process/process.h"
#include "platform/process/threads.h"

namespace kestrom::voice {

namespace {

// The capture worker offers its packets here; the session's datagram loop reads them.
class SessionPacketSink final : public voice_audio::PacketSink {
 public:
  explicit SessionPacketSink(QueueSender<CapturedPacket> queue) : queue_(std::move(queue)) {}
  SendResult try_send(voice_audio::VoicePacket packet) override {
    // The session queue's own result goes back, so the capture side learns whether the packet was
    // taken.
    return queue_.try_send(CapturedPacket{packet.sequence, std::move(packet.bytes)});
  }

 private:
  QueueSender<CapturedPacket> queue_;
};

void forward(const voice_audio::AudioEngine& engine, AudioEngineMsg& msg) {
  namespace m = voice_audio::msg;
  if (auto* s = std::get_if<engine::Start>(&msg)) {
    engine.send(m::Start{s->input_device, s->output_device, voice_session_packet_sink(s->packets)});
  } else if (std::holds_alternative<engine::Stop>(msg)) {
    engine.send(m::Stop{});
  } else if (auto* d = std::get_if<engine::SetDevices>(&msg)) {
    engine.send(m::SetDevices{d->input_device, d->output_device});
  } else if (auto* p = std::get_if<engine::PeerDatagram>(&msg)) {
    m::Datagram out;
    // Swapped, not copied, which is why the message comes in by non-const reference; it is spent
    // afterwards.
    out.packet.swap(p->packet);
    out.sender = p->sender_account_id;
    out.sequence = p->sequence;
    (void)engine.offer(std::move(out));
  } else if (auto* r = std::get_if<engine::PeerRemoved>(&msg)) {
    engine.send(m::RemovePeer{r->account_id});
  } else if (std::holds_alternative<engine::Settings>(msg)) {
    engine.send(m::SettingsChanged{});
  } else if (auto* c = std::get_if<engine::Cue>(&msg)) {
    (void)engine.offer(m::Cue{static_cast<std::uint8_t>(c->cue)});
  }
}

}  // namespace

voice_audio::PacketSender voice_session_packet_sink(QueueSender<CapturedPacket> queue) {
  return std::make_shared<SessionPacketSink>(std::move(queue));
}

AudioEngine voice_connect_audio_engine(voice_audio::AudioEngine engine) {
  auto queue = std::make_shared<Channel<AudioEngineMsg>>(std::numeric_limits<std::size_t>::max());
  AudioEngine client(queue, engine.settings());
  auto thread = platform::start_thread("voice-engine-link", [queue, engine] {
    while (auto msg = queue->recv()) forward(engine, *msg);
  });
  if (!thread) {
    std::fputs("failed to spawn thread\n", stderr);
    platform::exit_process(1);
  }
  // Nobody joins this thread: its loop ends when recv returns nothing, and its own copies of the
  // queue and the engine last until then.
  thread->detach();
  return client;
}

}  // namespace kestrom::voice
