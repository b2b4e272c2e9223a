/*
 * Lays out the state behind the engine thread. Supervisor takes messages through run and handle,
 * does its periodic work in tick, and owns at most one Runtime and one CueOutput, each with its
 * own mixer pointer and error flag. Mixer, ring and flags are shared pointers because other
 * threads can hold them too. The rest of the state carries no lock and belongs to the thread that
 * runs the supervisor.
 */
#pragma once
// The supervisor and the runtime it owns; visible to tests, not to the engine's users.
#include <functional>
#include <map>
#include <thread>

#include "voice_audio/capture.h"
#include "voice_audio/engine.h"
#include "voice_audio/mixer.h"
#include "voice_audio/playout.h"

namespace kestrom::voice_audio {

struct EngineDeps {
  platform::AudioHostPtr host;
  std::shared_ptr<const Clock> clock;
  EncoderFactory encoder;  // empty: the real Opus encoder
};

platform::AudioDevicePtr voice_find_device(platform::AudioHost& host, std::string_view requested, bool input);
Result<platform::StreamConfig> voice_pick_stream_config(const platform::AudioDevice& device, bool input);

struct OpenedInput {
  std::unique_ptr<platform::AudioStream> stream;
  std::uint32_t rate = 48000;
};
Result<OpenedInput> open_input(platform::AudioHost& host, std::string_view name, std::shared_ptr<CaptureRing> ring,
                               std::shared_ptr<std::atomic<bool>> error_flag);
Result<std::unique_ptr<platform::AudioStream>> open_output(platform::AudioHost& host, std::string_view name,
                                                           MixerPtr mixer, std::shared_ptr<AudioSettings> settings,
                                                           std::shared_ptr<std::atomic<bool>> error_flag);

struct Runtime {
  std::unique_ptr<platform::AudioStream> input;
  std::unique_ptr<platform::AudioStream> output;
  std::string input_name;
  std::string output_name;
  Clock::steady_time started{};
  Clock::steady_time last_attempt{};  // of opening a missing stream
  std::shared_ptr<std::atomic<bool>> device_error;
  std::shared_ptr<std::atomic<bool>> stop;
  PacketSender packets;
  // An output callback holds its own reference through OutputPath, so the mixer lives on until the
  // last callback is gone.
  MixerPtr mixer;
  // Has no lock, unlike the mixer, so only one thread may use it. A sender can be listed here
  // without a mixer entry: when its first packet fails to decode, handle_datagram returns before
  // append_speaker_audio.
  PlayoutTable playout;
  std::shared_ptr<CaptureRing> ring;
  std::uint32_t input_rate = 48000;
  // Declared last and so destroyed first: the jthread destructor requests a stop and joins before
  // the ring, mixer and streams above are released.
  std::jthread capture;
};

struct CueOutput {
  std::unique_ptr<platform::AudioStream> stream;
  MixerPtr mixer;
  std::shared_ptr<std::atomic<bool>> error;
  Clock::steady_time created{};
};

class Supervisor {
 public:
  Supervisor(EngineDeps deps, std::shared_ptr<AudioSettings> settings);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  void run(Channel<AudioEngineMsg>& channel);
  void handle(AudioEngineMsg& message);
  // Steps 4-6 of the loop: runtime health, cue-only output, stale speakers.
  void tick();

  // What tests look at after each pass.
  struct View {
    bool runtime = false;
    bool has_input = false;
    bool has_output = false;
    std::size_t speakers = 0;
    std::size_t mixer_entries = 0;
    std::map<std::uint32_t, float> volumes;  // of the mixer entries
    std::size_t cue_queue = 0;
    bool cue_output = false;
    int cue_outputs_opened = 0;
    int runtimes_started = 0;
    std::string input_name;
    std::string output_name;
    std::string remembered_output;
  };
  View view() const;
  // No lock guards observer_, so it has to be set before the supervisor's thread starts to use it.
  void set_observer(std::function<void(const Supervisor&)> observer) { observer_ = std::move(observer); }

 private:
  void start_runtime(std::string input, std::string output, PacketSender packets);
  void stop_runtime();
  void restart_runtime();
  void retry_missing_streams();
  void open_input_stream(Runtime& rt);
  void open_output_stream(Runtime& rt);
  void start_capture(Runtime& rt);
  void stop_capture(Runtime& rt);
  void close_cue_output();
  void play_cue(std::uint8_t kind);

  EngineDeps deps_;
  std::shared_ptr<AudioSettings> settings_;
  // Declared after deps_, so a runtime still present at destruction releases its streams while
  // deps_.host is held.
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<CueOutput> cue_output_;
  std::string remembered_output_;
  Clock::steady_time last_sweep_{};
  // One scratch serves all speakers, since voice_playout_datagram clears decoded on entry and
  // handle_datagram has copied the samples into the mixer by its return.
  DecodeScratch scratch_;
  int cue_outputs_opened_ = 0;
  int runtimes_started_ = 0;
  std::function<void(const Supervisor&)> observer_;
};

AudioEngine make_engine_handle(std::shared_ptr<Channel<AudioEngineMsg>> channel, std::shared_ptr<AudioSettings> settings);
// Spawns the supervisor thread with chosen parts; `observer` runs on it after every pass.
AudioEngine spawn_engine_with(EngineDeps deps, std::function<void(const Supervisor&)> observer);

}  // namespace kestrom::voice_audio
