#pragma once
// The handle the rest of the program holds: the command queue's sending end, the shared state,
// the audio engine and the change counter. Copies share all four.
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "runtime/runtime.h"
#include "settings/app_config.h"
#include "voice_client/supervisor.h"

namespace kestrom::voice {

// The program's voice server: the build setting's host on port 4433, the system's roots only.
VoiceEndpoint voice_default_endpoint();
#ifdef KESTROM_TEST_SEAMS
// Test builds only: the program's voice server becomes `server` (a stand-in on 127.0.0.1),
// with `extra_root_pem` trusted beside the system's roots; none: the build setting's again.
void set_voice_server_for_test(std::optional<VoiceServerAddress> server, std::string extra_root_pem = {});
#endif

class VoiceClient {
 public:
  VoiceClient() = default;

  // Starts the supervisor on the runtime; it ends when every copy of the handle is gone.
  static VoiceClient start(runtime::RuntimeHandle rt, AudioEngine engine, VoiceEndpoint endpoint,
                           std::shared_ptr<const Clock> clock = Clock::real());

  // A handle over a command queue and a state that the caller serves itself (tests, tools):
  // no session runs behind it.
  static VoiceClient over(QueueSender<VoiceCommand> commands, SharedVoiceState state, AudioEngine engine,
                          std::shared_ptr<const Clock> clock = Clock::real());

  // Offers the command once; a full or closed queue drops it.
  void send(VoiceCommand cmd) const;
  VoiceSnapshot snapshot() const;
  InviteCount pending_invite_count() const;
  // In a private room (a team room does not count).
  bool is_active() const;
  void apply_audio_settings(const settings::AppConfig& config) const;

  const AudioEngine& engine() const { return engine_; }
  const VoiceRevision& revision() const { return revision_; }
  const SharedVoiceState& state() const { return state_; }

 private:
  QueueSender<VoiceCommand> commands_;
  SharedVoiceState state_;
  AudioEngine engine_;
  VoiceRevision revision_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace kestrom::voice
