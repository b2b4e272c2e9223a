/*
 * Gives the program its handle on voice. Commands go out through a bounded queue, and state comes
 * back from a locked record that is copied or examined under its lock. Starting a client creates
 * the queue, the record and the change counter and hands the same shared objects to the supervisor
 * coroutine. Audio settings do not pass through the queue: they are stored in the engine's control
 * values, followed by a message to the engine.
 */
#include "voice_client/voice_client.h"

#include <algorithm>
#include <mutex>

namespace kestrom::voice {

namespace {

// Guards both values below as a pair, so an endpoint never combines one server with another
// server's root.
std::mutex g_test_server_mutex;
std::optional<VoiceServerAddress> g_test_server;
std::string g_test_root_pem;

}  // namespace

VoiceEndpoint voice_default_endpoint() {
  VoiceEndpoint ep;
  ep.server = {KESTROM_VOICE_SERVER_HOST, kVoicePort};
  std::lock_guard lock(g_test_server_mutex);
  if (g_test_server) {
    ep.server = *g_test_server;
    ep.extra_root_pem = g_test_root_pem;
  }
  return ep;
}

#ifdef KESTROM_TEST_SEAMS
void set_voice_server_for_test(std::optional<VoiceServerAddress> server, std::string extra_root_pem) {
  std::lock_guard lock(g_test_server_mutex);
  g_test_server = std::move(server);
  // Tests the value just assigned: clearing the server clears the root too, whatever was passed
  // for it.
  g_test_root_pem = g_test_server ? std::move(extra_root_pem) : std::string();
}
#endif

VoiceClient VoiceClient::start(runtime::RuntimeHandle rt, AudioEngine engine, VoiceEndpoint endpoint,
                               std::shared_ptr<const Clock> clock) {
  auto queue = std::make_shared<AsyncQueue<VoiceCommand>>(kCommandCapacity);
  VoiceClient c;
  c.commands_ = QueueSender<VoiceCommand>(queue);
  c.state_ = std::make_shared<Locked<VoiceState>>();
  c.engine_ = std::move(engine);
  c.revision_ = std::make_shared<std::atomic<std::uint64_t>>(1);
  // Copied, because the parameter itself is moved into the supervisor call below.
  c.clock_ = clock;
  auto task = voice_session_supervisor(rt, queue, c.state_, c.engine_, c.revision_, std::move(endpoint),
                                       std::move(clock));
  asio::co_spawn(rt.io(), std::move(task), asio::detached);
  return c;
}

VoiceClient VoiceClient::over(QueueSender<VoiceCommand> commands, SharedVoiceState state, AudioEngine engine,
                              std::shared_ptr<const Clock> clock) {
  VoiceClient c;
  c.commands_ = std::move(commands);
  c.state_ = std::move(state);
  c.engine_ = std::move(engine);
  // No supervisor receives this counter, so it stays at 1 unless someone advances it through
  // revision().
  c.revision_ = std::make_shared<std::atomic<std::uint64_t>>(1);
  c.clock_ = std::move(clock);
  return c;
}

void VoiceClient::send(VoiceCommand cmd) const { (void)commands_.try_send(std::move(cmd)); }

VoiceSnapshot VoiceClient::snapshot() const {
  auto copy = state_->copy();
  return voice_snapshot_of(copy, clock_->now());
}

InviteCount VoiceClient::pending_invite_count() const {
  // Counts in place under the lock, which spares the full copy that snapshot() makes.
  const auto now = clock_->now();
  return state_->with([now](const VoiceState& s) { return voice_invite_count_of(s, now); });
}

bool VoiceClient::is_active() const {
  return state_->with(
      [](const VoiceState& s) { return s.current_room && s.current_room->kind == RoomKind::private_room; });
}

void VoiceClient::apply_audio_settings(const settings::AppConfig& c) const {
  auto& ctl = engine_.control();
  voice_audio::store(ctl.noise_suppression, c.voice_rnnoise_enabled);
  voice_audio::store(ctl.audio_cues, c.voice_audio_cues);
  voice_audio::store(ctl.ptt_enabled, c.voice_ptt_enabled);
  // The limits apply to the stored values, not to the configuration: a threshold of -95 is stored
  // as -80 and a microphone gain of 0 as 0.1, while the speaker volume may really be 0.
  voice_audio::store(ctl.vad_threshold_db, std::min(std::max(c.voice_vad_threshold_db, -80.0F), -10.0F));
  voice_audio::store(ctl.mic_gain, std::min(std::max(c.voice_mic_gain, 0.1F), 4.0F));
  voice_audio::store(ctl.speaker_volume, std::min(std::max(c.voice_speaker_volume, 0.0F), 2.5F));
  ctl.set_peer_volumes(c.voice_peer_volumes);
  (void)engine_.send(engine::Settings{});
}

}  // namespace kestrom::voice
