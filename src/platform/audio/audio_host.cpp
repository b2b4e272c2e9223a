#include <mutex>

#include "platform/audio/audio_devices.h"

namespace kestrom::platform {

// One host while anyone holds it (the PulseAudio host owns a main-loop thread).
AudioHostPtr default_audio_host() {
  static std::mutex mutex;
  static std::weak_ptr<AudioHost> current;
  std::lock_guard lock(mutex);
  if (auto host = current.lock()) return host;
  auto host = make_os_audio_host();
  current = host;
  return host;
}

}  // namespace kestrom::platform
